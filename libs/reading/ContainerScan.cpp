#include "reading/ContainerScan.h"

#include "reading/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace bytes;

namespace
{
// A chunk before the sound data that would end past the largest container a
// 32-bit size can state (4 GiB and its 8-byte header) exists in no real file.
constexpr std::uint64_t largestContainer = ((std::uint64_t) 1 << 32) + 8;

// A size this large is a writer's placeholder for "unknown", not a length.
constexpr std::uint64_t placeholderSize = (std::uint64_t) 1 << 62;

bool isOneOf (const std::uint8_t* id, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(), [id] (const char* n) { return std::memcmp (id, n, 4) == 0; });
}

std::string chunkName (const std::uint8_t* id)
{
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7f ? (char) id[i] : '?';
    return name;
}

// Reads an input forward from the start of its chunks.
class ChunkReader
{
public:
    ChunkReader (InputSource& s, std::uint64_t from)
        : position (from)
        , source (s)
    {
    }

    bool read (std::uint8_t* destination, std::uint64_t count)
    {
        if (source.readAt (position, destination, (std::int64_t) count) != (std::int64_t) count)
            return false;
        position += count;
        return true;
    }

    bool skip (std::uint64_t count)
    {
        if (count > ~(std::uint64_t) 0 - position || ! source.skipTo (position + count))
            return false;
        position += count;
        return true;
    }

    std::uint64_t position;
    InputSource& source;
};

struct Scan
{
    ChunkReader reader;
    Container kind;
    SoundData& data;
    std::string& error;

    bool fail (const std::string& reason)
    {
        error = reason;
        return false;
    }

    bool endedBeforeSound() { return fail ("it ends before its sound data"); }

    // Appends a kept chunk to the header: its own header as read, then its body.
    bool keep (const std::uint8_t* chunkHeader,
               std::size_t headerBytes,
               std::uint64_t bodyBytes,
               std::vector<std::uint8_t>& body)
    {
        if (bodyBytes > largestKeptChunk)
            return fail ("its '" + chunkName (chunkHeader) + "' chunk claims " + std::to_string (bodyBytes)
                         + " bytes, far more than such a chunk holds");
        body.resize ((std::size_t) bodyBytes);
        if (! reader.read (body.data(), bodyBytes))
            return fail ("it ends inside its '" + chunkName (chunkHeader) + "' chunk, before its sound data");
        data.header.insert (data.header.end(), chunkHeader, chunkHeader + headerBytes);
        data.header.insert (data.header.end(), body.begin(), body.end());
        return true;
    }

    bool pass (const std::uint8_t* id, std::uint64_t chunkEnd)
    {
        if ((kind == Container::wav || kind == Container::aiff) && chunkEnd > largestContainer)
            return fail ("its '" + chunkName (id) + "' chunk runs past the largest file its container can hold");
        if (chunkEnd < reader.position || ! reader.skip (chunkEnd - reader.position))
            return fail ("its '" + chunkName (id) + "' chunk runs past the end of the input, before its sound data");
        return true;
    }
};

