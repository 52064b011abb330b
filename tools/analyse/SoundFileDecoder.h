#pragma once

#include "ContainerCheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct sf_private_tag;

// Decodes audio from bytes in memory through libsndfile's virtual I/O, after
// the container has been recognised and the data chunk's size checked. The
// tool, the tests and the fuzzer all read files through this one path.
class SoundFileDecoder
{
public:
    SoundFileDecoder() = default;
    SoundFileDecoder (const SoundFileDecoder&) = delete;
    SoundFileDecoder& operator= (const SoundFileDecoder&) = delete;
    ~SoundFileDecoder();

    static constexpr int maxChannels = 2;

    // False with a one-line reason ("not a WAV, ... file", "has 6 channels;
    // ...") when the bytes cannot be analysed. The bytes must outlive this.
    bool open (const std::uint8_t* data, std::size_t size, std::string& error);

    // Reads up to maxFrames interleaved frames; 0 at the end of what decodes.
    std::size_t read (float* interleaved, std::size_t maxFrames);

    Container container() const { return kind; }
    int channels() const { return numChannels; }
    double sampleRate() const { return rate; }
    // The decoder's own count, which may be an estimate for compressed streams.
    std::int64_t frames() const { return numFrames; }
    const std::optional<DataChunkSize>& dataChunk() const { return chunk; }

    struct Memory
    {
        const std::uint8_t* data;
        std::int64_t size;
        std::int64_t position;
    };

private:
    Memory memory {};
    sf_private_tag* file = nullptr;
    Container kind = Container::unknown;
    std::optional<DataChunkSize> chunk;
    int numChannels = 0;
    double rate = 0.0;
    std::int64_t numFrames = 0;
};
