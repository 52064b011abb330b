#include "reading/ContainerScan.h"
#include "reading/StreamLength.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Headers whose sizes lie: the scan must end, never read past the bytes, and
// never claim more data than the input holds, wherever the lie sits.
namespace
{
struct Scanned
{
    bool ok = false;
    std::string error;
    SoundData data;
};

Scanned scan (InputSource& source)
{
    Scanned s;
    s.ok = scanContainer (source, recogniseInput (source), s.data, s.error);
    return s;
}

Scanned scan (const std::vector<std::uint8_t>& bytes) { return scan (*InputSource::view (bytes.data(), bytes.size())); }

// The bytes as a pipe delivers them, in pieces, with a head and a window far
// smaller than the input.
std::unique_ptr<InputSource> piped (const std::vector<std::uint8_t>& bytes, std::size_t& pulled)
{
    std::string error;
    return InputSource::stream (
        [&bytes, &pulled] (std::uint8_t* destination, std::size_t count) -> std::ptrdiff_t
        {
            const auto n = std::min ({ count, (std::size_t) 4093, bytes.size() - pulled });
            std::memcpy (destination, bytes.data() + pulled, n);
            pulled += n;
            return (std::ptrdiff_t) n;
        },
        error,
        4096,
        16384);
}

std::vector<std::uint8_t> bytes (std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back ((std::uint8_t) v);
    return out;
}

void append (std::vector<std::uint8_t>& out, const char* text, size_t n) { out.insert (out.end(), text, text + n); }

void appendLe (std::vector<std::uint8_t>& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

std::vector<std::uint8_t> w64WithChunkSize (std::uint64_t chunkSize)
{
    const std::uint8_t suffix[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    auto out = bytes ({ 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 });
    appendLe (out, 1000, 8);
    append (out, "wave", 4);
    out.insert (out.end(), suffix, suffix + 12);
    append (out, "junk", 4);
    out.insert (out.end(), suffix, suffix + 12);
    appendLe (out, chunkSize, 8);
    out.resize (out.size() + 64, 0);
    return out;
}
} // namespace

TEST (ContainerScan, LyingChunkSizesEndTheWalk)
{
    for (const std::uint64_t size :
         { ~(std::uint64_t) 0, ~(std::uint64_t) 0 - 6, (std::uint64_t) 1 << 63, (std::uint64_t) 24 })
    {
        SCOPED_TRACE (size);
        const auto file = w64WithChunkSize (size);
        ASSERT_EQ (detectContainer (file.data(), file.size()), Container::w64);
        const auto result = scan (file);
        EXPECT_FALSE (result.ok);
        EXPECT_FALSE (result.error.empty());
    }
}

TEST (ContainerScan, DataChunkAgainstTheBytesPresent)
{
    std::vector<std::uint8_t> wav;
    append (wav, "RIFF", 4);
    appendLe (wav, 36 + 4000, 4);
    append (wav, "WAVEfmt ", 8);
    appendLe (wav, 16, 4);
    appendLe (wav, 1, 2); // PCM
    appendLe (wav, 2, 2); // stereo
    appendLe (wav, 1000, 4); // rate
    appendLe (wav, 4000, 4); // bytes per second
    appendLe (wav, 4, 2);
    appendLe (wav, 16, 2);
    append (wav, "data", 4);
    appendLe (wav, 4000, 4);
    wav.resize (wav.size() + 1000, 0);

    const auto result = scan (wav);
    ASSERT_TRUE (result.ok) << result.error;
    const auto& chunk = result.data;
    EXPECT_EQ (chunk.declaredBytes, std::optional<std::uint64_t> (4000));
    EXPECT_EQ (chunk.presentBytes (wav.size()), 1000u);
    EXPECT_EQ (chunk.bytesPerSecond, 4000.0);
    EXPECT_EQ (chunk.start, 44u);
    EXPECT_EQ (chunk.header.size(), 44u) << "every chunk the decoder needs, no other";

    // What arrives decides, however long the input.
    EXPECT_EQ (chunk.presentBytes (44 + 4000 + 100), 4000u);
    EXPECT_EQ (chunk.presentBytes (44 + 3999), 3999u);

    // A recorder that never filled in the size: no claim either way.
    for (int i = 0; i < 4; ++i)
        wav[40 + (size_t) i] = 0xff;
    const auto open = scan (wav);
    ASSERT_TRUE (open.ok);
    EXPECT_FALSE (open.data.declaredBytes.has_value());
}

TEST (ContainerScan, FirstBytesDecideTheContainer)
{
    const std::pair<std::vector<std::uint8_t>, Container> cases[] = {
        { bytes ({ 'f', 'L', 'a', 'C', 0, 0, 0, 34 }), Container::flac },
        { bytes ({ 'c', 'a', 'f', 'f', 0, 1, 0, 0 }), Container::caf },
        { bytes ({ 0xff, 0xfb, 0x90, 0x64 }), Container::mp3 },
        { bytes ({ 0xff, 0xfd, 0x90, 0x64 }), Container::unknown }, // layer II
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 'f', 'L', 'a', 'C' }), Container::flac },
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f }), Container::unknown },
        { bytes ({ '.', 's', 'n', 'd', 0, 0, 0, 24 }), Container::unknown },
        { bytes ({ 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ' }), Container::unknown },
        { bytes ({ 'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C' }), Container::aiff },
        { {}, Container::unknown },
    };
    for (const auto& [data, expected] : cases)
        EXPECT_EQ (detectContainer (data.data(), data.size()), expected) << containerName (expected);
}

TEST (ContainerScan, CafDataChunkAndItsOpenEndedSize)
{
    std::vector<std::uint8_t> caf;
    const auto appendBe = [&] (std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            caf.push_back ((std::uint8_t) (value >> (8 * i)));
    };
    append (caf, "caff", 4);
    appendBe (0x00010000, 4);
    append (caf, "desc", 4);
    appendBe (32, 8);
    const double rate = 48000.0;
    std::uint64_t rateBits = 0;
    std::memcpy (&rateBits, &rate, 8);
    appendBe (rateBits, 8);
    append (caf, "lpcm", 4);
    appendBe (0, 4); // flags
    appendBe (4, 4); // bytes per packet
    appendBe (1, 4); // frames per packet
    appendBe (2, 4); // channels
    appendBe (16, 4); // bits
    append (caf, "data", 4);
    const auto sizeAt = caf.size();
    appendBe (4 + 19200, 8);
    appendBe (0, 4); // edit count
    caf.resize (caf.size() + 9600, 0);

    auto result = scan (caf);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.data.declaredBytes, std::optional<std::uint64_t> (19200));
    EXPECT_EQ (result.data.presentBytes (caf.size()), 9600u);
    EXPECT_EQ (result.data.bytesPerSecond, 192000.0);

    // -1: to the end of the input, as a writer into a pipe leaves it.
    for (size_t i = 0; i < 8; ++i)
        caf[sizeAt + i] = 0xff;
    result = scan (caf);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_FALSE (result.data.declaredBytes.has_value());
    EXPECT_EQ (result.data.presentBytes (caf.size()), 9600u);
}

