/*
 * Applies the base constrainer's rules only when keepShapeAlways is set or while the user drags a
 * resizer; at other times checkBounds leaves a host's requested size untouched.
 */
#include "editor/EditorConstrainer.h"

EditorConstrainer::EditorConstrainer (bool keepShape)
    : keepShapeAlways (keepShape)
{
}

// A resizer (the editor's corner) brackets the user's drag with these.
void EditorConstrainer::resizeStart() { userResizing = true; }
void EditorConstrainer::resizeEnd()
{
    // Cleared before the callback runs, so a size the callback sets is not constrained unless
    // keepShapeAlways is set.
    userResizing = false;
    if (onResizeEnd)
        onResizeEnd();
}

void EditorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                     const juce::Rectangle<int>& previousBounds,
                                     const juce::Rectangle<int>& limits,
                                     bool isStretchingTop,
                                     bool isStretchingLeft,
                                     bool isStretchingBottom,
                                     bool isStretchingRight)
{
    if (keepShapeAlways || userResizing)
        juce::ComponentBoundsConstrainer::checkBounds (
            bounds, previousBounds, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
}
