#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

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

// A transparent ARGB layer laid out like the bytes of an RGB picture: each
// colour byte with its pixel's alpha beside it. Blending it is then one plain
// loop over bytes, which the compiler turns into vector code: worth it for a
// layer that covers everything and is blended on every paint.
class RgbBlendLayer
{
public:
    void prepare (const juce::Image& layer);
    bool isPreparedFor (const juce::Image& picture) const;
    // The same pixels as blendRects with the layer it was prepared from.
    void blendRects (juce::Image& to, const juce::RectangleList<int>& rects) const;

private:
    int width = 0, height = 0;
    std::vector<juce::uint8> colour, alpha;
};
} // namespace PixelSpans
