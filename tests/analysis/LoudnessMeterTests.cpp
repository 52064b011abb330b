#include "analysis/EngineTestSupport.h"
#include "analysis/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Readings
{
    std::atomic<float> truePeak { 0.0f }, rms { 0.0f }, momentary { 0.0f }, integrated { 0.0f };
    LoudnessReadings target { truePeak, rms, momentary, integrated };
};

// Steps the meter over a signal in blocks, as processBlock would.
void run (LoudnessMeter& meter,
          Readings& readings,
          bool playing,
          const std::vector<float>& left,
          const std::vector<float>& right,
          int blockSize = 480)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        meter.processBlock (playing, left.data() + start, right.data() + start, n, readings.target);
    }
}
} // namespace

TEST (LoudnessMeter, WindowLengthsFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int rmsLength, loudnessLength;
    };
    const Case cases[] = { { 44100.0, 22050, 44100 }, { 48000.0, 24000, 48000 }, { 96000.0, 48000, 96000 },
                           { 22050.5, 11025, 22051 }, { 0.0, 24000, 48000 },     { -44100.0, 24000, 48000 } };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare (c.rate);
        EXPECT_EQ (meter.rmsLength, c.rmsLength) << c.rate;
        EXPECT_EQ (meter.loudnessLength, c.loudnessLength) << c.rate;
        EXPECT_EQ ((int) meter.rmsWindow.squares.size(), c.rmsLength);
        EXPECT_EQ ((int) meter.loudnessWindow.squares.size(), c.loudnessLength);
        EXPECT_TRUE (meter.resetPending);
    }
}

TEST (LoudnessMeter, FullScaleSineAfterOneSecond)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    Readings readings;
    const auto x = enginetest::sine (48000, 997.0, 48000.0, 1.0f);
    run (meter, readings, true, x, x);

    EXPECT_NEAR (readings.truePeak.load(), 1.0f, 0.01f);
    EXPECT_NEAR (readings.rms.load(), -3.01f, 0.01f);
    EXPECT_NEAR (readings.momentary.load(), -0.26f, 0.01f);
    EXPECT_NEAR (readings.integrated.load(), readings.momentary.load(), 0.01f);
    EXPECT_EQ (meter.gatedCount, 1u);
}

TEST (LoudnessMeter, IntegratedWaitsForTheFirstFullSecond)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    Readings readings;
    const auto x = enginetest::sine (47999, 997.0, 48000.0, 1.0f);
    run (meter, readings, true, x, x);
    EXPECT_EQ (readings.integrated.load(), -90.0f);
    EXPECT_GT (readings.momentary.load(), -1.0f);
}

TEST (LoudnessMeter, MonoSignalOnBothChannelsCountsTwice)
{
    const auto x = enginetest::sine (96000, 1000.0, 48000.0, 0.5f);
    const std::vector<float> silence (x.size(), 0.0f);

    LoudnessMeter both, leftOnly;
    both.prepare (48000.0);
    leftOnly.prepare (48000.0);
    Readings a, b;
    run (both, a, true, x, x);
    run (leftOnly, b, true, x, silence);

    EXPECT_NEAR (a.momentary.load() - b.momentary.load(), 3.0103f, 0.01f);
    EXPECT_NEAR (a.integrated.load() - b.integrated.load(), 3.0103f, 0.01f);
    EXPECT_NEAR (a.rms.load() - b.rms.load(), 3.0103f, 0.01f);
}

TEST (LoudnessMeter, MonoLayoutUsesTheChannelTwiceAndKeepsRms)
{
    TransportPlayHead playHead;
    playHead.playing = true;
    const auto x = enginetest::sine (96000, 1000.0, 48000.0, 0.5f);

    auto stereo = enginetest::makeQuietProcessor();
    stereo->setPlayHead (&playHead);
    enginetest::processSignal (*stereo, x, &x, 512);

    OrvalenProcessor monoProcessor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (monoProcessor.setBusesLayout (mono));
    monoProcessor.prepareToPlay (48000.0, 512);
    monoProcessor.setPlayHead (&playHead);
    enginetest::processSignal (monoProcessor, x, nullptr, 512);

    EXPECT_NEAR (monoProcessor.momentaryLufs.load(), stereo->momentaryLufs.load(), 0.001f);
    EXPECT_NEAR (monoProcessor.integratedLufs.load(), stereo->integratedLufs.load(), 0.001f);
    EXPECT_NEAR (monoProcessor.rmsDb.load(), stereo->rmsDb.load(), 0.001f);
    EXPECT_NEAR (monoProcessor.rmsDb.load(), -9.03f, 0.01f);
}

