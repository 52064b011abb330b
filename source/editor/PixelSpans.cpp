/*
 * Copies and blends pixels between two software images of equal size, one rectangle list at a
 * time. Every operation goes through forEachRowSpan, which turns the list into horizontal spans
 * taken row by row and hands each to a memcpy or a blend loop. blendRects blends an ARGB layer
 * straight from its pixels; RgbBlendLayer first copies the layer into two byte arrays shaped like
 * the target RGB picture (colour bytes, and the alpha repeated for each of them), after which
 * blending is a single loop over bytes. Its prepare must be run before its blendRects, and again
 * whenever the layer picture changes, since isPreparedFor compares only the dimensions.
 */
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
    // Rows outside every rectangle are skipped through the list's bounds; a pixel covered by two
    // rectangles would be visited twice, and RectangleList::add keeps its rectangles from
    // overlapping.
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
    // JUCE's ARGB pixels are premultiplied, so the layer's colour is added and the picture below
    // is scaled by 256 - alpha; worked: alpha 128, top 128, bottom 200 gives 128 + (200 * 128 >>
    // 8) = 228.
    const auto mix = [] (juce::uint32 top, juce::uint32 bottom, juce::uint32 inverse)
    { return (juce::uint8) std::min (255u, top + ((bottom * inverse) >> 8)); };
    for (int i = 0; i < width; ++i, over += sizeof (Src), under += sizeof (Dst))
    {
        // Layers are mostly clear: outlines and edges over empty space.
        if (over[Src::indexA] == 0)
            continue;
        // At alpha 255 the inverse is 1 and any bottom byte shifts to 0, so an opaque layer pixel
        // replaces the one below.
        const auto inverse = 256u - over[Src::indexA];
        under[Dst::indexR] = mix (over[Src::indexR], under[Dst::indexR], inverse);
        under[Dst::indexG] = mix (over[Src::indexG], under[Dst::indexG], inverse);
        under[Dst::indexB] = mix (over[Src::indexB], under[Dst::indexB], inverse);
    }
}
// blendRow's arithmetic with the alpha beside each byte: no pixel structure
// left, so this vectorises.
void blendBytes (const juce::uint8* colour, const juce::uint8* alpha, juce::uint8* under, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto d = (juce::uint32) under[i];
        // The same sum as mix in blendRow, without the skip for clear pixels, so that the loop
        // keeps no branch but the clamp.
        const auto v = colour[i] + ((d * (256u - alpha[i])) >> 8);
        under[i] = (juce::uint8) (v > 255u ? 255u : v);
    }
}
} // namespace

namespace PixelSpans
{
void copyRects (const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& rects)
{
    // Both images are read at one (x, y) through their own BitmapData, so the sizes must match;
    // formats must match for the byte count per span to be right.
    jassert (from.getFormat() == to.getFormat() && from.getBounds() == to.getBounds());
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::readWrite);
    // Each span copies w * pixelStride bytes starting at the span's first pixel in both images.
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
    // blendRow steps by the structure sizes, so these strides are what its pointer arithmetic
    // relies on.
    jassert (src.pixelStride == (int) sizeof (juce::PixelARGB) && dst.pixelStride == (int) sizeof (juce::PixelRGB));
    forEachRowSpan (
        rects, [&] (int y, int x, int w) { blendRow (src.getPixelPointer (x, y), dst.getPixelPointer (x, y), w); });
}

void RgbBlendLayer::prepare (const juce::Image& layer)
{
    jassert (layer.getFormat() == juce::Image::ARGB);
    width = layer.getWidth();
    height = layer.getHeight();
    // Three bytes per pixel in both arrays, laid out with no padding at row ends, so a pixel's
    // offset is always 3 * (y * width + x).
    colour.resize ((size_t) (3 * width * height));
    alpha.resize (colour.size());
    const juce::Image::BitmapData src (layer, juce::Image::BitmapData::readOnly);
    size_t k = 0;
    for (int y = 0; y < height; ++y)
    {
        const auto* p = src.getLinePointer (y);
        for (int x = 0; x < width; ++x, p += src.pixelStride, k += 3)
        {
            using Src = juce::PixelARGB;
            using Dst = juce::PixelRGB;
            const auto a = p[Src::indexA];
            // Colours are placed at the RGB picture's own byte indices, so colour[k + i] lines up
            // with byte i of the target pixel.
            colour[k + Dst::indexR] = p[Src::indexR];
            colour[k + Dst::indexG] = p[Src::indexG];
            colour[k + Dst::indexB] = p[Src::indexB];
            // The alpha is copied beside each of the three colour bytes so that blendBytes needs
            // no per-pixel structure.
            alpha[k] = alpha[k + 1] = alpha[k + 2] = a;
        }
    }
}

bool RgbBlendLayer::isPreparedFor (const juce::Image& picture) const
{
    // A layer never prepared has an empty colour array and fails this test even at 0 x 0.
    return width == picture.getWidth() && height == picture.getHeight() && ! colour.empty();
}

void RgbBlendLayer::blendRects (juce::Image& to, const juce::RectangleList<int>& rects) const
{
    jassert (to.getFormat() == juce::Image::RGB && to.getWidth() == width && to.getHeight() == height);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::readWrite);
    jassert (dst.pixelStride == (int) sizeof (juce::PixelRGB));
    forEachRowSpan (rects,
                    [&] (int y, int x, int w)
                    {
                        // Offset into the packed arrays for the span's first pixel; the target is
                        // written through its own pointer, which follows the image's line stride.
                        const auto k = (size_t) (3 * (y * width + x));
                        blendBytes (colour.data() + k, alpha.data() + k, dst.getPixelPointer (x, y), 3 * w);
                    });
}
} // namespace PixelSpans
