/*
 * Tests SpectrumCurveRenderer::buildPath on hand-built curves, then SpectrumDisplay's drawing of
 * the processor's curve slots. The path tests read a path back as one point per drawn column
 * through pointsOf and turn each y into dB with levelOf, which assumes the plot starts at y = 8
 * and spans 90 dB over plotHeight. The slot tests fill curveSlots by hand, render the display and
 * look for a slot's colour at a level's row. Several of them compare the display's cached paint
 * with a twin built with Drawing::direct, whose view, hover state and fonts directTwin copies over
 * before each comparison.
 */
#include "DisplayTestSupport.h"

#include "editor/SpectrumCurveRenderer.h"
#include "editor/SpectrumDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace displaytest;

namespace
{
constexpr float plotHeight = 270.0f;
constexpr float binHz = 10.0f;
// With binHz 10, a curve of 4096 bins reaches bin 4095 at 40950 Hz, past any view the tests use.
constexpr int bins = 4096;

std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    // Only move and line points are kept, which gives the one-entry-per-column count the tests
    // check.
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);
    return points;
}

// y = 8 reads 0 dB and y = 8 + plotHeight reads -90 dB; y = 143 gives -(135) / 270 × 90 = -45 dB.
float levelOf (juce::Point<float> p) { return -(p.y - 8.0f) / plotHeight * 90.0f; }

std::vector<float> flatCurve (float db) { return std::vector<float> ((size_t) bins, db); }

// Level drawn for a single column starting at f0 and ending at f1.
float columnLevel (const std::vector<float>& curve, float f0, float f1)
{
    // One table entry with f1 as the upper edge makes a single column from f0 to f1, so the path
    // should hold exactly one point.
    const auto path = SpectrumCurveRenderer::buildPath (curve, binHz, 0.0f, plotHeight, { f0 }, f1);
    const auto points = pointsOf (path);
    EXPECT_EQ (points.size(), 1u);
    // NaN on an empty path makes the caller's EXPECT_NEAR fail as well as the count check.
    return points.empty() ? std::numeric_limits<float>::quiet_NaN() : levelOf (points.front());
}

std::vector<float> logTable (float lo, float hi, int columns)
{
    std::vector<float> table ((size_t) columns + 1);
    // Entries are spaced evenly in log frequency: for 10 to 22000 Hz over 708 columns, entry 300
    // is 10 × 2200^(300/708) ≈ 261 Hz.
    for (int i = 0; i <= columns; ++i)
        table[(size_t) i] = lo * std::pow (hi / lo, (float) i / (float) columns);
    return table;
}
} // namespace

TEST (CurvePathBuilder, ColumnSpanningSeveralBinsShowsTheLoudest)
{
    auto curve = flatCurve (-100.0f);
    curve[201] = -20.0f;
    curve[202] = -60.0f;
    curve[203] = -30.0f;
    // Bins 201 to 203 lie at 2010, 2020 and 2030 Hz; the column shows their maximum, -20, rather
    // than any blend.
    EXPECT_NEAR (columnLevel (curve, 2010.0f, 2030.0f), -20.0f, 1.0e-4f);
}

TEST (CurvePathBuilder, SharpensBelow1kHzButKeepsDistinctPeaks)
{
    struct Case
    {
        int bin;
        // below, centre and above go into bins bin - 1, bin and bin + 1; drawn is the level
        // expected for the centre bin.
        float below, centre, above, drawn;
        // Bin width in Hz, overridden to put bin 1 below or at 10 Hz in the last two cases.
        float spacingHz = binHz;
    };
    // Bin 50 at 10 Hz spacing is 500 Hz, below 1 kHz; a 2 dB hump gains 0.6 dB and a 2 dB dip
    // loses 0.6 dB, while bin 150, at 1.5 kHz, stays as stored.
    const Case cases[] = {
        { 50, -40.0f, -30.0f, -40.0f, -30.0f }, // stands 10 dB above both: kept
        { 50, -32.0f, -30.0f, -32.0f, -29.4f }, // rounded hump lifted
        { 50, -28.0f, -30.0f, -28.0f, -30.6f }, // dip deepened
        { 150, -32.0f, -30.0f, -32.0f, -30.0f }, // 1.5 kHz: left alone
        { 50, -149.0f, -60.0f, -60.0f, -60.0f }, // a neighbour at the floor: left alone
        { 50, -60.0f, -60.0f, -150.0f, -60.0f },
        { 50, -148.9f, -60.0f, -60.0f, -46.665f }, // just above the floor: sharpened
        { 2, -110.0f, -50.0f, -50.0f, -50.0f, 5.859375f }, // bin 1 at 5.9 Hz: left alone
        { 2, -110.0f, -50.0f, -50.0f, -41.0f, 10.0f }, // bin 1 at 10 Hz: sharpened
    };
    for (const auto& c : cases)
    {
        auto curve = flatCurve (-100.0f);
        curve[(size_t) c.bin - 1] = c.below;
        curve[(size_t) c.bin] = c.centre;
        curve[(size_t) c.bin + 1] = c.above;
        // The column starts at the bin's own frequency and is 0.01 Hz wide, so only that bin sets
        // its level.
        const auto f = (float) c.bin * c.spacingHz;
        const auto path = SpectrumCurveRenderer::buildPath (curve, c.spacingHz, 0.0f, plotHeight, { f }, f + 0.01f);
        const auto points = pointsOf (path);
        ASSERT_EQ (points.size(), 1u);
        EXPECT_NEAR (levelOf (points.front()), c.drawn, 1.0e-3f) << c.bin << " " << c.below << " " << c.above;
    }
}

