// The framework's X connection and its lock, which its X11 headers declare.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/HostWindow.h"

std::optional<HostWindow::Sizes> HostWindow::of (const juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return {};

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x = *juce::X11Symbols::getInstance();
    const auto parentOf = [&] (::Window w, ::Window& root) -> ::Window
    {
        ::Window parent = 0, *children = nullptr;
        unsigned int childCount = 0;
        if (x.xQueryTree (display, w, &root, &parent, &children, &childCount) == 0)
            return 0;
        if (children != nullptr)
            x.xFree (children);
        return parent;
    };

    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    ::Window root = 0;
    const auto holder = parentOf (window, root);
    XWindowAttributes own {}, attributes {};
    if (holder == 0 || holder == root || x.xGetWindowAttributes (display, window, &own) == 0
        || x.xGetWindowAttributes (display, holder, &attributes) == 0)
        return {};

    // What shows of the holder: a host's inner window may have followed the
    // editor while its outer window kept its size and cuts it off (Qt does).
    auto shown = juce::Rectangle<int> (attributes.width, attributes.height);
    for (auto w = holder;;)
    {
        const auto parent = parentOf (w, root);
        if (parent == 0 || parent == root || x.xGetWindowAttributes (display, parent, &attributes) == 0)
            break;
        XWindowAttributes placed {};
        if (x.xGetWindowAttributes (display, w, &placed) == 0)
            break;
        shown = (shown + juce::Point<int> (placed.x + placed.border_width, placed.y + placed.border_width))
                    .getIntersection ({ attributes.width, attributes.height });
        w = parent;
    }
    return Sizes { { own.width, own.height }, { shown.getWidth(), shown.getHeight() } };
}
