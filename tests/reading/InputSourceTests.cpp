/*
 * Checks how an InputSource built on a pull function serves seeks and reads of a stream it sees
 * only once. Each test wraps a byte vector in a reader that hands out at most a set piece per call
 * and counts in `pulled` what it took, so a test can tell how far ahead the source read. Reads in
 * the head, the recent window or the spool must return the vector's own bytes. Any other read
 * returns 0 and sets failure().
 */
#include "reading/InputSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <unistd.h>

// A stream is read once: the decoder may go back into its head and a window
// of the latest bytes, never further, and never silently.
namespace
{
// Bytes 256 apart always differ, so a read from the wrong offset shows: byte 0 is 0, while byte
// 256 is (1792 + 1) mod 256 = 1.
std::vector<std::uint8_t> counting (std::size_t n)
{
    std::vector<std::uint8_t> bytes (n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = (std::uint8_t) (i * 7 + i / 251);
    return bytes;
}

// The last two sizes give a 1000-byte head, as the head() check shows, and the window. `bytes` and
// `pulled` are held by reference and must outlive the source.
std::unique_ptr<InputSource> streamOf (const std::vector<std::uint8_t>& bytes, std::size_t piece, std::size_t& pulled)
{
    std::string error;
    auto source = InputSource::stream (
        [&bytes, piece, &pulled] (std::uint8_t* destination, std::size_t count) -> std::ptrdiff_t
        {
            const auto n = std::min ({ count, piece, bytes.size() - pulled });
            std::memcpy (destination, bytes.data() + pulled, n);
            pulled += n;
            return (std::ptrdiff_t) n;
        },
        error,
        1000,
        4000);
    EXPECT_TRUE (error.empty()) << error;
    return source;
}
} // namespace

TEST (InputSource, StreamGoesBackWithinItsHeadAndWindowOnly)
{
    const auto bytes = counting (50000);
    std::size_t pulled = 0;
    auto source = streamOf (bytes, 333, pulled);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->head().size(), 1000u);
    EXPECT_FALSE (source->knownLength().has_value());

    std::vector<std::uint8_t> got (3000);
    const auto readAt = [&] (std::int64_t at, std::int64_t n)
    {
        EXPECT_EQ (source->seek (at, SEEK_SET), at);
        const auto count = source->read (got.data(), n);
        return count == n && std::memcmp (got.data(), bytes.data() + at, (size_t) n) == 0;
    };
    for (std::int64_t at = 0; at < 30000; at += 3000)
        EXPECT_TRUE (readAt (at, 3000));
    EXPECT_LE (pulled, 30000u + 1000u) << "nothing read far ahead";
    // 27500 is 2500 bytes behind the furthest read, inside the window; 10 + 990 ends on the head's
    // last byte.
    EXPECT_TRUE (readAt (27500, 1000)) << "back within the window";
    EXPECT_TRUE (readAt (10, 990)) << "the head stays";
    EXPECT_TRUE (source->failure().empty());

    // 5000 lies past the head and before the window, so the seek succeeds but the read must fail.
    EXPECT_EQ (source->seek (5000, SEEK_SET), 5000);
    EXPECT_EQ (source->read (got.data(), 100), 0);
    EXPECT_FALSE (source->failure().empty()) << "a read it cannot serve is a failure, not an end";

    // Asking for the length pulls the rest of the stream.
    EXPECT_EQ (source->lengthAtEnd(), 50000u);
    EXPECT_EQ (pulled, 50000u);
}