TEST (CurvePathBuilder, InterpolationBetweenBinsRisesMonotonicallyWithinItsNeighbours)
{
    auto curve = flatCurve (-100.0f);
    // Bins 199 and 200 sit at -40 and 201 and 202 at -20, so the columns between 2000 and 2010 Hz
    // cross the step between bins 200 and 201.
    curve[199] = curve[200] = -40.0f;
    curve[201] = curve[202] = -20.0f;

    std::vector<float> table;
    for (int i = 0; i < 20; ++i)
        table.push_back (2000.0f + 0.5f * (float) i);
    // A plot width of 19 gives 20 points, one per entry, 0.5 Hz apart from 2000 Hz, with the last
    // column ending at 2010 Hz.
    const auto points = pointsOf (SpectrumCurveRenderer::buildPath (curve, binHz, 19.0f, plotHeight, table, 2010.0f));
    ASSERT_EQ (points.size(), 20u);

    // Starts a little under -40 so float rounding at the first point cannot fail the rise check.
    auto previous = -40.0f - 1.0e-4f;
    for (const auto& p : points)
    {
        const auto level = levelOf (p);
        EXPECT_GE (level, previous);
        EXPECT_GE (level, -40.0f - 1.0e-4f);
        EXPECT_LE (level, -20.0f + 1.0e-4f);
        previous = level;
    }
    EXPECT_NEAR (levelOf (points.front()), -40.0f, 1.0e-4f);
    // The last column starts at 2009.5 Hz, nearly at bin 201, so it must already be within 2 dB of
    // -20.
    EXPECT_GT (levelOf (points.back()), -22.0f);
}

TEST (CurvePathBuilder, InterpolationNeverOvershootsItsTwoBins)
{
    // Catmull-Rom through -90, -40, -40, -90 bulges above -40 between the bins.
    auto curve = flatCurve (-100.0f);
    curve[199] = -90.0f;
    curve[200] = curve[201] = -40.0f;
    curve[202] = -90.0f;
    // Columns a quarter, half and three quarters of the way from bin 200 to bin 201 must all stay
    // at -40.
    for (const auto t : { 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR (columnLevel (curve, 2000.0f + 10.0f * t, 2000.0f + 10.0f * t + 0.1f), -40.0f, 1.0e-4f) << t;
}

TEST (CurvePathBuilder, OnePointPerColumnOnTheLevelScale)
{
    auto curve = flatCurve (-60.0f);
    // Bins 500 up, 5 kHz and above at 10 Hz spacing, lie at -150 dB.
    std::fill (curve.begin() + 500, curve.end(), -150.0f); // silent above 5 kHz
    const auto table = logTable (10.0f, 22000.0f, 708);
    // 708 columns over a table of 709 edges give 709 points.
    const auto points = pointsOf (SpectrumCurveRenderer::buildPath (curve, binHz, 708.0f, plotHeight, table));

    ASSERT_EQ (points.size(), 709u);
    for (size_t c = 0; c < points.size(); ++c)
        ASSERT_FLOAT_EQ (points[c].x, 36.0f + (float) c);
    // Entry 300 of this table is about 261 Hz, well inside the flat -60 dB part.
    EXPECT_NEAR (levelOf (points[300]), -60.0f, 1.0e-3f); // about 260 Hz
    // The last column lies above 5 kHz at -150 dB and is held on the bottom edge.
    EXPECT_FLOAT_EQ (points.back().y, 8.0f + plotHeight) << "below -90 dB lies on the bottom edge";
}

TEST (CurvePathBuilder, CurvesAtOrBelowMinus88dBAreNotDrawn)
{
    const auto table = logTable (10.0f, 22000.0f, 100);
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (flatCurve (-150.0f), binHz, 100.0f, plotHeight, table).isEmpty());
    // -88 dB everywhere is still not drawn: the rule includes the boundary.
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (flatCurve (-88.0f), binHz, 100.0f, plotHeight, table).isEmpty());

    auto curve = flatCurve (-150.0f);
    curve[1000] = -87.9f;
    // One bin at -87.9 dB, at 10 kHz, is enough to bring back all 101 points, one per edge of the
    // table.
    EXPECT_EQ (pointsOf (SpectrumCurveRenderer::buildPath (curve, binHz, 100.0f, plotHeight, table)).size(), 101u);
}

