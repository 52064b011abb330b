/*
 * Tests container detection and data-chunk checks on hand-built headers. detectContainer picks a
 * format from the first bytes. checkDataChunk finds the audio data chunk and compares its declared
 * size with the bytes present. mp3StreamBytes reads a stream length from an MP3 Xing tag. Builders
 * write each field byte by byte in little- or big-endian order, so every file layout can be read
 * straight off the test. Impossible or unknown sizes must give no result rather than a guess.
 */
#include "reading/ContainerCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Headers whose sizes lie: the check must end, never read past the bytes, and
// never claim more data than the input holds.
namespace
{
std::vector<std::uint8_t> bytes (std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back ((std::uint8_t) v);
    return out;
}

void append (std::vector<std::uint8_t>& out, const char* text, size_t n) { out.insert (out.end(), text, text + n); }

// Writes the low byte first, for count bytes.
void appendLe (std::vector<std::uint8_t>& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

// Builds a W64 file: a 16-byte identifier, an 8-byte file size of 1000, and the "wave" identifier.
// Then comes a single "junk" chunk with a 24-byte header (16-byte identifier plus the 8-byte size
// under test), followed by 64 zero bytes.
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

TEST (ContainerCheck, LyingChunkSizesEndTheWalk)
{
    // Tries sizes at or near the top of the 64-bit range, plus 24, which equals the chunk header
    // alone. The walk must end without reporting a data chunk.
    for (const std::uint64_t size :
         { ~(std::uint64_t) 0, ~(std::uint64_t) 0 - 6, (std::uint64_t) 1 << 63, (std::uint64_t) 24 })
    {
        SCOPED_TRACE (size);
        const auto file = w64WithChunkSize (size);
        // Confirms the file is recognised as W64, so the empty result below comes from the chunk
        // walk and not from detection.
        ASSERT_EQ (detectContainer (file.data(), file.size()), Container::w64);
        EXPECT_FALSE (checkDataChunk (Container::w64, file.data(), file.size(), file.size()).has_value());
    }
}

TEST (ContainerCheck, DataChunkAgainstTheBytesPresent)
{
    std::vector<std::uint8_t> wav;
    append (wav, "RIFF", 4);
    // The RIFF size 36 + 4000 covers "WAVE", the fmt chunk and a data chunk declaring 4000 bytes,
    // while only 1000 bytes follow.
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

    const auto chunk = checkDataChunk (detectContainer (wav.data(), wav.size()), wav.data(), wav.size(), wav.size());
    ASSERT_TRUE (chunk.has_value());
    EXPECT_TRUE (chunk->truncated());
    EXPECT_EQ (chunk->declaredBytes, 4000u);
    EXPECT_EQ (chunk->presentBytes, 1000u);
    EXPECT_EQ (chunk->bytesPerSecond, 4000.0);
    // dataStart is 12 bytes of RIFF header, plus 8 + 16 for the fmt chunk, plus 8 for the data
    // header: 44.
    EXPECT_EQ (chunk->dataStart, 44u);

    // Only the head of a stream is known at first: what arrives decides.
    auto head = checkDataChunk (Container::wav, wav.data(), 64);
    ASSERT_TRUE (head.has_value());
    EXPECT_EQ (head->declaredBytes, 4000u);
    head->measure (44 + 4000 + 100);
    EXPECT_FALSE (head->truncated());
    head->measure (44 + 3999);
    EXPECT_TRUE (head->truncated());

    // A recorder that never filled in the size: no claim either way.
    for (int i = 0; i < 4; ++i)
        wav[40 + (size_t) i] = 0xff;
    EXPECT_FALSE (checkDataChunk (Container::wav, wav.data(), wav.size(), wav.size()).has_value());
}

TEST (ContainerCheck, FirstBytesDecideTheContainer)
{
    // An ID3 size of 0,0,0,4 means a 10-byte header plus 4 bytes, so fLaC is found at offset 14. A
    // size of 0x7f7f7f7f, read as 7 bits per byte, is 2^28 - 1, far past the 10 bytes given, so
    // the result is unknown.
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

TEST (ContainerCheck, CafDataChunkAndItsOpenEndedSize)
{
    std::vector<std::uint8_t> caf;
    // CAF fields are written big-endian, high byte first.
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
    // The rate's double bit pattern is copied out and written big-endian like an integer.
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
    // The size includes the 4-byte edit count, so 19200 bytes are declared and 9600 are present.
    // 48000 frames per second at 4 bytes per 1-frame packet gives 192000 bytes per second.
    appendBe (4 + 19200, 8);
    appendBe (0, 4); // edit count
    caf.resize (caf.size() + 9600, 0);

    auto chunk = checkDataChunk (Container::caf, caf.data(), caf.size(), caf.size());
    ASSERT_TRUE (chunk.has_value());
    EXPECT_EQ (chunk->declaredBytes, 19200u);
    EXPECT_EQ (chunk->presentBytes, 9600u);
    EXPECT_EQ (chunk->bytesPerSecond, 192000.0);

    // An all-ones size marks the open-ended case, which must give no claim.
    for (size_t i = 0; i < 8; ++i)
        caf[sizeAt + i] = 0xff;
    EXPECT_FALSE (checkDataChunk (Container::caf, caf.data(), caf.size(), caf.size()).has_value());
}

TEST (ContainerCheck, Mp3StreamLengthFromItsXingTag)
{
    // MPEG-1 layer III stereo frame header, 32 bytes of side information,
    // then "Xing" with frames and bytes present.
    auto mp3 = bytes ({ 0xff, 0xfb, 0x94, 0x44 });
    // The Xing tag sits at offset 36, after the 4-byte header and 32 bytes of side information.
    // Its flags are 3, its frame count 0x343 and its byte count 0x20fb8 = 135096.
    mp3.resize (4 + 32, 0);
    append (mp3, "Xing", 4);
    mp3.insert (mp3.end(), { 0, 0, 0, 3, 0, 0, 3, 0x43, 0, 2, 0x0f, 0xb8 });
    mp3.resize (400, 0);
    EXPECT_EQ (mp3StreamBytes (mp3.data(), mp3.size()), std::optional<std::uint64_t> (0x20fb8));

    // Byte 43 is the last byte of the flags; setting it to 1 drops the byte count, so no length
    // can be read.
    mp3[36 + 7] = 1; // frames only
    EXPECT_FALSE (mp3StreamBytes (mp3.data(), mp3.size()).has_value());
    // 30 bytes end before the tag at offset 36.
    EXPECT_FALSE (mp3StreamBytes (mp3.data(), 30).has_value());
}
