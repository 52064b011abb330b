#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

// A saved state may hold any number for a setting. It is stored as it came and
// the analysis gives it a fixed meaning: these tests hold that meaning, going
// the user's way (a restored state, then audio) rather than calling the decoders.
namespace
{
using Settings = std::array<int, AnalysisSettings::count>;

std::unique_ptr<OrvalenProcessor> restoredWith (const Settings& s)
{
    OrvalenProcessor saver;
    saver.stopThread (3000);
    saver.measureMode.exchange (s[0]);
    saver.weighting.exchange (s[1]);
    saver.smoothing.exchange (s[2]);
    saver.responseMs.exchange (s[3]);
    juce::MemoryBlock block;
    saver.getStateInformation (block);

    auto p = enginetest::makeQuietProcessor();
    p->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p->measureMode.load(), s[0]);
    EXPECT_EQ (p->weighting.load(), s[1]);
    EXPECT_EQ (p->smoothing.load(), s[2]);
    EXPECT_EQ (p->responseMs.load(), s[3]);
    return p;
}

// Passes over a signal that rises and falls, so that the measurement mode and
// the response both leave their mark on the live curve.
void playRisingAndFalling (OrvalenProcessor& p)
{
    for (float amplitude : { 0.05f, 0.5f, 0.01f, 0.2f, 0.002f })
    {
        const auto x = enginetest::pinkNoise (1024, amplitude, 9);
        enginetest::processSignal (p, x, &x, 1024);
        ASSERT_TRUE (p.runAnalysisStep());
    }
}

std::vector<float> threeBinAverage (const std::vector<float>& db)
{
    auto out = db;
    const auto power = [&] (size_t k) { return std::pow (10.0, (double) db[k] / 10.0); };
    for (size_t k = 2; k + 3 <= db.size(); ++k)
        out[k] = (float) (10.0 * std::log10 (std::max ((power (k - 1) + power (k) + power (k + 1)) / 3.0, 1e-15)));
    return out;
}
} // namespace

TEST (OutOfRangeSettings, RestoredValuesActLikeTheOptionTheyStandFor)
{
    struct Case
    {
        const char* name;
        Settings restored, actsLike;
    };
    const Case cases[] = {
        { "measureMode 5 is Peak", { 5, 3, 1, 1 }, { 1, 3, 1, 1 } },
        { "measureMode -1 is Peak", { -1, 3, 1, 1 }, { 1, 3, 1, 1 } },
        { "measureMode INT_MIN is Peak", { INT_MIN, 3, 1, 0 }, { 1, 3, 1, 0 } },
        { "weighting 7 adds nothing", { 0, 7, 1, 1 }, { 0, 0, 1, 1 } },
        { "weighting 4 adds nothing", { 1, 4, 0, 0 }, { 1, 0, 0, 0 } },
        { "weighting -1 adds nothing", { 0, -1, 3, 2 }, { 0, 0, 3, 2 } },
        { "responseMs 3 is Mid", { 0, 3, 1, 3 }, { 0, 3, 1, 1 } },
        { "responseMs -1 is Mid", { 1, 2, 2, -1 }, { 1, 2, 2, 1 } },
        { "responseMs INT_MAX is Mid", { 0, 1, 0, INT_MAX }, { 0, 1, 0, 1 } },
        { "all four at once", { 2, 9, 1, 7 }, { 1, 0, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        const auto stored = restoredWith (c.restored);
        const auto reference = restoredWith (c.actsLike);
        playRisingAndFalling (*stored);
        playRisingAndFalling (*reference);
        EXPECT_EQ (stored->spectrumDb, reference->spectrumDb) << c.name;
        EXPECT_EQ (stored->curveSlots[0].curve, reference->curveSlots[0].curve) << c.name;
        EXPECT_EQ (stored->curveSlots[0].peakCurve, reference->curveSlots[0].peakCurve) << c.name;
    }
}

// No option stands for a smoothing outside 0 .. 3: its band has no width, so
// the three-bin average alone remains.
TEST (OutOfRangeSettings, SmoothingOutsideTheOptionsKeepsOnlyTheThreeBinAverage)
{
    for (int smoothing : { 4, -1, 12, INT_MIN })
    {
        const auto stored = restoredWith ({ 1, 3, smoothing, 1 });
        const auto off = restoredWith ({ 1, 3, 0, 1 });
        playRisingAndFalling (*stored);
        playRisingAndFalling (*off);

        const auto expected = threeBinAverage (off->spectrumDb);
        ASSERT_EQ (stored->spectrumDb.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR (stored->spectrumDb[k], expected[k], 1e-3f) << "smoothing " << smoothing << " bin " << k;
    }
}
