#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Where an output goes decides how it is written. A regular file, or a name
// that does not exist yet, is written under a temporary name in the same
// folder and renamed into place, so that a failed run never leaves half a
// file. A symbolic link is followed and its target written that way; the link
// stays. Anything else that exists (a device, a FIFO, /dev/stdout, /dev/fd/N)
// is written in place: it is never renamed over or unlinked.
namespace OutputFile
{
// Empty when the path can be written; otherwise the reason, checked before
// any work starts (a missing or read-only folder, a directory, a name longer
// than its file system allows).
std::string check (const std::string& path);

// False with the reason in error when opening, writing, closing or renaming
// failed; then nothing but the temporary file (removed again) was touched.
bool write (const std::string& path, const void* data, std::size_t size, std::string& error);

// The same way of writing for what is too large to hold in memory: `fill`
// writes the contents to the descriptor (and leaves it open), or returns
// false with the reason.
bool writeThrough (const std::string& path,
                   const std::function<bool (int fd, std::string& error)>& fill,
                   std::string& error);
} // namespace OutputFile
