#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Output files are written next to their destination under a temporary name
// and renamed into place, so that a failed run never leaves half a file and
// never replaces anything but a plain file.
namespace OutputFile
{
// Empty when the folder the path lies in exists and can be written to;
// otherwise the reason, checked before any work starts.
std::string checkFolder (const std::string& path);

bool write (const std::string& path, const void* data, std::size_t size, std::string& error);
} // namespace OutputFile

namespace OutputFile
{
// The same way of writing for what is too large to hold in memory: `fill`
// writes the file's contents to the descriptor (and leaves it open), or
// returns false with the reason.
bool writeThrough (const std::string& path,
                   const std::function<bool (int fd, std::string& error)>& fill,
                   std::string& error);
} // namespace OutputFile