TEST (ContainerScan, Mp3StreamLengthFromItsXingTag)
{
    // MPEG-1 layer III stereo frame header, 32 bytes of side information,
    // then "Xing" with frames and bytes present.
    auto mp3 = bytes ({ 0xff, 0xfb, 0x94, 0x44 });
    mp3.resize (4 + 32, 0);
    append (mp3, "Xing", 4);
    mp3.insert (mp3.end(), { 0, 0, 0, 3, 0, 0, 3, 0x43, 0, 2, 0x0f, 0xb8 });
    mp3.resize (400, 0);
    auto declared = mp3::declaredLength (mp3.data(), mp3.size());
    ASSERT_TRUE (declared.has_value());
    EXPECT_EQ (declared->frames, 0x343u);
    EXPECT_EQ (declared->bytes, std::optional<std::uint64_t> (0x20fb8));
    EXPECT_EQ (declared->header.samples, 1152);

    mp3[36 + 7] = 1; // frames only
    declared = mp3::declaredLength (mp3.data(), mp3.size());
    ASSERT_TRUE (declared.has_value());
    EXPECT_FALSE (declared->bytes.has_value());
    EXPECT_FALSE (mp3::declaredLength (mp3.data(), 30).has_value());
}

// Chunks before the sound data are held to the same bounds wherever they lie:
// behind megabytes of padding, from a file and from a pipe, a chunk claiming
// nearly 4 GiB is refused at once, one the decoder would be handed may not
// claim more than a header needs, and one that runs past the input's end is
// not taken for sound data.
TEST (ContainerScan, HostileChunksBehindPaddingAreRefusedFromFileAndPipe)
{
    const auto riff = [] (const char* kind, std::size_t padding, const char* id, std::uint32_t size)
    {
        std::vector<std::uint8_t> out (kind, kind + 4);
        appendLe (out, 0, 4);
        append (out, "WAVE", 4);
        append (out, "JUNK", 4);
        appendLe (out, padding, 4);
        out.resize (out.size() + padding, 0);
        append (out, id, 4);
        appendLe (out, size, 4);
        out.resize (out.size() + 64, 0);
        return out;
    };
    struct Case
    {
        const char* id;
        std::uint32_t size;
        const char* error;
    };
    const Case cases[] = {
        { "JUNK", 0xfffffff8u, "its 'JUNK' chunk runs past the largest file its container can hold" },
        { "LIST", 0x00100000u, "its 'LIST' chunk runs past the end of the input, before its sound data" },
        { "fmt ", 0x7ffffff0u, "its 'fmt ' chunk claims 2147483632 bytes, far more than such a chunk holds" },
        { "fmt ", 0x00000100u, "it ends inside its 'fmt ' chunk, before its sound data" },
    };
    for (const std::size_t padding : { (std::size_t) 1 << 20, (std::size_t) 2 << 20, (std::size_t) 8 << 20 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (padding) + " " + c.id);
            const auto bytes = riff ("RIFF", padding, c.id, c.size);
            const auto fromFile = scan (bytes);
            EXPECT_FALSE (fromFile.ok);
            EXPECT_EQ (fromFile.error, c.error);
            std::size_t pulled = 0;
            const auto stream = piped (bytes, pulled);
            const auto fromPipe = scan (*stream);
            EXPECT_FALSE (fromPipe.ok);
            EXPECT_EQ (fromPipe.error, c.error);
        }
}

