#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether a press that began on a component is still going on, judged from
// the window system rather than from the events that reached the component.
// A host may unmap its window mid-press (Ardour closes a VST3's window so):
// the release then goes to another window, or no release arrives at all.
class PhysicalPress
{
public:
    // The left button is down and the component's window is on the screen
    // and still gets the press.
    static bool stillHeldOn (const juce::Component& component);

    // The left button as the X server has it now, whatever events arrived.
    static bool leftButtonDown();
    // The component shows in a window that X maps, with all its ancestors.
    static bool windowViewable (const juce::Component& component);
    // One of the framework's mouse sources still drags on the component: a
    // press whose release or loss it has not seen.
    static bool frameworkDrags (const juce::Component& component);
};
