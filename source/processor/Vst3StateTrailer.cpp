#include "processor/Vst3StateTrailer.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr char marker[] = "JUCEPrivateData";
constexpr std::size_t markerSize = sizeof (marker) - 1;
constexpr std::size_t sizeFieldSize = 8;
constexpr std::size_t tailSize = markerSize + sizeFieldSize;

// The framework's value marker for "true".
constexpr std::uint8_t boolTrue = 2;

std::uint64_t readLittleEndian64 (const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Reads the framework's binary value tree forwards and never past its end.
class TreeReader
{
public:
    TreeReader (const std::uint8_t* data, std::size_t size)
        : p (data)
        , end (data + size)
    {
    }

    // A zero-terminated string; nothing when the terminator is missing.
    std::optional<std::string_view> string()
    {
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (p, 0, (std::size_t) (end - p)));
        if (zero == nullptr)
            return std::nullopt;
        const std::string_view text (reinterpret_cast<const char*> (p), (std::size_t) (zero - p));
        p = zero + 1;
        return text;
    }

    // The framework's compressed integer: a byte giving the count of value
    // bytes (top bit: negative), then up to four little-endian bytes.
    std::optional<std::int64_t> compressedInt()
    {
        if (p == end)
            return std::nullopt;
        const auto head = *p++;
        const auto count = (std::size_t) (head & 0x7f);
        if (count > 4 || count > (std::size_t) (end - p))
            return std::nullopt;
        std::uint32_t magnitude = 0;
        for (std::size_t i = count; i-- > 0;)
            magnitude = magnitude << 8 | p[i];
        p += count;
        const auto value = (std::int64_t) (std::int32_t) magnitude;
        return (head & 0x80) != 0 ? -value : value;
    }

    // The next `count` bytes; nothing when fewer are left.
    const std::uint8_t* take (std::int64_t count)
    {
        if (count < 0 || (std::uint64_t) count > (std::uint64_t) (end - p))
            return nullptr;
        const auto* start = p;
        p += count;
        return start;
    }

private:
    const std::uint8_t* p;
    const std::uint8_t* end;
};
} // namespace

Vst3StateTrailer Vst3StateTrailer::locate (const void* data, std::size_t size)
{
    Vst3StateTrailer layout;
    layout.pluginSize = size;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (bytes == nullptr || size < tailSize || std::memcmp (bytes + size - markerSize, marker, markerSize) != 0)
        return layout;

    const auto sizeField = size - tailSize;
    layout.pluginSize = size - markerSize;

    // The claimed size is the project file's: compared, never subtracted, until
    // it is known to fit with the eight zero bytes in front of the tree.
    const auto claimed = readLittleEndian64 (bytes + sizeField);
    if (claimed > sizeField || sizeField - claimed < sizeFieldSize)
        return layout;
    const auto treeStart = (std::size_t) (sizeField - claimed);
    const auto* zeros = bytes + treeStart - sizeFieldSize;
    for (std::size_t i = 0; i < sizeFieldSize; ++i)
        if (zeros[i] != 0)
            return layout;

    layout.pluginSize = treeStart - sizeFieldSize;
    layout.privateOffset = treeStart;
    layout.privateSize = (std::size_t) claimed;
    return layout;
}

std::optional<bool> Vst3StateTrailer::readBypass (const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    TreeReader in (static_cast<const std::uint8_t*> (data), size);

    const auto type = in.string();
    const auto numProperties = in.compressedInt();
    if (! type || type->empty() || ! numProperties || *numProperties < 0)
        return std::nullopt;

    // Every property takes at least three bytes, so a count the tree cannot
    // hold ends at the tree's end instead of spinning through it.
    bool bypass = false;
    for (std::int64_t i = 0; i < *numProperties; ++i)
    {
        const auto name = in.string();
        const auto valueSize = name ? in.compressedInt() : std::nullopt;
        const auto* value = valueSize ? in.take (*valueSize) : nullptr;
        if (! name || name->empty() || value == nullptr)
            return std::nullopt;
        // The wrapper writes a boolean; any other value reads as not bypassed.
        if (*name == "Bypass")
            bypass = *valueSize == 1 && value[0] == boolTrue;
    }
    return bypass;
}