// A tag larger than anything read at first (a big cover picture) is skipped
// as it arrives; the format is told by what follows it.
TEST (ContainerScan, FormatBehindALargeId3Tag)
{
    const char* header = "ID3\x04\x00\x00";
    std::vector<std::uint8_t> tagged (header, header + 6);
    const std::size_t body = (std::size_t) 3 << 20;
    for (int shift : { 21, 14, 7, 0 })
        tagged.push_back ((std::uint8_t) ((body >> shift) & 0x7f));
    tagged.resize (tagged.size() + body, 0);
    append (tagged, "\xff\xfb\x94\x44", 4);
    tagged.resize (tagged.size() + 2000, 0);

    const auto file = InputSource::view (tagged.data(), tagged.size());
    const auto fromFile = recogniseInput (*file);
    EXPECT_EQ (fromFile.container, Container::mp3);
    EXPECT_EQ (fromFile.start, 10 + body);
    std::size_t pulled = 0;
    const auto stream = piped (tagged, pulled);
    const auto fromPipe = recogniseInput (*stream);
    EXPECT_EQ (fromPipe.container, Container::mp3);
    EXPECT_EQ (fromPipe.start, 10 + body);

    // A tag that claims more than the input holds leaves nothing to recognise.
    tagged.resize (body / 2);
    EXPECT_EQ (recogniseInput (*InputSource::view (tagged.data(), tagged.size())).container, Container::unknown);
}

// An Ogg stream's pages followed as they pass, in pieces of any size: the
// last page's granule and end flag decide, a page cut short or an empty
// page never stop the walk.
TEST (ContainerScan, OggPagesFollowedToTheirEnd)
{
    const auto page = [] (std::uint8_t flags, std::uint64_t granule, std::vector<std::uint8_t> body)
    {
        std::vector<std::uint8_t> out { 'O', 'g', 'g', 'S', 0, flags };
        appendLe (out, granule, 8);
        appendLe (out, 7, 4); // serial
        appendLe (out, 0, 8); // sequence and checksum
        out.push_back (body.empty() ? 0 : 1);
        if (! body.empty())
            out.push_back ((std::uint8_t) body.size());
        out.insert (out.end(), body.begin(), body.end());
        return out;
    };
    std::vector<std::uint8_t> head (19, 0);
    std::memcpy (head.data(), "OpusHead", 8);
    head[10] = 0x38; // pre-skip 312
    head[11] = 0x01;
    auto stream = page (2, 0, head);
    for (const auto& p : { page (0, 0, {}), page (0, 24312, std::vector<std::uint8_t> (100, 1)), page (4, 48312, {}) })
        stream.insert (stream.end(), p.begin(), p.end());

    for (const std::size_t piece : { (std::size_t) 1, (std::size_t) 5, stream.size() })
    {
        SCOPED_TRACE (piece);
        const auto feed = [piece] (StreamLength& length, const std::vector<std::uint8_t>& bytes, std::size_t size)
        {
            for (std::size_t at = 0; at < size; at += piece)
                length.feed (bytes.data() + at, std::min (piece, size - at));
            return length.finish();
        };
        const auto whole = feed (*StreamLength::forContainer (Container::opus), stream, stream.size());
        EXPECT_TRUE (whole.cut.empty()) << whole.cut;
        ASSERT_TRUE (whole.declaredSeconds.has_value());
        EXPECT_DOUBLE_EQ (*whole.declaredSeconds, 1.0);

        const auto cut = feed (*StreamLength::forContainer (Container::opus), stream, stream.size() - 1);
        EXPECT_EQ (cut.cut, "it ends inside a page");
        EXPECT_FALSE (cut.declaredSeconds.has_value());
        const auto noEnd = feed (*StreamLength::forContainer (Container::opus), stream, stream.size() - 27);
        EXPECT_EQ (noEnd.cut, "its last page is not marked as the end of the stream");
    }
}
