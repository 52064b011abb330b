/*
 * Exercises CurveStrip, a strip of four keys (SEL, ON, HOLD, CLR) where each strip drives one
 * curve slot of an OrvalenProcessor. The fixture builds one strip per slot on a shared processor
 * at 259 x 33. Tests press keys through editortest helpers, then check the slot's atomics, its
 * lock-guarded peak curve, the key geometry and rendered pixels. CLR differs from the other keys:
 * its requests are raised on mouse-up, not mouse-down. The rendering tests check colours against
 * keyFor's palette, and check that repaint areas cover the glow drawn outside the strip.
 */
#include "editor/CurveStrip.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// One processor is shared by the four strips, so a press on one strip can be checked against the
// state of every slot.
struct StripFixture : ::testing::Test
{
    OrvalenProcessor p;
    // Strip i is bound to slot i, and the tests compare that index against curveSlots and
    // selectedSlot.
    std::unique_ptr<CurveStrip> strips[4];

    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
        {
            strips[i] = std::make_unique<CurveStrip> (p, i);
            // KeyGeometryOfA259By33Strip checks the key positions at this size, and tests that
            // never resize rely on those numbers.
            strips[i]->setBounds (0, 0, 259, 33);
        }
    }

    // Pressing at the key's centre keeps the hit well inside the key whatever the edge rounding.
    static void press (CurveStrip& s, juce::Rectangle<float> key)
    {
        editortest::pressAt (s, key.getCentreX(), key.getCentreY());
    }
};
} // namespace

TEST_F (StripFixture, KeyGeometryOfA259By33Strip)
{
    const auto& s = *strips[0];
    // The keys start 49.755 apart and are 46.76 wide, so they sit about 3 pixels apart. The first
    // starts at 2, and the last ends at 0.78 * 259 - 4 = 198.02.
    const float xs[] = { 2.0f, 51.76f, 101.51f, 151.27f };
    const juce::Rectangle<float> keys[] = { s.selBounds, s.onBounds, s.holdBounds, s.clrBounds };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (keys[i].getX(), xs[i], 0.01f);
        // The keys are centred vertically, with 1.34 above and 1.34 below the 30.32 height in a 33
        // pixel strip.
        EXPECT_NEAR (keys[i].getY(), 1.34f, 0.01f);
        EXPECT_NEAR (keys[i].getWidth(), 46.76f, 0.01f);
        EXPECT_NEAR (keys[i].getHeight(), 30.32f, 0.01f);
    }
    // The last key stops 4 pixels short of 78% of the width, which leaves the rest of the strip
    // for the caption.
    EXPECT_NEAR (s.clrBounds.getRight(), 0.78f * 259.0f - 4.0f, 0.01f);
}

TEST_F (StripFixture, SelSelectsOnlyThisSlot)
{
    // Selection is exclusive: selectedSlot and the per-slot selected flags must agree, and SEL on
    // another strip must clear the earlier flag.
    press (*strips[2], strips[2]->selBounds);
    EXPECT_EQ (p.selectedSlot.load(), 2);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (p.curveSlots[(size_t) k].selected.load(), k == 2) << k;

    press (*strips[0], strips[0]->selBounds);
    EXPECT_EQ (p.selectedSlot.load(), 0);
    EXPECT_FALSE (p.curveSlots[2].selected.load());
}

// ON toggles, and the check is relative to the starting value, so it holds whatever the default
// visibility is.
TEST_F (StripFixture, TwoPressesOnOnRestoreVisibility)
{
    auto& visible = p.curveSlots[1].visible;
    const bool before = visible.load();
    press (*strips[1], strips[1]->onBounds);
    EXPECT_NE (visible.load(), before);
    press (*strips[1], strips[1]->onBounds);
    EXPECT_EQ (visible.load(), before);
}

