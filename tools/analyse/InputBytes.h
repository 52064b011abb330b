#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of one input, whatever it came from: a file mapped into memory,
// a pipe or standard input read to its end, or a buffer handed over. The
// container check and the decoder read them all the same way.
class InputBytes
{
public:
    InputBytes() = default;
    explicit InputBytes (std::vector<std::uint8_t> bytes);
    InputBytes (InputBytes&& other) noexcept;
    InputBytes& operator= (InputBytes&& other) noexcept;
    InputBytes (const InputBytes&) = delete;
    InputBytes& operator= (const InputBytes&) = delete;
    ~InputBytes();

    // Maps a regular file, or reads anything else that can be opened (a FIFO,
    // a process substitution) to its end. On failure the result is empty and
    // error names the reason in a few words ("no such file", "is a directory").
    static InputBytes open (const std::string& path, std::string& error);

    // Reads a descriptor to its end: several formats cannot be decoded from a
    // stream, so standard input is spooled into memory first.
    static InputBytes readAll (int fd, std::string& error);

    const std::uint8_t* data() const { return mapped != nullptr ? mapped : owned.data(); }
    std::size_t size() const { return mapped != nullptr ? mappedSize : owned.size(); }

private:
    void release();

    std::vector<std::uint8_t> owned;
    const std::uint8_t* mapped = nullptr;
    std::size_t mappedSize = 0;
};
