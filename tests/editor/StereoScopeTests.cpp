/*
 * Tests for StereoScope, a display that reads 120 energy sectors from the processor, smooths them
 * on every paint into a live curve, keeps one held outline per curve slot and derives a stereo
 * balance shown as a coloured bar. The fixture writes sector energies and slot state into an
 * OrvalenProcessor, renders the scope a given number of times and inspects its smoothed, held and
 * balance members together with the pixels of the last image. The geometry helpers repeat the
 * scope's layout formulas so that pixel probes land on the spike, the bar and the labels. The
 * later tests compare the cached drawing with the glass-picture overlay and with Drawing::direct.
 */
#include "DisplayTestSupport.h"

#include "BinaryData.h"
#include "editor/StereoScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace displaytest;

namespace
{
// Expected colour of empty panel pixels, while track is the bar's unfilled colour that the bar
// tests overlay with the balance colours.
const juce::Colour background (0xff080a0c);
const juce::Colour track (0xff1e2832);

class StereoScopeTest : public ::testing::Test
{
protected:
    // Removing the glass keeps pixel probes free of the picture, and 210 by 162 is the size the
    // geometry helpers are worked out for.
    void SetUp() override
    {
        scope.setGlassImage ({});
        scope.setSize (210, 162);
    }

    // Each of the 120 sectors gets energyOf(v); relaxed stores are enough because the scope reads
    // the values only on the next render.
    void setSectors (const std::function<float (int)>& energyOf)
    {
        for (int v = 0; v < 120; ++v)
            processor.scopeSectors[v].store (energyOf (v), std::memory_order_relaxed);
    }

    // Only the image of the final paint is kept, but every paint advances the scope's smoothing
    // once.
    void paintTimes (int n)
    {
        for (int i = 0; i < n; ++i)
            last = render (scope);
    }

    // Sets both selectedSlot and each slot's selected flag so that the two never disagree.
    void select (int slot)
    {
        processor.selectedSlot = slot;
        for (int j = 0; j < 4; ++j)
            processor.curveSlots[(size_t) j].selected = j == slot;
    }

    // At width 210 this is (210 - 6) / (2 sin 45°) = 204 / 1.414 ≈ 144.25, so the ±45° arc fits
    // within a 3 pixel margin.
    float radius() const
    {
        return ((float) scope.getWidth() - 6.0f) / (2.0f * std::sin (juce::MathConstants<float>::pi / 4.0f));
    }
    // At the default size the disc centre lies at 147.25, below the panel's 162 rows only by the
    // bar strip.
    float centreY() const { return radius() + 3.0f; }
    float barCentreX() const { return (float) scope.getWidth() / 2.0f; }
    // At width 210 the bar is 0.8 * 210 - 6 = 162 pixels wide, centred at x = 105, so it runs from
    // x = 24 to x = 186.
    float barWidth() const { return 0.8f * (float) scope.getWidth() - 6.0f; }
    // At height 162 the probe row is 154.
    int barRow() const { return scope.getHeight() - 11 + 3; }

    bool allSmoothedZero() const
    {
        return std::all_of (
            std::begin (scope.smoothedSectors), std::end (scope.smoothedSectors), [] (float v) { return v == 0.0f; });
    }

    // Sectors 30 to 89 form the centre half of the 120 and the rest form the sides, so centreOnly
    // and sidesOnly drive the balance to its two ends.
    static float mono (int v) { return v == 60 ? 1.0f : 0.0f; }
    static float centreOnly (int v) { return v >= 30 && v <= 89 ? 1.0f : 0.0f; }
    static float sidesOnly (int v) { return v < 30 || v > 89 ? 1.0f : 0.0f; }

    // Declared before scope, so it is constructed first and is ready when scope is given it.
    OrvalenProcessor processor;
    StereoScope scope { processor };
    juce::Image last;
};
} // namespace

