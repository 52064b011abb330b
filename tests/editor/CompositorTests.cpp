#include "DisplayTestSupport.h"

#include "editor/Compositor.h"

#include <gtest/gtest.h>

#include <array>

using namespace displaytest;

// A component describes its layers once; where it cannot compose it has the
// compositor paint that same description straight into the context. Both
// ways must show the same picture, or a layer looks different (or is lost)
// on the paths a component takes only at small sizes or for a moment.
namespace
{
constexpr int width = 120, height = 80;
const juce::Rectangle<int> bounds (0, 0, width, height);

struct Scene
{
    // How often each cached layer's painter ran.
    std::array<int, 3> cachedDraws {};

    void describe (Compositor& compositor)
    {
        compositor.clear();
        compositor.cached (0,
                           {},
                           [this] (juce::Graphics& g)
                           {
                               ++cachedDraws[0];
                               juce::Path clip;
                               clip.addRoundedRectangle (bounds.toFloat(), 8.0f);
                               g.reduceClipRegion (clip);
                               g.fillAll (juce::Colour (0xff10141c));
                               g.setColour (juce::Colour (0x38f1f5f9));
                               for (int x = 10; x < width; x += 17)
                                   g.drawLine ((float) x, 8.0f, (float) x + 3.0f, 72.0f, 0.5f);
                           });
        compositor.live (
            [] (juce::Graphics& g)
            {
                juce::Path shape;
                shape.addTriangle (14.0f, 70.0f, 60.0f, 12.5f, 104.0f, 70.0f);
                g.setColour (juce::Colour (0x804a90d9));
                g.fillPath (shape);
            });
        compositor.cached (1,
                           {},
                           [this] (juce::Graphics& g)
                           {
                               ++cachedDraws[1];
                               g.setColour (juce::Colour (0x90e08030));
                               g.drawEllipse (30.0f, 20.0f, 50.0f, 35.0f, 1.2f);
                           });
        compositor.live (
            [] (juce::Graphics& g)
            {
                g.setColour (juce::Colours::white.withAlpha (0.7f));
                g.drawLine (20.0f, 40.3f, 110.0f, 33.7f, 0.8f);
            });
        compositor.cached (2,
                           {},
                           clippedToRoundedOutline (bounds.toFloat(),
                                                    8.0f,
                                                    [this] (juce::Graphics& g)
                                                    {
                                                        ++cachedDraws[2];
                                                        g.setColour (juce::Colour (0x806e6e6e));
                                                        g.drawRoundedRectangle (
                                                            bounds.toFloat().reduced (0.5f), 8.0f, 1.0f);
                                                        g.setOpacity (0.5f);
                                                        g.setColour (juce::Colours::white.withAlpha (0.2f));
                                                        g.fillRect (bounds.toFloat().withTrimmedTop (40.0f));
                                                        g.setOpacity (1.0f);
                                                    }));
    }
};

// What lies under the component, as the editor's frame does.
juce::Image screen (float scale)
{
    juce::Image image (
        juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), false);
    image.clear (image.getBounds(), juce::Colour (0xffc08040));
    return image;
}

juce::Image paintDirectly (Compositor& compositor, Scene& scene, float scale)
{
    auto image = screen (scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    scene.describe (compositor);
    compositor.paintDirectly (g);
    return image;
}

juce::Image paintCached (Compositor& compositor, Scene& scene, float scale)
{
    auto image = screen (scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    scene.describe (compositor);
    compositor.prepare (g, bounds, juce::RectangleList<int> (bounds.reduced (0, 8)));
    compositor.paint (g);
    return image;
}
} // namespace

TEST (Compositor, PaintsTheDescribedLayersDirectlyAsItsCachedPaintShowsThem)
{
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        Compositor cached, direct (Drawing::direct);
        Scene cachedScene, directScene;
        const auto drawn = paintDirectly (direct, directScene, scale);
        // The second cached paint puts the frame together from the pictures
        // kept by the first (on a whole grid); both must look like drawing.
        for (const auto* paint : { "first", "second" })
        {
            const auto shown = paintCached (cached, cachedScene, scale);
            EXPECT_LE (maxImageDifference (shown, drawn), 6) << scale << ", " << paint << " paint";
            EXPECT_LT (countDifferingPixels (shown, drawn, 2), shown.getWidth() * shown.getHeight() / 100)
                << scale << ", " << paint << " paint";
        }
        // The rounded corners show what lies under the component either way.
        EXPECT_EQ (drawn.getPixelAt (0, 0), juce::Colour (0xffc08040));
        EXPECT_NE (drawn.getPixelAt (drawn.getWidth() / 2, drawn.getHeight() / 2), juce::Colour (0xffc08040));
    }
}

TEST (Compositor, PaintingDirectlyKeepsNothingAndDrawsEveryLayerOnEveryPaint)
{
    Compositor cached, direct (Drawing::direct);
    Scene cachedScene, directScene;
    for (int paint = 0; paint < 3; ++paint)
    {
        paintCached (cached, cachedScene, 1.0f);
        paintDirectly (direct, directScene, 1.0f);
    }
    for (size_t layer = 0; layer < cachedScene.cachedDraws.size(); ++layer)
    {
        EXPECT_EQ (cachedScene.cachedDraws[layer], 1) << layer;
        EXPECT_EQ (directScene.cachedDraws[layer], 3) << layer;
    }
}

// A layer drawn into a picture of its own cannot narrow the clip of the
// layers above it, nor change their opacity; painted directly it must not
// either.
TEST (Compositor, EachLayerPaintedDirectlyStartsFromTheContextAsItCame)
{
    Compositor compositor (Drawing::direct);
    compositor.cached (0,
                       {},
                       [] (juce::Graphics& g)
                       {
                           g.reduceClipRegion (10, 10, 20, 20);
                           g.setOpacity (0.25f);
                           g.fillAll (juce::Colours::blue);
                       });
    compositor.live ([] (juce::Graphics& g) { g.fillAll (juce::Colours::red); });
    auto image = screen (1.0f);
    {
        juce::Graphics g (image);
        compositor.paintDirectly (g);
    }
    for (const auto p :
         { juce::Point<int> (0, 0), juce::Point<int> (15, 15), juce::Point<int> (width - 1, height - 1) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colours::red) << p.toString();
}
