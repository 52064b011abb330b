#pragma once

#include "reading/ChannelLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A length the input declares that is longer than what decodes from it.
struct Truncation
{
    double headerSeconds; // NaN when the declared length cannot be told in time
    double dataSeconds;
};

// What every decoder of an input gives the analysis: interleaved float frames,
// their rate and channels with the places they play from, and at the end
// whether the input held less than it declared.
class AudioDecoder
{
public:
    virtual ~AudioDecoder() = default;

    // Reads up to maxFrames interleaved frames; 0 at the end of what decodes.
    virtual std::size_t read (float* interleaved, std::size_t maxFrames) = 0;

    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual const ChannelLayout& layout() const = 0;

    // "WAV", "MP4"; the codec when the container may carry several ("AAC").
    virtual std::string format() const = 0;
    virtual std::string codec() const { return {}; }
    // "libsndfile" or "FFmpeg"
    virtual std::string decoderName() const = 0;

    // Which audio stream is read (from 0) and how many the input has.
    virtual int audioStream() const { return 0; }
    virtual int audioStreams() const { return 1; }

    // The frames a file's header states exactly, before any is decoded;
    // nothing for a stream, an estimate or a compressed encoding.
    virtual std::optional<std::int64_t> exactFrames() const = 0;

    // Once read to the end: the declared length against what decoded.
    virtual std::optional<Truncation> truncationAtEnd (std::int64_t framesDecoded) = 0;

    // Empty, or why decoding stopped before the input's end.
    virtual std::string failure() const { return {}; }
};