TEST (CurvePathBuilder, LastColumnOfAZoomedViewEndsAtTheViewsEdge)
{
    auto curve = flatCurve (-60.0f);
    // Bin 500 lies at 5 kHz with binHz 10.
    curve[500] = -10.0f; // 5 kHz, far outside a 100-390 Hz view
    const auto table = logTable (100.0f, 390.0f, 600);
    // 390 Hz is passed as the upper edge, so the last column reads only up to 390 Hz and stays at
    // -60, clear of the spike.
    const auto points = pointsOf (SpectrumCurveRenderer::buildPath (curve, binHz, 600.0f, plotHeight, table, 390.0f));
    ASSERT_EQ (points.size(), 601u);
    EXPECT_NEAR (levelOf (points.back()), -60.0f, 1.0e-3f);
}

TEST (CurvePathBuilder, BadInputGivesAnEmptyOrFinitePath)
{
    const auto table = logTable (10.0f, 22000.0f, 200);
    const auto loud = flatCurve (-30.0f);

    // In turn: no table, a negative plot width, an empty curve, a zero bin width and a NaN bin
    // width each give an empty path.
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (loud, binHz, 200.0f, plotHeight, {}).isEmpty());
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (loud, binHz, -3.0f, plotHeight, table).isEmpty());
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath ({}, binHz, 200.0f, plotHeight, table).isEmpty());
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (loud, 0.0f, 200.0f, plotHeight, table).isEmpty());
    EXPECT_TRUE (
        SpectrumCurveRenderer::buildPath (loud, std::numeric_limits<float>::quiet_NaN(), 200.0f, plotHeight, table)
            .isEmpty());

    // A table shorter than the plot is read only as far as it goes.
    EXPECT_EQ (pointsOf (SpectrumCurveRenderer::buildPath (loud, binHz, 500.0f, plotHeight, table)).size(), 201u);
    // A single-bin curve still gives one point per table entry.
    EXPECT_EQ (pointsOf (SpectrumCurveRenderer::buildPath ({ -20.0f }, binHz, 200.0f, plotHeight, table)).size(), 201u);

    // NaN and both infinities are scattered through the curve; every point must stay finite and
    // inside the plot, from y = 8 to 8 + plotHeight.
    auto broken = flatCurve (-40.0f);
    broken[3] = std::numeric_limits<float>::quiet_NaN();
    broken[100] = std::numeric_limits<float>::infinity();
    broken[101] = -std::numeric_limits<float>::infinity();
    broken[2000] = std::numeric_limits<float>::quiet_NaN();
    const auto points = pointsOf (SpectrumCurveRenderer::buildPath (broken, binHz, 200.0f, plotHeight, table));
    ASSERT_EQ (points.size(), 201u);
    auto top = 1.0e9f;
    for (const auto& p : points)
    {
        ASSERT_TRUE (std::isfinite (p.y));
        ASSERT_GE (p.y, 8.0f);
        ASSERT_LE (p.y, 8.0f + plotHeight);
        top = std::min (top, p.y);
    }
    EXPECT_FLOAT_EQ (top, 8.0f) << "+inf shows at full scale";

    std::vector<float> onlyNaN ((size_t) bins, std::numeric_limits<float>::quiet_NaN());
    // A curve of nothing but NaN is drawn as nothing, like a silent curve.
    EXPECT_TRUE (SpectrumCurveRenderer::buildPath (onlyNaN, binHz, 200.0f, plotHeight, table).isEmpty());
}

