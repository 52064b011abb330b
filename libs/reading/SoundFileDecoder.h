/*
 * Declares a Decoder backed by libsndfile that owns one open SNDFILE and caches the stream facts
 * that open reads.
 */
#pragma once

#include "reading/Decoder.h"

// This is libsndfile's struct behind its SNDFILE typedef, declared so the header need not include
// sndfile.h.
struct sf_private_tag;

// libsndfile, through its virtual I/O: WAV, RF64, W64, AIFF, CAF, FLAC, Ogg
// Vorbis, Opus and MP3.
class SoundFileDecoder final : public Decoder
{
public:
    SoundFileDecoder() = default;
    // Copying is removed because the destructor closes file, and two copies would close it twice.
    SoundFileDecoder (const SoundFileDecoder&) = delete;
    SoundFileDecoder& operator= (const SoundFileDecoder&) = delete;
    ~SoundFileDecoder() override;

    bool open (DecoderInput& input, Container container, std::string& error) override;
    std::size_t read (float* interleaved, std::size_t maxFrames) override;

    int channels() const override { return numChannels; }
    double sampleRate() const override { return rate; }
    ChannelLayout layout() const override;
    std::optional<std::int64_t> frames() const override { return numFrames; }
    std::string failure() const override { return failed; }
    std::string name() const override { return "libsndfile"; }

private:
    // Null until open succeeds.
    sf_private_tag* file = nullptr;
    Container kind = Container::unknown;
    int numChannels = 0;
    double rate = 0.0;
    // Empty when the input's length is not known.
    std::optional<std::int64_t> numFrames;
    std::optional<std::uint64_t> flacMask;
    // Empty until read meets a decoding error.
    std::string failed;
};
