#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The bytes of one input, read in bounded pieces whatever they come from: a
// regular file (read where the decoder asks), a pipe or standard input (read
// once, forward, as it arrives), or bytes in memory. What has been read is let
// go, so memory does not grow with the input's length.
class InputSource
{
public:
    virtual ~InputSource() = default;

    // The first bytes are read at once and kept: the format is told from
    // them, and a decoder may go back to them for a stream's header.
    static constexpr std::size_t headLimit = (std::size_t) 1 << 20;

    // A regular file, or anything else that can be opened (a FIFO, a process
    // substitution) as a stream. On failure null, and error names the reason
    // in a few words ("no such file", "is a directory", "is empty (0 bytes)").
    static std::unique_ptr<InputSource> open (const std::string& path, std::string& error);

    // A descriptor read as a stream (standard input); it is not closed.
    static std::unique_ptr<InputSource> stream (int fd, std::string& error);

    // Bytes handed in pieces by pull (how many, 0 at the end, -1 on a failure
    // with errno set), read as a stream.
    // A stream keeps its first headBytes and its latest windowBytes; tests and
    // the fuzzer make them small to reach the window's edges with small inputs.
    using Pull = std::function<std::ptrdiff_t (std::uint8_t* destination, std::size_t maxBytes)>;
    static constexpr std::size_t windowLimit = (std::size_t) 1 << 18;
    static std::unique_ptr<InputSource> stream (Pull pull,
                                                std::string& error,
                                                std::size_t headBytes = headLimit,
                                                std::size_t windowBytes = windowLimit);

    // Bytes in memory; a view must outlive the source.
    static std::unique_ptr<InputSource> memory (std::vector<std::uint8_t> bytes);
    static std::unique_ptr<InputSource> view (const std::uint8_t* data, std::size_t size);

    const std::vector<std::uint8_t>& head() const { return headBytes; }

    // For libsndfile's virtual I/O. A stream can go back only within the head
    // and the last few hundred kilobytes; further back, read() fails.
    virtual std::int64_t read (void* destination, std::int64_t count) = 0;
    virtual std::int64_t seek (std::int64_t offset, int whence) = 0;
    virtual std::int64_t tell() const = 0;

    // The input's length when it is known without reading it all (a file or
    // memory); nothing for a stream, whose decoder is given a made-up length
    // (so its frame count cannot be trusted either).
    virtual std::optional<std::uint64_t> knownLength() const = 0;
    // A stream's length once all of it has arrived (a short one arrives whole
    // with its head); nothing while more may come.
    virtual std::optional<std::uint64_t> arrivedLength() const { return knownLength(); }
    std::int64_t lengthForDecoder() const;

    // The whole length: a stream is read to its end for it (the rest is
    // thrown away), as a truncation check must count what actually arrived.
    virtual std::uint64_t lengthAtEnd() = 0;

    // Reads of a stream that start at or after this offset find nothing. A
    // decoder looks for metadata behind the audio and then comes back for the
    // audio; a stream cannot go there and back, and the metadata is not needed.
    void ignoreFrom (std::uint64_t offset) { ignoredFrom = offset; }

    // Up to count bytes from offset (fewer at the end, -1 on a failure).
    std::int64_t readAt (std::uint64_t offset, void* destination, std::int64_t count);

    // Goes forward to offset: a seek in a file, in a stream a read through
    // what lies between, let go as it passes (never held or spooled). False
    // when the input ends first.
    bool skipTo (std::uint64_t offset);

    // How much a stream spools at most for a decoder that skips far ahead and
    // comes back; a decoder that needs more fails rather than fill the disk.
    static constexpr std::int64_t spoolLimit = (std::int64_t) 64 << 20;

    // Empty, or why the input could not be read to its end.
    const std::string& failure() const { return failed; }

protected:
    std::vector<std::uint8_t> headBytes;
    std::string failed;
    std::uint64_t ignoredFrom = ~(std::uint64_t) 0;
};
