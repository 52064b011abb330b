/*
 * Checks how each analysis pass moves the curve slots. CurveSlotUpdate is driven directly with
 * constant spectra to pin down Peak and RMS smoothing, the running peak curve, the 6 dB fade of
 * unselected slots, resets on a size change, and when a slot's generation moves. The later tests
 * run a whole OrvalenProcessor instead: passWithSine pushes one batch through processSignal and
 * one runAnalysisStep, after which selection, hold, clear relays and FFT order changes are read
 * back from the slots.
 */
#include "analysis/CurveSlotUpdate.h"
#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Both curves get n bins; a spectrum of another length makes the next update reset both curves, so
// callers match n to the spectrum they pass.
void fill (CurveSlot& slot, size_t n, float curve, float peak)
{
    slot.curve.assign (n, curve);
    slot.peakCurve.assign (n, peak);
}

// Feeds one batch of a bin-centred sine and runs one pass.
void passWithSine (OrvalenProcessor& p, float amplitude)
{
    // 1000 * 48000 / 8192 is about 5859.4 Hz, which falls exactly on bin 1000 of an 8192-point
    // transform at 48 kHz, so bin 1000 carries the tone. Exactly one 1024-sample batch is fed, so
    // the step must find a whole batch.
    const auto x = enginetest::sine (1024, 1000.0 * 48000.0 / 8192.0, 48000.0, amplitude);
    enginetest::processSignal (p, x, &x, 1024);
    ASSERT_TRUE (p.runAnalysisStep());
}
} // namespace

TEST (CurveSlots, ResponseCoefficients)
{
    // Index 0 gives 0.4, index 1 gives 0.08 and index 2 gives 0.02; indices outside that range (3
    // and -1 here) fall back to 0.08, the same as index 1.
    const std::pair<int, float> cases[] = { { 0, 0.4f }, { 1, 0.08f }, { 2, 0.02f }, { 3, 0.08f }, { -1, 0.08f } };
    for (const auto& [index, r] : cases)
        EXPECT_EQ (CurveSlotUpdate::responseCoefficient (index), r) << index;
}

TEST (CurveSlots, SelectedSlotFollowsPeakAndRms)
{
    struct Case
    {
        const char* name;
        int mode;
        float response, from, to, expected;
    };
    // RMS moves in amplitude, not in dB: from 0.01 (-40 dB) 40 % towards 0.1 gives 0.046, about
    // -26.7 dB; the fall from 0.1 8 % towards 0.01 gives 0.0928, about -20.65 dB.
    const float rmsRise = 20.0f * std::log10 (0.01f + (0.1f - 0.01f) * 0.4f);
    const float rmsFall = 20.0f * std::log10 (0.1f + (0.01f - 0.1f) * 0.08f);
    // Peak moves in dB: -20 falling 40 % towards -40 gives -28, and 2 % gives -20.4. For RMS the
    // -150 floor counts as zero amplitude, so 40 % of 0.1 gives 0.04, about -28 dB.
    const Case cases[] = {
        { "Peak rises at once", 1, 0.4f, -40.0f, -20.0f, -20.0f },
        { "Peak Fast falls 40 %", 1, 0.4f, -20.0f, -40.0f, -28.0f },
        { "Peak Slow falls 2 %", 1, 0.02f, -20.0f, -40.0f, -20.4f },
        { "RMS Fast rises 40 % in amplitude", 0, 0.4f, -40.0f, -20.0f, rmsRise },
        { "RMS Mid falls 8 % in amplitude", 0, 0.08f, -20.0f, -40.0f, rmsFall },
        { "RMS from the floor", 0, 0.4f, -150.0f, -20.0f, 20.0f * std::log10 (0.04f) },
        { "RMS to the floor", 0, 0.4f, -150.0f, -150.0f, -150.0f },
    };
    for (const auto& c : cases)
    {
        CurveSlot slot;
        fill (slot, 8, c.from, -150.0f);
        const std::vector<float> spectrum (8, c.to);
        CurveSlotUpdate::updateSlot (slot, spectrum, true, c.mode, c.response);
        EXPECT_NEAR (slot.curve[3], c.expected, 1e-4f) << c.name;
        // The selected slot's peak curve becomes the larger of its old peak, here the -150 floor,
        // and the new curve.
        EXPECT_EQ (slot.peakCurve[3], std::max (slot.curve[3], -150.0f)) << c.name;
    }
}

