/*
 * Renders the editor at 800x580 and 1200x870 with fixed meter readings and a held curve, and saves
 * the normal and rear-panel frames as artefacts. It checks colours in the title, the caption, the
 * logo and a lit button, then checks that the title vanishes once the rear panel opens. A second
 * test paints the frame over two different backgrounds and requires identical results, so that no
 * pixel is left unpainted.
 */
#include "EditorInternals.h"
#include "editor/OrvalenEditor.h"
#include "editor/ParamStrip.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct SnapshotCase
{
    int width, height;
};

class EditorSnapshot : public ::testing::TestWithParam<SnapshotCase>
{
};

// Readings for the four read-outs and a hold on the second curve slot, set on the processor before
// the editor is built.
void fillLiveState (OrvalenProcessor& p)
{
    p.truePeakDb = -3.2f;
    p.rmsDb = -17.8f;
    p.momentaryLufs = -14.6f;
    p.integratedLufs = -16.1f;
    p.curveSlots[1].hold = true;
}
} // namespace

TEST_P (EditorSnapshot, NormalAndRearPanelViewsRender)
{
    const auto c = GetParam();
    OrvalenProcessor p;
    fillLiveState (p);
    OrvalenEditor editor (p);
    editor.setSize (c.width, c.height);
    // The factor is 1 at 800 and 1.5 at 1200; the areas and thresholds below scale with it.
    const float s = (float) c.width / 800.0f;
    const juce::String size = juce::String (c.width) + "x" + juce::String (c.height);

    const auto normal = editortest::render (editor);
    editortest::saveArtefact (normal, "editor_" + size + "_normal");

    // The title is drawn in white left-aligned with the display, in the header.
    const auto titleArea =
        juce::Rectangle<int> (EditorInternals::display (editor).getX(), 0, (int) (120 * s), (int) (40 * s));
    // The threshold scales with area: 40 pixels at 800 and 90 at 1200.
    EXPECT_GT (editortest::countNear (normal, titleArea, juce::Colours::white, 40), (int) (40 * s * s));
    // The caption "Resolución" sits left of the switch in grey.
    const auto sw = EditorInternals::resolutionSwitch (editor).getBounds();
    // The caption area starts 90 px (scaled) left of the switch and is 85 wide, so it stops 5 px
    // short: at 800 it runs from x 644 to 729, beside the switch at 734.
    EXPECT_GT (editortest::countNear (normal,
                                      { sw.getX() - (int) (90 * s), sw.getY(), (int) (85 * s), sw.getHeight() },
                                      juce::Colour (0xFF8892A0),
                                      40),
               10);
    // The logo draws light pixels inside its bounds.
    const auto logo = EditorInternals::logoBounds (editor).toNearestInt();
    EXPECT_GT (editortest::countNear (normal, logo, juce::Colour (0xFFE0E4EA), 40), 20);
    // Lit parameter buttons glow teal: "K" of the weighting strip.
    auto& weighting = EditorInternals::paramStrip (editor, 1);
    // Button bounds are relative to the strip, so adding the strip's position gives editor
    // coordinates. The sample is taken 8 px (scaled) in from the button's left edge, at its
    // vertical centre.
    const auto k = weighting.buttons[3]->getBounds() + weighting.getPosition();
    EXPECT_GT (normal.getPixelAt (k.getX() + (int) (8 * s), k.getCentreY()).getBlue(), 120);

    const auto logoCentre = EditorInternals::logoBounds (editor).getCentre();
    editortest::pressAt (editor, logoCentre.x, logoCentre.y);
    const auto rear = editortest::render (editor);
    editortest::saveArtefact (rear, "editor_" + size + "_rear_panel");
    // After the press on the logo's centre, the same title area must hold fewer than 10 white
    // pixels.
    EXPECT_LT (editortest::countNear (rear, titleArea, juce::Colours::white, 40), 10);
}

// Every pixel of a frame is painted, whatever the window held before: the
// frame skips the areas the display and the scope cover, never more.
TEST_P (EditorSnapshot, FrameCoversEveryPixel)
{
    const auto c = GetParam();
    OrvalenProcessor p;
    fillLiveState (p);
    OrvalenEditor editor (p);
    editor.setSize (c.width, c.height);

    auto paintOver = [&] (juce::Colour previous)
    {
        // The image is filled with the given colour before painting, so anything left unpainted
        // keeps that colour.
        juce::Image image (juce::Image::ARGB, c.width, c.height, false);
        image.clear (image.getBounds(), previous);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        return image;
    };

    const auto overMagenta = paintOver (juce::Colours::magenta);
    const auto overGreen = paintOver (juce::Colours::lime);
    int differing = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (overMagenta.getPixelAt (x, y) != overGreen.getPixelAt (x, y) && ++differing <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << " shows what the window held";
    // Every pixel must come out the same over magenta and over lime; any difference means the
    // background showed through.
    EXPECT_EQ (differing, 0);
}

INSTANTIATE_TEST_SUITE_P (BothSizes,
                          EditorSnapshot,
                          ::testing::Values (SnapshotCase { 800, 580 }, SnapshotCase { 1200, 870 }));
