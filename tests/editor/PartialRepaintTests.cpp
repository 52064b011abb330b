#include "DisplayTestSupport.h"
#include "EditorInternals.h"
#include "EditorTestSupport.h"

#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

// While only the live curves move, a tick repaints only the pixels they moved
// through. The window keeps everything else from earlier paints, so what it
// shows after such a repaint must be what a repaint of everything shows.
namespace
{
constexpr int bins = 4096;
constexpr double rate = 48000.0;

void setCurve (OrvalenProcessor& processor, std::vector<float> curve)
{
    auto& slot = processor.curveSlots[0];
    const juce::ScopedLock guard (slot.lock);
    for (size_t j = 0; j < curve.size(); ++j)
        slot.peakCurve[j] = std::max (slot.peakCurve[j], curve[j]);
    slot.curve = std::move (curve);
    slot.generation.store (slot.generation.load() + 1);
}

// The live slot holds its peaks and a slot beside it shows frozen ones, so
// every layer of the display is in the picture.
void setUp (OrvalenProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (rate, 512);
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock guard (slot.lock);
        slot.curve = programmeCurve (bins, rate, 30 + i, -6.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, rate, 40 + i, 4.0f - 6.0f * (float) i);
        slot.visible = true;
        slot.selected = i == 0;
        slot.hold = i < 2;
    }
    processor.selectedSlot = 0;
}

juce::Image blankScreen (const OrvalenEditor& editor, float scale)
{
    return juce::Image (juce::Image::ARGB,
                        juce::roundToInt ((float) editor.getWidth() * scale),
                        juce::roundToInt ((float) editor.getHeight() * scale),
                        true);
}

// Paints the editor into `screen` inside `area` (the editor's pixels) as a
// window does: the area in device pixels, rounded outwards, cleared first.
void paintInto (juce::Image& screen, OrvalenEditor& editor, float scale, const juce::RectangleList<int>& area)
{
    juce::RectangleList<int> device;
    for (const auto& r : area)
        device.add ((r.toFloat() * scale).getSmallestIntegerContainer());
    for (const auto& r : device)
        screen.clear (r);
    juce::LowLevelGraphicsSoftwareRenderer renderer (screen, {}, device);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, false);
}

juce::Image paintWhole (OrvalenEditor& editor, float scale)
{
    auto screen = blankScreen (editor, scale);
    paintInto (screen, editor, scale, juce::RectangleList<int> (editor.getLocalBounds()));
    return screen;
}

int countDifferingBy (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (displaytest::channelDistance (da.getPixelColour (x, y), db.getPixelColour (x, y)) > tolerance)
                ++count;
    return count;
}

int pixelsIn (const juce::RectangleList<int>& area)
{
    int n = 0;
    for (const auto& r : area)
        n += r.getWidth() * r.getHeight();
    return n;
}

struct PartialCase
{
    int width;
    float scale;
    bool hovering;
};

// Names the case in test listings (the default prints its bytes, padding too).
[[maybe_unused]] void PrintTo (const PartialCase& c, std::ostream* os)
{
    *os << c.width << " wide at " << c.scale << (c.hovering ? ", hovering" : "");
}

// The window under test, which paints only what a tick asks for, and one
// that draws every step of its whole picture from the same processor.
struct Windows
{
    Windows (OrvalenProcessor& processor, const PartialCase& c, bool hovering)
        : editor (processor)
        , reference (processor, Drawing::direct)
        , scale (c.scale)
    {
        for (auto* e : { &editor, &reference })
        {
            e->setSize (c.width, c.width * 580 / 800);
            e->setVisible (true);
            if (hovering)
                EditorInternals::display (*e).mouseMove (
                    displaytest::hoverAt (EditorInternals::display (*e), c.width / 3, 80));
        }
        editor.setCachedComponentImage (recorder); // owned by the editor from here on
        editor.tick();
        screen = paintWhole (editor, scale);
    }

    // Paints into the window what the last tick asked for.
    void paintAsked() { paintInto (screen, editor, scale, recorder->areas); }

