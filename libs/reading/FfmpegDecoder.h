#pragma once

#include "reading/Decoder.h"

#include <memory>
#include <optional>
#include <string>

// FFmpeg's libraries, through their custom I/O: whatever container and codec
// they decode that carries audio (AAC, ALAC, AC-3, E-AC-3, MP2, WavPack, AU,
// the audio of MOV, MP4, MXF and Matroska), from a file or a pipe alike, with
// memory that does not grow with the input. FFmpeg's own log is silenced.
class FfmpegDecoder final : public Decoder
{
public:
    struct Choice
    {
        std::optional<int> stream; // an audio stream (from 0); none: the first
        bool allStreams = false; // every audio stream, their channels side by side
    };

    explicit FfmpegDecoder (Choice choice);
    FfmpegDecoder (const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator= (const FfmpegDecoder&) = delete;
    ~FfmpegDecoder() override;

    // False with a one-line reason that names what was found ("an MP4 file
    // with no audio stream").
    bool open (DecoderInput& input, Container container, std::string& error) override;
    std::size_t read (float* interleaved, std::size_t maxFrames) override;

    int channels() const override;
    double sampleRate() const override;
    ChannelLayout layout() const override;
    std::optional<std::int64_t> frames() const override { return std::nullopt; }
    std::string failure() const override;

    std::string name() const override { return "FFmpeg"; }
    std::string format() const override;
    std::string codec() const override;
    int audioStream() const override;
    int audioStreams() const override;
    std::optional<double> declaredSeconds() const override;

private:
    struct State;
    Choice chosen;
    std::unique_ptr<State> state;
};
