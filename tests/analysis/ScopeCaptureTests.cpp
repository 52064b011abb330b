/*
 * Tests of the stereo scope: a quiet processor is fed left and right blocks, then its published
 * sector values, capture position and generation count are read back. Direction tests check which
 * sector a signal lands in through ScopeSectors::sectorOf and sortBins, including the bands that
 * count nowhere. Capture tests follow scopeCapturePos, scopeGeneration and the sectors through
 * block sizes, mono buffers, reset requests, empty blocks and viewers leaving and returning.
 */
#include "analysis/EngineTestSupport.h"
#include "analysis/ScopeSectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// Later comparisons of this array with 120-entry arrays only compile while this constant is 120.
constexpr int numSectors = OrvalenProcessor::numScopeSectors;

std::array<float, numSectors> sectorsOf (const OrvalenProcessor& p)
{
    // A plain copy, so later comparisons do not see any further processing.
    std::array<float, numSectors> out {};
    for (int k = 0; k < numSectors; ++k)
        out[(size_t) k] = p.scopeSectors[k].load (std::memory_order_relaxed);
    return out;
}

// Sectors that hold anything after one capture of (left, right).
std::vector<int> litSectors (const std::vector<float>& left, const std::vector<float>& right)
{
    auto p = enginetest::makeQuietProcessor();
    // The 2048-sample inputs below arrive as four 512-sample blocks, which fill exactly one
    // capture.
    enginetest::processSignal (*p, left, &right, 512);
    std::vector<int> lit;
    const auto sectors = sectorsOf (*p);
    for (int k = 0; k < numSectors; ++k)
        if (sectors[(size_t) k] > 0.0f)
            lit.push_back (k);
    return lit;
}
} // namespace