// A decoder that jumps far ahead (over a large chunk) may come back: what
// arrives from then on is spooled to a temporary file, not kept in memory.
TEST (InputSource, StreamSpoolsWhatADecoderSkipsFarAhead)
{
    const auto bytes = counting (50000);
    std::size_t pulled = 0;
    auto source = streamOf (bytes, 333, pulled);
    std::vector<std::uint8_t> got (3000);
    const auto readAt = [&] (std::int64_t at, std::int64_t n)
    {
        EXPECT_EQ (source->seek (at, SEEK_SET), at);
        return source->read (got.data(), n) == n && std::memcmp (got.data(), bytes.data() + at, (size_t) n) == 0;
    };
    EXPECT_TRUE (readAt (0, 1500));
    // This jump pulls bytes 1500 to 40000; the read at 2000, beyond both head and window, must
    // still find them.
    EXPECT_TRUE (readAt (40000, 3000));
    EXPECT_TRUE (readAt (2000, 3000)) << "served from the spool";
    EXPECT_TRUE (readAt (46000, 3000));
    EXPECT_TRUE (readAt (20000, 3000));
    EXPECT_TRUE (source->failure().empty()) << source->failure();
}

// What a stream spools is bounded: a decoder that skips further ahead than
// the bound fails, in words, rather than fill the disk with the stream.
TEST (InputSource, StreamSpoolsNoMoreThanItsLimit)
{
    std::uint64_t pulled = 0;
    std::string error;
    auto source = InputSource::stream (
        [&pulled] (std::uint8_t* destination, std::size_t count) -> std::ptrdiff_t
        {
            std::memset (destination, 0x5a, count);
            pulled += count;
            return (std::ptrdiff_t) count;
        },
        error);
    ASSERT_NE (source, nullptr);
    // The target lies 8 MiB past the limit. pulled stays below it, so the source refuses before
    // pulling the whole gap.
    const auto far = InputSource::spoolLimit + ((std::int64_t) 8 << 20);
    std::vector<std::uint8_t> got (16);
    EXPECT_EQ (source->seek (far, SEEK_SET), far);
    EXPECT_EQ (source->read (got.data(), 16), 0);
    EXPECT_NE (source->failure().find ("skipped further ahead than a stream is held for it (64 MiB)"),
               std::string::npos)
        << source->failure();
    EXPECT_LT (pulled, (std::uint64_t) far);
}

TEST (InputSource, EndsAndEmptyInputs)
{
    const auto bytes = counting (700);
    std::size_t pulled = 0;
    auto source = streamOf (bytes, 64, pulled);
    EXPECT_EQ (source->head().size(), 700u) << "a short stream is all head";
    std::vector<std::uint8_t> got (1000);
    EXPECT_EQ (source->read (got.data(), 1000), 700);
    // A second read returns 0 without a failure: a true end, unlike the refused read in the first
    // test.
    EXPECT_EQ (source->read (got.data(), 1000), 0);
    EXPECT_TRUE (source->failure().empty());

    // Reads after where the audio ends find nothing, and leave the stream be.
    const auto longer = counting (100000);
    pulled = 0;
    source = streamOf (longer, 1000, pulled);
    // Past 20000 a read returns nothing without pulling up to it, while offset 500 is still
    // served.
    source->ignoreFrom (20000);
    EXPECT_EQ (source->seek (60000, SEEK_SET), 60000);
    EXPECT_EQ (source->read (got.data(), 16), 0);
    EXPECT_LT (pulled, 20000u);
    EXPECT_EQ (source->seek (500, SEEK_SET), 500);
    EXPECT_EQ (source->read (got.data(), 16), 16);
    EXPECT_TRUE (source->failure().empty());

    std::string error;
    EXPECT_EQ (InputSource::stream ([] (std::uint8_t*, std::size_t) -> std::ptrdiff_t { return 0; }, error), nullptr);
    EXPECT_EQ (error, "is empty (0 bytes)");

    // Closing the write end lets the descriptor reader see end of file after four bytes.
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    ASSERT_EQ (::write (fds[1], "RIFF", 4), 4);
    ::close (fds[1]);
    error.clear();
    auto piped = InputSource::stream (fds[0], error);
    ASSERT_NE (piped, nullptr) << error;
    EXPECT_EQ (piped->head().size(), 4u);
    ::close (fds[0]);
}
