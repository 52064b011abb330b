#pragma once

#include <cmath>

// Largest input magnitude the measurements take in: 2^20, about 120 dB over
// full scale. Anything beyond it only comes from a blown-up upstream process,
// and its square or a sum of two channels could overflow a float.
constexpr float largestMeasuredSample = 1048576.0f;

// Measurements treat a NaN, an infinite or a larger-than-measurable input sample
// as silence: one such sample would otherwise poison every running sum and
// filter state until a reset. The audio itself still passes through untouched.
inline float finiteOrSilence (float sample) noexcept
{
    return std::abs (sample) <= largestMeasuredSample ? sample : 0.0f;
}