TEST (CurveSlots, PeakCurveIsTheRunningMaximum)
{
    CurveSlot slot;
    fill (slot, 4, -150.0f, -150.0f);
    // The rise to -10 is taken at once, then falls run 40 % of the way to -60 on each pass: -10,
    // -30, -42. The peak curve keeps -10.
    for (float level : { -30.0f, -10.0f, -60.0f, -60.0f })
        CurveSlotUpdate::updateSlot (slot, std::vector<float> (4, level), true, 1, 0.4f);
    EXPECT_EQ (slot.peakCurve[0], -10.0f);
    EXPECT_LT (slot.curve[0], -30.0f);
}

TEST (CurveSlots, UnselectedSlotsFadeAndKeepTheirPeak)
{
    CurveSlot slot;
    fill (slot, 3, -20.0f, -12.0f);
    slot.curve[1] = -147.0f;
    slot.curve[2] = -150.0f;
    const std::vector<float> spectrum (3, 0.0f);
    CurveSlotUpdate::updateSlot (slot, spectrum, false, 1, 0.4f);
    // An unselected slot ignores the spectrum and loses 6 dB per pass, clamped at the -150 floor:
    // -20 becomes -26 and -147 becomes -150.
    EXPECT_EQ (slot.curve, (std::vector<float> { -26.0f, -150.0f, -150.0f }));
    EXPECT_EQ (slot.peakCurve, std::vector<float> (3, -12.0f));
}

// A faded-out slot is left alone, but one bin still above the floor, wherever
// it sits, fades and moves the generation; bins below the floor or NaN stay.
TEST (CurveSlots, FadedOutSlotStaysAndALastLitBinStillFades)
{
    const size_t n = 4096;
    // The lit bin sits first, in the middle or last; n means no bin is lit at all. Bin 7 below the
    // floor and the NaN in bin 9 must come through unchanged.
    for (size_t lit : { (size_t) 0, (size_t) 1000, n - 1, n })
    {
        CurveSlot slot;
        fill (slot, n, -150.0f, -12.0f);
        slot.curve[7] = -200.0f;
        slot.curve[9] = std::nanf ("");
        if (lit < n)
            slot.curve[lit] = -30.0f;
        auto expected = slot.curve;
        if (lit < n)
            expected[lit] = -36.0f;
        const auto before = slot.generation.load();
        CurveSlotUpdate::updateSlot (slot, std::vector<float> (n, 0.0f), false, 1, 0.4f);
        // The generation moves only when there was a lit bin to fade.
        EXPECT_EQ (slot.generation.load() != before, lit < n) << lit;
        for (size_t k = 0; k < n; ++k)
            if (k != 9)
            {
                ASSERT_EQ (slot.curve[k], expected[k]) << "bin " << k << ", lit " << lit;
            }
        // The NaN bin is checked on its own, since NaN never compares equal to itself.
        EXPECT_TRUE (std::isnan (slot.curve[9])) << lit;
    }
}

// A slot that has faded out is not read again while it stays unselected, but
// once selected again it follows, and fades again when left.
TEST (CurveSlots, AFadedSlotSelectedAgainFollowsAndFadesAgain)
{
    const size_t n = 4096;
    CurveSlot slot;
    fill (slot, n, -150.0f, -150.0f);
    const std::vector<float> loud (n, -20.0f);
    for (int round = 0; round < 2; ++round)
    {
        // While faded and unselected the loud spectrum is not read; once selected, Peak jumps to
        // -20; when left it fades -26, -32 and so on, reaching the floor well within 30 passes.
        CurveSlotUpdate::updateSlot (slot, loud, false, 1, 0.4f);
        EXPECT_EQ (slot.curve[100], -150.0f) << round;
        CurveSlotUpdate::updateSlot (slot, loud, true, 1, 0.4f);
        EXPECT_EQ (slot.curve[100], -20.0f) << round;
        const auto before = slot.generation.load();
        CurveSlotUpdate::updateSlot (slot, loud, false, 1, 0.4f);
        EXPECT_EQ (slot.curve[100], -26.0f) << round;
        EXPECT_NE (slot.generation.load(), before) << round;
        for (int pass = 0; pass < 30; ++pass)
            CurveSlotUpdate::updateSlot (slot, loud, false, 1, 0.4f);
        EXPECT_EQ (slot.curve[100], -150.0f) << round;
    }
}

