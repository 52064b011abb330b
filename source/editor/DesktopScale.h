#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The scale a Linux desktop asks its windows to be drawn at, read where GTK,
// Qt and other plug-in toolkits read it. The framework reads only some of it,
// and only for an app of its own, never for a plug-in inside a host.
class DesktopScale
{
public:
    // What the desktop says; each is empty when it says nothing.
    struct Settings
    {
        std::optional<int> gdkScale; // GDK_SCALE in the environment
        std::optional<int> windowScalingFactor; // XSETTINGS Gdk/WindowScalingFactor
        std::optional<double> xftDpi; // Xft.dpi in the root window's X resources
    };

    // Where an editor or the app learns the desktop's scale: the desktop
    // itself, or a fixed answer in tests and tools.
    using Source = std::function<float()>;

    // GDK_SCALE overrides the desktop as it does for GTK; then the XSETTINGS
    // window scale (GNOME, and KDE's settings bridge); then Xft.dpi / 96
    // (KDE and lighter desktops), in quarter steps. Never below 1 nor above 4.
    static float fromSettings (const Settings& settings);

    // Reads the environment and the X display named by DISPLAY; without a
    // display only the environment counts.
    static Settings readFromDesktop();
    static float ofDesktop() { return fromSettings (readFromDesktop()); }

    // The Gdk/WindowScalingFactor integer of an _XSETTINGS_SETTINGS property.
    static std::optional<int> windowScalingFactorIn (const std::uint8_t* data, std::size_t size);
    // The Xft.dpi value of a RESOURCE_MANAGER string.
    static std::optional<double> xftDpiIn (const std::string& resources);
    // A positive integer GDK_SCALE value.
    static std::optional<int> gdkScaleIn (const char* value);

    // The app's windows: the framework already scales them by the scale it
    // found itself; only where it found none does the desktop's apply.
    static float extraForApp (float desktopScale, float frameworkScale);
};
