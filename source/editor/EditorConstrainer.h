#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's size rules. Its limits and 800:580 shape are what the VST3
// size check and the app's window read, and what the user's own resizing
// (the editor's corner, the app's window) keeps. A host that sets the size of
// its window through the constrainer (the LV2 client does) gets exactly that
// size: the editor fits its content into any size, and a different answer
// would leave it cut off or surrounded by black in the host's window.
class EditorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    // keepShapeAlways: no host decides the size (the standalone app).
    explicit EditorConstrainer (bool keepShapeAlways);

    void resizeStart() override;
    void resizeEnd() override;
    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

    bool isUserResizing() const { return userResizing; }
    // Called when the user lets go of the corner.
    std::function<void()> onResizeEnd;

private:
    const bool keepShapeAlways;
    bool userResizing = false;
};
