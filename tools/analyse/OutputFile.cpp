#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

struct Destination
{
    enum class Kind
    {
        replace, // a regular file or a new name: temporary file and rename
        inPlace, // a device or FIFO: opened and written as it is
        descriptor // one of this process's own descriptors (/dev/stdout, /dev/fd/N)
    };
    Kind kind = Kind::replace;
    std::string path; // after following symbolic links
    bool exists = false;
    mode_t mode = 0;
    int fd = -1;
};

// /dev/stdout, /dev/fd/1 and /proc/self/fd/1 all name a descriptor this
// process holds; opening it again would start a second file position (or,
// for a pipe, fail), so the descriptor itself is written. -1 for any other path.
int ownDescriptor (const std::string& path)
{
    const auto name = nameOf (path);
    if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos || name.size() > 9)
        return -1;
    char* folder = ::realpath (folderOf (path).c_str(), nullptr);
    if (folder == nullptr)
        return -1;
    const std::string canonical (folder);
    std::free (folder);
    const auto ownProc = "/proc/" + std::to_string (::getpid()) + "/";
    const bool own = canonical.compare (0, ownProc.size(), ownProc) == 0 && canonical.size() >= 3
                     && canonical.compare (canonical.size() - 3, 3, "/fd") == 0;
    return own ? std::atoi (name.c_str()) : -1;
}

bool resolve (const std::string& path, Destination& destination, std::string& error)
{
    auto current = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        if (const int fd = ownDescriptor (current); fd >= 0)
        {
            destination.kind = Destination::Kind::descriptor;
            destination.fd = fd;
            destination.path = current;
            return true;
        }
        struct stat info
        {
        };
        if (::lstat (current.c_str(), &info) != 0)
        {
            // A name too long to exist is left to the length check.
            if (errno != ENOENT && errno != ENAMETOOLONG)
            {
                error = std::strerror (errno);
                return false;
            }
            destination.kind = Destination::Kind::replace;
            destination.path = current;
            return true;
        }
        if (S_ISLNK (info.st_mode))
        {
            std::string target (PATH_MAX, '\0');
            const auto length = ::readlink (current.c_str(), target.data(), target.size());
            if (length < 0 || (std::size_t) length >= target.size())
            {
                error = length < 0 ? std::strerror (errno) : "its link is too long";
                return false;
            }
            target.resize ((std::size_t) length);
            current = target.front() == '/' ? target : folderOf (current) + "/" + target;
            continue;
        }
        if (S_ISDIR (info.st_mode))
        {
            error = "is a directory";
            return false;
        }
        destination.kind = S_ISREG (info.st_mode) ? Destination::Kind::replace : Destination::Kind::inPlace;
        destination.path = current;
        destination.exists = true;
        destination.mode = info.st_mode & 07777;
        return true;
    }
    error = std::strerror (ELOOP);
    return false;
}

std::size_t longestName (const std::string& folder)
{
    const auto limit = ::pathconf (folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? (std::size_t) limit : (std::size_t) NAME_MAX;
}

// "." + name + ".XXXXXX" for mkstemp, the name shortened (on a character
// boundary) when the whole would pass the file system's limit.
std::string temporaryNameFor (const std::string& path)
{
    const auto folder = folderOf (path);
    auto name = nameOf (path);
    constexpr std::size_t added = 8;
    const auto limit = longestName (folder);
    if (name.size() + added > limit)
    {
        auto keep = limit > added ? limit - added : 0;
        while (keep > 0 && ((unsigned char) name[keep] & 0xc0) == 0x80)
            --keep;
        name.resize (keep);
    }
    return folder + "/." + name + ".XXXXXX";
}

bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // A descriptor left non-blocking by whoever opened it.
            pollfd ready { fd, POLLOUT, 0 };
            ::poll (&ready, 1, -1);
            continue;
        }
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= (std::size_t) written;
    }
    return true;
}

using Fill = std::function<bool (int fd, std::string& error)>;

bool fillInPlace (const Destination& destination, const Fill& fill, std::string& error)
{
    const int fd = ::open (destination.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror (errno);
        return false;
    }
    const bool filled = fill (fd, error);
    const int closeError = ::close (fd) == 0 ? 0 : errno;
    if (filled && closeError != 0)
        error = std::strerror (closeError);
    return filled && closeError == 0;
}

bool fillAndRename (const Destination& destination, const Fill& fill, std::string& error)
{
    auto temp = temporaryNameFor (destination.path);
    const int fd = ::mkstemp (temp.data());
    if (fd < 0)
    {
        error = std::strerror (errno);
        return false;
    }

    // mkstemp makes the file private; give it the mode of the file it replaces,
    // or the one a new file would get.
    auto mode = destination.mode;
    if (! destination.exists)
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        mode = 0666 & ~mask;
    }
    ::fchmod (fd, mode);

    const bool filled = fill (fd, error);
    const int closeError = ::close (fd) == 0 ? 0 : errno;
    if (filled && closeError != 0)
        error = std::strerror (closeError);
    if (! filled || closeError != 0)
    {
        ::unlink (temp.c_str());
        return false;
    }
    if (::rename (temp.c_str(), destination.path.c_str()) != 0)
    {
        error = std::strerror (errno);
        ::unlink (temp.c_str());
        return false;
    }
    return true;
}
} // namespace

std::string OutputFile::check (const std::string& path)
{
    Destination destination;
    std::string error;
    if (! resolve (path, destination, error))
        return error;

    switch (destination.kind)
    {
        case Destination::Kind::descriptor:
        {
            const int flags = ::fcntl (destination.fd, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
                return "descriptor " + std::to_string (destination.fd) + " is not open for writing";
            return {};
        }
        case Destination::Kind::inPlace:
            return ::access (destination.path.c_str(), W_OK) == 0 ? std::string() : std::strerror (errno);
        case Destination::Kind::replace:
            break;
    }

    const auto folder = folderOf (destination.path);
    struct stat info
    {
    };
    if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return "no folder '" + folder + "'";
    if (::access (folder.c_str(), W_OK) != 0)
        return "folder '" + folder + "' is not writable";
    if (const auto limit = longestName (folder); nameOf (destination.path).size() > limit)
        return "its name is longer than the " + std::to_string (limit) + " bytes its folder allows";
    if (destination.path.size() >= PATH_MAX)
        return "its path is longer than " + std::to_string (PATH_MAX - 1) + " bytes";
    return {};
}

bool OutputFile::writeThrough (const std::string& path, const Fill& fill, std::string& error)
{
    Destination destination;
    if (! resolve (path, destination, error))
        return false;
    switch (destination.kind)
    {
        case Destination::Kind::descriptor:
            return fill (destination.fd, error);
        case Destination::Kind::inPlace:
            return fillInPlace (destination, fill, error);
        case Destination::Kind::replace:
            break;
    }
    return fillAndRename (destination, fill, error);
}

bool OutputFile::write (const std::string& path, const void* data, std::size_t size, std::string& error)
{
    return writeThrough (
        path,
        [data, size] (int fd, std::string& reason)
        {
            if (writeAll (fd, static_cast<const char*> (data), size))
                return true;
            reason = std::strerror (errno);
            return false;
        },
        error);
}
