/*
 * Renders a layer once into an image sized in device pixels and shows it later through a transform
 * that lands its pixels on the device's. DeviceGrid::of measures a context's scale and sub-pixel
 * origin; isValidFor compares these, the area and a hashed Key with what allocate stored; redraw
 * paints through toPicture, and draw places the image back through fromPicture in clipped 64-pixel
 * blocks.
 */
#include "editor/LayerCache.h"

#include <cmath>
#include <cstring>

namespace
{
// Phases are kept on a grid of 1/64 pixel, so that rounding in the transforms
// never makes one picture look like another.
constexpr float phaseStep = 1.0f / 64.0f;

// Snaps to the 1/64 grid, then wraps into [0, 1): -0.75 is -48 steps, and -0.75 - floor(-0.75)
// gives 0.25.
float wrappedPhase (float x)
{
    const auto snapped = std::round (x / phaseStep) * phaseStep;
    return snapped - std::floor (snapped);
}

// Floats as the renderer sees them: a picture corner landing a hair short of
// a device pixel would be resampled instead of copied.
constexpr float blitMargin = 1.0f / 64.0f;
} // namespace

LayerCache::DeviceGrid LayerCache::DeviceGrid::of (juce::Graphics& g)
{
    DeviceGrid grid;
    grid.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Scales within 1e-4 of 1 are set to exactly 1, so caches compare equal across such contexts,
    // and they keep a zero phase.
    if (std::abs (grid.scale - 1.0f) < 1.0e-4f)
    {
        // An unscaled context only ever moves by whole pixels.
        grid.scale = 1.0f;
        return grid;
    }

    // The clip's corner lies on a device pixel. Seen through a transform that
    // magnifies 1024 times, its position in component pixels tells where the
    // origin falls within a device pixel, to well under 1/64 pixel.
    constexpr float fine = 1024.0f;
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / fine));
    const auto clip = g.getClipBounds();
    if (clip.isEmpty())
        return grid;
    // Example at scale 1.5: a clip corner at x = 341 in magnified units is 341/1024 component
    // pixels in, so -341/1024 * 1.5 = -0.4995, which snaps to -0.5 and wraps to a phase of 0.5.
    grid.phase = { wrappedPhase (-(float) clip.getX() / fine * grid.scale),
                   wrappedPhase (-(float) clip.getY() / fine * grid.scale) };
    return grid;
}

juce::Point<float> LayerCache::DeviceGrid::phaseAt (juce::Point<int> p) const
{
    return { wrappedPhase (phase.x + (float) p.x * scale), wrappedPhase (phase.y + (float) p.y * scale) };
}

bool LayerCache::DeviceGrid::isWhole() const { return isWholeAt ({}); }

bool LayerCache::DeviceGrid::isWholeAt (juce::Point<int> p) const
{
    // A whole scale with a non-zero phase still resamples, and a fractional scale resamples
    // everywhere, so both conditions must hold.
    return scale == std::round (scale) && phaseAt (p).isOrigin();
}

bool LayerCache::DeviceGrid::operator== (const DeviceGrid& other) const
{
    return scale == other.scale && phase == other.phase;
}

LayerCache::Key& LayerCache::Key::add (const void* data, size_t size)
{
    // FNV-1a over the bytes.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return *this;
}

LayerCache::Key& LayerCache::Key::add (juce::Rectangle<float> r)
{
    return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
}

