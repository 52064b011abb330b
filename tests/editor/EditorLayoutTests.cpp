/*
 * Checks the editor's layout at its two sizes, 800x580 and 1200x870: each child lands on a
 * hand-measured rectangle and fonts grow by width / 800. The last button of each parameter strip
 * and the logo both end at 97% of the width, and the logo sits just below the fourth parameter
 * strip. Further tests pin the default size and the constrainer's limits and ratio. They also
 * check that setBoundsConstrained gives back the requested size, and that the click catcher starts
 * hidden in front of the other children.
 */
#include "EditorInternals.h"
#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/ParamStrip.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// One window size with the bounds expected for the display, the scope, the first curve and
// parameter strips and the resolution switch; rowTops holds the top of each of the four strip
// rows, which otherwise share the first row's x, width and height.
struct LayoutCase
{
    int width, height;
    R display, scope, curveStrip0, paramStrip0, resolution;
    int rowTops[4];
};

// The 1200 case is the 800 one scaled by 1.5 to within a pixel: the display's 24, 40, 752, 307
// becomes 36, 60, 1128, 460 (307 x 1.5 = 460.5), and the rows step 60 px instead of 40.
const LayoutCase layoutCases[] = {
    { 800,
      580,
      { 24, 40, 752, 307 },
      { 295, 357, 210, 162 },
      { 22, 357, 259, 33 },
      { 517, 357, 259, 33 },
      { 734, 6, 46, 28 },
      { 357, 397, 437, 477 } },
    { 1200,
      870,
      { 36, 60, 1128, 460 },
      { 442, 535, 315, 243 },
      { 33, 535, 389, 50 },
      { 775, 535, 390, 50 },
      { 1101, 9, 69, 42 },
      { 535, 595, 655, 715 } },
};

// Each test builds its own editor on the fixture's processor, which gtest creates afresh for every
// test and parameter.
class EditorLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    OrvalenProcessor processor;
};
} // namespace

TEST_P (EditorLayout, ChildrenGetTheReferenceRectangles)
{
    const auto& c = GetParam();
    OrvalenEditor editor (processor);
    // Setting the size lays the children out; the comparisons below read the bounds that this
    // layout left.
    editor.setSize (c.width, c.height);

    EXPECT_EQ (EditorInternals::display (editor).getBounds(), c.display);
    EXPECT_EQ (editor.getStereoScope().getBounds(), c.scope);
    EXPECT_EQ (EditorInternals::curveStrip (editor, 0).getBounds(), c.curveStrip0);
    EXPECT_EQ (EditorInternals::paramStrip (editor, 0).getBounds(), c.paramStrip0);
    EXPECT_EQ (EditorInternals::resolutionSwitch (editor).getBounds(), c.resolution);
    // The click catcher spans the whole window even while hidden, so once shown it takes presses
    // anywhere.
    EXPECT_EQ (EditorInternals::clickCatcher (editor).getBounds(), R (0, 0, c.width, c.height));

    // All four rows keep row 0's x, width and height and differ only in their top; at 800, for
    // example, the second curve strip is 22, 397, 259, 33.
    for (int k = 0; k < 4; ++k)
    {
        const auto curve = EditorInternals::curveStrip (editor, k).getBounds();
        const auto param = EditorInternals::paramStrip (editor, k).getBounds();
        EXPECT_EQ (curve, c.curveStrip0.withY (c.rowTops[k])) << k;
        EXPECT_EQ (param, c.paramStrip0.withY (c.rowTops[k])) << k;
    }
}

