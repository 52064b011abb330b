// The framework's X connection and its lock, which its X11 headers declare.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/PhysicalPress.h"

bool PhysicalPress::stillHeldOn (const juce::Component& component)
{
    // Without a window there is no X display to ask. With one, the button is
    // asked first and always: the answer also corrects the framework's idea of
    // the buttons, so that the next event over its windows ends a press whose
    // release went elsewhere, instead of turning the next press into a drag.
    if (component.getPeer() == nullptr)
        return false;
    const bool down = leftButtonDown();
    return down && windowViewable (component) && frameworkDrags (component);
}

bool PhysicalPress::leftButtonDown() { return juce::ComponentPeer::getCurrentModifiersRealtime().isLeftButtonDown(); }

bool PhysicalPress::windowViewable (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || ! component.isShowing())
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // A window whose ancestor is unmapped stays mapped itself but is not
    // viewable; a window X has destroyed with its parent gives no attributes.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (
               display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes)
               != 0
           && attributes.map_state == IsViewable;
}

bool PhysicalPress::frameworkDrags (const juce::Component& component)
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging() && source.getComponentUnderMouse() == &component)
            return true;
    return false;
}
