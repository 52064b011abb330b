#pragma once

#include "editor/LayerCache.h"
#include "editor/PixelSpans.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Whether a component shows cached pictures or draws every step on each
// paint, chosen when the editor is made: tests draw directly to hold the
// cached paint to the plain one.
enum class Drawing
{
    cached,
    direct
};

// How one component's picture is put together from pictures kept between
// paints (cached layers) and parts drawn on every paint (live parts).
//
// A component describes its layers bottom to top on each paint: cached ones
// with the key of what they show, live ones with the pixels they can reach.
// The bottom layers up to the first live part cover the component opaquely
// in `composable`. On a whole device-pixel grid the compositor puts those
// pixels together in an opaque frame of its own: cached pixels that nothing
// live reaches are copied from ready blends, and only where live parts reach
// are layers blended and drawn again. Elsewhere, and at fractional scales,
// it draws the layers one over the other. Drawing directly (and where a paint
// cannot compose), the component has it paint the same layers straight into
// the context in turn, keeping nothing.
class Compositor
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    explicit Compositor (Drawing mode = Drawing::cached)
        : drawing (mode)
    {
    }

    bool drawsDirectly() const { return drawing == Drawing::direct; }

    using Key = LayerCache::Key;
    using Grid = LayerCache::DeviceGrid;

    // A single picture kept in `slot`: shown at the given opacity, drawn
    // again by `paint` when the area, the screen's grid or the key changed.
    template <typename PaintFunction>
    void draw (juce::Graphics& g,
               int slot,
               juce::Rectangle<int> area,
               const Key& key,
               PaintFunction&& paint,
               float opacity = 1.0f,
               juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        if (drawsDirectly())
        {
            g.setOpacity (opacity);
            paint (g);
            g.setOpacity (1.0f);
            return;
        }
        slotPicture (slot).cache.draw (g, area, key, paint, opacity, format);
    }

    // The layers of one paint, bottom to top; `clear` starts anew.
    void clear();
    // A picture kept in `slot` (one per picture of the component) and drawn
    // again when its key changes.
    void cached (int slot, const LayerCache::Key& key, Painter paint);
    // Drawn on every paint. When composing, it draws only inside `*reach`,
    // which the component may fill in after `prepare`; null means anywhere
    // in the composable pixels.
    void live (Painter paint, const juce::RectangleList<int>* reach = nullptr);
    // Inside `*region` the first live part shows what `paint` draws over the
    // layers below it, the same on every paint while `key` is: painted once
    // onto the opaque copies, and left out by the live part when composing.
    void solid (const LayerCache::Key& key, Painter paint, const juce::RectangleList<int>* region);

    // Draws the cached layers that changed and says whether this paint
    // composes. `layeredAfterChange`: a paint that redrew a layer draws the
    // layers one over the other (the next change may come with the next
    // paint, before the opaque copies would pay off).
    bool prepare (juce::Graphics& g,
                  juce::Rectangle<int> bounds,
                  const juce::RectangleList<int>& composable,
                  bool layeredAfterChange = false);

    // Paints the described layers straight into `g`, bottom to top, without
    // `prepare`: each from the context's state as it came, as its own picture
    // would be drawn, and nothing kept. For paints that cannot compose, and
    // for every paint when drawing directly.
    void paintDirectly (juce::Graphics& g) const;

    // Paints the described layers along the path `prepare` chose. The frame
    // put together is kept: while `frameKey` (what else it shows) and the
    // layers stay, only `changed()` and the live parts' reach are put
    // together again; without `changed`, everything is.
    void paint (juce::Graphics& g,
                const LayerCache::Key& frameKey = {},
                const std::function<juce::RectangleList<int>()>& changed = {});

private:
    struct Layer
    {
        bool isLive;
        int slot;
        LayerCache::Key key;
        Painter paint;
        const juce::RectangleList<int>* reach;
    };

    struct Picture
    {
        LayerCache cache;
        // Where the picture is not transparent, in its own pixels; found
        // when first needed, since a zoom drag redraws on every paint.
        juce::Rectangle<int> extent;
        bool extentStale = true;
        PixelSpans::RgbBlendLayer bytes;
        bool bytesStale = true;

        void redrawn();
        const juce::Rectangle<int>& visibleExtent();
    };

    Picture& slotPicture (int slot);
    size_t firstLive() const;
    bool hasCachedTop() const;
    const LayerCache& base() const { return pictures[(size_t) layers.front().slot].cache; }
    Picture& topPicture();
    void flattenTop();
    void refreshCopies (bool needFlat);
    void blend (Picture& picture, juce::RectangleList<int> rects);
    static void drawPicture (juce::Graphics& g, const Picture& picture);
    void drawLayered (juce::Graphics& g, const juce::RectangleList<int>* within);
    void compose (juce::Graphics& g,
                  const LayerCache::Key& frameKey,
                  const std::function<juce::RectangleList<int>()>& changed);
    void recompose (const juce::RectangleList<int>& area, const juce::RectangleList<int>& reach, bool reachesAll);

    Drawing drawing;
    std::vector<Layer> layers;
    LayerCache::Key solidKey;
    Painter solidPaint;
    const juce::RectangleList<int>* solidRegion = nullptr;

    std::vector<Picture> pictures;
    // The cached layers above the first live part blended into one.
    Picture top;
    LayerCache::Key topKey;
    // Every cached layer and where the live parts lie; changes whenever a
    // picture is drawn again.
    LayerCache::Key stackKey;
    int generation = 0;
    bool composing = false;
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> composable;

    // Opaque copies: the layers under the first live part, with its solid
    // region, and each of those with every cached layer above blended on.
    juce::Image under, underSolid, flat, flatSolid;
    LayerCache::Key copiesKey, flatKey;
    juce::Image composed;
    LayerCache::Key composedKey;
    bool composedValid = false;
};

// A painter that draws `paint` only inside a rounded outline: the glass over
// the display and the scope, whose corners show the frame behind.
inline Compositor::Painter
    clippedToRoundedOutline (juce::Rectangle<float> outline, float corner, Compositor::Painter paint)
{
    return [outline, corner, paint = std::move (paint)] (juce::Graphics& g)
    {
        juce::Path clip;
        clip.addRoundedRectangle (outline, corner);
        g.reduceClipRegion (clip);
        paint (g);
    };
}

// A component whose picture covers some of its pixels opaquely, so that its
// parent need not paint under them. The grid is that of the component's own
// origin on the screen.
class CoveringComponent : public juce::Component
{
public:
    virtual juce::RectangleList<int> getOpaqueCover (Compositor::Grid grid) const = 0;

    // Everything but the squares of the rounded corners and, unless the
    // edges fall on whole device pixels, the outermost anti-aliased ones.
    static juce::RectangleList<int> roundedCover (juce::Rectangle<int> bounds, int corner, bool fullEdges);
};