namespace
{
// Renders a display over hand-filled slots and looks for slot colours.
class SlotDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 48000 Hz the 4096 bins are 48000 / 8192 ≈ 5.86 Hz apart.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        display.setGlassImage ({});
        display.setSize (752, 307);
        // Every slot starts unselected and silent, so only the slots a test fills can draw a line.
        for (auto& slot : processor.curveSlots)
        {
            slot.selected = false;
            slot.curve.assign ((size_t) bins, -150.0f);
            slot.peakCurve.assign ((size_t) bins, -150.0f);
        }
    }

    void fill (int index, float liveDb, float peakDb, bool visible, bool selected, bool hold)
    {
        auto& slot = processor.curveSlots[(size_t) index];
        // Both curves get bins entries; the three flags decide which of them the display draws.
        slot.curve.assign ((size_t) bins, liveDb);
        slot.peakCurve.assign ((size_t) bins, peakDb);
        slot.visible = visible;
        slot.selected = selected;
        slot.hold = hold;
    }

    // Is a line of colour c drawn within a pixel of level db at quiet column x?
    bool lineNear (const juce::Image& image, int x, float db, juce::Colour c) const
    {
        const auto y = (int) display.yOfLevel (db);
        // Looks in a 1 × 3 strip from y - 1 to y + 1 for any pixel resembling c.
        return countLookingLike (image, { x, y - 1, 1, 3 }, c) > 0;
    }

    // The tests check their flat curves at the column for 1400 Hz.
    int quietX() const { return (int) display.xOfFrequency (1400.0f); }

    // The display drawn step by step, showing what `display` shows.
    SpectrumDisplay& directTwin()
    {
        // The twin never receives the mouse moves or resized calls made on display, so the view,
        // hover and fonts are copied before each use.
        direct.setGlassImage (display.glassImage);
        if (direct.getBounds() != display.getBounds())
            direct.setBounds (display.getBounds());
        direct.minFrequency = display.minFrequency;
        direct.maxFrequency = display.maxFrequency;
        // The table is copied as it stands, so the twin uses exactly the columns display uses even
        // when that table has not been rebuilt.
        direct.pixelFrequencies = display.pixelFrequencies;
        direct.hovering = display.hovering;
        direct.hoverX = display.hoverX;
        direct.hoverFrequency = display.hoverFrequency;
        direct.hoverLevelDb = display.hoverLevelDb;
        direct.labelFont = display.labelFont;
        direct.readoutFont = display.readoutFont;
        return direct;
    }

    OrvalenProcessor processor;
    SpectrumDisplay display { processor };
    // Built with Drawing::direct, so every layer is drawn on every paint and nothing is kept
    // between paints.
    SpectrumDisplay direct { processor, Drawing::direct };
};

// The first cached paint after its layers change draws them one over the
// other; the following paints put the frame together from opaque copies.
// Both must look like the direct paint. renderNow draws the display it is given.
template <typename RenderFunction>
void expectCachedLikeDirect (SpectrumDisplay& display,
                             SpectrumDisplay& direct,
                             RenderFunction&& renderNow,
                             const std::string& what)
{
    // The direct picture is drawn once; the cached display is then rendered twice and both renders
    // are compared with it.
    const auto drawn = renderNow (direct);
    for (const auto* frame : { "first", "next" })
    {
        const auto cached = renderNow (display);
        EXPECT_LE (maxImageDifference (cached, drawn), 6) << what << ", " << frame << " frame";
        // Fewer than 1% of the pixels may differ by more than 1, on top of a largest difference of
        // 6.
        EXPECT_LT (countDifferingPixels (cached, drawn, 1), drawn.getWidth() * drawn.getHeight() / 100)
            << what << ", " << frame << " frame";
    }
}
} // namespace

TEST_F (SlotDrawingTest, DrawsLiveCurveOfTheSelectedSlotAndPeakCurvesWithHold)
{
    struct Case
    {
        bool visible, selected, hold, live, peak;
    };
    // The live curve shows only when the slot is visible and selected; the peak shows only when it
    // is visible and held; a hidden slot draws neither.
    const Case cases[] = {
        { true, true, false, true, false },   { true, true, true, true, true },    { true, false, true, false, true },
        { true, false, false, false, false }, { false, true, true, false, false },
    };
    const auto orange = slotColours[1];
    for (const auto& c : cases)
    {
        // The live curve at -35 and the peak at -15 lie on rows far apart, so each is checked on
        // its own.
        fill (1, -35.0f, -15.0f, c.visible, c.selected, c.hold);
        const auto image = render (display);
        EXPECT_EQ (lineNear (image, quietX(), -35.0f, orange), c.live) << c.visible << c.selected << c.hold;
        EXPECT_EQ (lineNear (image, quietX(), -15.0f, orange), c.peak) << c.visible << c.selected << c.hold;
        if (c.live && c.peak)
            saveArtefact (image, "display_live_and_peak");
    }
}

TEST_F (SlotDrawingTest, LiveCurveSitsAtItsRowOverAGradientFill)
{
    fill (0, -35.0f, -150.0f, true, true, false);
    const auto image = render (display);
    const auto x = quietX();
    const auto expectedY = display.yOfLevel (-35.0f);

    int bestRow = -1;
    float bestBlue = 0.0f;
    // Scans the plot's rows at the quiet column for the bluest pixel, which should be the line.
    for (int y = 8; y < 8 + 281; ++y)
    {
        const auto blue = (float) image.getPixelAt (x, y).getBlue();
        if (blue > bestBlue)
        {
            bestBlue = blue;
            bestRow = y;
        }
    }
    EXPECT_NEAR ((float) bestRow, expectedY, 1.0f);
    // Six pixels above the line the background is untouched: nothing is filled above the curve.
    EXPECT_EQ (image.getPixelAt (x, (int) expectedY - 6), juce::Colour (0xff07080b));

    const auto upperFill = image.getPixelAt (x, (int) expectedY + 6);
    const auto lowerFill = image.getPixelAt (x, 8 + 281 - 3);
    EXPECT_GT (upperFill.getBlue(), upperFill.getRed() + 30);
    EXPECT_GT (upperFill.getBlue(), lowerFill.getBlue()) << "fill fades towards the bottom";
    // Even near the bottom the fill stays bluer than the background beside it.
    EXPECT_GT (lowerFill.getBlue(), 0x0b + 5);
}