    // Keeps both pictures of a step that went wrong, for a look at them.
    void saveArtefacts (const juce::String& what, const juce::String& step, const juce::Image& whole) const
    {
        const auto name = what + "_" + juce::String (editor.getWidth()) + "_at_" + juce::String (scale) + "_"
                          + step.replaceCharacter (' ', '_');
        displaytest::saveArtefact (screen, name + "_window");
        displaytest::saveArtefact (whole, name + "_whole");
    }

    OrvalenEditor editor, reference;
    editortest::RepaintRecorder* recorder = new editortest::RepaintRecorder();
    const float scale;
    juce::Image screen;
};

class PartialRepaint : public ::testing::TestWithParam<PartialCase>
{
};
} // namespace

TEST_P (PartialRepaint, MovedCurvesRepaintedInPartLookLikeEverythingRepainted)
{
    const auto c = GetParam();
    OrvalenProcessor processor;
    setUp (processor);

    Windows windows (processor, c, c.hovering);
    auto& editor = windows.editor;
    auto* recorder = windows.recorder;

    struct Step
    {
        const char* name;
        std::function<std::vector<float>()> curve;
        bool inPart;
        // A pass of the analysis thread between the tick and its paint: the
        // window shows what the tick took until the next tick.
        std::function<std::vector<float>()> meanwhile = nullptr;
    };
    const auto texture = [] (int seed, float offsetDb)
    { return [=] { return programmeCurve (bins, rate, seed, offsetDb); }; };
    const auto lifted = [] (int firstBin, int endBin, float db)
    {
        return [=]
        {
            auto curve = programmeCurve (bins, rate, 51);
            for (int j = firstBin; j < endBin; ++j)
                curve[(size_t) j] += db;
            return curve;
        };
    };
    // The first move after a paint of everything repaints the whole display:
    // until a tick has taken the rows, what the window shows is not known.
    const Step steps[] = {
        { "first move", texture (50, 0.0f), false },
        { "the texture moves", texture (51, 0.0f), true },
        { "a band rises 9 dB", lifted (200, 600, 9.0f), true },
        { "the band falls back", texture (51, 0.0f), true },
        { "the curve rises past the top", texture (52, 40.0f), false },
        { "and falls far", texture (53, -40.0f), false },
        { "out of sight", texture (54, -120.0f), false },
        { "back again", texture (55, 0.0f), false },
        { "the texture moves again", texture (56, 0.0f), true },
        { "a pass before the paint", texture (57, 0.0f), true, texture (58, 3.0f) },
        { "and the tick after it", texture (59, 0.0f), true },
    };

    const auto display = EditorInternals::display (editor).getBounds();
    const auto displayPixels = (display.toFloat() * c.scale).getSmallestIntegerContainer();
    for (const auto& step : steps)
    {
        setCurve (processor, step.curve());
        recorder->clear();
        const auto changes = editor.tick();
        EXPECT_TRUE (changes.displayCurves && ! changes.display) << step.name;
        EXPECT_FALSE (recorder->everything) << step.name;
        auto moved = recorder->areas;
        moved.clipTo (display);
        if (step.inPart)
        {
            EXPECT_LT (pixelsIn (moved), display.getWidth() * display.getHeight() / 2) << step.name;
        }
        const auto whole = paintWhole (windows.reference, c.scale);
        if (step.meanwhile != nullptr)
            setCurve (processor, step.meanwhile());
        windows.paintAsked();

        const auto differing = countDifferingBy (windows.screen, whole, displayPixels, 2);
        if (differing > displayPixels.getWidth() * displayPixels.getHeight() / 1000)
            windows.saveArtefacts ("partial", step.name, whole);
        EXPECT_LE (differing, displayPixels.getWidth() * displayPixels.getHeight() / 1000)
            << step.name << ": of " << displayPixels.getWidth() * displayPixels.getHeight();
    }
}

INSTANTIATE_TEST_SUITE_P (Scales,
                          PartialRepaint,
                          ::testing::Values (PartialCase { 800, 1.0f, false },
                                             PartialCase { 800, 1.0f, true },
                                             PartialCase { 800, 1.5f, false },
                                             PartialCase { 800, 2.0f, true },
                                             PartialCase { 1200, 1.0f, false }));

