/*
 * Tests ParamStrip, a row of radio toggle buttons for one of four processor settings picked by
 * index, and the look it gives its buttons. The checks cover captions, options and the lit button
 * at construction; that a click stores the clicked index into that strip's own atomic and nothing
 * else; that a timer poll relights the buttons from the processor without writing; how
 * out-of-range values are handled; the layout; teardown; and drawing. The helper click triggers a
 * button and pumps messages, because triggerClick only posts the click.
 */
#include "editor/ParamStrip.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
// Collects the button captions in order, for comparison with the expected options.
juce::StringArray textsOf (const ParamStrip& strip)
{
    juce::StringArray texts;
    for (const auto& b : strip.buttons)
        texts.add (b->getButtonText());
    return texts;
}

// Returns -1 when no button is lit, and fails the test if more than one is.
int litIndex (const ParamStrip& strip)
{
    int lit = -1;
    for (size_t i = 0; i < strip.buttons.size(); ++i)
        if (strip.buttons[i]->getToggleState())
        {
            EXPECT_EQ (lit, -1) << "two buttons lit";
            lit = (int) i;
        }
    return lit;
}

// triggerClick posts a message, so the pump is what actually runs the click.
void click (juce::TextButton& b)
{
    b.triggerClick();
    editortest::pumpMessagesFor (5);
}
} // namespace

TEST (ParamStrip, CaptionsButtonsAndDefaultLitButtons)
{
    OrvalenProcessor p;
    // Captions are given as UTF-8 bytes and compared through fromUTF8, so the source file's
    // encoding does not matter.
    const struct
    {
        const char* captionUtf8;
        juce::StringArray options;
        int lit;
    } cases[] = {
        { "Medici\xc3\xb3n", { "RMS", "Peak" }, 0 },
        { "Ponderaci\xc3\xb3n", { "Flat", "A", "C", "K" }, 3 },
        { "Suavizado", { "Off", "1/12", "1/6", "1/3" }, 1 },
        { "Respuesta", { "Fast", "Mid", "Slow" }, 1 },
    };
    // Strips 0 to 3 hold measureMode, weighting, smoothing and responseMs, in the order used
    // further down.
    for (int i = 0; i < 4; ++i)
    {
        ParamStrip strip (p, i);
        EXPECT_EQ (strip.titleLabel.getText(), juce::String::fromUTF8 (cases[i].captionUtf8));
        EXPECT_EQ (textsOf (strip), cases[i].options);
        EXPECT_EQ (litIndex (strip), cases[i].lit);
        for (const auto& b : strip.buttons)
        {
            // Each strip has its own radio group, 100 plus its index; for example, strip 2 uses
            // 102. Buttons therefore unlight only their own neighbours.
            EXPECT_EQ (b->getRadioGroupId(), 100 + i);
            EXPECT_EQ (&b->getLookAndFeel(), &strip.buttonLook);
            EXPECT_TRUE (b->getClickingTogglesState());
            EXPECT_NE (b->getCachedComponentImage(), nullptr);
        }
    }

    // Index 4 is past the four known strips and gives an empty strip instead of failing.
    ParamStrip unknown (p, 4);
    EXPECT_TRUE (unknown.buttons.empty());
    EXPECT_TRUE (unknown.titleLabel.getText().isEmpty());
}

TEST (ParamStrip, ClickStoresTheIndexAndLightsOnlyThatButton)
{
    OrvalenProcessor p;
    ParamStrip strip (p, 2);
    click (*strip.buttons[3]);
    EXPECT_EQ (p.smoothing.load(), 3);
    EXPECT_EQ (litIndex (strip), 3);

    // Setting 0 first makes a second store of 3 visible.
    p.smoothing = 0; // a click on the lit button stores its index again
    click (*strip.buttons[3]);
    EXPECT_EQ (p.smoothing.load(), 3);
    EXPECT_EQ (litIndex (strip), 3);

    ParamStrip weighting (p, 1);
    click (*weighting.buttons[1]);
    EXPECT_EQ (p.weighting.load(), 1);
    EXPECT_EQ (p.smoothing.load(), 3) << "strips must not interfere";
    EXPECT_EQ (litIndex (strip), 3);
}