TEST (CurveSlots, SizeChangeResetsBothCurves)
{
    CurveSlot slot;
    fill (slot, 4096, -20.0f, -10.0f);
    // The 2048-bin spectrum differs from the 4096-bin curves, so both are reset to -150 even
    // though the slot is unselected.
    CurveSlotUpdate::updateSlot (slot, std::vector<float> (2048, -150.0f), false, 1, 0.4f);
    EXPECT_EQ (slot.curve, std::vector<float> (2048, -150.0f));
    EXPECT_EQ (slot.peakCurve, std::vector<float> (2048, -150.0f));
}

TEST (CurveSlots, OutOfRangeSelectionUpdatesNoSlot)
{
    // None of these values picks a slot, so every slot takes the unselected path: curves fade 6 dB
    // and peaks stay.
    for (int selected : { -1, 4, 1000 })
    {
        std::array<CurveSlot, numCurveSlots> slots;
        for (auto& s : slots)
            fill (s, 16, -30.0f, -20.0f);
        CurveSlotUpdate::updateAll (slots, std::vector<float> (16, 0.0f), selected, 1, 0.4f);
        for (auto& s : slots)
        {
            EXPECT_EQ (s.curve, std::vector<float> (16, -36.0f)) << selected;
            EXPECT_EQ (s.peakCurve, std::vector<float> (16, -20.0f)) << selected;
        }
    }
}

TEST (CurveSlots, FirstPassAfterConstructionStartsFromMinus90)
{
    // Without prepareToPlay in the test's own code, the processor's curves start at -90 rather
    // than at the floor.
    auto p = enginetest::makeQuietProcessor();
    p->measureMode = 1;
    p->responseMs = 0;
    passWithSine (*p, 0.001f);
    auto& slot0 = p->curveSlots[0];
    ASSERT_EQ (slot0.curve.size(), 4096u);
    // A bin far from the sine only falls from -90 by 40 % towards its level.
    EXPECT_NEAR (slot0.curve[3000], -90.0f + (p->spectrumDb[3000] + 90.0f) * 0.4f, 1e-3f);
    // Bin 0 falls from -90 40 % of the way to -150: -90 - 24 = -114.
    EXPECT_NEAR (slot0.curve[0], -114.0f, 1e-4f);
    // Unselected slot 1 fades 6 dB from -90 and keeps its -90 peak.
    EXPECT_EQ (p->curveSlots[1].curve[3000], -96.0f);
    EXPECT_EQ (p->curveSlots[1].peakCurve[3000], -90.0f);
}

TEST (CurveSlots, SelectionMovesTheUpdate)
{
    auto p = enginetest::makeQuietProcessor();
    p->measureMode = 1;
    p->selectedSlot = 2;
    for (int j = 0; j < 4; ++j)
        p->curveSlots[(size_t) j].selected = j == 2;
    passWithSine (*p, 0.5f);

    // The tone bin must sit above the -90 starting level, or an immediate rise would be
    // indistinguishable from no change.
    ASSERT_GT (p->spectrumDb[1000], -90.0f);
    EXPECT_EQ (p->curveSlots[2].curve[1000], p->spectrumDb[1000]) << "Peak rises at once";
    EXPECT_EQ (p->curveSlots[2].peakCurve[1000], p->spectrumDb[1000]);
    for (int j : { 0, 1, 3 })
    {
        EXPECT_EQ (p->curveSlots[(size_t) j].curve[1000], -96.0f) << j;
        EXPECT_EQ (p->curveSlots[(size_t) j].peakCurve[1000], -90.0f) << j;
    }
}

