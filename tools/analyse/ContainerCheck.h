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

// What the header of a WAV, RF64, W64 or AIFF file says about its sound data
// against what the file holds. bytesPerSecond is 0 when the header does not
// tell (a compressed encoding).
struct DataChunkSize
{
    std::uint64_t declaredBytes = 0;
    std::uint64_t presentBytes = 0;
    double bytesPerSecond = 0.0;

    bool truncated() const { return presentBytes < declaredBytes; }
};

// Nothing for the other containers, for a header that leaves the size open
// (a recorder that never came back to fill it in) or that has no data chunk.
std::optional<DataChunkSize> checkDataChunk (Container container, const std::uint8_t* data, std::size_t size);
