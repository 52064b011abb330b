#include "analysis/EngineTestSupport.h"

#include "editor/SpectrumCurveRenderer.h"
#include "editor/SpectrumDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The lowest bins of a fine analysis lie below 10 Hz, where the analysis tapers
// them and a weighting floors them. The drawn curve must not turn that dip into
// a hump at the display's left edge: bin 2 may not be drawn above what its
// neighbourhood actually holds.
namespace
{
constexpr int block = 1024;
constexpr float tolerableLiftDb = 3.0f;
constexpr float floorNeighbourDb = -149.0f;

struct Setting
{
    const char* name;
    int weighting, smoothing;
};
constexpr Setting flatOff { "Flat/Off", 0, 0 };
constexpr Setting kTwelfth { "K/(1/12)", 3, 1 };

struct Case
{
    double rate;
    int order;
    bool pink;
    Setting setting;
    bool binOneIsTapered; // below 8 Hz: the dip the rule is about
};

std::string nameOf (const Case& c)
{
    return std::string (c.pink ? "pink" : "white") + " noise at " + std::to_string ((int) c.rate) + " Hz, order "
           + std::to_string (c.order) + ", " + c.setting.name;
}

// The selected slot's live curve after a few seconds of noise, analysed pass
// by pass as the analysis thread would.
std::vector<float> storedCurveFor (OrvalenProcessor& processor, const Case& c)
{
    processor.requestedFftOrder = c.order;
    processor.weighting = c.setting.weighting;
    processor.smoothing = c.setting.smoothing;
    processor.setRateAndBufferSizeDetails (c.rate, block);
    processor.prepareToPlay (c.rate, block);
    processor.stopThread (3000);

    const auto length = (int) (4.0 * c.rate);
    const auto noise = c.pink ? enginetest::pinkNoise (length, 0.5f, 7) : enginetest::whiteNoise (length, 0.5f, 7);
    for (int start = 0; start + block <= length; start += block)
    {
        const std::vector<float> chunk (noise.begin() + start, noise.begin() + start + block);
        enginetest::processSignal (processor, chunk, &chunk, block);
        while (processor.runAnalysisStep())
        {
        }
    }

    auto& slot = processor.curveSlots[0];
    const juce::ScopedLock sl (slot.lock);
    return slot.curve;
}

// Level drawn in the display's column that holds frequency f.
float drawnLevelAt (const std::vector<float>& rows, const SpectrumDisplay& display, float f)
{
    const auto& table = display.pixelFrequencies;
    const auto column = std::upper_bound (table.begin(), table.end(), f) - table.begin() - 1;
    EXPECT_GE (column, 0);
    EXPECT_LT ((size_t) column, rows.size());
    const auto row = rows[(size_t) std::clamp<long> (column, 0, (long) rows.size() - 1)];
    return -(row - SpectrumCurveRenderer::plotTop) / display.plotHeight() * SpectrumCurveRenderer::levelRangeDb;
}
} // namespace

TEST (CurveLowEdge, BinTwoIsNotDrawnAboveItsStoredNeighbourhood)
{
    const Case cases[] = {
        // Bin 1 below 8 Hz: these drew a phantom rise of 9 to 13 dB.
        { 44100.0, 13, false, flatOff, true },
        { 48000.0, 13, false, flatOff, true },
        { 44100.0, 13, true, flatOff, true },
        { 48000.0, 13, true, flatOff, true },
        { 44100.0, 13, false, kTwelfth, true },
        { 48000.0, 13, false, kTwelfth, true },
        { 44100.0, 13, true, kTwelfth, true },
        { 48000.0, 13, true, kTwelfth, true },
        // Controls: bin 1 at 10.8 Hz and above, nothing artificial to span.
        { 96000.0, 13, false, flatOff, false },
        { 96000.0, 13, true, kTwelfth, false },
        { 48000.0, 12, false, flatOff, false },
        { 44100.0, 12, true, kTwelfth, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c));
        OrvalenProcessor processor;
        const auto curve = storedCurveFor (processor, c);
        ASSERT_EQ (curve.size(), (size_t) (1 << (c.order - 1)));

        SpectrumDisplay display (processor);
        display.setSize (752, 307);
        const auto binHz = SpectrumCurveRenderer::sampleRateOf (processor) / (2.0f * (float) curve.size());
        std::vector<float> rows;
        SpectrumCurveRenderer::buildRows (curve,
                                          binHz,
                                          display.plotWidth(),
                                          display.plotHeight(),
                                          display.pixelFrequencies,
                                          display.maxFrequency,
                                          rows);
        ASSERT_FALSE (rows.empty());

        auto stored = SpectrumCurveRenderer::floorDb;
        for (int j = 1; j <= 3; ++j)
            if (curve[(size_t) j] > floorNeighbourDb)
                stored = std::max (stored, curve[(size_t) j]);
        ASSERT_GT (stored, -80.0f) << "the noise must be drawn well above the plot's floor";
        if (c.binOneIsTapered)
        {
            EXPECT_LT (curve[1], curve[2] - 20.0f) << "the stored curve keeps its dip at bin 1";
        }

        EXPECT_LE (drawnLevelAt (rows, display, 2.0f * binHz), stored + tolerableLiftDb)
            << "bin 1 " << curve[1] << ", bin 2 " << curve[2] << ", bin 3 " << curve[3] << " dB";
    }
}
