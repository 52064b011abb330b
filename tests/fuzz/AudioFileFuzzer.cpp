#include "reading/ContainerCheck.h"
#include "reading/InputSource.h"
#include "reading/SoundFileDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Hands any bytes to the analyse tool's reading path twice: as a file would
// be read (random access) and as a pipe would (a stream arriving in pieces of
// a size the input's last byte picks, read forward with a bounded window).
// Both go through the container check by first bytes, the data-chunk size
// check and libsndfile's decoding through virtual I/O. Besides the
// sanitizers' findings it checks what must hold for every input: a refusal
// always says why, the chunk check never claims more bytes than the input
// holds, only 1 to 8 channels get through, each with a place and a weight, and
// a stream never hands over more than it was asked for.
namespace
{
// Enough to decode several minutes at the highest rates; a tiny input that
// claims hours of silence is cut here so that each run stays short.
constexpr std::size_t maxFrames = (std::size_t) 1 << 22;
constexpr std::size_t blockFrames = 4096;

void decode (InputSource& source, Container container, std::uint64_t inputBytes)
{
    SoundFileDecoder decoder;
    std::string error;
    if (! decoder.open (source, error))
    {
        if (error.empty())
            std::abort();
        return;
    }
    const int channels = decoder.channels();
    if (decoder.container() != container || channels < 1 || channels > SoundFileDecoder::maxChannels)
        std::abort();
    const auto& layout = decoder.layout();
    const auto weights = layout.weights();
    if ((int) layout.speakers.size() != channels || weights.size() != layout.speakers.size())
        std::abort();
    for (const double w : weights)
        if (w != 0.0 && w != 1.0 && w != 1.41)
            std::abort();

    static std::vector<float> buffer (blockFrames * SoundFileDecoder::maxChannels);
    std::size_t total = 0;
    while (total < maxFrames)
    {
        const auto n = decoder.read (buffer.data(), blockFrames);
        if (n == 0)
            break;
        if (n > blockFrames)
            std::abort();
        total += n;
    }
    if (total < maxFrames)
        if (const auto chunk = decoder.dataChunkAtEnd())
            if (chunk->presentBytes > chunk->declaredBytes || chunk->presentBytes > inputBytes)
                std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto container = detectContainer (data, size);
    if (const auto chunk = checkDataChunk (container, data, size, size))
        if (chunk->presentBytes > chunk->declaredBytes || chunk->presentBytes > size)
            std::abort();

    if (size == 0)
        return 0;
    decode (*InputSource::view (data, size), container, size);

    // Pieces of 1 to 256 times 61 bytes, odd sizes that cut headers and
    // frames anywhere, and a head and a window small enough for the inputs
    // to run past them.
    const std::size_t piece = ((std::size_t) data[size - 1] + 1) * 61;
    const std::size_t head = 512 + (std::size_t) (data[size - 1] & 7) * 512;
    const std::size_t window = 1024 + (std::size_t) (data[size - 1] >> 3 & 7) * 1024;
    std::size_t offset = 0;
    std::string error;
    auto stream = InputSource::stream (
        [&] (std::uint8_t* destination, std::size_t count) -> std::ptrdiff_t
        {
            const auto n = std::min ({ count, piece, size - offset });
            std::memcpy (destination, data + offset, n);
            offset += n;
            return (std::ptrdiff_t) n;
        },
        error,
        head,
        window);
    if (stream == nullptr)
        std::abort();
    decode (*stream, container, size);
    return 0;
}