TEST (ParamStrip, AClickStoresOnlyTheClickedIndexNotThePreviouslyLitOne)
{
    // The framework reports a click to a button's listeners just before it runs
    // the button's onClick, so a listener sees every store made before that one.
    struct SettingWatch : juce::Button::Listener
    {
        explicit SettingWatch (std::atomic<int>& s)
            : setting (s)
        {
        }
        void buttonClicked (juce::Button* b) override { seen.push_back ({ b->getButtonText(), setting.load() }); }
        std::atomic<int>& setting;
        std::vector<std::pair<juce::String, int>> seen;
    };

    // A value no button shows, so any store of an index is visible.
    constexpr int untouched = 42;
    struct Case
    {
        int strip, lit, clicked;
    };
    // Each case gives the strip, the index lit beforehand and the index clicked; the clicked index
    // always differs from the lit one.
    const Case cases[] = { { 0, 0, 1 }, { 1, 3, 0 }, { 2, 1, 3 }, { 3, 2, 0 } };
    for (const auto& c : cases)
    {
        OrvalenProcessor p;
        std::atomic<int>* settings[] = { &p.measureMode, &p.weighting, &p.smoothing, &p.responseMs };
        auto& setting = *settings[c.strip];
        // Set before construction, so the strip starts with c.lit lit, as the ASSERT confirms.
        setting = c.lit;
        ParamStrip strip (p, c.strip);
        ASSERT_EQ (litIndex (strip), c.lit);

        SettingWatch watch (setting);
        for (auto& b : strip.buttons)
            b->addListener (&watch);
        // Set after construction, so the old index stays lit while the setting holds 42.
        setting = untouched;
        click (*strip.buttons[(size_t) c.clicked]);

        const auto clickedText = strip.buttons[(size_t) c.clicked]->getButtonText();
        // Every button has the listener, so the clicked button's report is found by its caption
        // among any others.
        const auto clickedReport =
            std::find_if (watch.seen.begin(), watch.seen.end(), [&] (const auto& r) { return r.first == clickedText; });
        ASSERT_NE (clickedReport, watch.seen.end()) << c.strip;
        // 42 at report time means the previously lit index was not stored ahead of the clicked
        // one.
        EXPECT_EQ (clickedReport->second, untouched) << "strip " << c.strip << ": the old index was stored first";
        EXPECT_EQ (setting.load(), c.clicked) << c.strip;
        EXPECT_EQ (litIndex (strip), c.clicked);
        for (auto& b : strip.buttons)
            b->removeListener (&watch);
    }
}

TEST (ParamStrip, RestoredValueLightsWithinOneTimerPeriodWithoutWriting)
{
    OrvalenProcessor p;
    ParamStrip strip (p, 3);
    ASSERT_EQ (litIndex (strip), 1);

    // Only the poll can pick up this change; 160 ms of pumping covers its period.
    p.responseMs = 2;
    editortest::pumpMessagesFor (160);
    EXPECT_EQ (litIndex (strip), 2);
    EXPECT_EQ (p.responseMs.load(), 2);

    // The poll never writes: a value changed behind it stays as set.
    p.responseMs = 0;
    editortest::pumpMessagesFor (160);
    EXPECT_EQ (p.responseMs.load(), 0);
    EXPECT_EQ (litIndex (strip), 0);
}

TEST (ParamStrip, OutOfRangeValueChangesNoButton)
{
    OrvalenProcessor p;
    ParamStrip strip (p, 0);
    // 5 and -1 are outside the two options, so the lit button stays at 0 and the value is left
    // unclamped.
    p.measureMode = 5;
    strip.syncFromProcessor();
    EXPECT_EQ (litIndex (strip), 0);
    p.measureMode = -1;
    strip.syncFromProcessor();
    EXPECT_EQ (litIndex (strip), 0);
    EXPECT_EQ (p.measureMode.load(), -1);

    p.weighting = 9;
    // Built while the value is out of range, the strip lights nothing.
    ParamStrip fresh (p, 1);
    EXPECT_EQ (litIndex (fresh), -1);
}

