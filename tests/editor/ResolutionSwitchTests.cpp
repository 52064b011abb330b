/*
 * Tests ResolutionSwitch, a 46 by 28 pill that toggles the processor's requestedFftOrder between
 * 13, shown as Hi on a red track, and 12, shown as Lo on a green one. The tests render it with
 * editortest::render, press it with editortest::pressAt and sample pixels. Because the value lives
 * in the processor, a switch built later shows it. Labels are checked by drawing the expected text
 * alone and measuring how much of its glyph core the switch painted light.
 */
#include "editor/ResolutionSwitch.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Track colour sampled near the pill's centre line, away from thumb and label.
juce::Colour trackColourOf (ResolutionSwitch& sw, bool hi)
{
    const auto image = editortest::render (sw);
    // In Hi the thumb sits at the right end, so the track is sampled at the left; in Lo the thumb
    // is at the left, so the right side is sampled.
    const int x = hi ? 4 : sw.getWidth() - 4;
    return image.getPixelAt (x, sw.getHeight() / 2);
}

// A colour counts as red or green only when that channel is over twice the other and bright
// enough, so grey thumb or label pixels fail both tests.
bool reddish (juce::Colour c) { return c.getRed() > 2 * c.getGreen() && c.getRed() > 150; }
bool greenish (juce::Colour c) { return c.getGreen() > 2 * c.getRed() && c.getGreen() > 100; }
} // namespace

TEST (ResolutionSwitch, NewProcessorShowsHiInRedAndClicksToggle)
{
    OrvalenProcessor p;
    ResolutionSwitch sw (p);
    EXPECT_EQ (sw.getWidth(), 46);
    EXPECT_EQ (sw.getHeight(), 28);
    EXPECT_EQ (p.requestedFftOrder.load(), 13);
    EXPECT_TRUE (reddish (trackColourOf (sw, true)));

    // Presses at different spots both toggle, so where the switch is pressed does not matter.
    editortest::pressAt (sw, 10.0f, 10.0f);
    EXPECT_EQ (p.requestedFftOrder.load(), 12);
    EXPECT_TRUE (greenish (trackColourOf (sw, false)));

    editortest::pressAt (sw, 40.0f, 20.0f);
    EXPECT_EQ (p.requestedFftOrder.load(), 13);
}

TEST (ResolutionSwitch, AnyButtonToggles)
{
    OrvalenProcessor p;
    ResolutionSwitch sw (p);
    for (auto mods : { juce::ModifierKeys::rightButtonModifier,
                       juce::ModifierKeys::middleButtonModifier,
                       juce::ModifierKeys::leftButtonModifier })
    {
        // Each press toggles from the state the last one left, so only a change is checked.
        const int before = p.requestedFftOrder.load();
        // (1, 27) is the bottom-left corner pixel, the last row of 28.
        editortest::pressAt (sw, 1.0f, 27.0f, juce::ModifierKeys (mods));
        EXPECT_NE (p.requestedFftOrder.load(), before);
    }
}

TEST (ResolutionSwitch, UnknownRequestBecomesHiAndPaintsAsLo)
{
    OrvalenProcessor p;
    // 7 is neither 12 nor 13: it paints as Lo, and the first press sets 13.
    p.requestedFftOrder = 7;
    ResolutionSwitch sw (p);
    EXPECT_TRUE (greenish (trackColourOf (sw, false)));
    editortest::pressAt (sw, 5.0f, 5.0f);
    EXPECT_EQ (p.requestedFftOrder.load(), 13);
}

TEST (ResolutionSwitch, ReopenedSwitchShowsTheProcessorsValue)
{
    OrvalenProcessor p;
    {
        ResolutionSwitch first (p);
        editortest::pressAt (first, 5.0f, 5.0f);
    }
    ResolutionSwitch reopened (p);
    // The first switch is gone, but its toggle stays in the processor, which the new switch reads.
    EXPECT_EQ (p.requestedFftOrder.load(), 12);
    EXPECT_TRUE (greenish (trackColourOf (reopened, false)));
}

TEST (ResolutionSwitch, ThumbSitsAtTheEndOfItsPosition)
{
    OrvalenProcessor p;
    ResolutionSwitch sw (p);
    // Hi: the light thumb is at the right end, the left end is red track.
    auto image = editortest::render (sw);
    // Row 14 is the vertical centre of the 28-pixel switch.
    EXPECT_GT (image.getPixelAt (37, 14).getBrightness(), 0.6f);
    EXPECT_TRUE (reddish (image.getPixelAt (6, 14)) || image.getPixelAt (6, 14).getBrightness() > 0.5f);

    editortest::pressAt (sw, 5.0f, 5.0f);
    image = editortest::render (sw);
    EXPECT_GT (image.getPixelAt (9, 14).getBrightness(), 0.6f);
}

