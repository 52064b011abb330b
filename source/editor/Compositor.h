#pragma once

#include "editor/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Whether a component shows cached pictures or draws every step on each
// paint, chosen when the editor is made: tests draw directly to hold the
// cached paint to the plain one.
enum class Drawing
{
    cached,
    direct
};

// How one component's picture is put together from pictures kept between
// paints and parts drawn on every paint. Drawing directly, every picture is
// painted where it is shown instead.
class Compositor
{
public:
    explicit Compositor (Drawing mode = Drawing::cached)
        : drawing (mode)
    {
    }

    bool drawsDirectly() const { return drawing == Drawing::direct; }

    // Shows `layer`, drawn again by `paint` when the area, the screen's grid
    // or the key changed, at the given opacity.
    template <typename Painter>
    void draw (juce::Graphics& g,
               LayerCache& layer,
               juce::Rectangle<int> area,
               const LayerCache::Key& key,
               Painter&& paint,
               float opacity = 1.0f,
               juce::Image::PixelFormat format = juce::Image::ARGB) const
    {
        if (drawsDirectly())
        {
            g.setOpacity (opacity);
            paint (g);
            g.setOpacity (1.0f);
            return;
        }
        const auto grid = LayerCache::DeviceGrid::of (g);
        if (! layer.isValidFor (area, grid, key))
            layer.redraw (area, grid, key, paint, format);
        layer.draw (g, opacity);
    }

private:
    Drawing drawing;
};

// A component whose picture covers some of its pixels opaquely, so that its
// parent need not paint under them. The grid is that of the component's own
// origin on the screen.
class CoveringComponent : public juce::Component
{
public:
    virtual juce::RectangleList<int> getOpaqueCover (LayerCache::DeviceGrid grid) const = 0;

    // Everything but the squares of the rounded corners and, unless the
    // edges fall on whole device pixels, the outermost anti-aliased ones.
    static juce::RectangleList<int> roundedCover (juce::Rectangle<int> bounds, int corner, bool fullEdges);
};
