/*
 * Gives a file's whole contents as one read-only byte range. A regular file is mapped into memory;
 * a pipe or device, or a file the kernel will not map, is read into an owned vector instead.
 * InputBytes holds either the mapping or the vector, and release() undoes whichever it holds, so
 * moving one hands the mapping over and clears the source's pointer and size. open() signals
 * failure by returning an empty object and filling in the error text.
 */
#include "InputBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string reasonFor (int errorNumber)
{
    if (errorNumber == ENOENT)
        return "no such file";
    if (errorNumber == EACCES)
        return "permission denied";
    return std::strerror (errorNumber);
}

// Closes the descriptor on every way out.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

InputBytes::InputBytes (std::vector<std::uint8_t> bytes)
    : owned (std::move (bytes))
{
}

InputBytes::InputBytes (InputBytes&& other) noexcept { *this = std::move (other); }

InputBytes& InputBytes::operator= (InputBytes&& other) noexcept
{
    if (this != &other)
    {
        // Releasing first keeps an assignment over a mapped object from leaking its mapping.
        release();
        owned = std::move (other.owned);
        mapped = other.mapped;
        mappedSize = other.mappedSize;
        other.mapped = nullptr;
        other.mappedSize = 0;
    }
    return *this;
}

InputBytes::~InputBytes() { release(); }

void InputBytes::release()
{
    if (mapped != nullptr)
        ::munmap (const_cast<std::uint8_t*> (mapped), mappedSize);
    mapped = nullptr;
    mappedSize = 0;
    owned.clear();
}

InputBytes InputBytes::open (const std::string& path, std::string& error)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
    {
        error = reasonFor (errno);
        return {};
    }
    if (S_ISDIR (info.st_mode))
    {
        error = "is a directory";
        return {};
    }

    Descriptor file { ::open (path.c_str(), O_RDONLY | O_CLOEXEC) };
    if (file.fd < 0)
    {
        error = reasonFor (errno);
        return {};
    }
    // Pipes and other non-regular files have no size that stat reports, so they are read to their
    // end.
    if (! S_ISREG (info.st_mode))
        return readAll (file.fd, error);

    if (info.st_size == 0)
    {
        error = "is empty (0 bytes)";
        return {};
    }

    const auto size = (std::size_t) info.st_size;
    void* address = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    // If mapping fails, the same open descriptor is read instead; Descriptor closes it on return
    // either way.
    if (address == MAP_FAILED)
        return readAll (file.fd, error);

    ::madvise (address, size, MADV_SEQUENTIAL);
    // The mapping stays valid after the descriptor closes, until release() unmaps it.
    InputBytes bytes;
    bytes.mapped = static_cast<const std::uint8_t*> (address);
    bytes.mappedSize = size;
    return bytes;
}

InputBytes InputBytes::readAll (int fd, std::string& error)
{
    std::vector<std::uint8_t> buffer;
    std::size_t used = 0;
    for (;;)
    {
        // The buffer grows whenever less than 64 KiB is free: first to 1 MiB, then by doubling (1
        // MiB, 2 MiB, 4 MiB…).
        if (buffer.size() - used < 65536)
            buffer.resize (std::max<std::size_t> (buffer.size() * 2, 1 << 20));
        const auto got = ::read (fd, buffer.data() + used, buffer.size() - used);
        if (got == 0)
            break;
        if (got < 0)
        {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            error = reasonFor (errno);
            return {};
        }
        used += (std::size_t) got;
    }
    if (used == 0)
    {
        error = "is empty (0 bytes)";
        return {};
    }
    buffer.resize (used);
    buffer.shrink_to_fit();
    return InputBytes (std::move (buffer));
}