TEST_F (StripFixture, HoldOnEmptiesThePeakCurveUnderTheLockFirst)
{
    auto& slot = p.curveSlots[3];
    {
        const juce::ScopedLock guard (slot.lock);
        slot.peakCurve.assign (64, -12.0f);
    }

    // While another thread holds the slot's lock the press must wait, with hold still off.
    std::atomic<bool> holding { false }, holdSeenDuringLock { false };
    // This thread takes the slot lock and sleeps 80 ms. Because the press blocks on that lock,
    // hold must still read false when the thread checks it after the sleep.
    std::thread analysis (
        [&]
        {
            const juce::ScopedLock guard (slot.lock);
            holding = true;
            juce::Thread::sleep (80);
            holdSeenDuringLock = slot.hold.load();
        });
    // Spin until the lock is surely held; otherwise the press could take the lock first and the
    // check would prove nothing.
    while (! holding)
        std::this_thread::yield();
    press (*strips[3], strips[3]->holdBounds);
    analysis.join();

    EXPECT_FALSE (holdSeenDuringLock.load());
    EXPECT_TRUE (slot.hold.load());
    // Turning hold on must refill every element with -150. ASSERT stops at the first mismatch
    // instead of reporting up to 64 failures.
    for (float v : slot.peakCurve)
        ASSERT_EQ (v, -150.0f);

    // Turning it off leaves the curve alone.
    slot.peakCurve.assign (64, -20.0f);
    press (*strips[3], strips[3]->holdBounds);
    EXPECT_FALSE (slot.hold.load());
    EXPECT_EQ (slot.peakCurve[10], -20.0f);
}

// An empty curve has nothing to refill, yet the press must still turn hold on.
TEST_F (StripFixture, HoldOnAnEmptyCurveIsHarmless)
{
    {
        const juce::ScopedLock guard (p.curveSlots[0].lock);
        p.curveSlots[0].peakCurve.clear();
    }
    press (*strips[0], strips[0]->holdBounds);
    EXPECT_TRUE (p.curveSlots[0].hold.load());
}

TEST_F (StripFixture, ClrRaisesBothRequestsOnceOnReleaseAnywhere)
{
    auto& s = *strips[1];
    auto& slot = p.curveSlots[1];
    // The press only arms CLR; no request is raised yet.
    press (s, s.clrBounds);
    EXPECT_TRUE (s.clrPressed);
    EXPECT_FALSE (slot.clearRequest.load());
    EXPECT_FALSE (slot.scopeClearRequest.load());

    // The release fires even far outside the strip.
    editortest::releaseAt (s, -300.0f, 900.0f);
    EXPECT_FALSE (s.clrPressed);
    // exchange(false) both reads and resets the flags, so the checks below see only requests
    // raised by the second release.
    EXPECT_TRUE (slot.clearRequest.exchange (false));
    EXPECT_TRUE (slot.scopeClearRequest.exchange (false));

    // A release with no preceding press must not raise the requests again.
    editortest::releaseAt (s, s.clrBounds.getCentreX(), s.clrBounds.getCentreY());
    EXPECT_FALSE (slot.clearRequest.load());
    EXPECT_FALSE (slot.scopeClearRequest.load());
}

TEST_F (StripFixture, PressesBetweenKeysOnEdgesOrOnTheCaptionMiss)
{
    // At 250 x 320 the key edges fall on whole pixels: keys 45 wide at x = 2, 50, 98, 146, from y 13 to 307.
    auto& s = *strips[2];
    s.setBounds (0, 0, 250, 320);
    // At width 250, CLR ends at 0.78 * 250 - 4 = 191, and the keys are 45 wide at 2, 50, 98 and
    // 146, so ON spans 50 to 95. Right and bottom edges count as outside the key.
    ASSERT_FLOAT_EQ (s.onBounds.getRight(), 95.0f);
    ASSERT_FLOAT_EQ (s.holdBounds.getBottom(), 307.0f);

    auto& slot = p.curveSlots[2];
    const bool visible = slot.visible.load();
    const juce::Point<float> misses[] = {
        { 48.0f, 100.0f }, // gap between SEL and ON
        { 95.0f, 100.0f }, // exactly on ON's right edge
        { 120.0f, 307.0f }, // exactly on HOLD's bottom edge
        { 120.0f, 5.0f }, // above the keys
        { 230.0f, 160.0f }, // caption
        { 1.0f, 100.0f }, // left of SEL
    };
    for (auto m : misses)
        editortest::pressAt (s, m.x, m.y);

    // The fresh processor has slot 0 selected, so a value of 2 here would mean one of the misses
    // hit SEL.
    EXPECT_EQ (p.selectedSlot.load(), 0);
    EXPECT_EQ (slot.visible.load(), visible);
    EXPECT_FALSE (slot.hold.load());
    EXPECT_FALSE (s.clrPressed);

    // Last pixels inside a key still hit it.
    editortest::pressAt (s, 94.0f, 306.0f);
    // Point (94, 306) is the last pixel inside ON, so visibility flips.
    EXPECT_NE (slot.visible.load(), visible);
}