// RIFF chunks: four-letter id, 32-bit little-endian size, body padded to even.
bool scanRiff (Scan& scan)
{
    std::uint8_t top[12];
    if (! scan.reader.read (top, 12))
        return scan.endedBeforeSound();
    const bool rf64 = scan.kind == Container::rf64;
    scan.data.header.assign (top, top + 12);
    std::optional<std::uint64_t> ds64DataSize;
    std::vector<std::uint8_t> body;
    for (;;)
    {
        std::uint8_t chunk[8];
        const auto at = scan.reader.position;
        if (! scan.reader.read (chunk, 8))
            return scan.endedBeforeSound();
        const std::uint32_t size = le32 (chunk + 4);
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (rf64 && size == 0xffffffffu)
                scan.data.declaredBytes = ds64DataSize;
            else if (size != 0xffffffffu && size != 0)
                scan.data.declaredBytes = size;
            scan.data.header.insert (scan.data.header.end(), chunk, chunk + 8);
            scan.data.start = at + 8;
            break;
        }
        const std::uint64_t padded = (std::uint64_t) size + (size & 1u);
        if (isOneOf (chunk, { "fmt ", "fact", "ds64" }))
        {
            if (! scan.keep (chunk, 8, padded, body))
                return false;
            if (std::memcmp (chunk, "fmt ", 4) == 0 && body.size() >= 12)
                scan.data.bytesPerSecond = (double) le32 (body.data() + 8);
            if (std::memcmp (chunk, "ds64", 4) == 0 && body.size() >= 16)
                ds64DataSize = le64 (body.data() + 8);
        }
        else if (! scan.pass (chunk, at + 8 + padded))
            return false;
    }
    // The container's size as the decoder will find it.
    if (! rf64)
    {
        const auto whole = (std::uint64_t) scan.data.header.size() - 8 + scan.data.declaredBytes.value_or (0xffffffffu);
        putLe32 (scan.data.header.data() + 4, (std::uint32_t) std::min<std::uint64_t> (whole, 0xffffffffu));
    }
    return true;
}

// W64 chunks: sixteen-byte GUID, 64-bit size counting the 24-byte header,
// bodies aligned to eight bytes.
bool scanW64 (Scan& scan)
{
    std::uint8_t top[40];
    if (! scan.reader.read (top, 40))
        return scan.endedBeforeSound();
    scan.data.header.assign (top, top + 40);
    std::vector<std::uint8_t> body;
    for (;;)
    {
        std::uint8_t chunk[24];
        const auto at = scan.reader.position;
        if (! scan.reader.read (chunk, 24))
            return scan.endedBeforeSound();
        const std::uint64_t size = le64 (chunk + 16);
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            // A writer that cannot go back (a pipe) leaves a placeholder.
            if (size >= 24 && size < placeholderSize)
                scan.data.declaredBytes = size - 24;
            scan.data.header.insert (scan.data.header.end(), chunk, chunk + 24);
            scan.data.start = at + 24;
            break;
        }
        if (size < 24 || size >= placeholderSize)
            return scan.fail ("its '" + chunkName (chunk) + "' chunk has an impossible size");
        const std::uint64_t padded = (size + 7) & ~(std::uint64_t) 7;
        if (isOneOf (chunk, { "fmt ", "fact" }))
        {
            if (! scan.keep (chunk, 24, padded - 24, body))
                return false;
            if (std::memcmp (chunk, "fmt ", 4) == 0 && body.size() >= 12)
                scan.data.bytesPerSecond = (double) le32 (body.data() + 8);
        }
        else if (! scan.pass (chunk, at + padded))
            return false;
    }
    const auto whole = (std::uint64_t) scan.data.header.size() + scan.data.declaredBytes.value_or (placeholderSize);
    putLe64 (scan.data.header.data() + 16, whole);
    return true;
}

// The 80-bit IEEE extended sample rate of an AIFF COMM chunk.
double extendedToDouble (const std::uint8_t* p)
{
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383 - 63;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    if (exponent < -1100 || exponent > 1100)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent) * ((p[0] & 0x80) != 0 ? -1.0 : 1.0);
}

double aiffBytesPerSecond (const std::uint8_t* comm, std::size_t length, bool aifc)
{
    if (length < 18)
        return 0.0;
    const int channels = be16 (comm);
    const int bits = be16 (comm + 6);
    const double rate = extendedToDouble (comm + 8);
    int bytesPerSample = (bits + 7) / 8;
    if (aifc && length >= 22)
    {
        const auto* type = comm + 18;
        if (isOneOf (type, { "ulaw", "alaw", "ULAW", "ALAW" }))
            bytesPerSample = 1;
        else if (isOneOf (type, { "fl32", "FL32" }))
            bytesPerSample = 4;
        else if (isOneOf (type, { "fl64", "FL64" }))
            bytesPerSample = 8;
        else if (! isOneOf (type, { "NONE", "sowt", "twos", "raw ", "in24", "in32" }))
            return 0.0;
    }
    const double bytesPerSecond = (double) channels * bytesPerSample * rate;
    return std::isfinite (bytesPerSecond) && bytesPerSecond > 0.0 ? bytesPerSecond : 0.0;
}

