#pragma once

#include <cstddef>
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