TEST_F (SlotDrawingTest, ClearRequestEmptiesEvenAHiddenSlotAtTheNextPaint)
{
    // Slot 2 is hidden; its clear request must still be carried out at the next paint.
    fill (2, -30.0f, -20.0f, false, false, true);
    fill (3, -30.0f, -20.0f, true, true, true);
    processor.curveSlots[2].clearRequest = true;
    processor.curveSlots[3].clearRequest = true;

    const auto image = render (display);
    for (const auto index : { 2, 3 })
    {
        const auto& slot = processor.curveSlots[(size_t) index];
        // The request is taken, and both curves are reset to bins entries of -150 dB.
        EXPECT_FALSE (slot.clearRequest.load());
        EXPECT_EQ (slot.curve.size(), (size_t) bins);
        EXPECT_TRUE (std::all_of (slot.curve.begin(), slot.curve.end(), [] (float v) { return v == -150.0f; }));
        EXPECT_TRUE (std::all_of (slot.peakCurve.begin(), slot.peakCurve.end(), [] (float v) { return v == -150.0f; }));
    }
    EXPECT_FALSE (lineNear (image, quietX(), -30.0f, slotColours[3]));
    EXPECT_FALSE (lineNear (image, quietX(), -20.0f, slotColours[3]));
}

TEST_F (SlotDrawingTest, CurvesFollowTheZoomedPixelTableAtTheNextPaint)
{
    fill (0, -60.0f, -150.0f, true, true, false);
    const auto binWidth = 48000.0f / (2.0f * bins);
    // With about 5.86 Hz per bin, j runs from 49 to 53, which covers 290 to 310 Hz.
    for (int j = (int) (290.0f / binWidth); j <= (int) (310.0f / binWidth) + 1; ++j)
        processor.curveSlots[0].curve[(size_t) j] = -20.0f;

    const auto blue = slotColours[0];
    display.minFrequency = 100.0f;
    display.maxFrequency = 390.0f;
    const auto x300 = (int) display.xOfFrequency (300.0f);
    // minFrequency and maxFrequency change without resized, so the pixel table still holds the
    // full view and the column where 300 Hz now lies shows another frequency.
    const auto full = render (display); // the table still holds the full view
    EXPECT_FALSE (lineNear (full, x300, -20.0f, blue));

    // resized rebuilds the table for the 100 to 390 Hz view, so the next paint puts the raise at
    // 300 Hz.
    display.resized();
    const auto zoomed = render (display);
    saveArtefact (zoomed, "display_zoomed");
    EXPECT_TRUE (lineNear (zoomed, x300, -20.0f, blue));
    EXPECT_TRUE (lineNear (zoomed, (int) display.xOfFrequency (200.0f), -60.0f, blue));
}

TEST_F (SlotDrawingTest, ShortOrMismatchedCurvesDrawNothingAndDoNotCrash)
{
    fill (0, -30.0f, -30.0f, true, true, true);
    // Slot 0's curve has one entry, slot 1's none, slot 2 has no peak, and slot 3 holds NaN and
    // infinity.
    processor.curveSlots[0].curve.assign (1, -10.0f);
    processor.curveSlots[1].curve.clear();
    processor.curveSlots[1].visible = true;
    processor.curveSlots[1].selected = true;
    fill (2, -30.0f, -30.0f, true, false, true);
    processor.curveSlots[2].peakCurve.clear();
    fill (3, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), true, true, true);

    const auto image = render (display);
    EXPECT_FALSE (lineNear (image, quietX(), -30.0f, slotColours[0]));
    EXPECT_FALSE (lineNear (image, quietX(), -30.0f, slotColours[2]));
    // Painting must leave a curve of the wrong length as it found it.
    EXPECT_EQ (processor.curveSlots[0].curve.size(), 1u);
}

TEST_F (SlotDrawingTest, NonPositiveSampleRateFallsBackTo44100)
{
    processor.setRateAndBufferSizeDetails (0.0, 512);
    EXPECT_FLOAT_EQ (SpectrumCurveRenderer::sampleRateOf (processor), 44100.0f);
    processor.setRateAndBufferSizeDetails (96000.0, 512);
    EXPECT_FLOAT_EQ (SpectrumCurveRenderer::sampleRateOf (processor), 96000.0f);
}