// AIFF chunks: four-letter id, 32-bit big-endian size, body padded to even.
// The SSND body starts with an offset and a block size before the samples.
bool scanAiff (Scan& scan)
{
    std::uint8_t top[12];
    if (! scan.reader.read (top, 12))
        return scan.endedBeforeSound();
    const bool aifc = std::memcmp (top + 8, "AIFC", 4) == 0;
    scan.data.header.assign (top, top + 12);
    std::vector<std::uint8_t> body;
    for (;;)
    {
        std::uint8_t chunk[16];
        const auto at = scan.reader.position;
        if (! scan.reader.read (chunk, 8))
            return scan.endedBeforeSound();
        const std::uint32_t size = be32 (chunk + 4);
        if (std::memcmp (chunk, "SSND", 4) == 0)
        {
            if (! scan.reader.read (chunk + 8, 8))
                return scan.endedBeforeSound();
            // The samples begin after the offset, which the decoder is spared.
            const std::uint32_t offset = be32 (chunk + 8);
            if (! scan.reader.skip (offset))
                return scan.endedBeforeSound();
            if (size != 0xffffffffu && size > 8 && offset < size - 8)
                scan.data.declaredBytes = (std::uint64_t) size - 8 - offset;
            putBe32 (chunk + 4,
                     scan.data.declaredBytes.has_value() ? (std::uint32_t) (*scan.data.declaredBytes + 8) : size);
            putBe32 (chunk + 8, 0);
            scan.data.header.insert (scan.data.header.end(), chunk, chunk + 16);
            scan.data.start = scan.reader.position;
            break;
        }
        const std::uint64_t padded = (std::uint64_t) size + (size & 1u);
        if (isOneOf (chunk, { "COMM", "FVER", "chan" }))
        {
            if (! scan.keep (chunk, 8, padded, body))
                return false;
            if (std::memcmp (chunk, "COMM", 4) == 0)
                scan.data.bytesPerSecond =
                    aiffBytesPerSecond (body.data(), std::min<std::size_t> (size, body.size()), aifc);
        }
        else if (! scan.pass (chunk, at + 8 + padded))
            return false;
    }
    const auto whole = (std::uint64_t) scan.data.header.size() - 8 + scan.data.declaredBytes.value_or (0xffffffffu);
    putBe32 (scan.data.header.data() + 4, (std::uint32_t) std::min<std::uint64_t> (whole, 0xffffffffu));
    return true;
}

