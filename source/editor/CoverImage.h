#pragma once

#include "editor/Compositor.h"

// Draws a picture over an area scaled to cover it, centred and cropped, as
// RectanglePlacement::fillDestination draws it, at the given opacity. It goes
// through a copy at the context's own resolution, made again only when the
// area, the scale or the picture change: a paint then blends a ready copy
// instead of resampling a large picture. Nothing for an invalid picture.
class CoverImage
{
public:
    explicit CoverImage (Drawing drawing)
        : compositor (drawing)
    {
    }

    void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area, float opacity);

private:
    Compositor compositor;
};