TEST_F (SlotDrawingTest, FourProgrammeCurvesWithHolds)
{
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        slot.curve = programmeCurve (bins, 48000.0, 10 + i, -4.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, 48000.0, 20 + i, 6.0f - 4.0f * (float) i);
        slot.visible = true;
        slot.selected = i == 0;
        slot.hold = true;
    }
    // Hovers over plot column 420, since the plot starts at x = 36.
    display.mouseMove (hoverAt (display, 36 + 420, 120));
    display.setGlassImage (makeGlassPicture());
    saveArtefact (render (display), "display_four_slots");
    display.setSize (1128, 460);
    const auto large = render (display);
    saveArtefact (large, "display_four_slots_1128");
    // At the larger size each slot colour must cover more than 200 pixels.
    for (const auto colour : slotColours)
        EXPECT_GT (countLookingLike (large, large.getBounds(), colour), 200) << colour.toString();
}

TEST_F (SlotDrawingTest, CachedLayersGiveTheSamePictureAsDrawingEveryStep)
{
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        slot.curve = programmeCurve (bins, 48000.0, 30 + i, -5.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, 48000.0, 40 + i, 5.0f - 5.0f * (float) i);
        // Slot 1 is the live slot; the other three show frozen peaks only.
        slot.selected = i == 1;
        slot.hold = true;
    }
    display.setGlassImage (makeGlassPicture());

    struct Case
    {
        int w, h, hoverX;
        float lo, hi;
    };
    const Case cases[] = {
        { 752, 307, 400, 10.0f, 22000.0f },
        { 1128, 460, 1100, 10.0f, 22000.0f },
        { 752, 307, 700, 100.0f, 390.0f },
        { 150, 120, 120, 10.0f, 22000.0f }, // read-out box flips over the frame
    };
    for (const auto& c : cases)
    {
        display.setSize (c.w, c.h);
        display.minFrequency = c.lo;
        display.maxFrequency = c.hi;
        // Needed after changing the frequency range, so the table matches the view.
        display.resized();
        display.mouseMove (hoverAt (display, c.hoverX, 60));

        expectCachedLikeDirect (
            display,
            directTwin(),
            [] (SpectrumDisplay& shown) { return render (shown); },
            std::to_string (c.w) + " " + std::to_string (c.lo));
    }

    // The cached view follows a change of the view and of the label font.
    display.setSize (752, 307);
    display.minFrequency = 10.0f;
    display.maxFrequency = 22000.0f;
    display.resized();
    const auto before = render (display);
    display.labelFont = juce::Font (16.0f, juce::Font::bold);
    // A new label font must reach the cached layers as well as the direct paint.
    expectCachedLikeDirect (
        display, directTwin(), [] (SpectrumDisplay& shown) { return render (shown); }, "larger label font");
    // The font change alone moves some pixel by more than 50, so the match above is not a match to
    // the old picture.
    EXPECT_GT (maxImageDifference (before, render (display)), 50);
}

TEST_F (SlotDrawingTest, CachedFrozenPeaksFollowEveryChangeOfTheirSlots)
{
    fill (0, -50.0f, -40.0f, true, true, false);
    // Slot 2 holds a frozen peak at -25 dB above the live slot 0 at -50.
    fill (2, -150.0f, -25.0f, true, false, true); // frozen reference above the live slot
    const auto green = slotColours[2];
    const auto x = quietX();
    ASSERT_TRUE (lineNear (render (display), x, -25.0f, green));

    processor.curveSlots[2].peakCurve.assign ((size_t) bins, -15.0f);
    auto image = render (display);
    EXPECT_TRUE (lineNear (image, x, -15.0f, green));
    EXPECT_FALSE (lineNear (image, x, -25.0f, green));

    // A clear request must remove the cached peak at the next paint.
    processor.curveSlots[2].clearRequest = true;
    EXPECT_FALSE (lineNear (render (display), x, -15.0f, green));

    processor.curveSlots[2].peakCurve.assign ((size_t) bins, -20.0f);
    ASSERT_TRUE (lineNear (render (display), x, -20.0f, green));
    // Turning off hold or visibility must each remove the cached peak at the next paint.
    processor.curveSlots[2].hold = false;
    EXPECT_FALSE (lineNear (render (display), x, -20.0f, green));
    processor.curveSlots[2].hold = true;
    processor.curveSlots[2].visible = false;
    EXPECT_FALSE (lineNear (render (display), x, -20.0f, green));
    processor.curveSlots[2].visible = true;

    // Moving the selection makes slot 2 live and slot 0 a frozen reference.
    processor.curveSlots[0].hold = true;
    processor.curveSlots[0].selected = false;
    processor.curveSlots[2].selected = true;
    processor.curveSlots[2].curve.assign ((size_t) bins, -60.0f);
    image = render (display);
    // Slot 0's held peak at -40 now shows as a frozen reference; slot 2 shows its live curve at
    // -60 and its peak at -20.
    EXPECT_TRUE (lineNear (image, x, -40.0f, slotColours[0]));
    EXPECT_TRUE (lineNear (image, x, -60.0f, green));
    EXPECT_TRUE (lineNear (image, x, -20.0f, green));

    // Two slots live at once for a moment: drawn directly, both visible.
    processor.curveSlots[0].selected = true;
    image = render (display);
    EXPECT_TRUE (lineNear (image, x, -50.0f, slotColours[0]));
    EXPECT_TRUE (lineNear (image, x, -60.0f, green));

    // With two live slots the display cannot compose, so it must match the direct twin exactly.
    EXPECT_EQ (maxImageDifference (image, render (directTwin())), 0);
}