TEST_P (EditorLayout, LastButtonOfEveryParameterStripEndsAtTheDisplaysRightEdge)
{
    const auto& c = GetParam();
    OrvalenEditor editor (processor);
    editor.setSize (c.width, c.height);
    // This is the display's right edge: 0.97 x 800 gives 776 = 24 + 752, and 0.97 x 1200 gives
    // 1164 = 36 + 1128. The cast drops any fraction.
    const int edge = (int) (0.97f * (float) c.width);

    for (int k = 0; k < 4; ++k)
    {
        auto& strip = EditorInternals::paramStrip (editor, k);
        ASSERT_FALSE (strip.buttons.empty());
        // Button bounds are relative to the strip, so the strip's x is added to compare in editor
        // coordinates.
        EXPECT_EQ (strip.getX() + strip.buttons.back()->getRight(), edge) << k;
        // The shift keeps the spacing and sizes of the strip's own layout.
        for (size_t i = 1; i < strip.buttons.size(); ++i)
            EXPECT_EQ (strip.buttons[i]->getWidth(), strip.buttons[0]->getWidth());
    }
}

TEST_P (EditorLayout, ChildrenScaleWithTheWindow)
{
    const auto& c = GetParam();
    OrvalenEditor editor (processor);
    editor.setSize (c.width, c.height);
    // One factor serves every child: 1 at 800 wide and 1.5 at 1200, so the title font, for
    // example, is 22 or 33 px high.
    const float s = (float) c.width / 800.0f;

    EXPECT_FLOAT_EQ (editor.getStereoScope().scaleFactor, s);
    EXPECT_FLOAT_EQ (editor.getStereoScope().channelFont.getHeight(), 10.0f * s);
    EXPECT_FLOAT_EQ (editor.getStereoScope().scaleLabelFont.getHeight(), 9.0f * s);
    EXPECT_FLOAT_EQ (EditorInternals::resolutionSwitch (editor).scaleFactor, s);
    EXPECT_FLOAT_EQ (EditorInternals::resolutionSwitch (editor).switchFont.getHeight(), 10.3f * s);
    EXPECT_TRUE (EditorInternals::resolutionSwitch (editor).switchFont.isBold());
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (EditorInternals::curveStrip (editor, k).scaleFactor, s);
        EXPECT_FLOAT_EQ (EditorInternals::curveStrip (editor, k).captionFont.getHeight(), 12.0f * s);
        EXPECT_FLOAT_EQ (EditorInternals::curveStrip (editor, k).buttonFont.getHeight(), 10.3f * s);
        EXPECT_FLOAT_EQ (EditorInternals::paramStrip (editor, k).buttonLook.scaleFactor, s);
        EXPECT_FLOAT_EQ (EditorInternals::paramStrip (editor, k).buttonLook.buttonFont.getHeight(), 10.8f * s);
        EXPECT_FLOAT_EQ (EditorInternals::paramStrip (editor, k).titleLabel.getFont().getHeight(), 12.0f * s);
    }
    EXPECT_FLOAT_EQ (EditorInternals::titleFont (editor).getHeight(), 22.0f * s);
    // The kerning factor is relative to the font height, so it stays 0.2 at both sizes.
    EXPECT_FLOAT_EQ (EditorInternals::titleFont (editor).getExtraKerningFactor(), 0.2f);
    EXPECT_EQ (EditorInternals::titleFont (editor).getTypefaceName(), "League Spartan");
}

TEST_P (EditorLayout, LogoFollowsTheRespuestaStripAcrossResizes)
{
    const auto& c = GetParam();
    OrvalenEditor editor (processor);
    // Going through another size first checks that the logo is placed anew on each resize, not
    // only when the editor is built.
    editor.setSize (1000, 725);
    editor.setSize (c.width, c.height);
    const float s = (float) c.width / 800.0f;
    const auto logo = EditorInternals::logoBounds (editor);
    EXPECT_FLOAT_EQ (logo.getHeight(), 46.0f * s);
    // The width stays 1421/806 of the height: about 81.10 at 800 wide, and about 121.65 at 1200,
    // where the logo is 69 high.
    EXPECT_NEAR (logo.getWidth(), 46.0f * s * 1421.0f / 806.0f, 0.01f);
    EXPECT_FLOAT_EQ (logo.getRight(), (float) (int) (0.97f * (float) c.width));
    EXPECT_LE (logo.getBottom(), (float) c.height);
}

