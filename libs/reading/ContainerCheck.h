#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The containers the tool reads, recognised by their first bytes before any
// decoder sees them, so that whatever else a decoder would guess at is refused.
enum class Container
{
    unknown,
    wav,
    rf64,
    w64,
    aiff,
    caf,
    flac,
    oggVorbis,
    opus,
    mp3
};

const char* containerName (Container container);

Container detectContainer (const std::uint8_t* data, std::size_t size);

// The length of an MP3 stream as its Xing or Info tag states it, with the
// ID3v2 tag before it; nothing when the first frame carries no such count.
std::optional<std::uint64_t> mp3StreamBytes (const std::uint8_t* head, std::size_t size);

// What the header of a WAV, RF64, W64, AIFF or CAF file says about its sound data
// against what the input holds. bytesPerSecond is 0 when the header does not
// tell (a compressed encoding).
struct DataChunkSize
{
    std::uint64_t declaredBytes = 0;
    std::uint64_t presentBytes = 0;
    double bytesPerSecond = 0.0;
    std::uint64_t dataStart = 0; // where the sound data begins in the input

    bool truncated() const { return presentBytes < declaredBytes; }

    // Sets presentBytes for an input of that many bytes in all.
    void measure (std::uint64_t inputBytes);
};

// Reads the header in the first bytes of an input (its head) and leaves
// presentBytes at 0 until measured: a stream's length is known only at its end.
// Nothing for the other containers, for a header that leaves the size open (a
// recorder that never came back to fill it in) or whose data chunk does not
// start within the head.
std::optional<DataChunkSize> checkDataChunk (Container container, const std::uint8_t* head, std::size_t headSize);

// The same, measured against an input of inputBytes.
std::optional<DataChunkSize>
    checkDataChunk (Container container, const std::uint8_t* head, std::size_t headSize, std::uint64_t inputBytes);
