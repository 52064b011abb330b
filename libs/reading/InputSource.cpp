/*
 * Implements InputSource over three back ends. MemorySource serves bytes in memory, FileSource
 * reads regular files with pread through a 256 KiB buffer, and StreamSource reads pipes and
 * descriptors once, forward. Each fills headBytes when constructed, and the open and stream
 * factories refuse a source whose head came out empty, reporting any recorded read failure. Seeks
 * follow lseek's whence rules through resolveSeek, which keeps a position between zero and the
 * length. A stream's length is the made-up one until the stream has arrived whole.
 */
#include "reading/InputSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Plain words for the common errors and the C library's text for the rest; the result ends up in
// error or failed.
std::string reasonFor (int errorNumber)
{
    if (errorNumber == ENOENT)
        return "no such file";
    if (errorNumber == EACCES)
        return "permission denied";
    return std::strerror (errorNumber);
}

// A stream's decoder is told it is longer than any real input, so that it
// never stops before the end of what arrives.
constexpr std::int64_t madeUpLength = (std::int64_t) 1 << 50;

// Returns the new position or -1. For base 100 and length 1000, an offset from -100 to 900 is
// accepted, so the result always lies within 0 to length and a seek past the end is refused.
std::int64_t resolveSeek (std::int64_t offset, int whence, std::int64_t position, std::int64_t length)
{
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = position;
    else if (whence == SEEK_END)
        base = length;
    else if (whence != SEEK_SET)
        return -1;
    // Checked before adding: a hostile file can ask for an offset near the
    // type's limits, where the sum would overflow.
    if (offset < -base || offset > length - base)
        return -1;
    return base + offset;
}

// Bytes in memory, owned or viewed.
class MemorySource final : public InputSource
{
public:
    // A non-null viewed pointer selects a view and leaves owned empty; otherwise data points into
    // owned, which is declared first and so is filled before data and size read it.
    MemorySource (std::vector<std::uint8_t> bytes, const std::uint8_t* viewed, std::size_t viewedSize)
        : owned (std::move (bytes))
        , data (viewed != nullptr ? viewed : owned.data())
        , size (viewed != nullptr ? viewedSize : owned.size())
    {
        headBytes.assign (data, data + std::min (size, headLimit));
    }

    std::int64_t read (void* destination, std::int64_t count) override
    {
        if (count <= 0 || position >= (std::int64_t) size)
            return 0;
        const auto n = std::min<std::int64_t> (count, (std::int64_t) size - position);
        std::memcpy (destination, data + position, (std::size_t) n);
        position += n;
        return n;
    }

    std::int64_t seek (std::int64_t offset, int whence) override
    {
        const auto to = resolveSeek (offset, whence, position, (std::int64_t) size);
        if (to >= 0)
            position = to;
        return to;
    }

    std::int64_t tell() const override { return position; }
    std::optional<std::uint64_t> knownLength() const override { return size; }
    std::uint64_t lengthAtEnd() override { return size; }

private:
    std::vector<std::uint8_t> owned;
    const std::uint8_t* data;
    std::size_t size;
    std::int64_t position = 0;
};

// A regular file, read where the decoder asks through a buffer of its own, so
// that nothing of the file stays mapped or resident in the process.
class FileSource final : public InputSource
{
public:
    FileSource (int descriptor, std::int64_t fileSize)
        : fd (descriptor)
        , size (fileSize)
    {
        ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The head is read with pread, which leaves position at 0. A failing read gives an empty
        // head and sets failed, which refuseIfEmpty then reports.
        headBytes.resize ((std::size_t) std::min<std::int64_t> (size, (std::int64_t) headLimit));
        headBytes.resize ((std::size_t) std::max<std::int64_t> (0, readAt (headBytes.data(), 0, headBytes.size())));
    }

    ~FileSource() override { ::close (fd); }

    std::int64_t read (void* destination, std::int64_t count) override
    {
        auto* out = static_cast<std::uint8_t*> (destination);
        std::int64_t done = 0;
        while (done < count && position < size)
        {
            // The buffer is refilled only when position lies outside the bytes it holds, so many
            // small sequential reads are served by one pread.
            if (position < bufferStart || position >= bufferStart + (std::int64_t) bufferUsed)
            {
                // Large reads go straight to the destination.
                if (count - done >= (std::int64_t) buffer.size())
                {
                    const auto got = readAt (out + done, position, (std::size_t) (count - done));
                    // A short or failing pread ends the loop early; the caller gets the bytes done
                    // so far, and failed tells a failure from the end.
                    if (got <= 0)
                        break;
                    done += got;
                    position += got;
                    continue;
                }
                const auto got = readAt (buffer.data(), position, buffer.size());
                if (got <= 0)
                    break;
                bufferStart = position;
                bufferUsed = (std::size_t) got;
            }
            const auto offset = (std::size_t) (position - bufferStart);
            const auto n = std::min<std::int64_t> (count - done, (std::int64_t) (bufferUsed - offset));
            std::memcpy (out + done, buffer.data() + offset, (std::size_t) n);
            done += n;
            position += n;
        }
        return done;
    }

