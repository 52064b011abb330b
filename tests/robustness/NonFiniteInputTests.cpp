/*
 * Feeds an OrvalenProcessor blocks of a 997 Hz sine broken by a burst of NaN, infinite, huge or
 * denormal samples. It checks that the audio leaves processBlock bit for bit unchanged while every
 * reading, spectrum curve and scope sector stays finite. Rig sets a processor up at 48 kHz with
 * 512-sample blocks, positions its play head per block and runs the analysis passes by hand. Most
 * tests drive two rigs side by side: one gets the burst, and a reference gets silence wherever the
 * burst would change a sample. Their readings are compared once the measuring windows have
 * refilled.
 */
#include "TransportPlayHead.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// A NaN, an infinite or an absurdly large sample in the input must pass through
// untouched but must not poison any measurement: the meters, the curves and the
// scope treat it as silence and recover as soon as the signal is sane again.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// What a burst puts in place of sample n of a channel whose clean value is
// `clean`.
using Burst = float (*) (juce::int64 n, int channel, float clean);

// Cycles by sample index through NaN, +infinity and -infinity, so every three samples hold one of
// each; the clean value is ignored.
float nonFinite (juce::int64 n, int, float)
{
    switch (n % 3)
    {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        default:
            return -std::numeric_limits<float>::infinity();
    }
}

// The run without the burst: every sample the burst would change is silent.
enum class Fed
{
    burst,
    silenceInstead
};

struct Rig
{
    OrvalenProcessor processor;
    TransportPlayHead head { true };
    juce::MidiBuffer midi;
    // Absolute index of the next feed's first sample. The rigs of a pair advance it alike, so
    // their sines agree sample for sample.
    juce::int64 position = 0;
    int channels;

    // The analysis thread is stopped; feed runs its passes after every block,
    // so the curves do not depend on how quickly a thread gets the processor.
    explicit Rig (int numChannels = 2, int measureMode = 0)
        : channels (numChannels)
    {
        processor.addViewer();
        // A mono rig asks for one input and one output bus, and the processor must accept that
        // layout.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (layout));
        }
        processor.measureMode = measureMode;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        processor.stopThread (3000);
    }
    // head is declared after processor and destroyed before it, so the processor is detached from
    // it first rather than left holding a dangling pointer.
    ~Rig() { processor.setPlayHead (nullptr); }

    // Feeds a 997 Hz sine, in stereo panned a little to the left; `burst`
    // replaces the samples of [burstFrom, burstTo).
    void feed (double seconds,
               juce::int64 burstFrom = -1,
               juce::int64 burstTo = -1,
               Burst burst = nonFinite,
               Fed fed = Fed::burst)
    {
        const auto total = (juce::int64) (seconds * rate);
        juce::AudioBuffer<float> buffer (channels, block);
        for (juce::int64 start = 0; start < total; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto n = position + start + i;
                const float s =
                    0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) n / rate);
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float clean = ch == 0 ? s : 0.6f * s;
                    float x = clean;
                    if (n >= burstFrom && n < burstTo)
                    {
                        const float b = burst (n, ch, clean);
                        // Compared by bits rather than ==, so a NaN counts as changed. A burst
                        // that returns the clean value, as hugeOnLeft does on channel 1, counts as
                        // unchanged, so the reference run silences only the samples the burst
                        // really alters.
                        const bool changed = std::memcmp (&b, &clean, sizeof (float)) != 0;
                        x = fed == Fed::burst || ! changed ? b : 0.0f;
                    }
                    buffer.setSample (ch, i, x);
                }
            }
            juce::AudioBuffer<float> input;
            // Kept to compare bytewise after processBlock, where NaNs must match themselves too.
            input.makeCopyOf (buffer);
            head.position = position + start;
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * block),
                           0)
                    << "the audio must pass unchanged, non-finite samples included";
            // With the analysis thread stopped, passes run here until runAnalysisStep returns
            // false, so each block is analysed before the next arrives.
            while (processor.runAnalysisStep())
            {
            }
        }
        position += total;
    }

    std::vector<float> selectedCurve (bool peak = false)
    {
        auto& slot = processor.curveSlots[0];
        const juce::ScopedLock sl (slot.lock);
        return peak ? slot.peakCurve : slot.curve;
    }

    float loudestSectorValue() const
    {
        // Starting at 0, a scope whose sectors are all zero reads 0.
        float m = 0.0f;
        for (auto& s : processor.scopeSectors)
            m = std::max (m, s.load (std::memory_order_relaxed));
        return m;
    }

    float readings (int i) const
    {
        // The order gives the indexes the tests use: 0 true peak, 1 RMS, 2 momentary and 3
        // integrated loudness.
        const std::atomic<float>* all[] = {
            &processor.truePeakDb, &processor.rmsDb, &processor.momentaryLufs, &processor.integratedLufs
        };
        return all[i]->load();
    }
};