double beDouble (const std::uint8_t* p)
{
    const auto bits = be64 (p);
    double value = 0.0;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// A writer that learns its packets' sizes only at the end (FFmpeg's, for
// ALAC) puts the packet table after the sound data. A file is looked into
// there for it, and the decoder finds it before the sound data; a stream
// cannot come back, and its decoder does without.
bool keepPacketTableAfter (Scan& scan, std::uint64_t dataEnd)
{
    const auto length = scan.reader.source.knownLength();
    if (! length.has_value())
        return true;
    const auto resume = scan.reader.position;
    std::vector<std::uint8_t> body;
    for (std::uint64_t at = dataEnd; at + 12 <= *length;)
    {
        std::uint8_t chunk[12];
        if (scan.reader.source.readAt (at, chunk, 12) != 12)
            break;
        const std::uint64_t size = be64 (chunk + 4);
        if (size > *length - at - 12)
            break;
        if (std::memcmp (chunk, "pakt", 4) == 0)
        {
            scan.reader.position = at + 12;
            if (! scan.keep (chunk, 12, size, body))
                return false;
            break;
        }
        at += 12 + size;
    }
    scan.reader.position = resume;
    return scan.reader.source.seek ((std::int64_t) resume, SEEK_SET) >= 0;
}

// CAF chunks: four-letter type, 64-bit big-endian size, no padding. The data
// chunk's body starts with a four-byte edit count before the samples; a size
// of -1 means "to the end of the input", as a writer into a pipe leaves it.
bool scanCaf (Scan& scan)
{
    std::uint8_t top[8];
    if (! scan.reader.read (top, 8))
        return scan.endedBeforeSound();
    scan.data.header.assign (top, top + 8);
    std::vector<std::uint8_t> body;
    for (;;)
    {
        std::uint8_t chunk[16];
        const auto at = scan.reader.position;
        if (! scan.reader.read (chunk, 12))
            return scan.endedBeforeSound();
        const std::uint64_t size = be64 (chunk + 4);
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (! scan.reader.read (chunk + 12, 4))
                return scan.endedBeforeSound();
            if (size >= 4 && size < placeholderSize)
                scan.data.declaredBytes = size - 4;
            else
            {
                // libsndfile refuses the -1 CAF allows, and a size past the
                // input's end: it is told the size of what the input holds
                // (a stream, the made-up length its decoder is given).
                const auto whole = (std::uint64_t) scan.reader.source.lengthForDecoder();
                putBe64 (chunk + 4, whole > at + 12 ? whole - at - 12 : 4);
            }
            scan.data.start = at + 16;
            if (scan.data.declaredBytes.has_value()
                && ! keepPacketTableAfter (scan, scan.data.start + *scan.data.declaredBytes))
                return false;
            scan.data.header.insert (scan.data.header.end(), chunk, chunk + 16);
            break;
        }
        if (size >= placeholderSize)
            return scan.fail ("its '" + chunkName (chunk) + "' chunk has an impossible size");
        if (isOneOf (chunk, { "desc", "chan", "kuki", "pakt" }))
        {
            if (! scan.keep (chunk, 12, size, body))
                return false;
            if (std::memcmp (chunk, "desc", 4) == 0 && body.size() >= 32)
            {
                // Bytes per second only for uncompressed packets of a fixed size.
                const double rate = beDouble (body.data());
                const double bytesPerPacket = be32 (body.data() + 16);
                const double framesPerPacket = be32 (body.data() + 20);
                const bool plain = isOneOf (body.data() + 8, { "lpcm", "ulaw", "alaw" });
                const double perSecond = framesPerPacket > 0.0 ? rate * bytesPerPacket / framesPerPacket : 0.0;
                if (plain && std::isfinite (perSecond) && perSecond > 0.0)
                    scan.data.bytesPerSecond = perSecond;
            }
        }
        else if (! scan.pass (chunk, at + 12 + size))
            return false;
    }
    return true;
}
} // namespace

std::uint64_t SoundData::presentBytes (std::uint64_t inputBytes) const
{
    const std::uint64_t available = start <= inputBytes ? inputBytes - start : 0;
    return declaredBytes.has_value() ? std::min (*declaredBytes, available) : available;
}

bool scanContainer (InputSource& source, const RecognisedInput& input, SoundData& data, std::string& error)
{
    data = SoundData();
    data.start = input.start;
    Scan scan { ChunkReader (source, input.start), input.container, data, error };
    // Only these containers have chunks to check; any other format passes as it is.
    const auto kind = input.container;
    if (kind == Container::wav || kind == Container::rf64)
        return scanRiff (scan);
    if (kind == Container::w64)
        return scanW64 (scan);
    if (kind == Container::aiff)
        return scanAiff (scan);
    if (kind == Container::caf)
        return scanCaf (scan);
    if (kind == Container::unknown)
        return scan.fail (std::string ("not a ") + knownFormats() + " file");
    return true;
}
