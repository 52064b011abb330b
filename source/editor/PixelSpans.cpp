#include "editor/PixelSpans.h"

#include <algorithm>
#include <cstring>

namespace
{
// Row by row rather than rectangle by rectangle: the rectangles are narrow
// tiles, and walking memory along the rows keeps the caches fed.
template <typename SpanFunction>
void forEachRowSpan (const juce::RectangleList<int>& rects, SpanFunction&& span)
{
    const auto bounds = rects.getBounds();
    for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        for (const auto& r : rects)
            if (y >= r.getY() && y < r.getBottom())
                span (y, r.getX(), r.getWidth());
}

// PixelRGB::blend of a PixelARGB, written on the bytes so that the compiler
// keeps the pixel in registers.
void blendRow (const juce::uint8* over, juce::uint8* under, int width)
{
    using Src = juce::PixelARGB;
    using Dst = juce::PixelRGB;
    const auto mix = [] (juce::uint32 top, juce::uint32 bottom, juce::uint32 inverse)
    { return (juce::uint8) std::min (255u, top + ((bottom * inverse) >> 8)); };
    for (int i = 0; i < width; ++i, over += sizeof (Src), under += sizeof (Dst))
    {
        const auto inverse = 256u - over[Src::indexA];
        under[Dst::indexR] = mix (over[Src::indexR], under[Dst::indexR], inverse);
        under[Dst::indexG] = mix (over[Src::indexG], under[Dst::indexG], inverse);
        under[Dst::indexB] = mix (over[Src::indexB], under[Dst::indexB], inverse);
    }
}
} // namespace

namespace PixelSpans
{
void copyRects (const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& rects)
{
    jassert (from.getFormat() == to.getFormat() && from.getBounds() == to.getBounds());
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::readWrite);
    forEachRowSpan (
        rects,
        [&] (int y, int x, int w)
        { std::memcpy (dst.getPixelPointer (x, y), src.getPixelPointer (x, y), (size_t) (w * dst.pixelStride)); });
}

void blendRects (const juce::Image& layer, juce::Image& to, const juce::RectangleList<int>& rects)
{
    jassert (layer.getFormat() == juce::Image::ARGB && to.getFormat() == juce::Image::RGB);
    jassert (layer.getBounds() == to.getBounds());
    const juce::Image::BitmapData src (layer, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::readWrite);
    jassert (src.pixelStride == (int) sizeof (juce::PixelARGB) && dst.pixelStride == (int) sizeof (juce::PixelRGB));
    forEachRowSpan (
        rects, [&] (int y, int x, int w) { blendRow (src.getPixelPointer (x, y), dst.getPixelPointer (x, y), w); });
}
} // namespace PixelSpans
