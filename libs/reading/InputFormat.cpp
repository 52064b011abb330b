/*
 * Tells a container format from its first bytes by fixed signatures, with no decoder involved.
 * detectAt tests the signatures in turn and tries an MP3 frame last, so input starting with any
 * earlier signature is never taken for MP3. detectContainer skips at most one ID3v2 tag within a
 * buffer. recogniseInput instead skips any chain of tags in an InputSource, records where the
 * format begins, and reads 4096 bytes there for detectAt.
 */
#include "reading/InputFormat.h"

#include "reading/ByteOrder.h"
#include "reading/StreamLength.h"

#include <vector>

using namespace bytes;

namespace
{
// The W64 GUIDs all end in the same twelve bytes after a four-letter name.
constexpr std::uint8_t w64Suffix[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
constexpr std::uint8_t w64Riff[16] = { 'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                       0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

bool isW64Guid (const std::uint8_t* p, const char* name)
{
    return std::memcmp (p, name, 4) == 0 && std::memcmp (p + 4, w64Suffix, sizeof (w64Suffix)) == 0;
}

// Size of an ID3v2 tag at the start, with its footer; 0 without one.
std::uint64_t id3Size (const std::uint8_t* data, std::size_t size)
{
    if (! startsWith (data, size, 0, "ID3", 3) || size < 10)
        return 0;
    const std::uint64_t body = (std::uint64_t) (data[6] & 0x7f) << 21 | (std::uint64_t) (data[7] & 0x7f) << 14
                               | (std::uint64_t) (data[8] & 0x7f) << 7 | (std::uint64_t) (data[9] & 0x7f);
    // The size bytes are syncsafe, seven bits each: 00 00 02 01 gives 2 << 7 | 1 = 257, so the tag
    // spans 267 bytes, or 277 when flag 0x10 in byte 5 announces a footer.
    return 10 + body + ((data[5] & 0x10) != 0 ? 10 : 0);
}

Container detectOgg (const std::uint8_t* data, std::size_t size)
{
    // The first page holds the codec's identification packet alone.
    if (size < 27)
        return Container::unknown;
    // An Ogg page header is 27 bytes ending with a segment count, followed by that many lacing
    // bytes, so with one segment the packet begins at 28.
    const std::size_t packet = 27 + (std::size_t) data[26];
    if (startsWith (data, size, packet, "\x01vorbis", 7))
        return Container::oggVorbis;
    if (startsWith (data, size, packet, "OpusHead", 8))
        return Container::opus;
    return Container::unknown;
}

Container detectAt (const std::uint8_t* data, std::size_t size)
{
    if (startsWith (data, size, 0, "RIFF", 4) && startsWith (data, size, 8, "WAVE", 4))
        return Container::wav;
    if (startsWith (data, size, 0, "RF64", 4) && startsWith (data, size, 8, "WAVE", 4))
        return Container::rf64;
    // Needs 40 bytes: the 16-byte RIFF GUID at 0, then the 64-bit size at 16, then the wave GUID
    // at 24.
    if (size >= 40 && std::memcmp (data, w64Riff, sizeof (w64Riff)) == 0 && isW64Guid (data + 24, "wave"))
        return Container::w64;
    if (startsWith (data, size, 0, "FORM", 4)
        && (startsWith (data, size, 8, "AIFF", 4) || startsWith (data, size, 8, "AIFC", 4)))
        return Container::aiff;
    if (startsWith (data, size, 0, "caff", 4))
        return Container::caf;
    if (startsWith (data, size, 0, "OggS", 4))
        return detectOgg (data, size);
    if (startsWith (data, size, 0, "fLaC", 4))
        return Container::flac;
    if (mp3::frameAt (data, size).has_value())
        return Container::mp3;
    return Container::unknown;
}
} // namespace

const char* containerName (Container container)
{
    switch (container)
    {
        case Container::wav:
            return "WAV";
        case Container::rf64:
            return "RF64";
        case Container::w64:
            return "W64";
        case Container::aiff:
            return "AIFF";
        case Container::caf:
            return "CAF";
        case Container::flac:
            return "FLAC";
        case Container::oggVorbis:
            return "Ogg Vorbis";
        case Container::opus:
            return "Opus";
        case Container::mp3:
            return "MP3";
        case Container::unknown:
            break;
    }
    return "unknown";
}

const char* knownFormats() { return "WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3"; }

Container detectContainer (const std::uint8_t* data, std::size_t size)
{
    // FLAC and MP3 may sit behind an ID3v2 tag.
    const auto skip = id3Size (data, size);
    // A tag that claims to reach or pass the end of the buffer leaves nothing to detect; with skip
    // 0 the whole buffer is tested.
    if (skip >= size && skip > 0)
        return Container::unknown;
    return detectAt (data + skip, size - (std::size_t) skip);
}

RecognisedInput recogniseInput (InputSource& source)
{
    RecognisedInput found;
    std::vector<std::uint8_t> first (64);
    // Tags may follow one another (an encoder adding its own to a copy).
    for (;;)
    {
        first.resize (64);
        // A failed read returns -1, which is clamped to an empty buffer; id3Size reads that as no
        // tag and the loop ends.
        first.resize ((std::size_t) std::max<std::int64_t> (0, source.readAt (found.start, first.data(), 64)));
        const auto tag = id3Size (first.data(), first.size());
        if (tag == 0)
            break;
        found.start += tag;
        // For a stream this reads through the tag and lets it go, so a large cover picture is
        // never held.
        if (! source.skipTo (found.start))
            return {};
    }
    // Past the tags, 4096 bytes cover every signature, including an Ogg packet pushed as far as
    // offset 282 by a full segment table.
    first.resize (4096);
    first.resize ((std::size_t) std::max<std::int64_t> (0, source.readAt (found.start, first.data(), 4096)));
    found.container = detectAt (first.data(), first.size());
    return found;
}
