#pragma once

#include <juce_graphics/juce_graphics.h>

// Hand-written copies and blends between software images of one size, for
// pictures put together rectangle by rectangle.
namespace PixelSpans
{
// Copies the rectangles between two images of one size and format.
void copyRects (const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& rects);

// Blends a transparent ARGB layer over an opaque RGB picture in the
// rectangles, pixel by pixel as the renderer blends an image drawn at full
// opacity.
void blendRects (const juce::Image& layer, juce::Image& to, const juce::RectangleList<int>& rects);
} // namespace PixelSpans