// A paint that cannot compose (a frequency table that does not fit the plot,
// or two slots live for the moment a selection change takes) paints the
// layers a composed paint shows: every curve, the frozen peaks between and
// over the live slots, the read-out, the frame and the glass.
TEST_F (SlotDrawingTest, PaintsThatCannotComposeShowWhatAComposedPaintShows)
{
    display.setGlassImage (makeGlassPicture());
    fill (0, -50.0f, -150.0f, true, true, false);
    fill (1, -150.0f, -40.0f, true, false, true);
    fill (2, -60.0f, -30.0f, true, false, true);
    fill (3, -150.0f, -20.0f, true, false, true);
    display.mouseMove (hoverAt (display, 500, 60));
    // The first render draws the layers one over the other; the second, kept as the reference, is
    // put together from the cached copies.
    render (display);
    const auto composed = render (display);
    const auto pixels = composed.getWidth() * composed.getHeight();

    // One entry more than the plot's columns: the same columns, painted directly.
    const auto table = display.pixelFrequencies;
    // One table entry more than the plot has columns forces a direct paint; the table is restored
    // right after.
    display.pixelFrequencies.push_back (display.maxFrequency);
    const auto drawn = render (display);
    display.pixelFrequencies = table;
    saveArtefact (drawn, "display_table_misfit");
    EXPECT_LE (maxImageDifference (drawn, composed), 6);
    EXPECT_LT (countDifferingPixels (drawn, composed, 1), pixels / 100);

    // Slot 2 turns live before slot 0 lets go.
    processor.curveSlots[2].selected = true;
    const auto twoLive = render (display);
    saveArtefact (twoLive, "display_two_live");
    const auto x = quietX();
    EXPECT_TRUE (lineNear (twoLive, x, -50.0f, slotColours[0]));
    EXPECT_TRUE (lineNear (twoLive, x, -40.0f, slotColours[1]));
    EXPECT_TRUE (lineNear (twoLive, x, -60.0f, slotColours[2]));
    EXPECT_TRUE (lineNear (twoLive, x, -30.0f, slotColours[2]));
    EXPECT_TRUE (lineNear (twoLive, x, -20.0f, slotColours[3]));
    // Read-out, frame and glass above the plot, where no curve reaches.
    const juce::Rectangle<int> top (0, 0, composed.getWidth(), 31);
    EXPECT_LE (maxImageDifference (twoLive.getClippedImage (top), composed.getClippedImage (top)), 6);
    EXPECT_EQ (maxImageDifference (twoLive, render (directTwin())), 0);

    processor.curveSlots[0].selected = false;
    // The first render after the deselection rebuilds the layers; the second is checked.
    render (display);
    EXPECT_FALSE (lineNear (render (display), x, -50.0f, slotColours[0])) << "slot 0 no longer live";
}

namespace
{
// Curves that put the live slot's pixels where the cached paint must redraw:
// against the top rows and the rounded corners, on the plot's bottom edge,
// in spikes with long mitred joints, with the peak below the live curve.
std::vector<float> spikyCurve (float floorDb, float spikeDb, int every)
{
    std::vector<float> curve ((size_t) bins, floorDb);
    // Bins 0, every, 2 × every and so on take spikeDb; the rest lie at floorDb.
    for (size_t j = 0; j < curve.size(); j += (size_t) every)
        curve[j] = spikeDb;
    return curve;
}
} // namespace

