#include "DisplayTestSupport.h"
#include "EditorInternals.h"

#include "editor/CurveStrip.h"
#include "editor/LayerCache.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace displaytest;

namespace
{
// Draws `component` as a screen of the given scale shows it.
juce::Image renderAtScale (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

// Four slots with programme-like curves, two holding, a moving stereo image
// and readings: every cached layer of the editor has something to show.
void fillLiveState (OrvalenProcessor& processor)
{
    constexpr int bins = 4096;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock guard (slot.lock);
        slot.curve = programmeCurve (bins, 48000.0, 10 + i, -4.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, 48000.0, 20 + i, 6.0f - 4.0f * (float) i);
        slot.visible = true;
        slot.selected = i == 0;
        slot.hold = i < 2;
    }
    for (int v = 0; v < OrvalenProcessor::numScopeSectors; ++v)
        processor.scopeSectors[v].store (0.3f * std::exp (-std::pow (((float) v - 60.0f) / 22.0f, 2.0f)));
    processor.truePeakDb = -3.2f;
    processor.rmsDb = -17.8f;
    processor.momentaryLufs = -14.6f;
    processor.integratedLufs = -16.1f;
}

int countDifferingBy (const juce::Image& a, const juce::Image& b, int tolerance, juce::Rectangle<int> area = {})
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    if (area.isEmpty())
        area = a.getBounds();
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (da.getPixelColour (x, y), db.getPixelColour (x, y)) > tolerance)
                ++count;
    return count;
}

struct ScaleCase
{
    int width;
    float scale;
};

class EditorAtScale : public ::testing::TestWithParam<ScaleCase>
{
};
} // namespace

// A cached layer drawn at one pixel per component pixel and then enlarged on
// a HiDPI screen looks blurred next to what is drawn directly.
TEST_P (EditorAtScale, CachedLayersLookLikeDrawingEveryStep)
{
    const auto c = GetParam();
    OrvalenProcessor processor;
    fillLiveState (processor);
    OrvalenEditor editor (processor), directEditor (processor, Drawing::direct);
    for (auto* e : { &editor, &directEditor })
    {
        e->setSize (c.width, c.width * 580 / 800);
        auto& display = EditorInternals::display (*e);
        display.mouseMove (hoverAt (display, display.getWidth() / 3, 60));
    }

    // The scope's smoothing settles, and the display reaches its composed
    // frames (the first paint after a change blends the layers instead).
    for (int i = 0; i < 60; ++i)
    {
        renderAtScale (editor, c.scale);
        renderAtScale (directEditor, c.scale);
    }
    const auto direct = renderAtScale (directEditor, c.scale);
    const auto cached = renderAtScale (editor, c.scale);

    const auto name = "editor_" + juce::String (c.width) + "_at_" + juce::String (c.scale);
    saveArtefact (cached, name + "_cached");
    saveArtefact (direct, name + "_direct");
    const auto pixels = cached.getWidth() * cached.getHeight();
    EXPECT_LE (countDifferingBy (cached, direct, 2), pixels / 1000) << "of " << pixels;

    // The scope puts most of its picture together in a frame of its own on a
    // whole pixel grid. Its border and glass blend as one cached layer, a few
    // levels off blending them in turn; beyond that, a corner or an edge it
    // got wrong shows on its own pixels.
    const auto scope = (editor.getStereoScope().getBounds().toFloat() * c.scale).getSmallestIntegerContainer();
    const auto scopePixels = scope.getWidth() * scope.getHeight();
    EXPECT_LE (countDifferingBy (cached, direct, 6, scope), scopePixels / 1000) << "of " << scopePixels;
}