    std::int64_t seek (std::int64_t offset, int whence) override
    {
        const auto to = resolveSeek (offset, whence, position, size);
        if (to >= 0)
            position = to;
        return to;
    }

    std::int64_t tell() const override { return position; }
    std::optional<std::uint64_t> knownLength() const override { return (std::uint64_t) size; }
    std::uint64_t lengthAtEnd() override { return (std::uint64_t) size; }

private:
    // Inside this class it hides InputSource::readAt, with a different argument order. It retries
    // on EINTR and returns -1 after recording any other error.
    std::int64_t readAt (std::uint8_t* destination, std::int64_t offset, std::size_t count)
    {
        for (;;)
        {
            const auto got = ::pread (fd, destination, count, (off_t) offset);
            if (got >= 0)
                return got;
            if (errno != EINTR)
            {
                failed = reasonFor (errno);
                return -1;
            }
        }
    }

    int fd;
    std::int64_t size;
    std::int64_t position = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t> ((std::size_t) 1 << 18);
    std::int64_t bufferStart = 0;
    std::size_t bufferUsed = 0;
};

// A stream read once, forward: its head is kept, and a window of the latest
// bytes lets the decoder step back a little, as decoders do between blocks.
// A decoder that skips further ahead than the window may come back for what
// it skipped: from then on what arrives is spooled to a temporary file (never
// kept in memory), up to spoolLimit. None of today's decoders needs it, as
// they are shown only the sound data (see DecoderInput).
class StreamSource final : public InputSource
{
public:
    // ownedFd, when not -1, is closed with the stream.
    StreamSource (Pull pullFunction,
                  int ownedFd,
                  std::size_t headSize = headLimit,
                  std::size_t windowSize = windowLimit)
        : pull (std::move (pullFunction))
        , fd (ownedFd)
        , window (std::max<std::size_t> (windowSize, 16))
        , pullSize (std::min<std::size_t> (window / 4, (std::size_t) 1 << 16))
    {
        // The window is at least 16 bytes, and each pull is a quarter of it capped at 64 KiB: a
        // 256 KiB window pulls 64 KiB, a 16-byte one pulls 4. The head is pulled until it is full
        // or the stream ends; frontier and windowStart both start just after it, with the window
        // empty.
        headBytes.resize (headSize);
        std::size_t used = 0;
        while (used < headSize)
        {
            const auto got = pullSome (headBytes.data() + used, headSize - used);
            if (got <= 0)
                break;
            used += (std::size_t) got;
        }
        headBytes.resize (used);
        headBytes.shrink_to_fit();
        frontier = windowStart = (std::int64_t) used;
    }

    ~StreamSource() override
    {
        if (fd >= 0)
            ::close (fd);
        if (spool != nullptr)
            std::fclose (spool);
    }

    std::int64_t read (void* destination, std::int64_t count) override
    {
        auto* out = static_cast<std::uint8_t*> (destination);
        std::int64_t done = 0;
        while (done < count)
        {
            const auto headSize = (std::int64_t) headBytes.size();
            std::int64_t n = 0;
            // Regions are tried in order: the head, the window of latest bytes, the spool, then
            // what has not yet arrived. A position between the head and the window that was not
            // spooled cannot be served.
            if (position < headSize)
            {
                n = std::min (count - done, headSize - position);
                std::memcpy (out + done, headBytes.data() + position, (std::size_t) n);
            }
            else if (position >= windowStart && position < frontier)
            {
                n = std::min (count - done, frontier - position);
                std::memcpy (out + done, recent.data() + (position - windowStart), (std::size_t) n);
            }
            else if (spool != nullptr && position >= spoolFrom && position < frontier)
            {
                n = ::pread (::fileno (spool),
                             out + done,
                             (std::size_t) std::min (count - done, frontier - position),
                             (off_t) (position - spoolFrom));
                if (n <= 0)
                {
                    failed = "cannot read back the spooled stream";
                    break;
                }
            }
            else if (position >= frontier)
            {
                // Past ignoreFrom a read finds nothing, so a decoder's look for metadata behind
                // the audio does not drag the stream forward.
                if ((std::uint64_t) position >= ignoredFrom)
                    break;
                // A decoder peeking at the end for a tag finds zeros there,
                // and the stream stays where it is.
                const auto end = lengthForDecoder();
                // Zeros are given only for a position at least a window beyond the frontier and
                // within tailPeek of the decoder's length; with the made-up length of 2^50, that
                // is the last MiB below it.
                if (position >= frontier + (std::int64_t) window && position >= end - (std::int64_t) tailPeek)
                {
                    n = std::min (count - done, end - position);
                    std::memset (out + done, 0, (std::size_t) std::max<std::int64_t> (0, n));
                    if (n <= 0)
                        break;
                    done += n;
                    position += n;
                    continue;
                }
                // A read more than a window ahead starts spooling, so the bytes pulled on the way
                // there can be read back later.
                if (position > frontier + (std::int64_t) window && spool == nullptr)
                    startSpooling();
                // Pulls one piece and loops, repeating until the frontier passes position, the
                // stream ends or the spool fills.
                if (! pullMore())
                    break;
                continue;
            }
            else
            {
                failed = "the decoder went back further than a stream allows";
                break;
            }
            done += n;
            position += n;
        }
        return done;
    }