TEST (ResolutionSwitch, TrackGradientColoursFollowTheFrameworkRules)
{
    // These pin the gradient ends that JUCE's brighter and darker derive from each base colour, so
    // a change to either base colour or to those rules shows up here.
    EXPECT_EQ (juce::Colour (ResolutionSwitch::loColour).brighter (0.15f).getARGB(), 0xFF2FC291u);
    EXPECT_EQ (juce::Colour (ResolutionSwitch::loColour).darker (0.55f).getARGB(), 0xFF0A7753u);
    EXPECT_EQ (juce::Colour (ResolutionSwitch::hiColour).brighter (0.15f).getARGB(), 0xFFF15C5Cu);
    EXPECT_EQ (juce::Colour (ResolutionSwitch::hiColour).darker (0.55f).getARGB(), 0xFF9A2B2Bu);
}

namespace
{
// Share of the glyph cores of `text`, drawn alone in `area`, that the switch
// painted in its light label colour.
float labelMatch (const juce::Image& rendered, const ResolutionSwitch& sw, const char* text, juce::Rectangle<int> area)
{
    // The glyphs are drawn on a transparent image the size of the render, so pixel positions line
    // up.
    juce::Image glyphs (juce::Image::ARGB, rendered.getWidth(), rendered.getHeight(), true);
    {
        juce::Graphics g (glyphs);
        g.setFont (sw.switchFont);
        g.setColour (juce::Colours::white);
        // One line with a minimum horizontal scale of 0.5, fitted and centred in the area.
        g.drawFittedText (text, area, juce::Justification::centred, 1, 0.5f);
    }
    int cores = 0, light = 0;
    for (int y = 0; y < glyphs.getHeight(); ++y)
        for (int x = 0; x < glyphs.getWidth(); ++x)
            if (glyphs.getPixelAt (x, y).getAlpha() >= 200)
            {
                ++cores;
                const auto c = rendered.getPixelAt (x, y);
                // A core pixel counts as label colour when it is bright and nearly grey.
                light += c.getBrightness() > 0.8f && c.getSaturation() < 0.3f ? 1 : 0;
            }
    // With no cores the share is 0, so a label that draws nothing fails the 0.9 check.
    return cores > 0 ? (float) light / (float) cores : 0.0f;
}
} // namespace

TEST (ResolutionSwitch, LabelTextAndRectangleFollowThePosition)
{
    struct Case
    {
        int width, height;
        float fontHeight;
        int order;
        const char* text;
        const char* otherText;
        juce::Rectangle<int> area, otherArea;
    };
    // The second size is 1.5 times the first with the font scaled to match; each label area lies
    // on the side away from the thumb.
    const Case cases[] = {
        { 46, 28, 10.3f, 13, "Hi", "Lo", { 0, 2, 28, 25 }, { 16, 2, 28, 25 } },
        { 46, 28, 10.3f, 12, "Lo", "Hi", { 16, 2, 28, 25 }, { 0, 2, 28, 25 } },
        { 69, 42, 10.3f * 1.5f, 13, "Hi", "Lo", { 0, 3, 42, 37 }, { 25, 3, 42, 37 } },
        { 69, 42, 10.3f * 1.5f, 12, "Lo", "Hi", { 25, 3, 42, 37 }, { 0, 3, 42, 37 } },
    };
    for (const auto& c : cases)
    {
        OrvalenProcessor p;
        p.requestedFftOrder = c.order;
        ResolutionSwitch sw (p);
        sw.setSize (c.width, c.height);
        sw.switchFont = juce::Font (c.fontHeight, juce::Font::bold);
        const auto image = editortest::render (sw);
        const auto where = juce::String (c.width) + " wide, " + c.text;
        // The right text in the right area must be almost fully light.
        EXPECT_GT (labelMatch (image, sw, c.text, c.area), 0.9f) << where;
        // The other label's cores in the same area are mostly not light, so the word itself is
        // checked, not just a light blob.
        EXPECT_LT (labelMatch (image, sw, c.otherText, c.area), 0.75f) << where;
        // The right text must not be drawn on the thumb's side.
        EXPECT_LT (labelMatch (image, sw, c.text, c.otherArea), 0.5f) << where;
    }
}
