#pragma once

#include "loudness/LoudnessConstants.h"

// The rate the measurements and the analysis work at when a host prepares the
// plug-in with one that is not positive: the DC blocker, the loudness meter,
// the spectrum pass and its pacing, and the analyse tool's standard loudness.
// What only shows or plays keeps the construction rate of 44100 instead: the
// display's frequency axis and the audition tone.
inline constexpr double analysisFallbackSampleRate = LoudnessConstants::fallbackSampleRate;

// The rate everything starts with before a host prepares the plug-in, and
// what the display and the tone keep when a rate is not positive.
inline constexpr double constructionSampleRate = 44100.0;
