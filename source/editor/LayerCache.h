#pragma once

#include <juce_graphics/juce_graphics.h>

// A picture drawn once and shown on many paints, kept at the resolution of the
// context that shows it: on a HiDPI screen or in a host's scaled window it is
// drawn with as many pixels as the screen has, lined up with the screen's
// pixels, so showing it is a plain copy that looks like drawing every step.
//
//     if (! cache.isValidFor (area, grid, key))
//         cache.redraw (area, grid, key, [&] (juce::Graphics& g) { ... });
//     cache.draw (g);
class LayerCache
{
public:
    // How a context maps the component's pixels onto the device's: the scale
    // and where the component's origin falls within a device pixel (0.5 for a
    // component at x = 295 drawn at 1.5).
    struct DeviceGrid
    {
        float scale = 1.0f;
        juce::Point<float> phase;

        static DeviceGrid of (juce::Graphics& g);
        // The phase of a point of the component instead of its origin.
        juce::Point<float> phaseAt (juce::Point<int> p) const;
        // Whole device pixels per component pixel, the origin on a device pixel.
        bool isWhole() const;
        // The same for a point of the component instead of its origin.
        bool isWholeAt (juce::Point<int> p) const;
        bool operator== (const DeviceGrid& other) const;
    };

    // What a picture was drawn from: every input that changes its pixels.
    class Key
    {
    public:
        Key& add (const void* data, size_t size);
        Key& add (int value) { return add (&value, sizeof (value)); }
        Key& add (float value) { return add (&value, sizeof (value)); }
        Key& add (const void* pointer) { return add (&pointer, sizeof (pointer)); }
        Key& add (juce::Rectangle<float> r);
        Key& add (const juce::String& text);
        Key& add (const juce::Font& font);
        // The picture's pixel data, not its content: pictures are replaced, never edited.
        Key& add (const juce::Image& image);

        Key& add (const Key& other) { return add (&other.hash, sizeof (other.hash)); }

        bool operator== (const Key& other) const { return hash == other.hash; }
        bool operator!= (const Key& other) const { return hash != other.hash; }

    private:
        juce::uint64 hash = 14695981039346656037ull;
    };

    bool isValidFor (juce::Rectangle<int> area, DeviceGrid grid, const Key& key) const;

    // Draws the picture of `area` (in the component's coordinates) anew; the
    // painter gets a context in the component's coordinates, clipped to area.
    template <typename Painter>
    void redraw (juce::Rectangle<int> area,
                 DeviceGrid grid,
                 const Key& key,
                 Painter&& paint,
                 juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        if (! allocate (area, grid, key, format))
            return;
        juce::Graphics g (picture);
        g.addTransform (toPicture());
        g.reduceClipRegion (area);
        paint (g);
    }

    // Becomes `under` with `over` drawn on it, two pictures of one area and
    // grid blended once instead of on every paint.
    void stack (const LayerCache& under, const LayerCache& over);

    // Redraws when needed, then shows the picture.
    template <typename Painter>
    void draw (juce::Graphics& g,
               juce::Rectangle<int> area,
               const Key& key,
               Painter&& paint,
               float opacity = 1.0f,
               juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        const auto grid = DeviceGrid::of (g);
        if (! isValidFor (area, grid, key))
            redraw (area, grid, key, paint, format);
        draw (g, opacity);
    }

    // Shows the picture where it was drawn, at the opacity given (images are
    // drawn with the alpha of the context's colour).
    void draw (juce::Graphics& g, float opacity = 1.0f) const;
    // Draws `image`, placed by a whole-pixel move on the device, block by
    // block where the clip reaches: the renderer clips one whole image
    // against a clip of many rectangles over every row of the image.
    static void drawWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement);
    // Shows only the part of the picture inside `part` (component coordinates).
    void drawPart (juce::Graphics& g, juce::Rectangle<int> part) const;

    const juce::Image& getPicture() const { return picture; }
    // Component coordinates to the picture's pixels.
    juce::AffineTransform toPicture() const;
    // Picture pixels to component coordinates.
    juce::AffineTransform fromPicture() const;
    // The picture's pixels covering a rectangle of the component. Rectangles
    // that do not overlap stay apart only at whole scales.
    juce::Rectangle<int> pictureRect (juce::Rectangle<int> r) const;
    juce::RectangleList<int> pictureRects (const juce::RectangleList<int>& list) const;

private:
    bool allocate (juce::Rectangle<int> area, DeviceGrid grid, const Key& key, juce::Image::PixelFormat format);

    juce::Image picture;
    juce::Rectangle<int> drawnArea;
    float drawnScale = 1.0f;
    juce::Point<float> drawnPhase;
    Key drawnKey;
};
