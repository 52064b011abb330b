#include "ContainerCheck.h"
#include "SoundFileDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Hands any bytes to the analyse tool's reading path as a file would be: the
// container check by first bytes, the data-chunk size check and libsndfile's
// decoding through virtual I/O. Besides the sanitizers' findings it checks what
// must hold for every input: a refusal always says why, the chunk check never
// claims more bytes than the input holds, and only mono or stereo gets through.
namespace
{
// Enough to decode several minutes at the highest rates; a tiny input that
// claims hours of silence is cut here so that each run stays short.
constexpr std::size_t maxFrames = (std::size_t) 1 << 22;
constexpr std::size_t blockFrames = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto container = detectContainer (data, size);
    if (const auto chunk = checkDataChunk (container, data, size))
        if (chunk->presentBytes > chunk->declaredBytes || chunk->presentBytes > size)
            std::abort();

    SoundFileDecoder decoder;
    std::string error;
    if (! decoder.open (data, size, error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (decoder.container() != container || decoder.channels() < 1 || decoder.channels() > 2)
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
    return 0;
}