    std::int64_t seek (std::int64_t offset, int whence) override
    {
        // Seeking forward costs nothing until something is read there.
        const auto to = resolveSeek (offset, whence, position, lengthForDecoder());
        if (to >= 0)
            position = to;
        return to;
    }

    std::int64_t tell() const override { return position; }
    std::optional<std::uint64_t> knownLength() const override { return std::nullopt; }
    std::optional<std::uint64_t> arrivedLength() const override
    {
        return ended ? std::optional<std::uint64_t> ((std::uint64_t) frontier) : std::nullopt;
    }

    // Drains the stream through the window, keeping only its latest bytes, so that afterwards
    // arrivedLength and lengthForDecoder give the real length.
    std::uint64_t lengthAtEnd() override
    {
        while (pullMore())
        {
        }
        return (std::uint64_t) frontier;
    }

private:
    // Retries on EINTR. The end or an error marks the stream ended for good, and an error also
    // records its reason.
    std::ptrdiff_t pullSome (std::uint8_t* destination, std::size_t count)
    {
        if (ended)
            return 0;
        for (;;)
        {
            const auto got = pull (destination, count);
            if (got > 0)
                return got;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = reasonFor (errno);
            ended = true;
            return 0;
        }
    }

    // Appends the next piece to the window, keeping only its latest bytes.
    bool pullMore()
    {
        if (ended)
            return false;
        // The buffer holds twice the window plus one pull, so window bytes are moved only about
        // once per window's worth pulled.
        if (recent.size() < 2 * window + pullSize)
            recent.resize (2 * window + pullSize);
        auto used = (std::size_t) (frontier - windowStart);
        if (used + pullSize > recent.size())
        {
            // Room runs out only when more than twice the window is held, so drop is positive:
            // with window 16 and pull 4 in a 36-byte buffer, 33 used bytes drop 17 and keep 16.
            const auto drop = used - window;
            std::memmove (recent.data(), recent.data() + drop, window);
            windowStart += (std::int64_t) drop;
            used = window;
        }
        const auto got = pullSome (recent.data() + used, pullSize);
        if (got <= 0)
            return false;
        // New bytes go to the spool at their stream offset. A full spool returns false, which
        // stops the read that asked for more.
        const bool spooled = spool == nullptr || spoolBytes (recent.data() + used, (std::size_t) got, frontier);
        frontier += got;
        return spooled;
    }

    void startSpooling()
    {
        // When no temporary file can be made, reading goes on without a spool and skipped bytes
        // cannot be read back.
        spool = std::tmpfile();
        if (spool == nullptr)
            return;
        // The spool starts at the window's first byte, so the bytes still in the window are copied
        // in first.
        spoolFrom = windowStart;
        spoolBytes (recent.data(), (std::size_t) (frontier - windowStart), windowStart);
    }

    // False once the spool is full.
    bool spoolBytes (const std::uint8_t* bytes, std::size_t count, std::int64_t offset)
    {
        // The count starts at spoolFrom, so spoolLimit bounds the temporary file's size at 64 MiB.
        if (offset + (std::int64_t) count - spoolFrom > spoolLimit)
        {
            failed = "the decoder skipped further ahead than a stream is held for it ("
                     + std::to_string (spoolLimit >> 20) + " MiB)";
            return false;
        }
        if (count > 0 && ::pwrite (::fileno (spool), bytes, count, (off_t) (offset - spoolFrom)) != (ssize_t) count)
            failed = "cannot spool the stream to a temporary file: " + reasonFor (errno);
        return true;
    }

    // How far before the end a decoder may look for a tag.
    static constexpr std::int64_t tailPeek = (std::int64_t) 1 << 20;

