/*
 * Drives the rear panel through presses: a press inside the logo's bounds hides all eleven
 * controls and shows the full-window click catcher, and a press on the catcher reverses both.
 * Helpers gather the display, scope, resolution switch and the four curve and parameter strips,
 * and check their visibility together. Other tests cover the logo's half-open edges and an editor
 * without a logo picture. They also cover what the rear view paints with and without its picture,
 * a fresh editor starting closed, and the resize corner staying hidden while the panel shows.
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
// Eleven components: three single children, plus a curve strip and a parameter strip for each of
// the four rows.
std::vector<juce::Component*> controlsOf (OrvalenEditor& e)
{
    std::vector<juce::Component*> all { &EditorInternals::display (e),
                                        &e.getStereoScope(),
                                        &EditorInternals::resolutionSwitch (e) };
    for (int i = 0; i < 4; ++i)
    {
        all.push_back (&EditorInternals::curveStrip (e, i));
        all.push_back (&EditorInternals::paramStrip (e, i));
    }
    return all;
}

// Returns false at the first control whose visibility differs from the requested one, so true
// means all eleven match.
bool allVisible (OrvalenEditor& e, bool visible)
{
    for (auto* c : controlsOf (e))
        if (c->isVisible() != visible)
            return false;
    return true;
}
} // namespace

TEST (EditorRearPanel, PressOnTheLogoOpensItAndTheNextPressAnywhereCloses)
{
    OrvalenProcessor p;
    OrvalenEditor editor (p);
    const auto logo = EditorInternals::logoBounds (editor);
    ASSERT_FALSE (logo.isEmpty());

    editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
    EXPECT_TRUE (EditorInternals::rearPanelShown (editor));
    EXPECT_TRUE (allVisible (editor, false));
    EXPECT_TRUE (EditorInternals::clickCatcher (editor).isVisible());
    // Hit testing ignores an invisible component, so the editor must be shown before
    // getComponentAt can find the catcher.
    editor.setVisible (true);
    EXPECT_EQ (editor.getComponentAt (10, 300), &EditorInternals::clickCatcher (editor));

    // A press on the editor itself while open does nothing.
    editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
    EXPECT_TRUE (EditorInternals::rearPanelShown (editor));

    // The press goes to the catcher in its own coordinates; that alone closes the panel and
    // restores every control.
    editortest::pressAt (EditorInternals::clickCatcher (editor), 300.0f, 100.0f);
    EXPECT_FALSE (EditorInternals::rearPanelShown (editor));
    EXPECT_TRUE (allVisible (editor, true));
    EXPECT_FALSE (EditorInternals::clickCatcher (editor).isVisible());
}

TEST (EditorRearPanel, PressesOutsideOrOnTheFarEdgesDoNotOpen)
{
    OrvalenProcessor p;
    OrvalenEditor editor (p);
    const auto logo = EditorInternals::logoBounds (editor);
    // The right and bottom edges count as outside, as does a point half a pixel left of the left
    // edge; the last two points lie far from the logo.
    const juce::Point<float> misses[] = {
        { logo.getRight(), logo.getCentreY() },
        { logo.getCentreX(), logo.getBottom() },
        { logo.getX() - 0.5f, logo.getCentreY() },
        { 10.0f, 10.0f },
        { 400.0f, 570.0f },
    };
    // Each miss starts from the closed state, since none of the presses opens the panel.
    for (auto m : misses)
    {
        editortest::pressAt (editor, m.x, m.y);
        EXPECT_FALSE (EditorInternals::rearPanelShown (editor)) << m.toString();
    }

    // The first pixels inside, on the left and top edges, do open it.
    editortest::pressAt (editor, logo.getX(), logo.getY());
    EXPECT_TRUE (EditorInternals::rearPanelShown (editor));
}

TEST (EditorRearPanel, WithoutTheLogoPictureItNeverOpens)
{
    OrvalenProcessor p;
    // With the logo picture withheld, the logo bounds are empty, so no point can fall inside them.
    OrvalenEditor editor (p, Drawing::cached, editortest::withoutPicture ("logo_orvalen_png"));
    EXPECT_TRUE (EditorInternals::logoBounds (editor).isEmpty());
    // Presses on a 37 by 29 px grid over the whole 800x580 window: 22 columns by 20 rows, 440
    // presses in all.
    for (float x = 0.0f; x < 800.0f; x += 37.0f)
        for (float y = 0.0f; y < 580.0f; y += 29.0f)
            editortest::pressAt (editor, x, y);
    EXPECT_FALSE (EditorInternals::rearPanelShown (editor));
    // Resizing must not give the logo bounds either.
    editor.setSize (1200, 870);
    editortest::pressAt (editor, 1100.0f, 800.0f);
    EXPECT_FALSE (EditorInternals::rearPanelShown (editor));
}

TEST (EditorRearPanel, RearPictureFillsTheWindowOrBlackWithoutIt)
{
    {
        OrvalenProcessor p;
        OrvalenEditor editor (p);
        const auto logo = EditorInternals::logoBounds (editor);
        editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
        const auto image = editortest::render (editor);
        // No control or title is painted: the read-out bar's dark fill is gone and
        // the picture's brighter nameplate shows in the upper left.
        EXPECT_GT (image.getPixelAt (200, 100).getBrightness(), 0.4f);
        // The area 280 to 520 across and 525 to 555 down covers where the normal view draws the
        // read-out bar (529 to 551 at 800). Fewer than 100 pixels there may still match the bar's
        // fill.
        EXPECT_LT (editortest::countNear (image, { 280, 525, 240, 30 }, juce::Colour (0xFF080A0C), 2), 100);
    }
    {
        OrvalenProcessor p;
        OrvalenEditor editor (p, Drawing::cached, editortest::withoutPicture ("panel_trasero_kla_jpg"));
        const auto logo = EditorInternals::logoBounds (editor);
        editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
        const auto image = editortest::render (editor);
        // Without the rear picture, every pixel outside the rightmost and bottom 30 px bands must
        // be exactly black: 770 x 550 = (800 - 30) x (580 - 30).
        EXPECT_EQ (editortest::countNear (
                       image, image.getBounds().withTrimmedRight (30).withTrimmedBottom (30), juce::Colours::black, 0),
                   770 * 550);
    }
}

TEST (EditorRearPanel, ANewEditorOpensInTheNormalState)
{
    // Both editors share one processor. The first is destroyed at the end of the inner block
    // before the second is built, so a closed second editor shows the open state is not carried
    // through the processor.
    OrvalenProcessor p;
    {
        OrvalenEditor first (p);
        const auto logo = EditorInternals::logoBounds (first);
        editortest::pressAt (first, logo.getCentreX(), logo.getCentreY());
        ASSERT_TRUE (EditorInternals::rearPanelShown (first));
    }
    OrvalenEditor second (p);
    EXPECT_FALSE (EditorInternals::rearPanelShown (second));
    EXPECT_TRUE (allVisible (second, true));
}

TEST (EditorRearPanel, TheResizeCornerHidesWhileItShowsAndAHostResizeKeepsItHidden)
{
    OrvalenProcessor p;
    OrvalenEditor editor (p);
    editor.setVisible (true);
    // The lambdas read the corner and the window's size at each call, so the checks after the
    // resize use the new values.
    auto corner = [&] { return editor.resizableCorner.get(); };
    // A point 4 px in from the bottom-right corner, which lies inside the corner component when it
    // is shown.
    auto cornerPoint = [&] { return juce::Point<int> (editor.getWidth() - 4, editor.getHeight() - 4); };
    ASSERT_NE (corner(), nullptr);
    EXPECT_TRUE (corner()->isVisible());

    const auto logo = EditorInternals::logoBounds (editor);
    editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
    ASSERT_TRUE (EditorInternals::rearPanelShown (editor));
    EXPECT_FALSE (corner()->isVisible());
    // A press in the corner closes the panel instead of starting a resize.
    EXPECT_EQ (editor.getComponentAt (cornerPoint()), &EditorInternals::clickCatcher (editor));

    editor.setSize (1000, 725); // the framework shows its corner again after every resize
    EXPECT_FALSE (corner()->isVisible());
    EXPECT_EQ (editor.getComponentAt (cornerPoint()), &EditorInternals::clickCatcher (editor));

    editortest::pressAt (EditorInternals::clickCatcher (editor), 300.0f, 100.0f);
    ASSERT_FALSE (EditorInternals::rearPanelShown (editor));
    EXPECT_TRUE (corner()->isVisible());
    // Once the panel closes, the corner is visible again and receives presses at that point.
    EXPECT_EQ (editor.getComponentAt (cornerPoint()), corner());
}
