#pragma once

#include "reading/AudioDecoder.h"
#include "reading/InputSource.h"

#include <memory>
#include <optional>
#include <string>

// Decodes the audio of any container and codec FFmpeg's libraries read (AAC,
// ALAC, AC-3, E-AC-3, MP2, WavPack, AU, and the audio of MOV, MP4, MXF and
// Matroska), through its custom I/O from an input source, so a file and a
// pipe take the same path and memory stays flat. FFmpeg's own log is silenced.
class FfmpegDecoder : public AudioDecoder
{
public:
    struct Choice
    {
        std::optional<int> stream; // an audio stream (from 0); none: the first
        bool allStreams = false; // every audio stream, their channels side by side
    };

    FfmpegDecoder();
    FfmpegDecoder (const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator= (const FfmpegDecoder&) = delete;
    ~FfmpegDecoder() override;

    // Whether FFmpeg recognises these first bytes as a container or stream it reads.
    static bool recognises (const std::vector<std::uint8_t>& head);

    // False with a one-line reason that names what was found ("an MP4 file
    // with no audio stream"). The source must outlive this.
    bool open (InputSource& source, const Choice& choice, std::string& error);

    std::size_t read (float* interleaved, std::size_t maxFrames) override;
    int channels() const override;
    double sampleRate() const override;
    const ChannelLayout& layout() const override;
    std::string format() const override;
    std::string codec() const override;
    std::string decoderName() const override { return "FFmpeg"; }
    int audioStream() const override;
    int audioStreams() const override;
    std::optional<std::int64_t> exactFrames() const override { return std::nullopt; }
    std::optional<Truncation> truncationAtEnd (std::int64_t framesDecoded) override;
    std::string failure() const override;

private:
    struct State;
    std::unique_ptr<State> state;
};
