/*
 * Works out the desktop's interface scale on X11 from three sources, in priority order: the
 * GDK_SCALE environment variable, the Gdk/WindowScalingFactor integer in the XSETTINGS property of
 * the screen's settings owner, and Xft.dpi in the root window's resources. readFromDesktop gathers
 * all three into Settings. fromSettings picks the first one present and clamps it to 1–4. The
 * parsers take plain bytes or strings and touch no display.
 */
#include "editor/DesktopScale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
constexpr float smallestScale = 1.0f, largestScale = 4.0f;

float clampedScale (double scale) { return (float) std::clamp (scale, (double) smallestScale, (double) largestScale); }

// XSETTINGS integers are 32 bits in the byte order the property names.
struct SettingsReader
{
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;
    std::size_t at = 0;

    // Checks that n more bytes fit without forming at + n, which could wrap on huge n.
    bool has (std::size_t n) const { return at <= size && n <= size - at; }

    // Reads `bytes` bytes as an unsigned value in the property's byte order: bytes 01 00 give 1
    // little-endian and 256 big-endian. Callers check has() first.
    std::uint32_t card (int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
        {
            const auto byte = (std::uint32_t) data[at + (std::size_t) (bigEndian ? i : bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        at += (std::size_t) bytes;
        return value;
    }

    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    static std::size_t padded (std::size_t n) { return (n + 3) & ~(std::size_t) 3; }
};

// Any X error while reading (an owner window gone between two requests) only
// means the desktop said nothing; the default handler would end the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

std::optional<int> readWindowScalingFactor (Display* display)
{
    // The settings owner is found per screen through a selection named by the default screen's
    // number.
    const auto selectionName = "_XSETTINGS_S" + std::to_string (DefaultScreen (display));
    const auto selection = XInternAtom (display, selectionName.c_str(), False);
    const auto owner = XGetSelectionOwner (display, selection);
    if (owner == None)
        return {};

    const auto property = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    std::optional<int> result;
    // Asks for the whole property, LONG_MAX / 4 in 32-bit units; it is parsed only if it came back
    // as 8-bit data of its own type.
    if (XGetWindowProperty (
            display, owner, property, 0, LONG_MAX / 4, False, property, &type, &format, &items, &bytesAfter, &data)
            == Success
        && data != nullptr && type == property && format == 8)
        result = DesktopScale::windowScalingFactorIn (data, (std::size_t) items);
    if (data != nullptr)
        XFree (data);
    return result;
}
} // namespace

float DesktopScale::fromSettings (const Settings& settings)
{
    // Sources are tried in priority order, and the first present wins even if a later one differs.
    if (settings.gdkScale)
        return clampedScale (*settings.gdkScale);
    if (settings.windowScalingFactor)
        return clampedScale (*settings.windowScalingFactor);
    if (settings.xftDpi)
        return clampedScale (std::round (*settings.xftDpi / 96.0 * 4.0) / 4.0);
    return 1.0f;
}

std::optional<int> DesktopScale::gdkScaleIn (const char* value)
{
    if (value == nullptr || *value == '\0')
        return {};
    char* end = nullptr;
    const long scale = std::strtol (value, &end, 10);
    // The whole string must be a positive decimal: "2" gives 2, while "2x", "0" and "" give
    // nothing.
    if (*end != '\0' || scale < 1 || scale > INT_MAX)
        return {};
    return (int) scale;
}

std::optional<int> DesktopScale::windowScalingFactorIn (const std::uint8_t* data, std::size_t size)
{
    // 12 bytes hold the order byte, three unused bytes, the serial and the setting count, so the
    // first card read stays in bounds.
    if (data == nullptr || size < 12)
        return {};
    // Byte 0 is LSBFirst (0) or MSBFirst (1); then three unused bytes and the serial.
    SettingsReader in { data, size, data[0] != 0, 8 };
    const auto count = in.card (4);
    constexpr const char* wanted = "Gdk/WindowScalingFactor";

    for (std::uint32_t i = 0; i < count; ++i)
    {
        // These 4 bytes hold the type, one unused byte and the 2-byte name length.
        if (! in.has (4))
            return {};
        const auto type = data[in.at];
        in.at += 2;
        const auto nameLength = (std::size_t) in.card (2);
        // Room is needed for the padded name and the 4-byte serial before either is read.
        if (! in.has (SettingsReader::padded (nameLength) + 4))
            return {};
        const bool isWanted = nameLength == std::strlen (wanted) && std::memcmp (data + in.at, wanted, nameLength) == 0;
        in.at += SettingsReader::padded (nameLength) + 4; // the name, then its last-change serial

        switch (type)
        {
            case 0: // integer
                if (! in.has (4))
                    return {};
                if (isWanted)
                {
                    const auto value = (std::int32_t) in.card (4);
                    // The scale must be positive; a zero or negative factor counts as unset.
                    return value > 0 ? std::optional<int> (value) : std::nullopt;
                }
                in.at += 4;
                break;
            case 1: // string
            {
                if (! in.has (4))
                    return {};
                const auto length = (std::size_t) in.card (4);
                if (! in.has (SettingsReader::padded (length)))
                    return {};
                in.at += SettingsReader::padded (length);
                break;
            }
            case 2: // colour: four 16-bit channels
                if (! in.has (8))
                    return {};
                in.at += 8;
                break;
            // An unknown type has no known length, so the rest cannot be walked and the search
            // ends with nothing.
            default:
                return {};
        }
    }
    // The list ended without the wanted setting.
    return {};
}

std::optional<double> DesktopScale::xftDpiIn (const std::string& resources)
{
    std::istringstream lines (resources);
    std::string line;
    std::optional<double> dpi;
    while (std::getline (lines, line))
    {
        constexpr const char* key = "Xft.dpi:";
        if (line.compare (0, std::strlen (key), key) != 0)
            continue;
        // strtod skips spaces and tabs after the colon, so "Xft.dpi:\t144" parses as 144.
        const char* value = line.c_str() + std::strlen (key);
        char* end = nullptr;
        const double parsed = std::strtod (value, &end);
        // The last entry wins, as in the X resource database.
        if (end != value && parsed > 0.0 && std::isfinite (parsed))
            dpi = parsed;
    }
    return dpi;
}

DesktopScale::Settings DesktopScale::readFromDesktop()
{
    Settings settings;
    settings.gdkScale = gdkScaleIn (std::getenv ("GDK_SCALE"));

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return settings;

    // X errors are ignored only while the settings are read; XSync delivers any pending error
    // before the previous handler returns.
    const auto previousHandler = XSetErrorHandler (ignoreXError);
    settings.windowScalingFactor = readWindowScalingFactor (display);
    XSync (display, False);
    XSetErrorHandler (previousHandler);

    // The root window's RESOURCE_MANAGER as it stood when the display opened.
    if (const char* resources = XResourceManagerString (display))
        settings.xftDpi = xftDpiIn (resources);

    XCloseDisplay (display);
    return settings;
}

float DesktopScale::extraForApp (float desktopScale, float frameworkScale)
{
    // A framework scale already away from 1 means the desktop's scale is already applied, so no
    // extra factor is added.
    if (std::abs (frameworkScale - 1.0f) > 0.01f)
        return 1.0f;
    return desktopScale;
}
