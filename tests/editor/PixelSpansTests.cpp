/*
 * Checks that PixelSpans' two ways of blending a premultiplied ARGB layer onto an RGB picture, the
 * free blendRects and a prepared RgbBlendLayer, give the same bytes as juce::Graphics drawing that
 * layer through the same clip. Each rectangle list starts from one random picture copied three
 * times, so a difference anywhere, inside or outside the rectangles, fails the byte comparison.
 */
#include "editor/PixelSpans.h"

#include <gtest/gtest.h>

#include <cstring>

// The hand-written blends stand in for the renderer's own in the composed
// frames, so they must give its pixels exactly, or the frames drift from the
// pictures drawn step by step.
namespace
{
// Premultiplied pixels as layers hold them: clear ones, opaque ones and
// every mixture, including colour bytes at their alpha.
juce::Image randomLayer (int width, int height, int seed)
{
    juce::Image layer (juce::Image::ARGB, width, height, true);
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Kind 0 gives a clear pixel, 1 an opaque one, and 2 or 3 a random alpha, so about
            // half the pixels are partly transparent.
            const auto kind = random.nextInt (4);
            const auto alpha = (juce::uint8) (kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt (256));
            // Each call draws a fresh channel in 0..alpha, which keeps the premultiplied rule that
            // no colour byte exceeds its alpha; alpha 0 forces all channels to 0.
            const auto channel = [&] { return (juce::uint8) (alpha == 0 ? 0 : random.nextInt (alpha + 1)); };
            juce::PixelARGB p;
            p.setARGB (alpha, channel(), channel(), channel());
            layer.setPixelAt (x, y, juce::Colour (p));
        }
    return layer;
}

juce::Image randomPicture (int width, int height, int seed)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    return picture;
}

// Only width * pixelStride bytes of each line are compared, so row padding is ignored; both images
// must share size and format.
bool sameBytes (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

TEST (PixelSpans, BlendsGiveTheRenderersPixelsInsideTheRectanglesOnly)
{
    constexpr int w = 67, h = 23;
    const auto layer = randomLayer (w, h, 1);
    PixelSpans::RgbBlendLayer prepared;
    prepared.prepare (layer);
    EXPECT_TRUE (prepared.isPreparedFor (layer));
    // One pixel wider is enough for the prepared layer to refuse the image.
    EXPECT_FALSE (prepared.isPreparedFor (juce::Image (juce::Image::ARGB, w + 1, h, true)));

    // The cases are the whole picture, a single pixel, and three separate rectangles, two of which
    // reach the right edge (30 + 37 = 67) or the bottom edge (20 + 3 = 23).
    const juce::RectangleList<int> cases[] = {
        juce::RectangleList<int> ({ 0, 0, w, h }),
        juce::RectangleList<int> ({ 3, 2, 1, 1 }),
        []
        {
            juce::RectangleList<int> list ({ 0, 0, 17, 9 });
            list.add ({ 30, 5, 37, 18 });
            list.add ({ 5, 20, 9, 3 });
            return list;
        }(),
    };
    for (const auto& rects : cases)
    {
        const auto before = randomPicture (w, h, 2);
        auto byRenderer = before.createCopy();
        {
            juce::Graphics g (byRenderer);
            // The renderer drawing through this clip is the reference the two hand-written blends
            // must match.
            g.reduceClipRegion (rects);
            g.drawImageAt (layer, 0, 0);
        }
        auto byRow = before.createCopy();
        PixelSpans::blendRects (layer, byRow, rects);
        auto byBytes = before.createCopy();
        prepared.blendRects (byBytes, rects);

        // The bounds of the case are streamed so a failure shows which rectangle list broke.
        EXPECT_TRUE (sameBytes (byRow, byRenderer)) << rects.getBounds().toString();
        EXPECT_TRUE (sameBytes (byBytes, byRenderer)) << rects.getBounds().toString();
    }
}