LayerCache::Key& LayerCache::Key::add (const juce::String& text)
{
    return add (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

LayerCache::Key& LayerCache::Key::add (const juce::Font& font)
{
    // The typeface pointer is hashed too, so two typefaces sharing a name and style still give
    // different keys.
    return add (font.getTypefaceName())
        .add (font.getTypefaceStyle())
        .add (font.getHeight())
        .add (font.getHorizontalScale())
        .add (font.getExtraKerningFactor())
        .add (font.getStyleFlags())
        .add (static_cast<const void*> (font.getTypefacePtr().get()));
}

LayerCache::Key& LayerCache::Key::add (const juce::Image& image)
{
    return add (static_cast<const void*> (image.getPixelData())).add (image.getWidth()).add (image.getHeight());
}

bool LayerCache::isValidFor (juce::Rectangle<int> newArea, DeviceGrid grid, const Key& newKey) const
{
    // The phase is taken at the area's corner, so the same area in a context whose origin lands
    // elsewhere within a device pixel is redrawn.
    return picture.isValid() && newArea == drawnArea && grid.scale == drawnScale
           && grid.phaseAt (newArea.getPosition()) == drawnPhase && newKey == drawnKey;
}

bool LayerCache::allocate (juce::Rectangle<int> newArea,
                           DeviceGrid grid,
                           const Key& newKey,
                           juce::Image::PixelFormat format)
{
    drawnArea = newArea;
    drawnScale = grid.scale;
    drawnPhase = grid.phaseAt (newArea.getPosition());
    drawnKey = newKey;
    // The device width covers the phase plus the scaled size, and the 1e-3 keeps float error from
    // adding a column: phase 0, width 100, scale 1.5 gives ceil(149.999) = 150.
    const auto w = (int) std::ceil (drawnPhase.x + (float) drawnArea.getWidth() * drawnScale - 1.0e-3f);
    const auto h = (int) std::ceil (drawnPhase.y + (float) drawnArea.getHeight() * drawnScale - 1.0e-3f);
    // The area and key are recorded even here, but the invalid picture makes isValidFor fail, so
    // the next paint tries again.
    if (drawnArea.isEmpty() || w <= 0 || h <= 0)
    {
        picture = {};
        return false;
    }
    // Pixels are cleared in place only when this cache alone holds the image, since another holder
    // would see them erased; each row clears w * pixelStride bytes.
    if (picture.getWidth() == w && picture.getHeight() == h && picture.getFormat() == format
        && picture.getReferenceCount() == 1)
    {
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            std::memset (data.getLinePointer (y), 0, (size_t) (w * data.pixelStride));
    }
    else
    {
        picture = juce::Image (format, w, h, true);
    }
    return true;
}

void LayerCache::stack (const LayerCache& under, const LayerCache& over)
{
    jassert (under.drawnArea == over.drawnArea && under.drawnScale == over.drawnScale
             && under.drawnPhase == over.drawnPhase);
    drawnArea = under.drawnArea;
    drawnScale = under.drawnScale;
    drawnPhase = under.drawnPhase;
    drawnKey = LayerCache::Key().add (under.drawnKey).add (over.drawnKey);
    // A copy, so drawing over it leaves under's picture unchanged; if either picture is invalid,
    // the result is just this copy.
    picture = under.picture.createCopy();
    if (! picture.isValid() || ! over.picture.isValid())
        return;
    juce::Graphics g (picture);
    g.drawImageAt (over.picture, 0, 0);
}

juce::AffineTransform LayerCache::toPicture() const
{
    return juce::AffineTransform::translation ((float) -drawnArea.getX(), (float) -drawnArea.getY())
        .scaled (drawnScale)
        .translated (drawnPhase.x, drawnPhase.y);
}

juce::AffineTransform LayerCache::fromPicture() const
{
    // blitMargin is added before the division, in device pixels, nudging the picture 1/64 device
    // pixel right and down of its exact place.
    return juce::AffineTransform::translation (blitMargin - drawnPhase.x, blitMargin - drawnPhase.y)
        .scaled (1.0f / drawnScale)
        .translated ((float) drawnArea.getX(), (float) drawnArea.getY());
}

void LayerCache::draw (juce::Graphics& g, float opacity) const
{
    if (! picture.isValid())
        return;
    g.setOpacity (opacity);
    drawWithinClip (g, picture, fromPicture());
    g.setOpacity (1.0f);
}

void LayerCache::drawWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement)
{
    // Each block's device rectangle is tested against the clip; only blocks the clip reaches are
    // drawn, each under its own reduced clip.
    constexpr int block = 64;
    for (int y = 0; y < image.getHeight(); y += block)
        for (int x = 0; x < image.getWidth(); x += block)
        {
            const auto part = juce::Rectangle<int> (x, y, block, block).getIntersection (image.getBounds());
            const auto where = part.toFloat().transformedBy (placement).getSmallestIntegerContainer();
            if (! g.clipRegionIntersects (where))
                continue;
            // Clipped to the block first, the renderer intersects the block
            // with only the clip's few pieces inside it, not with all of them.
            const juce::Graphics::ScopedSaveState saved (g);
            if (g.reduceClipRegion (where.expanded (1)))
                g.drawImageTransformed (
                    image.getClippedImage (part),
                    juce::AffineTransform::translation ((float) x, (float) y).followedBy (placement));
        }
}

void LayerCache::drawPart (juce::Graphics& g, juce::Rectangle<int> part) const
{
    if (! picture.isValid() || part.isEmpty())
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (part))
        draw (g);
}

juce::Rectangle<int> LayerCache::pictureRect (juce::Rectangle<int> r) const
{
    // The smallest integer container takes in partly covered device pixels, so at scale 1.5
    // adjacent component rectangles can share a device column.
    return r.toFloat().transformedBy (toPicture()).getSmallestIntegerContainer().getIntersection (picture.getBounds());
}

juce::RectangleList<int> LayerCache::pictureRects (const juce::RectangleList<int>& list) const
{
    juce::RectangleList<int> result;
    for (const auto& r : list)
        result.addWithoutMerging (pictureRect (r));
    return result;
}
