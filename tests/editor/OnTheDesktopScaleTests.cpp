#include "editor/DesktopScale.h"

#include "XSettingsBlob.h"

#include <gtest/gtest.h>

#include <cstdlib>

// After every other header: Xlib's macros clash with other code's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The desktop's scale read from a real X display, set there as a settings
// daemon and xrdb set it. Runs on the virtual display; skips without one.
TEST (OnTheDesktopScale, ReadsTheXResourcesAndTheXSettingsOfTheDisplay)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    const auto root = DefaultRootWindow (display);

    EXPECT_EQ (DesktopScale::readFromDesktop().xftDpi, std::nullopt);
    EXPECT_EQ (DesktopScale::readFromDesktop().windowScalingFactor, std::nullopt);

    const auto resourceManager = XInternAtom (display, "RESOURCE_MANAGER", False);
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
    XChangeProperty (display,
                     root,
                     resourceManager,
                     XA_STRING,
                     8,
                     PropModeReplace,
                     reinterpret_cast<const unsigned char*> (resources.data()),
                     (int) resources.size());

    XSettingsBlob blob (false);
    blob.string ("Net/ThemeName", "Adwaita").integer ("Gdk/WindowScalingFactor", 2);
    const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    const auto selection =
        XInternAtom (display, ("_XSETTINGS_S" + std::to_string (DefaultScreen (display))).c_str(), False);
    const auto owner = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty (
        display, owner, settingsAtom, settingsAtom, 8, PropModeReplace, blob.bytes.data(), (int) blob.bytes.size());
    XSetSelectionOwner (display, selection, owner, CurrentTime);
    XSync (display, False);

    const auto settings = DesktopScale::readFromDesktop();
    EXPECT_EQ (settings.xftDpi, 192.0);
    EXPECT_EQ (settings.windowScalingFactor, 2);

    // The owner gone, only the resources speak.
    XDestroyWindow (display, owner);
    XSync (display, False);
    const auto afterwards = DesktopScale::readFromDesktop();
    EXPECT_EQ (afterwards.windowScalingFactor, std::nullopt);
    EXPECT_EQ (afterwards.xftDpi, 192.0);

    XDeleteProperty (display, root, resourceManager);
    XCloseDisplay (display);
}