// While the read-out bar keeps its extent, a tick repaints only the texts
// that changed; the window must then show what a repaint of everything shows.
TEST_P (PartialRepaint, ReadingsRepaintedInPartLookLikeEverythingRepainted)
{
    const auto c = GetParam();
    OrvalenProcessor processor;
    setUp (processor);
    processor.truePeakDb = -3.2f;
    processor.rmsDb = -17.8f;
    processor.momentaryLufs = -14.6f;
    processor.integratedLufs = -16.1f;

    Windows windows (processor, c, false);
    auto& editor = windows.editor;
    auto* recorder = windows.recorder;

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "momentary", [&] { processor.momentaryLufs = -14.8f; } },
        { "momentary and RMS", [&] { processor.momentaryLufs = -15.3f, processor.rmsDb = -17.1f; } },
        { "true peak", [&] { processor.truePeakDb = -2.9f; } },
        { "every reading",
          [&]
          {
              processor.truePeakDb = -2.5f, processor.rmsDb = -16.4f, processor.momentaryLufs = -13.3f,
              processor.integratedLufs = -16.0f;
          } },
    };
    for (const auto& step : steps)
    {
        const auto barBefore = EditorInternals::readoutBarBounds (editor);
        step.change();
        recorder->clear();
        EXPECT_TRUE (editor.tick().readout) << step.name;
        const auto bar = EditorInternals::readoutBarBounds (editor);
        auto asked = recorder->areas;
        asked.clipTo (editor.getLocalBounds());
        const auto barArea = bar.getSmallestIntegerContainer().expanded (2);
        if (bar == barBefore && juce::String (step.name) != "every reading")
        {
            EXPECT_LT (pixelsIn (asked), barArea.getWidth() * barArea.getHeight() / 2) << step.name;
        }
        EXPECT_TRUE (
            barArea.getUnion (barBefore.getSmallestIntegerContainer().expanded (2)).contains (asked.getBounds()))
            << step.name;

        windows.paintAsked();
        const auto whole = paintWhole (windows.reference, c.scale);
        const auto band = (barArea.toFloat() * c.scale).getSmallestIntegerContainer().expanded (4);
        const auto differing = countDifferingBy (windows.screen, whole, band, 2);
        if (differing > 0)
            windows.saveArtefacts ("readout", step.name, whole);
        EXPECT_LE (differing, band.getWidth() * band.getHeight() / 1000) << step.name;
    }
}

// New sectors repaint the scope without its corner squares, which nothing
// live reaches: even a live curve at full level everywhere, and held outlines
// of every slot, must leave them as a repaint of everything shows them.
TEST_P (PartialRepaint, ScopeRepaintedWithoutItsCornersLooksLikeEverythingRepainted)
{
    const auto c = GetParam();
    OrvalenProcessor processor;
    setUp (processor);
    Windows windows (processor, c, false);
    auto& editor = windows.editor;
    auto* recorder = windows.recorder;

    const auto scope = editor.getStereoScope().getBounds();
    const auto scopePixels = (scope.toFloat() * c.scale).getSmallestIntegerContainer();
    for (int step = 0; step < 60; ++step)
    {
        // Full level in every sector until the live curve fills the half
        // disc, another slot taking over, then silence.
        const auto energy = step < 45 ? 1.0e3f : 0.0f;
        for (auto& sector : processor.scopeSectors)
            sector.store (energy);
        processor.scopeGeneration.store (processor.scopeGeneration.load() + 1);
        processor.selectedSlot = step < 30 ? 0 : 1;
        recorder->clear();
        editor.tick();
        EXPECT_FALSE (recorder->everything);
        windows.paintAsked();
        // The reference draws every step of everything each time, so its
        // smoothing steps as often as the editor's; its glass and border
        // blend in turn, a few levels off the cached pair.
        const auto whole = paintWhole (windows.reference, c.scale);
        const auto differing = countDifferingBy (windows.screen, whole, scopePixels, 6);
        const auto allowed = scopePixels.getWidth() * scopePixels.getHeight() / 1000;
        EXPECT_LE (differing, allowed) << "step " << step;
        if (differing > allowed)
        {
            windows.saveArtefacts ("scope", "step " + juce::String (step), whole);
            break;
        }
    }
}