    Pull pull;
    int fd;
    const std::size_t window;
    const std::size_t pullSize;
    std::vector<std::uint8_t> recent;
    std::int64_t windowStart = 0; // stream offset of recent[0]
    std::int64_t frontier = 0; // bytes taken from the stream so far
    std::int64_t position = 0;
    bool ended = false;
    std::FILE* spool = nullptr;
    std::int64_t spoolFrom = 0; // stream offset of the spool's first byte
};

// The lambda keeps its own copy of the descriptor and returns read(2)'s result as a Pull, -1 with
// errno set on a failure.
InputSource::Pull readerOf (int fd)
{
    return [fd] (std::uint8_t* destination, std::size_t count)
    { return (std::ptrdiff_t)::read (fd, destination, count); };
}

std::unique_ptr<InputSource> refuseIfEmpty (std::unique_ptr<InputSource> source, std::string& error)
{
    // An empty head means nothing arrived: the recorded failure is reported when there is one, and
    // otherwise the input is called empty.
    if (source->head().empty())
    {
        error = source->failure().empty() ? "is empty (0 bytes)" : source->failure();
        return nullptr;
    }
    return source;
}
} // namespace

std::int64_t InputSource::lengthForDecoder() const
{
    // A decoder told a length far beyond the input may allocate for chunks that
    // claim gigabytes, so a stream that has arrived whole says what it holds.
    const auto known = arrivedLength();
    return known.has_value() ? (std::int64_t) *known : madeUpLength;
}

std::int64_t InputSource::readAt (std::uint64_t offset, void* destination, std::int64_t count)
{
    // An offset beyond the made-up length is clamped to it before the cast to a signed type; a
    // refused seek reads nothing and gives 0.
    if (seek ((std::int64_t) std::min<std::uint64_t> (offset, (std::uint64_t) madeUpLength), SEEK_SET) < 0)
        return 0;
    return read (destination, count);
}

bool InputSource::skipTo (std::uint64_t offset)
{
    const auto length = knownLength();
    // A known length turns this into a seek, refused when offset lies past the end.
    if (length.has_value())
        return offset <= *length && seek ((std::int64_t) offset, SEEK_SET) >= 0;
    // Going back in a stream only moves position; read decides whether the bytes there can still
    // be had.
    if (offset <= (std::uint64_t) tell())
        return seek ((std::int64_t) offset, SEEK_SET) >= 0;
    std::vector<std::uint8_t> scratch ((std::size_t) 1 << 16);
    // Reads through in 64 KiB pieces, each landing in the window, which lets older bytes go; a
    // read of 0 means the stream ended first.
    while ((std::uint64_t) tell() < offset)
    {
        const auto n = std::min<std::uint64_t> (scratch.size(), offset - (std::uint64_t) tell());
        if (read (scratch.data(), (std::int64_t) n) <= 0)
            return false;
    }
    return true;
}

std::unique_ptr<InputSource> InputSource::open (const std::string& path, std::string& error)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
    {
        error = reasonFor (errno);
        return nullptr;
    }
    if (S_ISDIR (info.st_mode))
    {
        error = "is a directory";
        return nullptr;
    }

    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = reasonFor (errno);
        return nullptr;
    }
    // Anything that is not a regular file is read as a stream that owns and closes the descriptor;
    // its emptiness shows only once the head has been pulled.
    if (! S_ISREG (info.st_mode))
        return refuseIfEmpty (std::make_unique<StreamSource> (readerOf (fd), fd), error);
    // A regular file's zero size is known from stat, so it is refused without a read; the
    // descriptor is closed here because no source owns it yet.
    if (info.st_size == 0)
    {
        ::close (fd);
        error = "is empty (0 bytes)";
        return nullptr;
    }
    return refuseIfEmpty (std::make_unique<FileSource> (fd, (std::int64_t) info.st_size), error);
}

std::unique_ptr<InputSource> InputSource::stream (int fd, std::string& error)
{
    // Passing -1 as the owned descriptor leaves the caller's descriptor open.
    return refuseIfEmpty (std::make_unique<StreamSource> (readerOf (fd), -1), error);
}

std::unique_ptr<InputSource>
    InputSource::stream (Pull pull, std::string& error, std::size_t headBytes, std::size_t windowBytes)
{
    return refuseIfEmpty (std::make_unique<StreamSource> (std::move (pull), -1, headBytes, windowBytes), error);
}

std::unique_ptr<InputSource> InputSource::memory (std::vector<std::uint8_t> bytes)
{
    // Memory sources skip refuseIfEmpty, so an empty vector still gives a source, with an empty
    // head.
    return std::make_unique<MemorySource> (std::move (bytes), nullptr, 0);
}

std::unique_ptr<InputSource> InputSource::view (const std::uint8_t* data, std::size_t size)
{
    return std::make_unique<MemorySource> (std::vector<std::uint8_t>(), data, size);
}