TEST (LoudnessMeter, GatePassesABlockAtExactlyMinus70)
{
    // Completes a 1 s block whose running sum is `sum`.
    const auto gatedCountFor = [] (double sum)
    {
        LoudnessMeter meter;
        meter.prepare (48000.0);
        Readings readings;
        const float silence[1] = { 0.0f };
        meter.processBlock (true, silence, silence, 1, readings.target);
        // One sample short of the block's end, with the first chunk holding
        // the whole sum.
        auto& window = meter.loudnessWindow;
        window.chunkSums[0] = sum;
        window.pos = window.length - 1;
        window.chunk = (int) window.chunkSums.size() - 1;
        window.chunkEnd = window.length;
        window.othersSum = sum;
        window.freshSum = window.staleSum = 0.0;
        meter.processBlock (true, silence, silence, 1, readings.target);
        return meter.gatedCount;
    };

    // A running sum whose block loudness is exactly the gate.
    double sum = 48000.0 * std::pow (10.0, (LoudnessMeter::absoluteGateLufs + 0.691) / 10.0);
    for (int i = 0; i < 256 && LoudnessMeter::blockLoudness (sum / 48000.0) != -70.0; ++i)
        sum = std::nextafter (sum, LoudnessMeter::blockLoudness (sum / 48000.0) < -70.0 ? 1e300 : 0.0);
    ASSERT_EQ (LoudnessMeter::blockLoudness (sum / 48000.0), -70.0);

    EXPECT_EQ (gatedCountFor (sum), 1u);
    EXPECT_EQ (gatedCountFor (sum * 0.999), 0u);
}

TEST (LoudnessMeter, StopFreezesAndStartResets)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    Readings readings;
    const auto loud = enginetest::sine (96000, 440.0, 48000.0, 0.8f);
    run (meter, readings, true, loud, loud);
    const float frozen[] = {
        readings.truePeak.load(), readings.rms.load(), readings.momentary.load(), readings.integrated.load()
    };
    ASSERT_GT (frozen[3], -10.0f);

    const auto quiet = enginetest::sine (48000, 440.0, 48000.0, 0.01f);
    run (meter, readings, false, quiet, quiet);
    EXPECT_EQ (readings.truePeak.load(), frozen[0]);
    EXPECT_EQ (readings.rms.load(), frozen[1]);
    EXPECT_EQ (readings.momentary.load(), frozen[2]);
    EXPECT_EQ (readings.integrated.load(), frozen[3]);

    // Restart with a quiet signal: the peak and the windows start from empty.
    run (meter, readings, true, quiet, quiet);
    EXPECT_NEAR (readings.truePeak.load(), 20.0f * std::log10 (0.01f) + 1.0f, 0.01f);
    EXPECT_NEAR (readings.rms.load(), 20.0f * std::log10 (0.01f / std::sqrt (2.0f)), 0.01f);
    EXPECT_EQ (meter.gatedCount, 1u);
    EXPECT_LT (readings.integrated.load(), -30.0f);
}

