/*
 * Finds a channel mask stored as a Vorbis comment in a FLAC head. flacChannelMask skips one
 * leading ID3v2 tag and checks the fLaC marker. It then walks the metadata block headers until the
 * last-block flag is set or the head runs out, and hands the first block of type 4 (the Vorbis
 * comment) to maskInComment. That function skips the vendor string and scans the comments for the
 * key, ignoring case. Every length is checked against the bytes left, so a cut-off head yields
 * nothing rather than a read past size.
 */
#include "reading/FlacChannelMask.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::uint32_t littleEndian (const std::uint8_t* p)
{
    // Vorbis comment lengths are little-endian 32-bit, unlike the big-endian 24-bit lengths in
    // FLAC block headers.
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

std::optional<std::uint64_t> maskInComment (const std::uint8_t* block, std::size_t size)
{
    static constexpr char key[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
    constexpr std::size_t keyLength = sizeof (key) - 1;
    if (size < 8)
        return std::nullopt;
    // The block opens with the vendor string's length and then the string: a vendor length of 13
    // puts the comment count at offset 17.
    std::size_t at = 4 + (std::size_t) littleEndian (block);
    if (at + 4 > size)
        return std::nullopt;
    const auto count = littleEndian (block + at);
    at += 4;
    for (std::uint32_t i = 0; i < count && at + 4 <= size; ++i)
    {
        const std::size_t length = littleEndian (block + at);
        at += 4;
        if (length > size - at)
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*> (block + at);
        if (length > keyLength && strncasecmp (text, key, keyLength) == 0)
        {
            const std::string value (text + keyLength, length - keyLength);
            char* end = nullptr;
            // Base 0 reads 0x3F as 63 and a leading 0 as octal; trailing text, no digits at all or
            // a zero mask are each refused.
            const auto mask = std::strtoull (value.c_str(), &end, 0);
            if (end == value.c_str() || *end != '\0' || mask == 0)
                return std::nullopt;
            return (std::uint64_t) mask;
        }
        at += length;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::uint64_t> flacChannelMask (const std::uint8_t* head, std::size_t size)
{
    std::size_t at = 0;
    // An ID3v2 tag some writers put first.
    if (size >= 10 && std::memcmp (head, "ID3", 3) == 0)
        at = 10
             + ((std::size_t) (head[6] & 0x7f) << 21 | (std::size_t) (head[7] & 0x7f) << 14
                | (std::size_t) (head[8] & 0x7f) << 7 | (std::size_t) (head[9] & 0x7f));
    if (at + 4 > size || std::memcmp (head + at, "fLaC", 4) != 0)
        return std::nullopt;
    at += 4;
    for (bool last = false; ! last && at + 4 <= size;)
    {
        last = (head[at] & 0x80) != 0;
        const int type = head[at] & 0x7f;
        const std::size_t length = (std::size_t) head[at + 1] << 16 | (std::size_t) head[at + 2] << 8 | head[at + 3];
        at += 4;
        if (length > size - at)
            return std::nullopt;
        if (type == 4)
            return maskInComment (head + at, length);
        at += length;
    }
    return std::nullopt;
}
