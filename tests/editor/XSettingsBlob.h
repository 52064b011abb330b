/*
 * Builds, byte by byte, an X settings property in either byte order for tests to read from
 * `bytes`. The constructor writes a 12-byte head whose setting count starts at zero; each chained
 * `integer`, `string` or `colour` call appends one entry through `header` and rewrites that count
 * in place, so the blob is complete after every call.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An _XSETTINGS_SETTINGS property as a settings daemon writes it.
class XSettingsBlob
{
public:
    explicit XSettingsBlob (bool bigEndian)
        : big (bigEndian)
    {
        // The first byte names the byte order: 1 for big-endian, 0 for little-endian.
        bytes = { (std::uint8_t) (big ? 1 : 0), 0, 0, 0 };
        put (7, 4); // serial
        put (0, 4); // number of settings, counted below
    }

    XSettingsBlob& integer (const std::string& name, std::int32_t value)
    {
        header (0, name);
        put ((std::uint32_t) value, 4);
        return *this;
    }

    XSettingsBlob& string (const std::string& name, const std::string& value)
    {
        header (1, name);
        put ((std::uint32_t) value.size(), 4);
        bytes.insert (bytes.end(), value.begin(), value.end());
        pad();
        return *this;
    }

    XSettingsBlob& colour (const std::string& name)
    {
        header (2, name);
        for (int channel = 0; channel < 4; ++channel)
            put (0x8000, 2);
        return *this;
    }

    std::vector<std::uint8_t> bytes;

private:
    void header (std::uint8_t type, const std::string& name)
    {
        bytes.push_back (type);
        bytes.push_back (0);
        put ((std::uint32_t) name.size(), 2);
        bytes.insert (bytes.end(), name.begin(), name.end());
        pad();
        put (3, 4); // last-change serial
        // The count sits at offset 8, after the 4 order bytes and the 4-byte serial.
        const auto count = ++settings;
        for (int i = 0; i < 4; ++i)
            bytes[8 + (size_t) i] = (std::uint8_t) (count >> (big ? 8 * (3 - i) : 8 * i));
    }

    void put (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back ((std::uint8_t) (value >> (big ? 8 * (size - 1 - i) : 8 * i)));
    }

    // Pads to a multiple of 4 with zeros. For example, a 5-byte name after the 4 header bytes
    // leaves 9 bytes, so 3 are added.
    void pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
    }

    bool big;
    std::uint32_t settings = 0;
};
