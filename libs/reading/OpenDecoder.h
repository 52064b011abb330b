#pragma once

#include "reading/AudioDecoder.h"
#include "reading/ChannelLayout.h"
#include "reading/InputSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What to read of an input: which audio stream, which of its channels (or of
// every audio stream's, side by side: the tracks of a delivery carried as mono
// tracks) and in what layout.
struct ReadRequest
{
    std::optional<int> stream; // an audio stream, from 0; none: the first
    std::vector<int> tracks; // channels from 0, across the audio streams unless a stream is chosen; empty: all
    std::optional<ChannelLayout> layout; // replaces the file's own
};

// Recognises the input by its first bytes and hands it to the decoder that
// reads it: libsndfile for the containers it reads exactly (WAV, RF64, W64,
// AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3), FFmpeg's libraries for the rest.
// Null with a one-line reason when the input cannot be analysed as asked.
std::unique_ptr<AudioDecoder> openDecoder (InputSource& source, const ReadRequest& request, std::string& error);