TEST (LoudnessMeter, FirstBlockAfterConstructionPublishesTheReset)
{
    LoudnessMeter meter;
    Readings readings;
    const float x[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    meter.processBlock (true, x, x, 4, readings.target);
    EXPECT_EQ (readings.truePeak.load(), -90.0f) << "without prepare the block step measures nothing";
    EXPECT_FALSE (meter.resetPending);

    meter.prepare (48000.0);
    readings.truePeak = 3.0f;
    meter.processBlock (true, x, x, 4, readings.target);
    EXPECT_NEAR (readings.truePeak.load(), 20.0f * std::log10 (0.5f) + 1.0f, 1e-4f)
        << "prepare alone keeps the readings until the next measured block";
}

TEST (LoudnessMeter, PeakHoldsAndNeverDecreases)
{
    LoudnessMeter meter;
    meter.prepare (44100.0);
    Readings readings;
    auto x = enginetest::whiteNoise (44100, 0.1f, 3);
    x[1234] = -0.5f;
    const std::vector<float> silence (x.size(), 0.0f);
    float previous = -1000.0f;
    for (size_t start = 0; start < x.size(); start += 441)
    {
        meter.processBlock (true, x.data() + start, silence.data() + start, 441, readings.target);
        EXPECT_GE (readings.truePeak.load(), previous);
        previous = readings.truePeak.load();
    }
    EXPECT_GE (readings.truePeak.load(), -5.021f) << "-0.5 is -5.0206 dB, shown as -5.02";
    EXPECT_NEAR (readings.truePeak.load(), 20.0f * std::log10 (0.5f) + 1.0f, 1e-4f);
}

TEST (LoudnessMeter, SilenceFallsToTheFloors)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    Readings readings;
    const std::vector<float> silence (48000, 0.0f);
    run (meter, readings, true, silence, silence);
    EXPECT_EQ (readings.truePeak.load(), -99.0f);
    EXPECT_EQ (readings.rms.load(), -100.0f);
    EXPECT_NEAR (readings.momentary.load(), -100.691f, 1e-3f);
    EXPECT_EQ (readings.integrated.load(), -90.0f);
}

TEST (LoudnessMeter, InlineStageMatchesTheFrameworkFilter)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        WeightingStage inlineShelf, inlineHighPass;
        juce::IIRFilter shelf, highPass;
        const auto shelfCoefficients =
            juce::IIRCoefficients::makeHighShelf (rate, 1681.974f, 0.7071f, std::pow (10.0f, 0.2f));
        inlineShelf.setCoefficients (shelfCoefficients);
        shelf.setCoefficients (shelfCoefficients);
        inlineHighPass.setCoefficients (LoudnessMeter::makeKWeightingHighPass (rate));
        highPass.setCoefficients (LoudnessMeter::makeKWeightingHighPass (rate));

        auto x = enginetest::whiteNoise (20000, 1.0f, 77);
        std::fill (x.begin() + 10000, x.end(), 0.0f); // the decay towards the snap to zero
        for (float v : x)
            ASSERT_EQ (inlineHighPass.step (inlineShelf.step (v)),
                       highPass.processSingleSampleRaw (shelf.processSingleSampleRaw (v)));
    }
}

// A burst far over full scale leaves rounding residue in the running sums: the
// quiet passage after it read nonsense for good. The readings must be those of
// a run without the burst from the first block after it has left each window
// (plus the weighting filters' ring-down for M).
TEST (LoudnessMeter, ReadingsForgetALoudBurstOnceItHasLeftTheirWindows)
{
    constexpr int rate = 48000, block = 480, burstFrom = rate, burstTo = rate + 1000;
    auto clean = enginetest::sine (3 * rate, 997.0, rate, 0.5f);
    for (size_t i = burstTo; i < clean.size(); ++i)
        clean[i] *= 0.002f;
    auto burst = clean;
    for (int i = burstFrom; i < burstTo; ++i)
        burst[(size_t) i] = (float) (std::pow (1.0e6, (i - burstFrom) / 1000.0) * std::sin (0.37 * i));
    auto silenced = clean;
    std::fill (silenced.begin() + burstFrom, silenced.begin() + burstTo, 0.0f);

    struct Check
    {
        int samples;
        int reading; // 0 RMS, 1 M
    };
    // The last burst sample leaves the 0.5 s window once sample burstTo + 23999
    // is measured, the 1 s window once burstTo + 47999 is.
    const auto firstBlockEndFrom = [] (int sample) { return (sample + block - 1) / block * block; };
    const Check checks[] = { { firstBlockEndFrom (burstTo + rate / 2), 0 },
                             { firstBlockEndFrom (burstTo + rate + rate / 4), 1 } };
    for (const auto& c : checks)
    {
        LoudnessMeter meter, reference;
        meter.prepare (rate);
        reference.prepare (rate);
        Readings readings, referenceReadings;
        const std::vector<float> a (burst.begin(), burst.begin() + c.samples);
        const std::vector<float> b (silenced.begin(), silenced.begin() + c.samples);
        const std::vector<float> other (clean.begin(), clean.begin() + c.samples);
        run (meter, readings, true, a, other, block);
        run (reference, referenceReadings, true, b, other, block);

        const auto value = [&c] (const Readings& r) { return c.reading == 0 ? r.rms.load() : r.momentary.load(); };
        // The reference's own running sums carry the loud first second's
        // rounding, a few thousandths of a dB at this level.
        EXPECT_NEAR (value (readings), value (referenceReadings), 0.01) << c.reading;
        EXPECT_LT (value (referenceReadings), -55.0f);
    }
}