TEST (CurveSlots, HoldStartsFromTheFloorAndKeepsThePeak)
{
    auto p = enginetest::makeQuietProcessor();
    p->measureMode = 1;
    passWithSine (*p, 0.5f);
    auto& slot = p->curveSlots[0];

    // "HOLD" switched on: the strip empties the peak curve under the lock.
    {
        const juce::ScopedLock sl (slot.lock);
        std::fill (slot.peakCurve.begin(), slot.peakCurve.end(), -150.0f);
    }
    slot.hold = true;
    // With hold on, even a quieter sine's pass lifts the emptied peak curve exactly to the live
    // curve.
    passWithSine (*p, 0.1f);
    EXPECT_EQ (slot.peakCurve, slot.curve) << "the next pass raises the peak curve to the live curve";

    // "HOLD" off leaves the peak curve; deselecting freezes it as a reference.
    slot.hold = false;
    const auto frozen = slot.peakCurve;
    // Slot 0 is now unselected: its curve fades 6 dB per pass while its peak ignores the louder
    // 0.9 sine.
    p->selectedSlot = 1;
    passWithSine (*p, 0.9f);
    EXPECT_EQ (slot.peakCurve, frozen);
    EXPECT_LT (slot.curve[1000], frozen[1000]);
}

TEST (CurveSlots, ClearRelaysScopeResetUntilConsumed)
{
    auto p = enginetest::makeQuietProcessor();
    p->curveSlots[3].clearRequest = true;
    p->curveSlots[3].scopeClearRequest = true;

    for (int pass = 0; pass < 3; ++pass)
    {
        passWithSine (*p, 0.5f);
        EXPECT_TRUE (p->scopeResetRequest.load()) << pass;
        EXPECT_TRUE (p->curveSlots[3].scopeClearRequest.load()) << "the pass only relays the request";
        EXPECT_TRUE (p->curveSlots[3].clearRequest.load());
        // The next block (inside passWithSine) consumes the reset.
    }

    // The scope's paint consumes its request: no more resets are raised.
    p->curveSlots[3].scopeClearRequest.exchange (false);
    // This pass must raise no reset now that the scope request is gone; the one-sample block then
    // consumes any earlier reset, so the check at the end sees only what the final pass raised.
    passWithSine (*p, 0.5f);
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    juce::MidiBuffer midi;
    p->processBlock (one, midi);
    passWithSine (*p, 0.5f);
    EXPECT_FALSE (p->scopeResetRequest.load());
}

TEST (CurveSlots, ResolutionChangeResetsEverySlot)
{
    auto p = enginetest::makeQuietProcessor();
    p->measureMode = 1;
    passWithSine (*p, 0.5f);
    // Order 12 means a 4096-point transform and 2048 bins; every slot is reset, and the selected
    // slot 0, in Peak mode, then takes the spectrum at once.
    p->requestedFftOrder = 12;
    passWithSine (*p, 0.5f);

    EXPECT_EQ (p->fftSize, 4096);
    EXPECT_EQ (p->currentFftOrder, 12);
    EXPECT_EQ (p->spectrumDb.size(), 2048u);
    for (int j = 1; j < 4; ++j)
    {
        EXPECT_EQ (p->curveSlots[(size_t) j].curve, std::vector<float> (2048, -150.0f)) << j;
        EXPECT_EQ (p->curveSlots[(size_t) j].peakCurve, std::vector<float> (2048, -150.0f)) << j;
    }
    EXPECT_EQ (p->curveSlots[0].curve, p->spectrumDb) << "Peak from -150 takes the spectrum at once";
}

TEST (CurveSlots, UnservableOrdersFallBackTo13)
{
    // Each of these orders is refused: the pass falls back to order 13 with 4096 bins, and
    // prepareToPlay then sets up an 8192-point transform.
    for (int requested : { 11, 14, 0, -3 })
    {
        auto p = enginetest::makeQuietProcessor();
        p->requestedFftOrder = 12;
        passWithSine (*p, 0.5f);
        p->requestedFftOrder = requested;
        passWithSine (*p, 0.5f);
        EXPECT_EQ (p->currentFftOrder, 13) << requested;
        EXPECT_EQ (p->spectrumDb.size(), 4096u) << requested;

        p->prepareToPlay (48000.0, 512);
        p->stopThread (3000);
        EXPECT_EQ (p->fftSize, 8192) << requested;
    }
}

