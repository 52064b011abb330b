/*
 * Recognises an audio container from the first bytes of an input and, for the chunked formats,
 * walks the header to find the sound data: how many bytes it declares, where it starts and, for
 * plain encodings, how many bytes make a second. detectContainer names the format, checkDataChunk
 * sends WAV, RF64, W64, AIFF or CAF to its walker, and measure then sets how much of the declared
 * data the whole input holds. mp3StreamBytes reads the byte count an MP3's Xing or Info tag
 * states. The walkers look only at the bytes given and give up when the data chunk lies past them.
 */
#include "reading/ContainerCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A data size of all ones: in RF64 the real size is then in ds64, and in WAV no size is known.
constexpr std::uint32_t unknownSize32 = 0xffffffffu;

bool startsWith (const std::uint8_t* data, std::size_t size, std::size_t offset, const char* text, std::size_t length)
{
    return size >= offset + length && std::memcmp (data + offset, text, length) == 0;
}

std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

std::uint64_t le64 (const std::uint8_t* p) { return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32; }

std::uint32_t be32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3];
}

std::uint16_t be16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] << 8 | p[1]); }

// The W64 GUIDs all end in the same twelve bytes after a four-letter name.
constexpr std::uint8_t w64Suffix[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
constexpr std::uint8_t w64Riff[16] = { 'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                       0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

bool isW64Guid (const std::uint8_t* p, const char* name)
{
    return std::memcmp (p, name, 4) == 0 && std::memcmp (p + 4, w64Suffix, sizeof (w64Suffix)) == 0;
}

bool isMpegLayer3Frame (const std::uint8_t* p, std::size_t size)
{
    // The check needs four header bytes and the eleven-bit frame sync: 0xff, then the top three
    // bits of the next byte set.
    if (size < 4 || p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    // Version 1 is reserved, layer field 1 is Layer III, and bitrate index 15 and rate index 3 are
    // invalid; every other combination passes.
    return version != 1 && layer == 1 && bitrate != 15 && rate != 3;
}

// Size of an ID3v2 tag at the start, with its footer; 0 without one.
std::size_t id3Size (const std::uint8_t* data, std::size_t size)
{
    // startsWith checks only three bytes, so size is checked too before bytes 5 to 9 are read.
    if (! startsWith (data, size, 0, "ID3", 3) || size < 10)
        return 0;
    // The size is four syncsafe bytes of seven bits each: 00 00 02 01 is 2 << 7 | 1, a 257-byte
    // body and 267 with the header; the footer flag adds 10 more.
    const std::size_t body = (std::size_t) (data[6] & 0x7f) << 21 | (std::size_t) (data[7] & 0x7f) << 14
                             | (std::size_t) (data[8] & 0x7f) << 7 | (std::size_t) (data[9] & 0x7f);
    return 10 + body + ((data[5] & 0x10) != 0 ? 10 : 0);
}

Container detectOgg (const std::uint8_t* data, std::size_t size)
{
    // The first page holds the codec's identification packet alone.
    if (size < 27)
        return Container::unknown;
    // Byte 26 counts the page's segments, and a table of that many bytes precedes the packet: one
    // segment puts the packet at 28.
    const std::size_t packet = 27 + (std::size_t) data[26];
    if (startsWith (data, size, packet, "\x01vorbis", 7))
        return Container::oggVorbis;
    if (startsWith (data, size, packet, "OpusHead", 8))
        return Container::opus;
    return Container::unknown;
}

// This holds only what the header states; presentBytes is left for measure to set once the input's
// size is known.
DataChunkSize present (std::uint64_t declared, std::size_t bodyStart, double bytesPerSecond)
{
    DataChunkSize chunk;
    chunk.declaredBytes = declared;
    chunk.bytesPerSecond = bytesPerSecond;
    chunk.dataStart = bodyStart;
    return chunk;
}

// RIFF chunks: four-letter id, 32-bit little-endian size, body padded to even.
std::optional<DataChunkSize> checkRiff (const std::uint8_t* data, std::size_t size, bool rf64)
{
    // Bytes per second from fmt and the ds64 size are kept as the walk passes them, so they count
    // only when their chunk precedes data.
    double bytesPerSecond = 0.0;
    std::uint64_t ds64DataSize = 0;
    bool haveDs64 = false;
    std::size_t pos = 12;
    while (pos + 8 <= size)
    {
        const auto* chunk = data + pos;
        const std::uint32_t chunkSize = le32 (chunk + 4);
        const std::size_t body = pos + 8;
        if (std::memcmp (chunk, "ds64", 4) == 0 && body + 16 <= size)
        {
            // ds64's 64-bit data size follows its 64-bit RIFF size, at body offset 8.
            ds64DataSize = le64 (data + body + 8);
            haveDs64 = true;
        }
        else if (std::memcmp (chunk, "fmt ", 4) == 0 && body + 12 <= size)
        {
            bytesPerSecond = (double) le32 (data + body + 8);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // RF64 marks a data size too large for 32 bits with all ones, and the size is then
            // ds64's; without a ds64 before it, nothing is known.
            if (rf64 && chunkSize == unknownSize32)
            {
                if (! haveDs64)
                    return std::nullopt;
                return present (ds64DataSize, body, bytesPerSecond);
            }
            // A WAV data size of all ones or zero states no length, so no size is reported.
            if (chunkSize == unknownSize32 || chunkSize == 0)
                return std::nullopt;
            return present (chunkSize, body, bytesPerSecond);
        }
        // The sum is taken in 64 bits, so body plus a size near 2^32 cannot wrap, and a pad byte
        // follows an odd body: a 13-byte chunk at 12 leads to 34.
        const std::uint64_t next = (std::uint64_t) body + chunkSize + (chunkSize & 1u);
        if (next > size)
            break;
        pos = (std::size_t) next;
    }
    return std::nullopt;
}

// W64 chunks: sixteen-byte GUID, 64-bit size counting the 24-byte header,
// bodies aligned to eight bytes.
std::optional<DataChunkSize> checkW64 (const std::uint8_t* data, std::size_t size)
{
    double bytesPerSecond = 0.0;
    std::size_t pos = 40;
    while (pos + 24 <= size)
    {
        const auto* chunk = data + pos;
        const std::uint64_t chunkSize = le64 (chunk + 16);
        const std::size_t body = pos + 24;
        // A size below its own 24-byte header is invalid, and a size of zero would otherwise leave
        // pos where it is on every pass.
        if (chunkSize < 24)
            return std::nullopt;
        if (isW64Guid (chunk, "fmt ") && body + 12 <= size)
            bytesPerSecond = (double) le32 (data + body + 8);
        else if (isW64Guid (chunk, "data"))
            return present (chunkSize - 24, body, bytesPerSecond);
        // Checked before rounding up: a size near 2^64 would wrap to zero.
        if (chunkSize > (std::uint64_t) (size - pos))
            break;
        // Bodies are aligned to eight bytes: a 30-byte chunk at 40 leads to 72.
        const std::uint64_t next = (std::uint64_t) pos + ((chunkSize + 7) & ~(std::uint64_t) 7);
        if (next > size)
            break;
        pos = (std::size_t) next;
    }
    return std::nullopt;
}

std::uint64_t be64 (const std::uint8_t* p) { return (std::uint64_t) be32 (p) << 32 | be32 (p + 4); }

double beDouble (const std::uint8_t* p)
{
    const auto bits = be64 (p);
    double value = 0.0;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// CAF chunks: four-letter type, 64-bit big-endian size, no padding. The data
// chunk's body starts with a four-byte edit count before the samples; a size
// of -1 means "to the end of the file".
std::optional<DataChunkSize> checkCaf (const std::uint8_t* data, std::size_t size)
{
    double bytesPerSecond = 0.0;
    std::size_t pos = 8;
    while (pos + 12 <= size)
    {
        const auto* chunk = data + pos;
        const std::uint64_t chunkSize = be64 (chunk + 4);
        const std::size_t body = pos + 12;
        if (std::memcmp (chunk, "desc", 4) == 0 && body + 32 <= size)
        {
            // Bytes per second only for uncompressed packets of a fixed size.
            const double rate = beDouble (data + body);
            // desc holds the rate as a big-endian double at 0, the format at 8, bytes per packet
            // at 16 and frames per packet at 20.
            const double bytesPerPacket = be32 (data + body + 16);
            const double framesPerPacket = be32 (data + body + 20);
            const bool plain = std::memcmp (data + body + 8, "lpcm", 4) == 0
                               || std::memcmp (data + body + 8, "ulaw", 4) == 0
                               || std::memcmp (data + body + 8, "alaw", 4) == 0;
            // Stereo 16-bit PCM at 48000 Hz, 4 bytes in 1-frame packets, gives 192000; a zero in
            // either packet field, or a rate that is not finite, leaves the rate unknown.
            const double perSecond = framesPerPacket > 0.0 ? rate * bytesPerPacket / framesPerPacket : 0.0;
            if (plain && std::isfinite (perSecond) && perSecond > 0.0)
                bytesPerSecond = perSecond;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // All ones means the data runs to the end of the file, so no size is stated; fewer
            // than 4 bytes cannot hold the edit count, and sizes past 2^62 are refused.
            if (chunkSize == ~(std::uint64_t) 0 || chunkSize < 4 || chunkSize > ((std::uint64_t) 1 << 62))
                return std::nullopt;
            return present (chunkSize - 4, body + 4, bytesPerSecond);
        }
        // size - body cannot underflow since the loop keeps body within size, and comparing before
        // adding keeps pos from wrapping.
        if (chunkSize > (std::uint64_t) (size - body))
            break;
        pos = body + (std::size_t) chunkSize;
    }
    return std::nullopt;
}

// The 80-bit IEEE extended sample rate of an AIFF COMM chunk.
double extendedToDouble (const std::uint8_t* p)
{
    // The 15-bit exponent loses its bias of 16383 and another 63, since the 64-bit mantissa with
    // its explicit integer bit is read as a whole integer. For 44100 Hz, stored as 40 0E AC 44
    // then zeros, the exponent is 16398 - 16383 - 63 = -48 and the mantissa 0xAC44 << 48, giving
    // 0xAC44 = 44100.
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383 - 63;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    // Exponents beyond ±1100 give 0, which aiffBytesPerSecond turns into an unknown rate.
    if (exponent < -1100 || exponent > 1100)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent) * ((p[0] & 0x80) != 0 ? -1.0 : 1.0);
}

double aiffBytesPerSecond (const std::uint8_t* comm, std::size_t length, bool aifc)
{
    // COMM holds channels at 0, the sample size in bits at 6 and the rate at 8, 18 bytes in all;
    // AIFC adds the compression type at 18.
    if (length < 18)
        return 0.0;
    const int channels = be16 (comm);
    const int bits = be16 (comm + 6);
    const double rate = extendedToDouble (comm + 8);
    int bytesPerSample = (bits + 7) / 8;
    if (aifc && length >= 22)
    {
        const auto* type = comm + 18;
        // Law encodings store one byte a sample and floats four or eight, whatever the bit field
        // says; the listed integer types keep the rounded size, and any other compression leaves
        // the rate unknown.
        if (std::memcmp (type, "ulaw", 4) == 0 || std::memcmp (type, "alaw", 4) == 0
            || std::memcmp (type, "ULAW", 4) == 0 || std::memcmp (type, "ALAW", 4) == 0)
            bytesPerSample = 1;
        else if (std::memcmp (type, "fl32", 4) == 0 || std::memcmp (type, "FL32", 4) == 0)
            bytesPerSample = 4;
        else if (std::memcmp (type, "fl64", 4) == 0 || std::memcmp (type, "FL64", 4) == 0)
            bytesPerSample = 8;
        else if (std::memcmp (type, "NONE", 4) != 0 && std::memcmp (type, "sowt", 4) != 0
                 && std::memcmp (type, "twos", 4) != 0 && std::memcmp (type, "raw ", 4) != 0
                 && std::memcmp (type, "in24", 4) != 0 && std::memcmp (type, "in32", 4) != 0)
            return 0.0;
    }
    // Stereo 16-bit at 44100 Hz gives 2 × 2 × 44100 = 176400; a non-positive or non-finite product
    // gives 0.
    const double bytesPerSecond = (double) channels * bytesPerSample * rate;
    return std::isfinite (bytesPerSecond) && bytesPerSecond > 0.0 ? bytesPerSecond : 0.0;
}

// AIFF chunks: four-letter id, 32-bit big-endian size, body padded to even.
// The SSND body starts with an offset and a block size before the samples.
std::optional<DataChunkSize> checkAiff (const std::uint8_t* data, std::size_t size)
{
    const bool aifc = startsWith (data, size, 8, "AIFC", 4);
    double bytesPerSecond = 0.0;
    std::size_t pos = 12;
    while (pos + 8 <= size)
    {
        const auto* chunk = data + pos;
        const std::uint32_t chunkSize = be32 (chunk + 4);
        const std::size_t body = pos + 8;
        if (std::memcmp (chunk, "COMM", 4) == 0 && body + 18 <= size)
            bytesPerSecond = aiffBytesPerSecond (data + body, std::min<std::size_t> (chunkSize, size - body), aifc);
        else if (std::memcmp (chunk, "SSND", 4) == 0)
        {
            if (chunkSize <= 8 || body + 8 > size)
                return std::nullopt;
            const std::uint64_t offset = be32 (data + body);
            // The offset skips bytes before the samples and must leave some: chunkSize 1008 and
            // offset 0 declare 1000 bytes starting at body + 8.
            if (offset >= chunkSize - 8)
                return std::nullopt;
            return present (chunkSize - 8 - offset, body + 8 + (std::size_t) offset, bytesPerSecond);
        }
        const std::uint64_t next = (std::uint64_t) body + chunkSize + (chunkSize & 1u);
        if (next > size)
            break;
        pos = (std::size_t) next;
    }
    return std::nullopt;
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

Container detectContainer (const std::uint8_t* data, std::size_t size)
{
    // RIFF and RF64 share the WAVE form type at offset 8; W64 needs its full RIFF GUID and the
    // wave GUID at 24.
    if (startsWith (data, size, 0, "RIFF", 4) && startsWith (data, size, 8, "WAVE", 4))
        return Container::wav;
    if (startsWith (data, size, 0, "RF64", 4) && startsWith (data, size, 8, "WAVE", 4))
        return Container::rf64;
    if (size >= 40 && std::memcmp (data, w64Riff, sizeof (w64Riff)) == 0 && isW64Guid (data + 24, "wave"))
        return Container::w64;
    if (startsWith (data, size, 0, "FORM", 4)
        && (startsWith (data, size, 8, "AIFF", 4) || startsWith (data, size, 8, "AIFC", 4)))
        return Container::aiff;
    if (startsWith (data, size, 0, "caff", 4))
        return Container::caf;
    if (startsWith (data, size, 0, "OggS", 4))
        return detectOgg (data, size);

    // FLAC and MP3 may sit behind an ID3v2 tag.
    const auto skip = id3Size (data, size);
    // A tag that covers the whole head hides whatever follows, so nothing is guessed; an input
    // without a tag is checked from 0.
    if (skip >= size && skip > 0)
        return Container::unknown;
    if (startsWith (data, size, skip, "fLaC", 4))
        return Container::flac;
    // size - skip cannot wrap, since a tag reaching past the head returned above.
    if (isMpegLayer3Frame (data + skip, size - skip))
        return Container::mp3;
    return Container::unknown;
}

std::optional<std::uint64_t> mp3StreamBytes (const std::uint8_t* head, std::size_t size)
{
    const auto skip = id3Size (head, size);
    if (skip >= size || ! isMpegLayer3Frame (head + skip, size - skip))
        return std::nullopt;
    const auto* frame = head + skip;
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const bool mono = (frame[3] >> 6) == 3;
    // The Xing or Info tag follows the frame's 4-byte header and its side information: 32 bytes
    // for MPEG-1 stereo, 17 for mono, and 17 and 9 for later versions. With no ID3 tag, MPEG-1
    // stereo puts it at 36.
    const std::size_t tag = skip + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (! (startsWith (head, size, tag, "Xing", 4) || startsWith (head, size, tag, "Info", 4)) || tag + 16 > size)
        return std::nullopt;
    const auto flags = be32 (head + tag + 4);
    // Flag bit 1 marks a frame count, which then precedes the byte count; bit 2 marks the byte
    // count, and without it, or with a zero count, nothing is stated.
    const std::size_t bytesField = tag + 8 + ((flags & 1u) != 0 ? 4 : 0);
    if ((flags & 2u) == 0 || bytesField + 4 > size || be32 (head + bytesField) == 0)
        return std::nullopt;
    // The ID3 tag's size is added, so the result counts from the input's first byte.
    return (std::uint64_t) skip + be32 (head + bytesField);
}

void DataChunkSize::measure (std::uint64_t inputBytes)
{
    // An input shorter than the data's start holds none of it: with dataStart 44 and declared
    // 1000, inputBytes 544 give 500 present, while 2000 still give 1000.
    const std::uint64_t available = dataStart <= inputBytes ? inputBytes - dataStart : 0;
    presentBytes = std::min (declaredBytes, available);
}

std::optional<DataChunkSize> checkDataChunk (Container container, const std::uint8_t* head, std::size_t headSize)
{
    switch (container)
    {
        case Container::wav:
            return checkRiff (head, headSize, false);
        case Container::rf64:
            return checkRiff (head, headSize, true);
        case Container::w64:
            return checkW64 (head, headSize);
        case Container::aiff:
            return checkAiff (head, headSize);
        case Container::caf:
            return checkCaf (head, headSize);
        case Container::unknown:
        case Container::flac:
        case Container::oggVorbis:
        case Container::opus:
        case Container::mp3:
            break;
    }
    return std::nullopt;
}

std::optional<DataChunkSize>
    checkDataChunk (Container container, const std::uint8_t* head, std::size_t headSize, std::uint64_t inputBytes)
{
    auto chunk = checkDataChunk (container, head, headSize);
    if (chunk.has_value())
        chunk->measure (inputBytes);
    return chunk;
}