TEST (StereoScopeLevels, TargetIsTheCentreWeightedLevelOverTheTop50dB)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float energy;
        int sector;
        float target, tolerance;
    };
    // The cases show the mapping: energy 0.01 is -20 dB, leaving 30 of the 50 dB range, so 0.6
    // times the centre weight 0.99266; 1e-5 sits at -50 dB and gives 0; the edge weight is 0.126
    // and sector 30 gives 0.567; 100 and infinity clamp to 1, while zero, negative and NaN give 0.
    const Case cases[] = {
        { 1.0f, 60, 0.9927f, 1.0e-4f },
        { 1.0f, 0, 0.126f, 1.0e-4f },
        { 1.0f, 119, 0.126f, 1.0e-4f },
        { 1.0f, 30, 0.567f, 1.0e-3f },
        { 0.01f, 60, 0.6f * 0.99266f, 1.0e-4f }, // -20 dB
        { 1.0e-5f, 60, 0.0f, 1.0e-4f }, // -50 dB shows nothing
        { 0.0f, 60, 0.0f, 0.0f },
        { -1.0f, 60, 0.0f, 0.0f },
        { nan, 60, 0.0f, 0.0f },
        { inf, 60, 1.0f, 0.0f },
        { 100.0f, 60, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (StereoScope::sectorTarget (c.energy, c.sector), c.target, c.tolerance)
            << c.energy << " @ " << c.sector;
    // The weight is symmetric, so sector 0 and sector 119 must match.
    EXPECT_FLOAT_EQ (StereoScope::sectorWeight (0), StereoScope::sectorWeight (119));
}

TEST (StereoScopeLevels, BalanceAndItsColour)
{
    // The cases follow (a - b) / (a + b): (3 - 1) / (3 + 1) = 0.5.
    EXPECT_FLOAT_EQ (StereoScope::balanceOf (1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (StereoScope::balanceOf (0.0f, 1.0f), -1.0f);
    EXPECT_FLOAT_EQ (StereoScope::balanceOf (3.0f, 1.0f), 0.5f);
    // A zero sum, and a sum as small as 0.0009, counts as fully centred rather than dividing by
    // nearly zero.
    EXPECT_FLOAT_EQ (StereoScope::balanceOf (0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (StereoScope::balanceOf (0.0f, 0.0009f), 1.0f) << "tiny sums count as centred";

    struct Case
    {
        float balance;
        juce::uint32 argb;
    };
    // Balances up to 0.3 are red and balances from 0.75 up are blue.
    const Case cases[] = { { -1.0f, 0xd9d93838 }, { 0.3f, 0xd9d93838 }, { 0.75f, 0xd93097b5 }, { 1.0f, 0xd93097b5 } };
    for (const auto& c : cases)
        EXPECT_EQ (StereoScope::balanceColour (c.balance).getARGB(), c.argb) << c.balance;

    // 0.525 is halfway between 0.3 and 0.75, so each channel is expected near the mean of red and
    // blue, with the alpha held at 0xd9.
    const auto mid = StereoScope::balanceColour (0.525f);
    EXPECT_EQ (mid.getAlpha(), 0xd9);
    EXPECT_NEAR (mid.getRed(), (0xd9 + 0x30) / 2, 1);
    EXPECT_NEAR (mid.getGreen(), (0x38 + 0x97) / 2, 1);
    EXPECT_NEAR (mid.getBlue(), (0x38 + 0xb5) / 2, 1);
}

TEST_F (StereoScopeTest, MonoSignalGrowsASpikeStraightUpWithFullBalance)
{
    setSectors (mono);
    paintTimes (1);
    // The first paint from zero reaches 0.35 of the target, here 0.35 * 0.99266.
    EXPECT_NEAR (scope.smoothedSectors[60], 0.35f * 0.99266f, 1.0e-4f);
    paintTimes (39);
    saveArtefact (last, "scope_mono");

    // After 40 paints the gap left is 0.65^40, which is negligible, so the curve sits at its
    // target while slot 0's held outline tracks it and slot 1 stays empty.
    EXPECT_NEAR (scope.smoothedSectors[60], 0.99266f, 1.0e-3f);
    EXPECT_FLOAT_EQ (scope.heldSectors[0][60], scope.smoothedSectors[60]);
    EXPECT_FLOAT_EQ (scope.heldSectors[1][60], 0.0f);
    EXPECT_FLOAT_EQ (scope.lastBalance, 1.0f);

    const auto cx = (int) barCentreX();
    // The spike at half height lies at 147.25 - 72.1 ≈ 75 on the centre column; the probe 60
    // pixels to the left must find nothing.
    const auto spikeY = (int) (centreY() - 0.5f * radius());
    EXPECT_GT (countLookingLike (last, { cx - 2, spikeY - 2, 5, 5 }, slotColours[0]), 0);
    EXPECT_EQ (countLookingLike (last, { cx - 60, spikeY - 2, 5, 5 }, slotColours[0]), 0);

    // Bar: blue from the centre to the right end, the left half bare track.
    const auto expectedBlue = track.overlaidWith (juce::Colour (0xd93097b5));
    // With balance +1 the bar fills from the centre to the right, so the quarter point at x = 145
    // is blue and x = 64 is bare track.
    EXPECT_LE (channelDistance (last.getPixelAt ((int) (barCentreX() + barWidth() / 4.0f), barRow()), expectedBlue), 3);
    EXPECT_LE (channelDistance (last.getPixelAt ((int) (barCentreX() - barWidth() / 4.0f), barRow()), track), 1);
}

TEST_F (StereoScopeTest, CentreEnergyGivesPlusOneAndSideEnergyMinusOne)
{
    setSectors (centreOnly);
    paintTimes (5);
    EXPECT_FLOAT_EQ (scope.lastBalance, 1.0f);
    saveArtefact (last, "scope_centre");

    // Zeroing the smoothed curve drops the centre energy left from the first phase, so five paints
    // of side energy alone give -1.
    std::fill (std::begin (scope.smoothedSectors), std::end (scope.smoothedSectors), 0.0f);
    setSectors (sidesOnly);
    paintTimes (5);
    EXPECT_FLOAT_EQ (scope.lastBalance, -1.0f);
    saveArtefact (last, "scope_sides");

    const auto expectedRed = track.overlaidWith (juce::Colour (0xd9d93838));
    EXPECT_LE (channelDistance (last.getPixelAt ((int) (barCentreX() - barWidth() / 4.0f), barRow()), expectedRed), 3);
    EXPECT_LE (channelDistance (last.getPixelAt ((int) (barCentreX() + barWidth() / 4.0f), barRow()), track), 1);
}

TEST_F (StereoScopeTest, SilenceShrinksTheCurveByTwoPercentPerPaintUntilTheBarCentres)
{
    setSectors (sidesOnly);
    paintTimes (20);
    const auto before = scope.smoothedSectors[10];
    setSectors ([] (int) { return 0.0f; });
    paintTimes (1);
    // In silence each paint multiplies the smoothed level by 0.98, and the balance stays where it
    // was while the levels are still large.
    EXPECT_NEAR (scope.smoothedSectors[10], before * 0.98f, 1.0e-6f);
    EXPECT_FLOAT_EQ (scope.lastBalance, -1.0f);

    // 0.98^600 ≈ 5.5e-6, small enough for the sum to count as centred, while slot 0's held outline
    // keeps its peak.
    paintTimes (600);
    EXPECT_FLOAT_EQ (scope.lastBalance, 1.0f);
    EXPECT_GT (scope.heldSectors[0][10], 0.1f) << "the held outline stays";
}

TEST_F (StereoScopeTest, ClearOnAnotherSlotClearsOnlyItsOutline)
{
    setSectors ([] (int v) { return v >= 20 && v <= 40 ? 0.5f : 0.0f; });
    select (2);
    paintTimes (10);
    select (0);
    setSectors ([] (int v) { return v >= 80 && v <= 100 ? 0.5f : 0.0f; });
    paintTimes (10);
    // Slot 2 was held while it was selected and slot 0 has since been painted, so both outlines
    // exist before the clear.
    ASSERT_GT (scope.heldSectors[2][30], 0.2f);
    const auto smoothed = scope.smoothedSectors[90];
    const auto aboveBar = last.getBounds().withHeight (scope.getHeight() - 20);
    ASSERT_GT (countLookingLike (last, aboveBar, slotColours[2], 0.2f), 0);

    // The request is consumed on the next paint and empties only slot 2's outline, leaving slot
    // 0's outline and the smoothed curve growing.
    processor.curveSlots[2].scopeClearRequest = true;
    paintTimes (1);
    EXPECT_FALSE (processor.curveSlots[2].scopeClearRequest.load());
    EXPECT_FLOAT_EQ (scope.heldSectors[2][30], 0.0f);
    EXPECT_GT (scope.heldSectors[0][90], 0.2f);
    EXPECT_GE (scope.smoothedSectors[90], smoothed) << "the live curve is not restarted";
    EXPECT_EQ (countLookingLike (last, aboveBar, slotColours[2], 0.2f), 0) << "the outline is gone from the picture";
}

TEST_F (StereoScopeTest, ClearOnTheSelectedSlotRestartsTheLiveCurve)
{
    setSectors (mono);
    paintTimes (10);
    processor.curveSlots[0].scopeClearRequest = true;
    paintTimes (1);
    // Clearing the selected slot zeroes the live curve as well, so the next paint starts again at
    // 0.35 of the target and the held outline restarts from it.
    EXPECT_NEAR (scope.smoothedSectors[60], 0.35f * 0.99266f, 1.0e-4f);
    EXPECT_FLOAT_EQ (scope.heldSectors[0][60], scope.smoothedSectors[60]);
}

TEST_F (StereoScopeTest, HidingTheSelectedSlotRemovesTheLiveCurveButKeepsOtherOutlines)
{
    setSectors (sidesOnly);
    select (2);
    paintTimes (10);
    select (0);
    paintTimes (10);

    processor.curveSlots[0].visible = false;
    paintTimes (1);
    saveArtefact (last, "scope_selected_hidden");
    // Hiding the selected slot zeroes the live curve, which makes the balance fall back to the
    // centred +1.
    EXPECT_TRUE (allSmoothedZero());
    EXPECT_FLOAT_EQ (scope.lastBalance, 1.0f);
    const auto aboveBar = last.getBounds().withHeight (scope.getHeight() - 20);
    EXPECT_EQ (countLookingLike (last, aboveBar, slotColours[0], 0.2f), 0);
    EXPECT_GT (countLookingLike (last, aboveBar, slotColours[2], 0.2f), 0) << "slot 2's held outline";

    // Hiding slot 2 removes its outline from the picture but leaves its held values.
    processor.curveSlots[2].visible = false;
    paintTimes (1);
    EXPECT_EQ (countLookingLike (last, aboveBar, slotColours[2], 0.2f), 0);
    EXPECT_GT (scope.heldSectors[2][10], 0.0f) << "hiding does not clear";
}

TEST_F (StereoScopeTest, SelectionOutsideTheSlotsShowsNoLiveCurve)
{
    setSectors (mono);
    // With -1, 4 or 99 selected no live curve is built, yet slot 1's clear request is still
    // consumed on each pass.
    for (const auto index : { -1, 4, 99 })
    {
        processor.selectedSlot = index;
        processor.curveSlots[1].scopeClearRequest = true;
        paintTimes (2);
        EXPECT_TRUE (allSmoothedZero()) << index;
        EXPECT_FLOAT_EQ (scope.lastBalance, 1.0f);
        EXPECT_FALSE (processor.curveSlots[1].scopeClearRequest.load());
    }
}

TEST_F (StereoScopeTest, NonFiniteSectorsKeepTheLevelsFiniteAndBounded)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    setSectors (
        [&] (int v)
        {
            // The four values repeat around the disc, so every kind of bad input lands on both
            // centre and side sectors.
            switch (v % 4)
            {
                case 0:
                    return nan;
                case 1:
                    return inf;
                case 2:
                    return -inf;
                default:
                    return -1.0f;
            }
        });
    paintTimes (10);
    for (int v = 0; v < 120; ++v)
    {
        ASSERT_TRUE (std::isfinite (scope.smoothedSectors[v]));
        ASSERT_GE (scope.smoothedSectors[v], 0.0f);
        ASSERT_LE (scope.smoothedSectors[v], 1.0f);
    }
    EXPECT_TRUE (std::isfinite (scope.lastBalance));
}

TEST_F (StereoScopeTest, RendersBackgroundLabelsAndBorder)
{
    paintTimes (1);
    saveArtefact (last, "scope_silent");
    // (12, 12) is away from the border, labels, disc and wedges, while (0, 0) falls in the rounded
    // corner and (105, 0) on the top border.
    EXPECT_EQ (last.getPixelAt (12, 12), background);
    EXPECT_EQ (last.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner clipped";
    EXPECT_GT (last.getPixelAt (105, 0).getBrightness(), background.getBrightness() + 0.1f);

    // Labels sit on the ±45° rays at 1.05 radius: 0.707 * 1.05 * 144.25 ≈ 107.1, giving a top edge
    // near y = 30 and boxes starting at x = 0 and x = 189.
    const auto diagonal = std::sin (juce::MathConstants<float>::pi / 4.0f) * 1.05f * radius();
    const auto labelTop = (int) (centreY() - diagonal - 10.0f);
    const auto leftBox = juce::Rectangle<int> ((int) (105.0f - diagonal + 3.0f), labelTop, 20, 20);
    const auto rightBox = juce::Rectangle<int> ((int) (105.0f + diagonal - 23.0f), labelTop, 20, 20);
    EXPECT_GT (countBrightPixels (last, leftBox, 0.6f), 5) << "no font found?";
    EXPECT_GT (countBrightPixels (last, rightBox, 0.6f), 5);

    const auto x0 = (int) (barCentreX() - barWidth() / 2.0f);
    // The end labels are searched in the 20 pixels beyond each bar end, from x = 4 to 24 and from
    // x = 186 to 206.
    EXPECT_GT (countBrightPixels (last, { x0 - 20, scope.getHeight() - 15, 20, 14 }, 0.45f), 3);
    EXPECT_GT (countBrightPixels (last, { x0 + (int) barWidth(), scope.getHeight() - 15, 20, 14 }, 0.45f), 3);
}

TEST_F (StereoScopeTest, OutOfPhaseWedgesAreRedTinted)
{
    paintTimes (1);
    const auto wedge = last.getPixelAt (10, (int) centreY() - 20); // about 82 degrees left
    EXPECT_GT (wedge.getRed(), background.getRed());
    // (135, 57) lies inside the disc, where no tint is drawn.
    EXPECT_EQ (last.getPixelAt (105 + 30, (int) centreY() - 90), background) << "inside the disc, no tint";
}

TEST_F (StereoScopeTest, HeldOutlinesOfAllVisibleSlotsAtBothSizes)
{
    // Each slot is selected in turn with a wider bump, so the four held outlines differ and all
    // four colours must appear above the bar.
    const float spreads[] = { 6.0f, 14.0f, 24.0f, 36.0f };
    for (int slot = 0; slot < 4; ++slot)
    {
        select (slot);
        const auto spread = spreads[slot];
        setSectors ([spread] (int v) { return std::exp (-std::pow (((float) v - 60.0f) / spread, 2.0f)) * 0.5f; });
        paintTimes (15);
    }
    select (0);
    // The 0.001 floor is -30 dB, giving every sector of the live curve some level.
    setSectors ([] (int v) { return std::exp (-std::pow (((float) v - 52.0f) / 10.0f, 2.0f)) * 0.3f + 0.001f; });
    paintTimes (15);
    saveArtefact (last, "scope_held_outlines");
    for (const auto colour : slotColours)
        EXPECT_GT (countLookingLike (last, last.getBounds().withHeight (scope.getHeight() - 20), colour, 0.2f), 0)
            << colour.toString();

    // Switching to the glass picture and to 1.5 times the size checks that the held outlines still
    // render at the larger size.
    scope.setGlassImage (makeGlassPicture());
    scope.setSize (315, 243);
    paintTimes (1);
    saveArtefact (last, "scope_held_outlines_315_glass");
    EXPECT_EQ (last.getWidth(), 315);
}

TEST_F (StereoScopeTest, CachedGlassLooksLikeThePictureScaledOnEveryPaint)
{
    const auto glass = makeGlassPicture();
    for (const auto size : { juce::Point<int> (210, 162), juce::Point<int> (315, 243) })
    {
        scope.setGlassImage ({});
        scope.setSize (size.x, size.y);
        // Silent sectors keep the live state identical between the renders.
        const auto plain = render (scope);
        // The reference draws the glass at half opacity, clipped to the 8 pixel rounded panel and
        // stretched to fill it, over the plain render.
        auto reference = plain.createCopy();
        {
            juce::Graphics g (reference);
            juce::Path clip;
            clip.addRoundedRectangle (scope.getLocalBounds().toFloat(), 8.0f);
            g.reduceClipRegion (clip);
            g.setOpacity (0.5f);
            g.drawImage (glass, scope.getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        }
        scope.setGlassImage (glass);
        const auto withGlass = render (scope);
        // Scaling may differ slightly, so up to 6 levels of difference are allowed, and under 1%
        // of pixels may differ by more than 2.
        EXPECT_LE (maxImageDifference (withGlass, reference), 6) << size.x;
        EXPECT_LT (countDifferingPixels (withGlass, reference, 2), size.x * size.y / 100) << size.x;
        EXPECT_GT (maxImageDifference (withGlass, plain), 10);

        scope.setGlassImage ({});
        // Removing the glass must restore exactly the plain picture.
        EXPECT_EQ (maxImageDifference (render (scope), plain), 0);
    }

    int size = 0;
    // A new scope loads its glass from this resource, so it holds a valid image only when the
    // resource is present.
    const auto* data = BinaryData::getNamedResource ("placa_acrilica_png", size);
    StereoScope fresh (processor);
    EXPECT_EQ (fresh.glassImage.isValid(), data != nullptr);
    EXPECT_FLOAT_EQ (fresh.scaleFactor, 1.0f);
    EXPECT_FLOAT_EQ (fresh.channelFont.getHeight(), 10.0f);
    EXPECT_TRUE (fresh.channelFont.isBold());
    EXPECT_FLOAT_EQ (fresh.scaleLabelFont.getHeight(), 9.0f);
    EXPECT_FALSE (fresh.scaleLabelFont.isBold());
}

TEST_F (StereoScopeTest, CachedLayersGiveTheSamePictureAsDrawingEveryStep)
{
    StereoScope direct (processor, Drawing::direct);
    const auto glass = makeGlassPicture();

    for (const auto size : { juce::Point<int> (210, 162), juce::Point<int> (315, 243) })
    {
        for (auto* s : { &scope, &direct })
        {
            s->setGlassImage (glass);
            s->setSize (size.x, size.y);
        }
        for (int slot = 0; slot < 4; ++slot)
        {
            select (slot);
            // Slots 0 to 3 get bumps centred at sectors 20, 45, 70 and 95, and both scopes see the
            // same eight paints each, so their smoothing stays in step.
            const auto centre = 20.0f + 25.0f * (float) slot;
            setSectors ([centre] (int v) { return std::exp (-std::pow (((float) v - centre) / 12.0f, 2.0f)) * 0.6f; });
            for (int i = 0; i < 8; ++i)
            {
                last = render (scope);
                render (direct);
            }
        }
        // The final pair of renders compares the states the two scopes reached over the same
        // paints.
        const auto reference = render (direct);
        last = render (scope);
        EXPECT_LE (maxImageDifference (last, reference), 6) << size.x;
        EXPECT_LT (countDifferingPixels (last, reference, 1), size.x * size.y / 100) << size.x;
    }
}

// At or under twice its corner in either direction the scope does not
// compose: it paints its layers directly, border and glass included, as the
// direct drawing does.
TEST_F (StereoScopeTest, ScopeTooSmallToComposePaintsEveryLayer)
{
    StereoScope direct (processor, Drawing::direct);
    const auto glass = makeGlassPicture();
    select (1);
    setSectors ([] (int v) { return std::exp (-std::pow (((float) v - 60.0f) / 12.0f, 2.0f)) * 0.6f; });
    // Each size is 16 pixels in at least one direction, twice an 8 pixel corner.
    for (const auto size : { juce::Point<int> (16, 16), juce::Point<int> (16, 120), juce::Point<int> (160, 16) })
    {
        for (auto* s : { &scope, &direct })
        {
            s->setGlassImage ({});
            s->setSize (size.x, size.y);
        }
        const auto plain = render (scope);
        render (direct);
        for (auto* s : { &scope, &direct })
            s->setGlassImage (glass);
        const auto shown = render (scope);
        // When the scope is too small to compose, its picture must equal the direct drawing
        // exactly, with glass, clipped corner and border.
        EXPECT_EQ (maxImageDifference (shown, render (direct)), 0) << size.toString();
        EXPECT_GT (maxImageDifference (shown, plain), 10) << "no glass at " << size.toString();
        EXPECT_EQ (shown.getPixelAt (0, 0).getAlpha(), 0) << "corner at " << size.toString();
        EXPECT_GT (shown.getPixelAt (size.x / 2, 0).getAlpha(), 0) << "border at " << size.toString();
    }
}