TEST_F (StripFixture, PressPositionIsTakenInWholePixels)
{
    // SEL starts at x = 2: a press at 1.6 lands on pixel 2 and selects the slot.
    editortest::pressAt (*strips[1], 1.6f, 16.0f);
    // The x position is rounded, so 1.6 becomes 2, which lies inside SEL; truncating would give 1
    // and miss.
    EXPECT_EQ (p.selectedSlot.load(), 1);
}

TEST (CurveStripPalette, SlotZeroIsBlueOthersDeriveFromTheSlotColour)
{
    const struct
    {
        juce::uint32 glow, top, bottom, highlight;
    } expected[] = {
        { 0xFF00A2FF, 0xFF3399FF, 0xFF003399, 0x8088CCFF },
        { 0xFFF97316, 0xFFFA8A3C, 0xFFB1520F, 0x80FBB17D },
        { 0xFF10B981, 0xFF37C496, 0xFF0B845C, 0x807AD8B9 },
        { 0xFFEF4444, 0xFFF16363, 0xFFAA3030, 0x80F69797 },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto key = CurveStrip::keyFor (i);
        EXPECT_EQ (key.glow.getARGB(), expected[i].glow) << i;
        EXPECT_EQ (key.top.getARGB(), expected[i].top) << i;
        EXPECT_EQ (key.bottom.getARGB(), expected[i].bottom) << i;
        EXPECT_EQ (key.highlight.getARGB(), expected[i].highlight) << i;
        ASSERT_EQ (key.rings.size(), 5u);
        const int alphas[] = { 89, 45, 30, 22, 18 };
        for (size_t r = 0; r < 5; ++r)
            EXPECT_EQ (key.glow.withAlpha (key.rings[r].second).getAlpha(), alphas[r]);
        EXPECT_EQ (key.textDiagonal.getAlpha(), 0x4C);
        EXPECT_EQ (key.textStraight.getAlpha(), 0x99);
    }
}

TEST_F (StripFixture, LitKeysGlowInTheSlotColourAndTheCaptionShows)
{
    auto& s = *strips[3];
    p.selectedSlot = 3;
    const auto image = editortest::render (s);
    const auto sel = s.selBounds.toNearestInt();
    // SEL lit in red; HOLD unlit stays dark grey.
    const auto litBody = image.getPixelAt (sel.getX() + 6, sel.getY() + 6);
    EXPECT_GT (litBody.getRed(), 200);
    EXPECT_LT (litBody.getGreen(), 140);
    const auto dark = image.getPixelAt (s.holdBounds.toNearestInt().getX() + 6, sel.getCentreY());
    EXPECT_LT (dark.getBrightness(), 0.35f);
    // Caption "Curva 4" at the right end in grey.
    EXPECT_GT (editortest::countNear (image, { 205, 0, 54, 33 }, juce::Colour (0xFF8892A0), 40), 5);
}

TEST_F (StripFixture, RepaintsFollowStateFontAndSizeChanges)
{
    auto& s = *strips[3];
    const auto sel = s.selBounds.toNearestInt();
    auto selBody = [&] { return editortest::render (s).getPixelAt (sel.getX() + 6, sel.getY() + 6); };

    EXPECT_LT (selBody().getRed(), 120); // unlit
    p.selectedSlot = 3;
    // The lit state follows the processor's selectedSlot even without a press on this strip.
    EXPECT_GT (selBody().getRed(), 200); // lit, with no press on this strip
    p.selectedSlot = 0;
    EXPECT_LT (selBody().getRed(), 120);

    const auto small = editortest::render (s);
    s.buttonFont = juce::Font (16.0f, juce::Font::bold);
    const auto large = editortest::render (s);
    const auto hold = s.holdBounds.toNearestInt();
    // A larger bold font changes how many near-black label pixels fall inside HOLD.
    EXPECT_NE (editortest::countNear (small, hold, juce::Colours::black, 10),
               editortest::countNear (large, hold, juce::Colours::black, 10));

    s.setBounds (0, 0, 389, 50);
    const auto grown = editortest::render (s);
    const auto clr = s.clrBounds.toNearestInt();
    // After growing to 389 x 50 the keys are laid out again, and the sample near CLR's
    // bottom-right corner must be dark, opaque key body.
    EXPECT_LT (grown.getPixelAt (clr.getRight() - 6, clr.getBottom() - 6).getBrightness(), 0.35f);
    EXPECT_GT (grown.getPixelAt (clr.getRight() - 6, clr.getBottom() - 6).getAlpha(), 200);
}