INSTANTIATE_TEST_SUITE_P (BothSizes, EditorLayout, ::testing::ValuesIn (layoutCases));

// Built without setSize, so this checks the default 800x580 layout.
TEST (EditorFrame, ReadoutBarAndLogoPlacementAt800)
{
    OrvalenProcessor processor;
    OrvalenEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 800);
    ASSERT_EQ (editor.getHeight(), 580);

    const auto bar = EditorInternals::readoutBarBounds (editor);
    // At 800 the bar spans 529 to 551 and is centred on the window's middle, 400.
    EXPECT_FLOAT_EQ (bar.getY(), 529.0f);
    EXPECT_FLOAT_EQ (bar.getHeight(), 22.0f);
    EXPECT_NEAR (bar.getCentreX(), 400.0f, 0.01f);

    const auto logo = EditorInternals::logoBounds (editor);
    EXPECT_NEAR (logo.getWidth(), 46.0f * 1421.0f / 806.0f, 0.01f);
    EXPECT_FLOAT_EQ (logo.getHeight(), 46.0f);
    EXPECT_FLOAT_EQ (logo.getRight(), 776.0f);
    // Just below the "Respuesta" strip, above nothing else.
    const auto& strip = EditorInternals::paramStrip (editor, 3);
    const auto& third = *strip.buttons[2];
    // The logo's top is 6 px below the third button of the fourth parameter strip. The button's
    // strip-relative bottom is made absolute by adding the strip's top. The logo must also clear
    // the strip's own bottom, 510 (477 + 33).
    EXPECT_FLOAT_EQ (logo.getY(), (float) (strip.getY() + third.getBottom()) + 6.0f);
    EXPECT_GT (logo.getY(), (float) strip.getBottom());
}

// The VST3 size check answers from the constrainer's limits and shape; a host
// that sets its window's size through the constrainer (the LV2 client) gets
// exactly that size, and the content fits itself in.
TEST (EditorFrame, HostResizeKeepsTheSizeCheckAndTakesTheHostsSize)
{
    OrvalenProcessor processor;
    // Created through the processor, as a host would do, rather than constructed directly.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = *created;
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 580);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 800);
    EXPECT_EQ (constrainer->getMinimumHeight(), 580);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1200);
    EXPECT_EQ (constrainer->getMaximumHeight(), 870);
    // The ratio 800/580 is about 1.379, and the maximum of 1200x870 keeps the same shape.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 800.0 / 580.0);

    // Requests outside the limits (2000x2000, 100x50) or off the ratio (1000x580, 800x870) are
    // expected back unchanged, just like the in-range ones.
    const R requests[] = { { 0, 0, 2000, 2000 }, { 0, 0, 100, 50 },   { 0, 0, 1000, 580 },
                           { 0, 0, 800, 870 },   { 0, 0, 1000, 725 }, { 0, 0, 1200, 870 } };
    for (auto r : requests)
    {
        editor.setBoundsConstrained (r);
        EXPECT_EQ (editor.getBounds(), r);
    }
}

TEST (EditorFrame, ClickCatcherIsTopmostAndHiddenAtFirst)
{
    OrvalenProcessor processor;
    OrvalenEditor editor (processor);
    auto& catcher = EditorInternals::clickCatcher (editor);
    EXPECT_FALSE (catcher.isVisible());
    EXPECT_FALSE (EditorInternals::rearPanelShown (editor));
    // A child later in the list is drawn in front of earlier ones and hit-tested before them, so a
    // higher index puts the catcher above the display and the last parameter strip.
    const int catcherIndex = editor.getIndexOfChildComponent (&catcher);
    for (auto* child : { (juce::Component*) &EditorInternals::display (editor),
                         (juce::Component*) &EditorInternals::paramStrip (editor, 3) })
        EXPECT_LT (editor.getIndexOfChildComponent (child), catcherIndex);
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
}
