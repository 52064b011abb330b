/*
 * Reads and writes unsigned integers of 2, 4 or 8 bytes at a raw pointer in little- or big-endian
 * order, with no bounds check, so the caller must have that many bytes there. Only startsWith
 * checks length, comparing text at an offset just when offset plus length fits in size.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Fields of the containers' headers, read from bytes in either order.
namespace bytes
{
inline std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | p[1] << 8); }

inline std::uint32_t le32 (const std::uint8_t* p)
{
    // Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more never shifts
    // into an int's sign bit.
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

inline std::uint64_t le64 (const std::uint8_t* p)
{
    // The low half comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32;
}

inline std::uint16_t be16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] << 8 | p[1]); }

inline std::uint32_t be32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3];
}

inline std::uint64_t be64 (const std::uint8_t* p) { return (std::uint64_t) be32 (p) << 32 | be32 (p + 4); }

inline void putLe32 (std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

inline void putLe64 (std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

inline void putBe32 (std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * (3 - i)));
}

inline void putBe64 (std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (std::uint8_t) (v >> (8 * (7 - i)));
}

inline bool
    startsWith (const std::uint8_t* data, std::size_t size, std::size_t offset, const char* text, std::size_t length)
{
    return size >= offset + length && std::memcmp (data + offset, text, length) == 0;
}
} // namespace bytes
