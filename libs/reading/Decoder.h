#pragma once

#include "reading/ChannelLayout.h"
#include "reading/DecoderInput.h"
#include "reading/InputFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The last step of reading: turns the bytes of one recognised and checked
// input into samples. Each decoder reads the formats AudioReader hands it.
class Decoder
{
public:
    virtual ~Decoder() = default;

    // False with a one-line reason in the tool's words ("cannot decode this
    // MP3 file: ..."). The input must outlive the decoder.
    virtual bool open (DecoderInput& input, Container container, std::string& error) = 0;

    // Up to maxFrames interleaved frames; 0 at the end of what decodes.
    virtual std::size_t read (float* interleaved, std::size_t maxFrames) = 0;

    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual ChannelLayout layout() const = 0;

    // The decoder's own count of frames, when the input's length is known;
    // an estimate for some compressed streams.
    virtual std::optional<std::int64_t> frames() const = 0;

    // Empty, or why decoding stopped before the end of the input.
    virtual std::string failure() const = 0;

    // "libsndfile" or "FFmpeg", for the report.
    virtual std::string name() const = 0;
    // The container and codec as this decoder found them, where the format
    // recognised from the first bytes does not name them (empty: it does).
    virtual std::string format() const { return {}; }
    virtual std::string codec() const { return {}; }
    // Which audio stream is read (from 0) and how many the input has.
    virtual int audioStream() const { return 0; }
    virtual int audioStreams() const { return 1; }
    // The length the container states, where the container check does not
    // know it; nothing when it is not stated or only estimated.
    virtual std::optional<double> declaredSeconds() const { return std::nullopt; }
};