TEST_F (SlotDrawingTest, CachedPaintMatchesDirectPaintForCurvesAtTheEdgesOfThePlot)
{
    struct Case
    {
        const char* name;
        std::vector<float> live, peak;
        bool hold, hover;
    };
    const auto programme = programmeCurve (bins, 48000.0, 50, 0.0f);
    const Case cases[] = {
        { "full scale", std::vector<float> ((size_t) bins, 0.0f), spikyCurve (-3.0f, 0.0f, 5), true, true },
        { "bottom edge", spikyCurve (-95.0f, -80.0f, 97), spikyCurve (-89.9f, -87.0f, 13), true, false },
        { "spikes", spikyCurve (-70.0f, -5.0f, 3), spikyCurve (-60.0f, -2.0f, 7), true, true },
        { "peak below live", programme, programmeCurve (bins, 48000.0, 51, -30.0f), true, true },
        { "peak only", std::vector<float> ((size_t) bins, -150.0f), programme, true, false },
        { "live only", programme, programme, false, true },
    };
    display.setGlassImage (makeGlassPicture());
    // Slots 1 to 3 show frozen peaks at -50, -60 and -70 dB.
    for (int i = 1; i < numCurveSlots; ++i)
        fill (i, -150.0f, -40.0f - 10.0f * (float) i, true, false, true);

    for (const auto& c : cases)
    {
        auto& slot = processor.curveSlots[0];
        slot.curve = c.live;
        slot.peakCurve = c.peak;
        slot.visible = slot.selected = true;
        slot.hold = c.hold;
        if (c.hover)
            display.mouseMove (hoverAt (display, 700, 40));
        else
            display.mouseExit (hoverAt (display, 0, 0));

        // A HiDPI screen composes the frame from pictures with four times the pixels.
        for (const auto scale : { 1.0f, 2.0f })
            expectCachedLikeDirect (
                display,
                directTwin(),
                [scale] (SpectrumDisplay& shown)
                {
                    // The image starts transparent and is scaled, so at scale 2 the cached
                    // pictures have four times the pixels.
                    juce::Image image (juce::Image::ARGB,
                                       juce::roundToInt ((float) shown.getWidth() * scale),
                                       juce::roundToInt ((float) shown.getHeight() * scale),
                                       true);
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    shown.paintEntireComponent (g, false);
                    return image;
                },
                std::string (c.name) + " at scale " + std::to_string (scale));
        // Compares pointers, which match only for the third case's name, so only the spikes case
        // is saved.
        if (c.name == cases[2].name)
            saveArtefact (render (display), "display_cached_spikes");
    }
}

TEST_F (SlotDrawingTest, CachedPaintLeavesNothingOfThePreviousFrame)
{
    // Each frame moves the live curve, the peak and the read-out; a pixel the
    // previous frame drew and this one does not would stay behind.
    display.setGlassImage (makeGlassPicture());
    fill (2, -150.0f, -30.0f, true, false, true);
    auto& slot = processor.curveSlots[0];
    slot.visible = slot.selected = slot.hold = true;
    for (int frame = 0; frame < 4; ++frame)
    {
        // Each frame lowers both curves by 12 dB and moves the hover 150 pixels to the right.
        slot.curve = programmeCurve (bins, 48000.0, 60 + frame, 10.0f - 12.0f * (float) frame);
        slot.peakCurve = programmeCurve (bins, 48000.0, 70 + frame, 14.0f - 12.0f * (float) frame);
        display.mouseMove (hoverAt (display, 100 + 150 * frame, 50));
        const auto cached = render (display);
        const auto drawn = render (directTwin());
        EXPECT_LE (maxImageDifference (cached, drawn), 6) << frame;
    }
}

TEST_F (SlotDrawingTest, CachedPaintInsideAParentKeepsItsPlaceAndLeavesTheCornersAlone)
{
    // All four slots start silent and unselected; slot 1 then gets a live programme curve.
    for (int i = 0; i < numCurveSlots; ++i)
        fill (i, -150.0f, -150.0f, true, false, false);
    processor.curveSlots[1].curve = programmeCurve (bins, 48000.0, 80, 20.0f);
    processor.curveSlots[1].selected = true;
    display.setGlassImage (makeGlassPicture());

    juce::Component parent, directParent;
    parent.setSize (800, 340);
    parent.addAndMakeVisible (display);
    display.setBounds (23, 17, 752, 307);
    directParent.setSize (800, 340);
    // directTwin copies display's bounds, so the twin sits at the same offset, (23, 17), in its
    // own parent.
    directParent.addAndMakeVisible (directTwin());

    // An opaque child is painted over whatever lies beneath; outside its
    // rounded corners that must stay as it was.
    const juce::Colour under (0xffc08040);
    // Each image is filled with the colour under the display and painted through its parent, as an
    // editor frame would paint it.
    const auto renderOver = [&] (SpectrumDisplay& shown)
    {
        auto& shownParent = &shown == &display ? parent : directParent;
        juce::Image image (juce::Image::ARGB, shownParent.getWidth(), shownParent.getHeight(), false);
        image.clear (image.getBounds(), under);
        juce::Graphics g (image);
        shownParent.paintEntireComponent (g, false);
        return image;
    };
    expectCachedLikeDirect (display, direct, renderOver, "inside a parent");
    const auto drawn = renderOver (direct);
    const auto cached = renderOver (display);
    parent.removeChildComponent (&display);
    directParent.removeChildComponent (&direct);

    // Both outer corners of the display show the colour beneath, while a point 20 pixels inside
    // matches the direct paint.
    EXPECT_EQ (cached.getPixelAt (23, 17), under);
    EXPECT_EQ (cached.getPixelAt (23 + 751, 17 + 306), under);
    EXPECT_EQ (cached.getPixelAt (23 + 20, 17 + 20), drawn.getPixelAt (23 + 20, 17 + 20));
}