// The block loop takes the peak from vector lanes and from the scalar tail
// alike: one loud sample at every position of blocks that end inside a vector,
// on one, and past a step, with unmeasurable samples beside it.
TEST (LoudnessMeter, PeakAtEveryPositionOfABlock)
{
    constexpr int before = 5;
    for (const int blockSize : { 1, 3, 4, 7, 130 })
        for (int position = 0; position < blockSize; ++position)
            for (const bool onTheRight : { false, true })
            {
                LoudnessMeter meter;
                meter.prepare (48000.0);
                Readings readings;
                const std::vector<float> silence (before, 0.0f);
                meter.processBlock (true, silence.data(), silence.data(), before, readings.target);

                std::vector<float> loud ((size_t) blockSize, 0.25f), quiet ((size_t) blockSize, -0.5f);
                loud[(size_t) position] = -5.0f;
                if (blockSize > 1)
                    loud[(size_t) ((position + 1) % blockSize)] = std::numeric_limits<float>::quiet_NaN();
                if (blockSize > 2)
                    quiet[(size_t) ((position + 2) % blockSize)] = 1e7f;
                const auto& left = onTheRight ? quiet : loud;
                const auto& right = onTheRight ? loud : quiet;
                meter.processBlock (true, left.data(), right.data(), blockSize, readings.target);
                EXPECT_EQ (meter.peak, 5.0f) << blockSize << " " << position;
            }
}

namespace
{
long double exactSum (const std::vector<float>& entries)
{
    long double sum = 0.0L;
    for (const float e : entries)
        sum += (long double) e;
    return sum;
}
} // namespace

// Each window's sum is the sum of its entries after every block, whatever the
// block sizes and however loud the entries that left: a quiet window after a
// loud one is summed as exactly as one that never saw it.
TEST (LoudnessMeter, WindowSumsAreTheSumsOfTheirEntries)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        LoudnessMeter meter;
        meter.prepare (rate);
        Readings readings;
        std::mt19937 rng (5);
        const int total = (int) (4 * rate);
        auto x = enginetest::whiteNoise (total, 8.0f, 31);
        // Loud for a second and a bit, then 20 dB quieter and falling by 40 dB a second.
        for (int i = (int) (1.1 * rate); i < total; ++i)
            x[(size_t) i] *= (float) std::pow (10.0, -1.0 - 2.0 * (i - 1.1 * rate) / rate);
        for (int done = 0; done < total;)
        {
            const int n = std::min (total - done, 1 + (int) (rng() % 1500));
            meter.processBlock (true, x.data() + done, x.data() + done, n, readings.target);
            done += n;
            // Up to the rounding of the entries that are leaving the chunk
            // being rewritten, whose old sum the chunk's sum still holds.
            for (const auto* window : { &meter.rmsWindow, &meter.loudnessWindow })
            {
                const auto exact = (double) exactSum (window->squares);
                const double leaving = window->chunkSums[(size_t) window->chunk];
                ASSERT_LE (std::abs (window->sum() - exact), 1e-12 * exact + 1e-14 * leaving)
                    << rate << " Hz, after " << done << " samples";
            }
        }
    }
}

