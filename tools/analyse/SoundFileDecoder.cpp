/*
 * Decodes audio held in memory by handing libsndfile virtual I/O callbacks that read from a shared
 * Memory record of pointer, size and position. open recognises the container and checks the data
 * chunk first, then opens through the callbacks and rejects channel counts outside 1 to
 * maxChannels and rates outside 8 kHz to 384 kHz. read then pulls interleaved float frames until
 * it returns 0, and the destructor closes the handle. The bytes behind Memory must stay alive
 * while the handle is open.
 */
#include "SoundFileDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace
{
using Memory = SoundFileDecoder::Memory;

sf_count_t memoryLength (void* user) { return static_cast<Memory*> (user)->size; }

// SEEK_SET keeps base at 0. Example: size 100, position 40, SEEK_CUR with offset 70 gives 70 > 60
// and returns -1; offset -40 lands at 0. Seeking exactly to the end is allowed.
sf_count_t memorySeek (sf_count_t offset, int whence, void* user)
{
    auto& m = *static_cast<Memory*> (user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = m.position;
    else if (whence == SEEK_END)
        base = m.size;
    // Checked before adding: a hostile file can ask for an offset near the
    // type's limits, where the sum would overflow.
    if (offset < -base || offset > m.size - base)
        return -1;
    m.position = base + offset;
    return m.position;
}

// Copies only what is left: size 100, position 90 and count 32 copy 10 bytes. At or past the end
// it returns 0, which ends decoding.
sf_count_t memoryRead (void* destination, sf_count_t count, void* user)
{
    auto& m = *static_cast<Memory*> (user);
    if (count <= 0 || m.position >= m.size)
        return 0;
    const sf_count_t n = std::min (count, m.size - m.position);
    std::memcpy (destination, m.data + m.position, (size_t) n);
    m.position += n;
    return n;
}

// Nothing is ever written, because the file is only opened with SFM_READ.
sf_count_t memoryWrite (const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell (void* user) { return static_cast<Memory*> (user)->position; }

// The order follows SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
SF_VIRTUAL_IO virtualIo { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };

constexpr const char* knownFormats = "WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3";
} // namespace

SoundFileDecoder::~SoundFileDecoder()
{
    if (file != nullptr)
        sf_close (file);
}

bool SoundFileDecoder::open (const std::uint8_t* data, std::size_t size, std::string& error)
{
    kind = detectContainer (data, size);
    if (kind == Container::unknown)
    {
        error = std::string ("not a ") + knownFormats + " file";
        return false;
    }
    chunk = checkDataChunk (kind, data, size);

    // Rewound to the start on each open. Its address is libsndfile's user data, so this object
    // must not move while the file is open, which is why copying is deleted.
    memory = { data, (std::int64_t) size, 0 };
    SF_INFO info {};
    // Raw MPEG has no container header to guess from.
    if (kind == Container::mp3)
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    file = sf_open_virtual (&virtualIo, SFM_READ, &info, &memory);
    if (file == nullptr)
    {
        // sf_strerror with a null handle gives the reason the last open failed.
        error = std::string ("cannot decode this ") + containerName (kind) + " file: " + sf_strerror (nullptr);
        return false;
    }

    numChannels = info.channels;
    rate = (double) info.samplerate;
    numFrames = info.frames;
    if (numChannels < 1 || numChannels > maxChannels)
    {
        error = "has " + std::to_string (numChannels) + " channels; only mono and stereo files can be analysed";
        return false;
    }
    // Written as a negated range so that a NaN rate is rejected as well. For example, 44100 passes
    // and 0 fails.
    if (! (rate >= 8000.0 && rate <= 384000.0))
    {
        error = "has an unsupported sample rate of " + std::to_string (info.samplerate) + " Hz";
        return false;
    }
    return true;
}

std::size_t SoundFileDecoder::read (float* interleaved, std::size_t maxFrames)
{
    if (file == nullptr || maxFrames == 0)
        return 0;
    // The count is in frames, so the buffer must hold maxFrames times channels() floats. Negative
    // results are reported as 0.
    const auto got = sf_readf_float (file, interleaved, (sf_count_t) maxFrames);
    return got > 0 ? (std::size_t) got : 0;
}