void expectAllFinite (const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE (std::isfinite (values[i])) << "bin " << i;
}
} // namespace

TEST (NonFiniteInput, MeasurementsRecoverAfterABurstOfNanAndInf)
{
    Rig poisoned, reference;
    // The burst starts at 1 s and lasts 3000 samples, 62.5 ms, leaving 2.9375 s of clean signal
    // after it.
    const auto burstFrom = (juce::int64) (1.0 * rate), burstTo = burstFrom + 3000;
    poisoned.feed (4.0, burstFrom, burstTo);
    reference.feed (4.0, burstFrom, burstTo, nonFinite, Fed::silenceInstead);

    const std::pair<std::atomic<float>*, std::atomic<float>*> readings[] = {
        { &poisoned.processor.truePeakDb, &reference.processor.truePeakDb },
        { &poisoned.processor.rmsDb, &reference.processor.rmsDb },
        { &poisoned.processor.momentaryLufs, &reference.processor.momentaryLufs },
        { &poisoned.processor.integratedLufs, &reference.processor.integratedLufs },
    };
    for (auto [p, r] : readings)
    {
        ASSERT_TRUE (std::isfinite (p->load()));
        EXPECT_NEAR (p->load(), r->load(), 1e-3);
    }
    // 20·log10(0.5) is about -6.02, so the expected true peak is about -5.02 dB.
    EXPECT_NEAR (poisoned.processor.truePeakDb.load(), 20.0f * std::log10 (0.5f) + 1.0f, 0.01);

    const auto curve = poisoned.selectedCurve();
    const auto referenceCurve = reference.selectedCurve();
    expectAllFinite (curve);
    ASSERT_EQ (curve.size(), referenceCurve.size());
    // Bins are 48000 / 8192 = 5.859 Hz wide, so 997 Hz falls in bin round(170.15) = 170.
    const auto peakBin = (size_t) std::lround (997.0 / (rate / 8192.0));
    EXPECT_NEAR (curve[peakBin], referenceCurve[peakBin], 1.0);
    EXPECT_GT (curve[peakBin], -20.0f);

    for (auto& s : poisoned.processor.scopeSectors)
        ASSERT_TRUE (std::isfinite (s.load (std::memory_order_relaxed)));
    EXPECT_GT (poisoned.loudestSectorValue(), 0.0f);
    EXPECT_NEAR (poisoned.loudestSectorValue(), reference.loudestSectorValue(), 1e-3f * reference.loudestSectorValue());
}

TEST (NonFiniteInput, PeakAndCurvesStayFiniteDuringTheBurst)
{
    Rig rig;
    // The burst covers all 72000 samples from 0, so there is no clean signal at all and every
    // scope sector must read exactly 0.
    rig.feed (1.5, 0, (juce::int64) (1.5 * rate));
    const float readings[] = { rig.processor.truePeakDb.load(),
                               rig.processor.rmsDb.load(),
                               rig.processor.momentaryLufs.load(),
                               rig.processor.integratedLufs.load() };
    for (float r : readings)
        EXPECT_TRUE (std::isfinite (r));
    expectAllFinite (rig.selectedCurve());
    for (auto& s : rig.processor.scopeSectors)
        EXPECT_EQ (s.load (std::memory_order_relaxed), 0.0f);
}

