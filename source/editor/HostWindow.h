#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The X window a host embeds a plug-in's window in, as the X server has it: a
// host may leave its window as it is when the editor asks for another size.
class HostWindow
{
public:
    // Sizes in physical pixels.
    struct Sizes
    {
        juce::Point<int> own; // the peer's window
        juce::Point<int> holder; // what shows of the window that holds it
    };

    // Empty when the peer's window is a top-level one (its parent is the
    // root window) or X cannot say.
    static std::optional<Sizes> of (const juce::ComponentPeer& peer);
};