namespace
{
// "I" of a run by a plain reference: the K-weighted squares of each whole
// second summed in long double, the seconds at or over -70 LUFS averaged.
double integratedReference (double rate, const std::vector<float>& left, const std::vector<float>& right)
{
    WeightingStage shelf[2], highPass[2];
    const auto shelfCoefficients =
        juce::IIRCoefficients::makeHighShelf (rate, 1681.974f, 0.7071f, std::pow (10.0f, 0.2f));
    for (int c = 0; c < 2; ++c)
    {
        shelf[c].setCoefficients (shelfCoefficients);
        highPass[c].setCoefficients (LoudnessMeter::makeKWeightingHighPass (rate));
    }
    const auto length = (size_t) std::lround (rate);
    long double gated = 0.0L;
    int count = 0;
    for (size_t start = 0; start + length <= left.size(); start += length)
    {
        long double sum = 0.0L;
        for (size_t i = start; i < start + length; ++i)
        {
            const float l = highPass[0].step (shelf[0].step (left[i]));
            const float r = highPass[1].step (shelf[1].step (right[i]));
            sum += (long double) l * l + (long double) r * r;
        }
        const double z = (double) (sum / (long double) length);
        if (LoudnessMeter::blockLoudness (z) >= LoudnessMeter::absoluteGateLufs)
        {
            gated += z;
            ++count;
        }
    }
    return count > 0 ? 10.0 * std::log10 ((double) (gated / count)) - 0.691 : -90.0;
}
} // namespace

// After loud passages of several kinds, quiet passages down to -90 dBFS read
// "RMS" and "M" as a meter that heard only the quiet part once the windows have
// refilled, and "I" is what the meter integrated. The running sums lost the
// quiet squares under the rounding of the loud ones: after half a second of a
// +11.8 dBFS sine a -70 dBFS sine read -79.2 dB instead of -73.0, for good.
TEST (LoudnessMeter, QuietPassagesAfterLoudOnesReadAsIfAlone)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    struct Loud
    {
        const char* name;
        std::vector<float> left, right;
    };
    const auto sineAt = [] (double dbfs, double seconds, double frequency)
    { return enginetest::sine ((int) (seconds * rate), frequency, rate, (float) std::pow (10.0, dbfs / 20.0)); };
    const auto noise = enginetest::whiteNoise ((int) (10 * rate), 1.0f, 41);
    const auto otherNoise = enginetest::whiteNoise ((int) (10 * rate), 1.0f, 42);
    const Loud passages[] = {
        { "a +11.8 dBFS sine", sineAt (11.8, 0.5, 997.0), sineAt (11.8, 0.5, 997.0) },
        { "10 s of 0 dBFS white noise", noise, otherNoise },
        { "a +20 dBFS burst", sineAt (20.0, 0.0573, 3000.0), sineAt (14.0, 0.0573, 220.0) },
    };
    for (const auto& loud : passages)
        for (const double quietDbfs : { -30.0, -50.0, -70.0, -90.0 })
        {
            SCOPED_TRACE (std::string (loud.name) + ", then " + std::to_string ((int) quietDbfs) + " dBFS");
            const auto quietLeft = sineAt (quietDbfs, 3.0, 1000.0), quietRight = sineAt (quietDbfs - 3.0, 3.0, 440.0);
            auto left = loud.left, right = loud.right;
            left.insert (left.end(), quietLeft.begin(), quietLeft.end());
            right.insert (right.end(), quietRight.begin(), quietRight.end());

            LoudnessMeter meter, alone;
            meter.prepare (rate);
            alone.prepare (rate);
            Readings readings, aloneReadings;
            run (meter, readings, true, loud.left, loud.right, block);
            // The quiet part from the same block boundaries on; the windows
            // refill after 0.5 and 1 s, the filters ring down in a few ms.
            for (int quietBlocks = 0; quietBlocks * block < (int) quietLeft.size(); ++quietBlocks)
            {
                const auto at = (size_t) (quietBlocks * block);
                meter.processBlock (true, quietLeft.data() + at, quietRight.data() + at, block, readings.target);
                alone.processBlock (true, quietLeft.data() + at, quietRight.data() + at, block, aloneReadings.target);
                const double seconds = (at + block) / rate;
                if (seconds >= 0.5)
                {
                    ASSERT_NEAR (readings.rms.load(), aloneReadings.rms.load(), 0.01) << seconds << " s";
                }
                if (seconds >= 1.1)
                {
                    ASSERT_NEAR (readings.momentary.load(), aloneReadings.momentary.load(), 0.01) << seconds << " s";
                }
            }
            EXPECT_NEAR (readings.integrated.load(), integratedReference (rate, left, right), 0.01);
        }
}