TEST (ParamStrip, TwoButtonLayoutAtScaleOne)
{
    OrvalenProcessor p;
    ParamStrip strip (p, 0);
    // At 259 by 33, the buttons are 94 wide at x 70 and 161, so they overlap each other by 3 px
    // and the title by 7 px. They also reach 1 px above and below the strip.
    strip.setBounds (0, 0, 259, 33);
    EXPECT_EQ (strip.titleLabel.getBounds(), juce::Rectangle<int> (-3, 0, 80, 33));
    EXPECT_EQ (strip.buttons[0]->getBounds(), juce::Rectangle<int> (70, -1, 94, 35));
    EXPECT_EQ (strip.buttons[1]->getBounds(), juce::Rectangle<int> (161, -1, 94, 35));
}

TEST (ParamStrip, DestructionDetachesTheLookFromTheButtons)
{
    OrvalenProcessor p;
    auto strip = std::make_unique<ParamStrip> (p, 1);
    // The SafePointer becomes null once the button is deleted along with its strip.
    juce::Component::SafePointer<juce::TextButton> button (strip->buttons[0].get());
    strip.reset(); // a dangling look-and-feel here trips the framework's leak and weak-reference checks
    EXPECT_EQ (button.getComponent(), nullptr);
}

TEST (ParamButtonLook, OnAndDownDrawTheGlowingKeyHoverChangesNothing)
{
    OrvalenProcessor p;
    ParamStrip strip (p, 0);
    strip.setBounds (0, 0, 259, 33);
    auto& look = strip.buttonLook;
    auto& button = *strip.buttons[1]; // "Peak", off
    const int w = button.getWidth(), h = button.getHeight();

    // Each call draws the background and text of the same off button into a fresh transparent
    // image, with the given hover and down flags.
    auto draw = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        look.drawButtonText (g, button, highlighted, down);
        return image;
    };

    const auto off = draw (false, false);
    const auto hover = draw (true, false);
    const auto down = draw (false, true);
    const juce::Image::BitmapData a (off, juce::Image::BitmapData::readOnly),
        b (hover, juce::Image::BitmapData::readOnly);
    // Exact equality for every pixel shows that hover changes nothing.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ (a.getPixelColour (x, y), b.getPixelColour (x, y)) << x << "," << y;

    // Off: dark grey body; on: teal body with the glow ring visible outside it.
    const auto offBody = off.getPixelAt (8, h / 2);
    EXPECT_LT (offBody.getBrightness(), 0.35f);
    const auto onBody = down.getPixelAt (8, 8);
    EXPECT_GT (onBody.getBlue(), onBody.getRed() + 40);
    // Row 2 carries the glow ring outside the body when down, while row 1 of the off key stays
    // fully transparent.
    EXPECT_GT (down.getPixelAt (w / 2, 2).getAlpha(), 0);
    EXPECT_EQ (off.getPixelAt (w / 2, 1).getAlpha(), 0);
    // Off text is black, on text white.
    EXPECT_GT (editortest::countNear (down, { 10, 8, w - 20, h - 16 }, juce::Colours::white, 30), 5);
    EXPECT_GT (editortest::countNear (off, { 10, 8, w - 20, h - 16 }, juce::Colours::black, 20), 5);
}

TEST (ParamButtonLook, GlowRingsOfTheOnKey)
{
    const auto& key = ParamButtonLookAndFeel::key();
    // Ring i sits at 0.5 × (i + 1) px, from 0.5 to 3.0. Its alpha, applied to the glow colour,
    // falls from 68 to 4 in steps of about 13.
    ASSERT_EQ (key.rings.size(), 6u);
    const int expectedAlpha[] = { 68, 55, 42, 30, 17, 4 };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ (key.rings[i].first, 0.5f * (float) (i + 1));
        EXPECT_EQ (key.glow.withAlpha (key.rings[i].second).getAlpha(), expectedAlpha[i]);
    }
}
