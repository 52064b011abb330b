#include "editor/Compositor.h"

juce::RectangleList<int> CoveringComponent::roundedCover (juce::Rectangle<int> bounds, int corner, bool fullEdges)
{
    const auto edge = fullEdges ? 0 : 1;
    juce::RectangleList<int> cover (bounds.reduced (corner, edge));
    cover.add (bounds.reduced (edge, corner));
    return cover;
}