TEST (ScopeCapture, DirectionOfTypicalStereoImages)
{
    // A sine centred on bin 100 of the 2048-point capture.
    const double f = 100.0 * 48000.0 / 2048.0;
    // 100 * 48000 / 2048 is 2343.75 Hz, so the tone sits exactly on bin 100; any bins the window
    // spreads it into keep the same left/right ratio, so one sector lights.
    const auto x = enginetest::sine (2048, f, 48000.0, 0.5f);
    std::vector<float> minusX (x.size()), silence (x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        minusX[i] = -x[i];

    struct Case
    {
        const char* name;
        const std::vector<float>& left;
        const std::vector<float>& right;
        int sector;
    };
    // Sectors run from 0 at -pi/2 through 60 at the centre to 119 at pi/2; left only is -45
    // degrees, giving 30.
    const Case cases[] = { { "left only", x, silence, 30 },
                           { "right only", silence, x, 90 },
                           { "identical", x, x, 60 },
                           { "equal anti-phase", x, minusX, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (litSectors (c.left, c.right), std::vector<int> { c.sector }) << c.name;
}

TEST (ScopeCapture, SectorOfDirections)
{
    const float degree = 3.1415927f / 180.0f;
    struct Case
    {
        float direction;
        int sector;
    };
    // A direction d maps to the floor of (d + 90 degrees) / 180 * 120: 40 degrees gives 86.67, so
    // 86. Directions between about 46 and 50 degrees on either side give -1, and pi/2 is held at
    // 119.
    const Case cases[] = { { -1.5707964f, 0 },       { -40.0f * degree, 33 }, { 0.0f, 60 },
                           { 40.0f * degree, 86 },   { 1.5707964f, 119 },     { 47.0f * degree, -1 },
                           { -47.0f * degree, -1 },  { 46.01f * degree, -1 }, { 49.99f * degree, -1 },
                           { -46.01f * degree, -1 }, { 45.9f * degree, 90 },  { 50.1f * degree, 93 },
                           { -50.1f * degree, 26 } };
    for (const auto& c : cases)
        EXPECT_EQ (ScopeSectors::sectorOf (c.direction), c.sector) << c.direction / degree << " degrees";
}

TEST (ScopeCapture, ComponentAt47DegreesIsCountedNowhere)
{
    // Left (1, 0) and right (-c, 0) with tan(theta) = (c + 1) / (c - 1).
    const auto binsFor = [] (double degrees)
    {
        const double t = std::tan (degrees * juce::MathConstants<double>::pi / 180.0);
        // At 70 degrees tan is 2.747, so c is 3.747 / 1.747 = 2.145; the right bin is -1098 and
        // the right channel is louder, giving sector floor (160 / 180 * 120) = 106.
        const double c = (t + 1.0) / (t - 1.0);
        std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
        left[2 * 200] = 512.0f;
        // Only the real part of bin 200 is set, at index 2 * 200, so exactly one bin carries
        // power.
        right[2 * 200] = (float) (-512.0 * c);
        std::array<float, 120> sectors {};
        ScopeSectors::sortBins (left.data(), right.data(), sectors.data());
        std::vector<int> lit;
        for (int k = 0; k < 120; ++k)
            if (sectors[(size_t) k] > 0.0f)
                lit.push_back (k);
        return lit;
    };
    EXPECT_TRUE (binsFor (47.0).empty());
    EXPECT_EQ (binsFor (70.0), std::vector<int> { 106 });
}

TEST (ScopeCapture, QuietBinsAndBinZeroAreIgnored)
{
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
    left[0] = right[0] = 2048.0f; // bin 0
    // 0.4 / 512 is about 7.8e-4, whose square falls below the 1e-6 power floor the reference loop
    // uses.
    left[2 * 10] = 0.4f; // power 6e-7 after the 1/512 scaling
    left[2 * 1024] = 2048.0f; // first ignored bin from the top
    std::array<float, 120> sectors {};
    ScopeSectors::sortBins (left.data(), right.data(), sectors.data());
    for (float s : sectors)
        EXPECT_EQ (s, 0.0f);
}

TEST (ScopeCapture, RefreshFollowsTheCaptureLength)
{
    auto p = enginetest::makeQuietProcessor();
    const auto left = enginetest::whiteNoise (8 * 512, 0.5f, 1);
    const auto right = enginetest::whiteNoise (8 * 512, 0.5f, 2);
    auto previous = sectorsOf (*p);
    for (int block = 1; block <= 8; ++block)
    {
        const std::vector<float> l (left.begin() + (block - 1) * 512, left.begin() + block * 512);
        const std::vector<float> r (right.begin() + (block - 1) * 512, right.begin() + block * 512);
        enginetest::processSignal (*p, l, &r, 512);
        const auto now = sectorsOf (*p);
        // Sectors change only when 4 * 512 = 2048 samples complete a capture, so blocks 4 and 8
        // alone publish new values.
        EXPECT_EQ (now != previous, block % 4 == 0) << "block " << block;
        previous = now;
    }

    // One 4096-sample block analyses two captures; the second one stays.
    auto q = enginetest::makeQuietProcessor();
    enginetest::processSignal (*q, left, &right, 4096);
    std::vector<float> fftLeft (4096), fftRight (4096);
    std::array<float, 120> expected {};
    // The published sectors must equal an analysis of samples 2048 to 4095 alone, proving the
    // first capture's result is overwritten.
    ScopeSectors::analyseCapture (left.data() + 2048,
                                  right.data() + 2048,
                                  fftLeft.data(),
                                  fftRight.data(),
                                  q->scopeFft,
                                  q->scopeWindow,
                                  expected.data());
    EXPECT_EQ (sectorsOf (*q), expected);
    // 4096 is two whole captures, so nothing is left over to start a third.
    EXPECT_EQ (q->scopeCapturePos, 0);
}

TEST (ScopeCapture, MonoBuffersLeaveTheScopeAlone)
{
    auto p = enginetest::makeQuietProcessor();
    const auto x = enginetest::whiteNoise (2048, 0.5f, 5);
    enginetest::processSignal (*p, x, &x, 2048);
    const auto before = sectorsOf (*p);
    // With no right channel the capture neither advances nor publishes.
    enginetest::processSignal (*p, x, nullptr, 1000);
    EXPECT_EQ (sectorsOf (*p), before);
    EXPECT_EQ (p->scopeCapturePos, 0);
}

TEST (ScopeCapture, ResetRequestClearsTheCapture)
{
    auto p = enginetest::makeQuietProcessor();
    const auto x = enginetest::whiteNoise (2048 + 100, 0.5f, 6);
    enginetest::processSignal (*p, x, &x, 2048 + 100);
    // 2148 samples complete one capture and leave 100 samples waiting.
    ASSERT_EQ (p->scopeCapturePos, 100);
    ASSERT_GT (sectorsOf (*p)[60], 0.0f);

    p->scopeResetRequest = true;
    const std::vector<float> one (1, 0.25f);
    // A single sample is enough for the block step to consume the request.
    enginetest::processSignal (*p, one, &one, 1);
    EXPECT_FALSE (p->scopeResetRequest.load());
    EXPECT_EQ (p->scopeCapturePos, 1);
    EXPECT_EQ (sectorsOf (*p), (std::array<float, numSectors> {}));
    EXPECT_EQ (p->scopeCaptureLeft[0], 0.25f);
    // The zero in slot 1 shows the old partial capture was wiped before the new sample was stored.
    EXPECT_EQ (p->scopeCaptureLeft[1], 0.0f);
}

TEST (ScopeCapture, EmptyBlockChangesNothing)
{
    auto p = enginetest::makeQuietProcessor();
    p->scopeResetRequest = true;
    p->toneActive = true;
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A zero-length block must return before consuming the reset, writing to the analysis queue or
    // advancing the audition tone.
    p->processBlock (empty, midi);
    EXPECT_TRUE (p->scopeResetRequest.load());
    EXPECT_EQ (p->analysisFifoWrite.load(), 0);
    EXPECT_EQ (p->auditionTone.phase(), 0.0);
}

// The editor tells new sectors from old by this count: one step per completed
// capture, none for a part of one.
TEST (ScopeCapture, GenerationStepsOncePerCompletedCapture)
{
    auto p = enginetest::makeQuietProcessor();
    const auto x = enginetest::sine (1024, 1000.0, 48000.0, 0.5f);
    const auto before = p->scopeGeneration.load();
    // Each batch is 1024 samples; counts are cumulative because fed carries over, so 3 batches
    // (3072 samples) still hold one completed capture and 8 batches hold four.
    const std::pair<int, juce::uint32> steps[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 8, 4 } };
    int fed = 0;
    for (const auto& [batches, expected] : steps)
    {
        for (; fed < batches; ++fed)
            enginetest::processSignal (*p, x, &x, 512);
        EXPECT_EQ (p->scopeGeneration.load() - before, expected) << batches << " x 1024 samples";
    }
}

// Nobody views the scope: the block step skips its capture and transforms. A
// viewer that arrives then sees an empty scope until a fresh capture is done,
// not the sectors of long ago.
TEST (ScopeCapture, SkippedWhileNobodyViewsAndFreshForANewViewer)
{
    auto p = enginetest::makeQuietProcessor();
    const auto left = enginetest::sine (2048, 1000.0, 48000.0, 0.5f);
    const auto right = enginetest::sine (2048, 1000.0, 48000.0, 0.2f);
    enginetest::processSignal (*p, left, &right, 512);
    const auto viewed = sectorsOf (*p);
    ASSERT_GT (*std::max_element (viewed.begin(), viewed.end()), 0.0f);

    p->removeViewer();
    const auto generation = p->scopeGeneration.load();
    // Left and right are swapped here; with no viewer this block must not reach the sectors at
    // all.
    enginetest::processSignal (*p, right, &left, 512);
    EXPECT_EQ (p->scopeGeneration.load(), generation);

    p->addViewer();
    const auto half = [] (const std::vector<float>& v, int which)
    { return std::vector<float> (v.begin() + which * 1024, v.begin() + (which + 1) * 1024); };
    const auto firstRight = half (right, 0), secondRight = half (right, 1);
    enginetest::processSignal (*p, half (left, 0), &firstRight, 512);
    const auto cleared = sectorsOf (*p);
    // After a viewer returns, half a capture shows an empty scope rather than stale sectors.
    EXPECT_EQ (*std::max_element (cleared.begin(), cleared.end()), 0.0f);
    enginetest::processSignal (*p, half (left, 1), &secondRight, 512);
    // The two halves are the same 2048 samples first viewed, so the fresh capture reproduces those
    // sectors exactly.
    EXPECT_EQ (sectorsOf (*p), viewed);
}