TEST_F (StripFixture, ClrIsDrawnLitFromThePressToTheRelease)
{
    // Slot 3's red sits near hue 0, which exercises the wrap-around in litLike; slot 0 checks
    // blue.
    for (const int slot : { 0, 3 })
    {
        auto& s = *strips[slot];
        const auto glow = CurveStrip::keyFor (slot).glow;
        const auto clr = s.clrBounds.toNearestInt();
        auto clrBody = [&] { return editortest::render (s).getPixelAt (clr.getX() + 6, clr.getY() + 6); };
        auto litLike = [&] (juce::Colour c)
        {
            // Hue wraps at 1.0, so hues 0.98 and 0.02 are 0.04 apart rather than 0.96. Lit means
            // within 0.06 of the glow hue and saturation above 0.5.
            auto hueDistance = std::abs (c.getHue() - glow.getHue());
            return std::min (hueDistance, 1.0f - hueDistance) < 0.06f && c.getSaturation() > 0.5f;
        };

        EXPECT_FALSE (litLike (clrBody())) << slot;
        press (s, s.clrBounds);
        EXPECT_TRUE (litLike (clrBody())) << slot;
        editortest::releaseAt (s, -50.0f, -50.0f);
        EXPECT_FALSE (litLike (clrBody())) << slot;
    }
}

namespace
{
// The editor's part under a strip: an opaque fill, with the strip placed as in
// the 800 x 580 window.
struct StripHost : juce::Component
{
    explicit StripHost (CurveStrip& s)
    {
        setSize (300, 60);
        addAndMakeVisible (s);
        // The strip sits at (22, 12) in a 300 x 60 host, which leaves room on every side for glow
        // to show.
        s.setBounds (22, 12, 259, 33);
    }
    void paint (juce::Graphics& g) override { g.fillAll (fill); }
    const juce::Colour fill { 0xFF0C0E14 };
};
} // namespace

TEST_F (StripFixture, LitKeysGlowPastTheStripsEdgesAndGoingDarkLeavesNoRing)
{
    auto& s = *strips[3];
    StripHost host (s);
    const auto strip = s.getBounds();
    const auto hold = s.holdBounds.translated ((float) strip.getX(), (float) strip.getY()).toNearestInt();
    // These are 3-pixel bands just above and just below the strip, across HOLD's columns.
    const auto above = juce::Rectangle<int> (hold.getX(), strip.getY() - 3, hold.getWidth(), 3);
    const auto below = juce::Rectangle<int> (hold.getX(), strip.getBottom(), hold.getWidth(), 3);
    auto glowPixels = [&] (const juce::Image& image, juce::Rectangle<int> area)
    { return area.getWidth() * area.getHeight() - editortest::countNear (image, area, host.fill, 2); };

    press (s, s.holdBounds); // lit
    const auto lit = editortest::render (host);
    EXPECT_GT (glowPixels (lit, above), hold.getWidth() / 2) << "the rings are cut at the strip's top";
    EXPECT_GT (glowPixels (lit, below), hold.getWidth() / 2) << "the rings are cut at the strip's bottom";
    const auto reach = strip.expanded (CurveStrip::glowMargin);
    // Every non-fill pixel in the host must lie within the strip expanded by glowMargin.
    EXPECT_EQ (glowPixels (lit, host.getLocalBounds()), glowPixels (lit, reach)) << "glow beyond the margin";

    // Going dark, the strip asks for a repaint; painting only that area over
    // the lit picture must give the unlit picture.
    auto* recorder = new editortest::RepaintRecorder();
    // The host is made visible so that repaint requests reach the cached image recorder.
    host.setVisible (true);
    // The component takes ownership of the recorder; setting nullptr below deletes it.
    host.setCachedComponentImage (recorder);
    recorder->clear();
    press (s, s.holdBounds);
    ASSERT_FALSE (recorder->isEmpty());
    // A whole-component repaint is turned into the host's full bounds.
    const auto repainted = recorder->everything ? juce::RectangleList<int> (host.getLocalBounds()) : recorder->areas;
    host.setCachedComponentImage (nullptr);

    // Only the recorded areas are repainted, over a copy of the lit picture. Any pixel that then
    // differs from a full unlit render is glow the repaint area failed to cover.
    auto partial = lit.createCopy();
    {
        juce::Graphics g (partial);
        g.reduceClipRegion (repainted);
        host.paintEntireComponent (g, false);
    }
    const auto unlit = editortest::render (host);
    EXPECT_EQ (glowPixels (unlit, above), 0);
    int stale = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            stale += partial.getPixelAt (x, y) != unlit.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (stale, 0) << "glow left behind by a partial repaint";
}