// The frame is not drawn under the display and the scope: away from their
// corner squares they must cover fully every device pixel but the outermost
// ones, and the scope the outermost ones too wherever its edges fall on
// whole device pixels.
TEST_P (EditorAtScale, DisplayAndScopeCoverWhatTheFrameLeavesToThem)
{
    const auto c = GetParam();
    OrvalenProcessor processor;
    fillLiveState (processor);
    OrvalenEditor editor (processor);
    editor.setSize (c.width, c.width * 580 / 800);
    constexpr int corner = 8;

    for (auto* child : { static_cast<juce::Component*> (&EditorInternals::display (editor)),
                         static_cast<juce::Component*> (&editor.getStereoScope()) })
    {
        const auto area = child->getBounds();
        const auto toDevice = juce::AffineTransform::scale (c.scale);
        juce::Image screen (juce::Image::ARGB,
                            juce::roundToInt ((float) editor.getWidth() * c.scale),
                            juce::roundToInt ((float) editor.getHeight() * c.scale),
                            true);
        {
            juce::Graphics g (screen);
            g.addTransform (
                juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()).followedBy (toDevice));
            child->paintEntireComponent (g, false);
        }

        const auto devicePosition = area.getPosition().toFloat() * c.scale;
        const auto whole = c.scale == std::round (c.scale) && devicePosition == devicePosition.toInt().toFloat();
        const auto edge = whole && child == &editor.getStereoScope() ? 0 : 1;
        const juce::Image::BitmapData data (screen, juce::Image::BitmapData::readOnly);
        int uncovered = 0;
        for (const auto part : { area.reduced (corner, edge), area.reduced (edge, corner) })
        {
            const auto r = part.toFloat().transformedBy (toDevice);
            const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX()),
                                                                          (int) std::ceil (r.getY()),
                                                                          (int) std::floor (r.getRight()),
                                                                          (int) std::floor (r.getBottom()));
            for (int y = inside.getY(); y < inside.getBottom(); ++y)
                for (int x = inside.getX(); x < inside.getRight(); ++x)
                    if (data.getPixelColour (x, y).getAlpha() != 255)
                        ++uncovered;
        }
        EXPECT_EQ (uncovered, 0) << child->getName() << " at " << area.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (Scales,
                          EditorAtScale,
                          ::testing::Values (ScaleCase { 800, 1.0f },
                                             ScaleCase { 800, 1.5f },
                                             ScaleCase { 800, 2.0f },
                                             ScaleCase { 1200, 1.0f },
                                             ScaleCase { 1200, 2.0f }));

TEST (LayerCache, FindsWhereTheComponentFallsWithinADevicePixel)
{
    struct Case
    {
        float scale;
        juce::Point<int> origin;
        juce::Point<float> phase;
    };
    const Case cases[] = {
        { 1.0f, { 295, 357 }, { 0.0f, 0.0f } }, { 1.5f, { 295, 357 }, { 0.5f, 0.5f } },
        { 1.5f, { 24, 40 }, { 0.0f, 0.0f } },   { 2.0f, { 295, 357 }, { 0.0f, 0.0f } },
        { 1.25f, { 3, 6 }, { 0.75f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 800, 800, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (c.scale));
        g.setOrigin (c.origin);
        g.reduceClipRegion (0, 0, 100, 50);
        const auto grid = LayerCache::DeviceGrid::of (g);
        EXPECT_FLOAT_EQ (grid.scale, c.scale);
        EXPECT_EQ (grid.phase, c.phase) << c.scale << " at " << c.origin.toString();
    }
}

TEST (LayerCache, RedrawsOnlyWhenSizeScaleOrContentChange)
{
    LayerCache cache;
    int draws = 0;
    const auto paint = [&] (juce::Graphics& g)
    {
        ++draws;
        g.setColour (juce::Colours::red);
        g.fillEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    };
    const auto drawAt = [&] (float scale, juce::Rectangle<int> area, int content)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        cache.draw (g, area, LayerCache::Key().add (content), paint);
        return cache.getPicture().getWidth();
    };

    EXPECT_EQ (drawAt (1.0f, { 0, 0, 20, 20 }, 0), 20);
    EXPECT_EQ (drawAt (1.0f, { 0, 0, 20, 20 }, 0), 20);
    EXPECT_EQ (draws, 1);
    EXPECT_EQ (drawAt (2.0f, { 0, 0, 20, 20 }, 0), 40) << "drawn with the screen's pixels";
    EXPECT_EQ (drawAt (2.0f, { 0, 0, 24, 20 }, 0), 48);
    EXPECT_EQ (drawAt (2.0f, { 0, 0, 24, 20 }, 1), 48);
    EXPECT_EQ (draws, 4);
    EXPECT_EQ (drawAt (1.5f, { 1, 0, 24, 20 }, 1), 37) << "36 pixels from half a pixel in";
    EXPECT_EQ (draws, 5);
}

// The key pictures of the curve strip, at a position that puts them on half
// device pixels at 1.5.
TEST (LayerCache, CurveStripKeysLookLikeDrawingThemAtEveryScale)
{
    OrvalenProcessor processor;
    processor.curveSlots[0].visible = true;
    processor.curveSlots[0].hold = true;
    // The editor's frame lies under the strip.
    struct Backdrop : juce::Component
    {
        explicit Backdrop (CurveStrip& s)
            : strip (s)
        {
            setSize (300, 60);
            addAndMakeVisible (strip);
            strip.setBounds (17, 13, 225, 33);
        }
        ~Backdrop() override { removeChildComponent (&strip); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff30343c)); }
        CurveStrip& strip;
    };
    CurveStrip strip (processor, 0), directStrip (processor, 0, Drawing::direct);
    Backdrop parent (strip), directParent (directStrip);
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto direct = renderAtScale (directParent, scale);
        renderAtScale (parent, scale);
        const auto cached = renderAtScale (parent, scale);
        // Blending the nine copies of the lit text into a transparent picture
        // first rounds a few pixels differently.
        EXPECT_LE (countDifferingBy (cached, direct, 2), cached.getWidth() * cached.getHeight() / 1000) << scale;
    }
}