namespace
{
// Channel 1 keeps its clean value, which the bitwise check in feed also leaves in place in the
// reference run.
float hugeOnLeft (juce::int64, int channel, float clean) { return channel == 0 ? 1.0e20f : clean; }
// 3e38 is close to the float maximum of about 3.4e38, so its square overflows a float.
float nearFloatMax (juce::int64, int, float) { return 3.0e38f; }
float alternatingNearFloatMax (juce::int64 n, int, float) { return n % 2 == 0 ? 3.0e38f : -3.0e38f; }
// Both magnitudes lie below the smallest normal float, about 1.18e-38.
float denormals (juce::int64 n, int, float) { return n % 2 == 0 ? 1.0e-40f : -3.0e-39f; }

// A blown-up filter that stays just under the measurable bound: a tone growing
// from 0.5 to 1e6 over the burst, so the squares differ wildly from sample to
// sample.
float growingUnderTheBound (juce::int64 n, int, float)
{
    // Bursts start at 48000, a multiple of 3000, so t runs from 0 on the first burst sample to
    // 2999/3000 on the last. The amplitude 0.5 · 2e6^t therefore grows from 0.5 to nearly 1e6.
    const auto t = (double) (n % 3000) / 3000.0;
    return (float) (0.5 * std::pow (2.0e6, t) * std::sin (0.13 * (double) n));
}

struct BurstCase
{
    const char* name;
    Burst burst;
    bool measured; // within the bound: held by TP and integrated by I
};

void expectEverythingFinite (Rig& rig, const std::string& when)
{
    SCOPED_TRACE (when);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (std::isfinite (rig.readings (i))) << "reading " << i;
    EXPECT_TRUE (std::isfinite (rig.processor.dcPrevInput) && std::isfinite (rig.processor.dcPrevOutput));
    expectAllFinite (rig.selectedCurve());
    expectAllFinite (rig.selectedCurve (true));
    for (auto& s : rig.processor.scopeSectors)
        ASSERT_TRUE (std::isfinite (s.load (std::memory_order_relaxed)));
}
} // namespace

// Finite samples far beyond full scale overflowed the squares, the mono mix and
// the scope's spectra, and some readings and curves never recovered.
TEST (NonFiniteInput, HugeAndTinyBurstsLeaveNothingBehindOnceTheWindowsRefill)
{
    const BurstCase bursts[] = {
        { "1e20 on one channel", hugeOnLeft, false },
        { "3e38 on both", nearFloatMax, false },
        { "alternating +-3e38", alternatingNearFloatMax, false },
        { "a run of denormals", denormals, false },
        { "growing to 1e6, under the bound", growingUnderTheBound, true },
    };
    const auto burstFrom = (juce::int64) rate, burstTo = burstFrom + 3000;
    const int rmsIndex = 1, momentaryIndex = 2;

    // Twenty cases, from two channel counts, two modes and five bursts, each with a fresh pair of
    // rigs.
    for (const int channels : { 1, 2 })
        for (const int mode : { 0, 1 })
            for (const auto& b : bursts)
            {
                SCOPED_TRACE (std::string (b.name) + (channels == 1 ? ", mono" : ", stereo")
                              + (mode == 0 ? ", RMS" : ", Peak"));
                Rig rig (channels, mode), reference (channels, mode);

                // The burst ends at sample 51000, 1.0625 s, so the first check sees the state
                // 0.1375 s after it.
                rig.feed (1.2, burstFrom, burstTo, b.burst);
                reference.feed (1.2, burstFrom, burstTo, b.burst, Fed::silenceInstead);
                expectEverythingFinite (rig, "right after the burst");

                // Both windows have refilled with clean signal, and the weighting
                // filters' ring-down has left the one-second window.
                rig.feed (1.3);
                reference.feed (1.3);
                EXPECT_NEAR (rig.readings (rmsIndex), reference.readings (rmsIndex), 1e-3);
                EXPECT_NEAR (rig.readings (momentaryIndex), reference.readings (momentaryIndex), 1e-3);
                // True peak and integrated loudness keep what they measured. A burst within the
                // bound must leave them above the reference, and any other burst must leave no
                // trace.
                for (const int i : { 0, 3 })
                {
                    if (b.measured)
                        EXPECT_GT (rig.readings (i), reference.readings (i)) << "reading " << i;
                    else
                        EXPECT_NEAR (rig.readings (i), reference.readings (i), 1e-3) << "reading " << i;
                }

                // A further 1.5 s lets the curves and the scope recover too. Their tolerance here,
                // 0.1 at the tone's bin, is ten times tighter than in the first test.
                rig.feed (1.5);
                reference.feed (1.5);
                expectEverythingFinite (rig, "after the recovery");
                const auto curve = rig.selectedCurve();
                const auto referenceCurve = reference.selectedCurve();
                const auto peakBin = (size_t) std::lround (997.0 / (rate / 8192.0));
                EXPECT_GT (referenceCurve[peakBin], -20.0f);
                EXPECT_NEAR (curve[peakBin], referenceCurve[peakBin], 0.1);
                EXPECT_NEAR (rig.loudestSectorValue(), reference.loudestSectorValue(), 1e-5f);
                if (channels == 2)
                {
                    EXPECT_GT (reference.loudestSectorValue(), 0.0f);
                }
            }
}