TEST (CurveSlots, PassWithoutTransformObjectsIsSkipped)
{
    OrvalenProcessor p;
    // No prepareToPlay is called, so the pass has no transform objects: it still takes a batch
    // from the ring but leaves spectrumDb empty and the curves at their initial -90.
    p.stopThread (3000);
    const auto x = enginetest::sine (2048, 1000.0, 44100.0, 0.5f);
    enginetest::processSignal (p, x, &x, 512);

    EXPECT_TRUE (p.runAnalysisStep());
    EXPECT_TRUE (p.spectrumDb.empty());
    EXPECT_EQ (p.curveSlots[0].curve, std::vector<float> (4096, -90.0f));
    EXPECT_EQ (p.analysisFifoRead.load(), 1024) << "the batch is still taken";
}

// The editor repaints the display when a slot's generation moves: every pass
// that moves a curve must bump it, and a curve that has settled must not, or
// an idle editor repaints for ever.
TEST (CurveSlots, GenerationMovesWhileACurveMovesAndStopsOnceItSettles)
{
    struct Case
    {
        const char* name;
        bool selected;
        int mode;
        float response, from, to;
    };
    const Case cases[] = {
        { "Peak Slow falls to a steady level", true, 1, 0.02f, -20.0f, -70.0f },
        { "Peak Fast rises at once", true, 1, 0.4f, -70.0f, -20.0f },
        { "RMS Slow falls to a steady level", true, 0, 0.02f, -20.0f, -70.0f },
        { "RMS Mid falls to silence", true, 0, 0.08f, -20.0f, -150.0f },
        { "RMS Fast rises from the floor", true, 0, 0.4f, -150.0f, -33.3f },
        { "an unselected slot fades to the floor", false, 1, 0.4f, -20.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        CurveSlot slot;
        fill (slot, 64, c.from, -150.0f);
        const std::vector<float> spectrum (64, c.to);
        int passes = 0;
        // Each pass that bumps the generation must also have changed the curve; the loop ends at
        // the first pass that leaves the generation alone. The 5000 cap turns a curve that never
        // settles into a failure instead of a hang.
        for (; passes < 5000; ++passes)
        {
            const auto before = slot.generation.load();
            const auto curveBefore = slot.curve;
            CurveSlotUpdate::updateSlot (slot, spectrum, c.selected, c.mode, c.response);
            if (slot.generation.load() == before)
                break;
            EXPECT_NE (slot.curve, curveBefore) << c.name << ": a pass that moved nothing bumped the generation";
        }
        EXPECT_GT (passes, 0) << c.name;
        EXPECT_LT (passes, 5000) << c.name << ": never settles";

        // Settled: far less than a pixel from where it will end up.
        for (int i = 0; i < 2000; ++i)
            CurveSlotUpdate::updateSlot (slot, spectrum, c.selected, c.mode, c.response);
        const auto settled = slot.curve;
        for (int i = 0; i < 20000; ++i)
            CurveSlotUpdate::updateSlot (slot, spectrum, c.selected, c.mode, c.response);
        EXPECT_NEAR (slot.curve[5], settled[5], 0.01f) << c.name;
    }
}

TEST (CurveSlots, GenerationMovesOnEveryPassOfAMovingSpectrumAndOnASizeChange)
{
    CurveSlot slot;
    fill (slot, 32, -150.0f, -150.0f);
    // The fixed seed makes the spectra repeatable; each pass draws fresh levels between -60 and
    // -40 dB, so the RMS curve keeps moving and every pass must bump the generation.
    juce::Random random (5);
    std::vector<float> spectrum (32);
    for (int pass = 0; pass < 47; ++pass)
    {
        for (auto& x : spectrum)
            x = -60.0f + 20.0f * random.nextFloat();
        const auto before = slot.generation.load();
        CurveSlotUpdate::updateSlot (slot, spectrum, true, 0, 0.08f);
        EXPECT_NE (slot.generation.load(), before) << pass;
    }

    const auto before = slot.generation.load();
    // Going from 32 to 16 bins resets the curves, and that alone moves the generation, even for an
    // unselected slot.
    CurveSlotUpdate::updateSlot (slot, std::vector<float> (16, -150.0f), false, 1, 0.4f);
    EXPECT_NE (slot.generation.load(), before);
}
