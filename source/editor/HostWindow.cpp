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
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int childCount = 0;
    if (x.xQueryTree (display, window, &root, &parent, &children, &childCount) == 0)
        return {};
    if (children != nullptr)
        x.xFree (children);
    if (parent == 0 || parent == root)
        return {};

    XWindowAttributes own {}, holder {};
    if (x.xGetWindowAttributes (display, window, &own) == 0 || x.xGetWindowAttributes (display, parent, &holder) == 0)
        return {};
    return Sizes { { own.width, own.height }, { holder.width, holder.height } };
}
