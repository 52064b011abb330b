/*
 * Writes output files by filling a hidden temporary file in the destination's folder and renaming
 * it over the destination. write takes bytes held in memory, while writeThrough hands the open
 * descriptor to a callback. Both give the temporary file the mode a plain new file would get. On
 * any failure they remove it and report the reason through strerror.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// 'a/b.wav' gives 'a', '/b.wav' gives '/' and 'b.wav' gives '.'.
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

// Loops over partial writes and retries one interrupted by a signal; a write of nothing counts as
// failure, so the loop cannot spin.
bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (std::size_t) written;
    }
    return true;
}
} // namespace

std::string OutputFile::checkFolder (const std::string& path)
{
    const auto folder = folderOf (path);
    struct stat info
    {
    };
    if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return "no folder '" + folder + "'";
    if (::access (folder.c_str(), W_OK) != 0)
        return "folder '" + folder + "' is not writable";
    struct stat target
    {
    };
    // A missing destination passes; only an existing directory is refused.
    if (::stat (path.c_str(), &target) == 0 && S_ISDIR (target.st_mode))
        return "is a directory";
    return {};
}

bool OutputFile::write (const std::string& path, const void* data, std::size_t size, std::string& error)
{
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    // Keeping the temporary file in the same folder keeps the rename on one file system, so the
    // destination is replaced in a single step.
    std::string temp = folderOf (path) + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp (temp.data());
    if (fd < 0)
    {
        error = std::strerror (errno);
        return false;
    }

    // mkstemp makes the file private; give it the mode a new file would get.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    const bool written = writeAll (fd, static_cast<const char*> (data), size);
    // The error is saved before close, which may change errno.
    const int writeError = errno;
    const bool closed = ::close (fd) == 0;
    if (! written || ! closed)
    {
        error = std::strerror (written ? errno : writeError);
        ::unlink (temp.c_str());
        return false;
    }
    if (::rename (temp.c_str(), path.c_str()) != 0)
    {
        error = std::strerror (errno);
        ::unlink (temp.c_str());
        return false;
    }
    return true;
}

bool OutputFile::writeThrough (const std::string& path,
                               const std::function<bool (int fd, std::string& error)>& fill,
                               std::string& error)
{
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    std::string temp = folderOf (path) + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp (temp.data());
    if (fd < 0)
    {
        error = std::strerror (errno);
        return false;
    }
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    const bool filled = fill (fd, error);
    // When fill fails its own reason stays in error; otherwise a close failure, then a rename
    // failure, supplies the reason.
    const int closeError = ::close (fd) == 0 ? 0 : errno;
    if (filled && closeError != 0)
        error = std::strerror (closeError);
    if (! filled || closeError != 0 || ::rename (temp.c_str(), path.c_str()) != 0)
    {
        if (filled && closeError == 0)
            error = std::strerror (errno);
        ::unlink (temp.c_str());
        return false;
    }
    return true;
}
