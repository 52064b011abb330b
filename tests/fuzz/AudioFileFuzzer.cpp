#include "reading/AudioReader.h"
#include "reading/InputSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Hands any bytes to the analyse tool's reading path twice: as a file would
// be read (random access) and as a pipe would (a stream arriving in pieces of
// a size the input's last byte picks, read forward with a bounded window).
// Both go the one way the tool reads: the format recognised by its first
// bytes (past any ID3v2 tags), the container's chunks scanned as they arrive,
// the decoder reading the rebuilt header and the sound data, the compressed
// stream's pages or frames followed to its end; what the first bytes do not
// name goes to FFmpeg's libraries (AAC, AC-3, MP4, Matroska... seeds in the
// corpus). Besides the sanitizers' findings it checks what must hold for
// every input: a refusal always says why, only 1 to 24 channels get through, each with a place and a weight, a
// read never hands over more than it was asked for, and a truncation never
// claims more arrived than was declared.
namespace
{
// Enough to decode several minutes at the highest rates; a tiny input that
// claims hours of silence is cut here so that each run stays short.
constexpr std::size_t maxFrames = (std::size_t) 1 << 22;
constexpr std::size_t blockFrames = 4096;

void decode (InputSource& source, Container container)
{
    AudioReader reader;
    std::string error;
    if (! reader.open (source, error))
    {
        if (error.empty())
            std::abort();
        return;
    }
    const int channels = reader.channels();
    // A file and a stream of the same bytes are told apart by nothing but an
    // ID3v2 tag too long for the bytes (then both refuse).
    if (reader.container() != container || channels < 1 || channels > AudioReader::maxChannels)
        std::abort();
    const auto& layout = reader.layout();
    const auto weights = layout.weights();
    if ((int) layout.speakers.size() != channels || weights.size() != layout.speakers.size())
        std::abort();
    for (const double w : weights)
        if (w != 0.0 && w != 1.0 && w != 1.41)
            std::abort();

    static std::vector<float> buffer (blockFrames * AudioReader::maxChannels);
    std::size_t total = 0;
    while (total < maxFrames)
    {
        const auto n = reader.read (buffer.data(), blockFrames);
        if (n == 0)
            break;
        if (n > blockFrames)
            std::abort();
        total += n;
    }
    if (total < maxFrames)
    {
        const auto length = reader.finish ((std::int64_t) total);
        if (length.truncated && length.why.empty())
            std::abort();
        if (length.truncated && std::isfinite (length.headerSeconds)
            && length.dataSeconds > length.headerSeconds + 1e-9)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto file = InputSource::view (data, size);
    const auto container = recogniseInput (*file).container;
    decode (*InputSource::view (data, size), container);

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
    decode (*stream, container);
    return 0;
}
