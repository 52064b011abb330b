#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> runBlock (OrvalenProcessor& p, int channels, int n, float input)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, n);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}
} // namespace

// Once faded in, the tone is the requested sine on both outputs, at the level
// of the press.
TEST (AuditionTone, AddsTheRequestedSineToBothOutputs)
{
    auto p = enginetest::makeQuietProcessor (48000.0);
    p->toneActive = true;
    const auto out = runBlock (*p, 2, 4800, 0.25f);

    const int fadeIn = AuditionTone::rampSamples (1000.0, 48000.0);
    EXPECT_EQ (fadeIn, 240) << "5 ms: longer than half a period of 1 kHz";
    const float gain = std::pow (10.0f, -18.0f / 20.0f);
    float peak = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float tone = gain * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0);
        if (i >= fadeIn)
            ASSERT_NEAR (out.getSample (0, i), 0.25f + tone, 1e-5f) << i;
        else
            ASSERT_LE (std::abs (out.getSample (0, i) - 0.25f), std::abs (tone) + 1e-6f) << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
        peak = std::max (peak, out.getSample (0, i) - 0.25f);
    }
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_NEAR (peak, 0.126f, 0.001f);
}

TEST (AuditionTone, SilentAtOrBelowMinus100)
{
    for (float level : { -100.0f, -140.0f })
    {
        auto p = enginetest::makeQuietProcessor();
        p->toneActive = true;
        p->toneLevelDb = level;
        const auto out = runBlock (*p, 2, 512, 0.1f);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.1f);
    }
}

// A release fades the tone out over the next blocks; once silent, the next
// press starts again from phase 0, as the first did.
TEST (AuditionTone, PhaseRestartsOnEveryActivationOnceFadedOut)
{
    auto p = enginetest::makeQuietProcessor();
    p->toneActive = true;
    p->toneLevelDb = 0.0f;
    const auto first = runBlock (*p, 2, 300, 0.0f);
    EXPECT_NE (p->auditionTone.phase(), 0.0);

    p->toneActive = false;
    const int fadeOut = AuditionTone::rampSamples (1000.0, 48000.0);
    const auto fading = runBlock (*p, 2, fadeOut - 1, 0.0f);
    EXPECT_GT (fading.getMagnitude (0, fadeOut - 11, 10), 0.0f) << "still fading";
    EXPECT_NE (p->auditionTone.phase(), 0.0);
    const auto off = runBlock (*p, 2, 64, 0.0f);
    EXPECT_EQ (p->auditionTone.phase(), 0.0);
    EXPECT_EQ (off.getMagnitude (0, 1, 63), 0.0f);

    p->toneActive = true;
    const auto again = runBlock (*p, 2, 300, 0.0f);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (again.getSample (0, i), first.getSample (0, i)) << i;
    EXPECT_EQ (again.getSample (0, 0), 0.0f);
}

// A press again while the tone fades out picks it up where it is: no restart
// of the phase, no step.
TEST (AuditionTone, APressDuringTheFadeOutResumesWithoutAStep)
{
    auto p = enginetest::makeQuietProcessor (48000.0);
    p->toneActive = true;
    p->toneFrequencyHz = 100.0f;
    runBlock (*p, 2, 4800, 0.0f);
    p->toneActive = false;
    const auto fading = runBlock (*p, 2, 100, 0.0f);
    p->toneActive = true;
    const auto back = runBlock (*p, 2, 100, 0.0f);
    const float ownStep =
        2.0f * std::pow (10.0f, -18.0f / 20.0f) * (float) std::sin (juce::MathConstants<double>::pi * 100.0 / 48000.0);
    EXPECT_LE (std::abs (back.getSample (0, 0) - fading.getSample (0, 99)), ownStep * 1.0001f);
    EXPECT_NE (back.getSample (0, 0), 0.0f);
}

namespace
{
struct ToneEvent
{
    int at; // sample
    bool on;
    float levelDb;
};

// The tone alone over `total` samples, the requests changing at block
// boundaries as the display's mouse handlers change them.
std::vector<float> toneOutput (float frequency, const std::vector<ToneEvent>& events, int total, int blockSize)
{
    auto p = enginetest::makeQuietProcessor (48000.0);
    p->toneFrequencyHz = frequency;
    std::vector<float> out;
    size_t next = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        for (; next < events.size() && events[next].at <= start; ++next)
        {
            p->toneLevelDb = events[next].levelDb;
            p->toneActive = events[next].on;
        }
        const auto block = runBlock (*p, 2, std::min (blockSize, total - start), 0.0f);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }
    return out;
}
} // namespace

// The release cut the sine mid-cycle and a drag stepped the level at a block
// boundary: audible clicks in the track. Around a press, a drag up and down
// and a release, no output step is larger than the tone's own largest step at
// the louder of the two levels; the fade-out ends in silence within its ramp.
TEST (AuditionTone, NoStepLargerThanTheTonesOwnAroundPressDragAndRelease)
{
    constexpr double rate = 48000.0;
    for (const float frequency : { 20.0f, 1000.0f, 15000.0f })
        for (const int blockSize : { 64, 512, 997 })
        {
            SCOPED_TRACE (std::to_string (frequency) + " Hz, blocks of " + std::to_string (blockSize));
            const int ramp = AuditionTone::rampSamples (frequency, rate);
            const int spacing = 3 * ramp + 3 * blockSize;
            const std::vector<ToneEvent> events = {
                { 0, true, -6.0f },
                { spacing, true, 0.0f },
                { 2 * spacing, true, -40.0f },
                { 2 * spacing + ramp / 2 + blockSize, true, -3.0f },
                { 4 * spacing, false, -3.0f },
            };
            const int total = 5 * spacing;
            const auto out = toneOutput (frequency, events, total, blockSize);

            const double ownStepPerGain = 2.0 * std::sin (juce::MathConstants<double>::pi * frequency / rate);
            double previousGain = 0.0;
            for (size_t e = 0; e < events.size(); ++e)
            {
                // An event takes effect at the first block boundary from its sample.
                const auto boundary = [blockSize] (int at) { return (at + blockSize - 1) / blockSize * blockSize; };
                const int from = boundary (events[e].at);
                const int to = e + 1 < events.size() ? boundary (events[e + 1].at) : total;
                const double gain = events[e].on ? std::pow (10.0, events[e].levelDb / 20.0) : 0.0;
                const double limit = ownStepPerGain * std::max (previousGain, gain) * (1.0 + 1e-5) + 1e-7;
                for (int i = std::max (0, from - 1); i + 1 < to; ++i)
                    ASSERT_LE (std::abs ((double) out[(size_t) i + 1] - out[(size_t) i]), limit)
                        << "event " << e << ", sample " << i;
                previousGain = gain;
            }
            const int released = (events.back().at + blockSize - 1) / blockSize * blockSize;
            for (int i = released + ramp; i < total; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << "still sounding at " << i;
        }
}

TEST (AuditionTone, PhaseStaysWithinOneTurn)
{
    auto p = enginetest::makeQuietProcessor();
    p->toneActive = true;
    p->toneFrequencyHz = 19000.0f;
    for (int block = 0; block < 100; ++block)
    {
        runBlock (*p, 2, 512, 0.0f);
        ASSERT_GE (p->auditionTone.phase(), 0.0);
        ASSERT_LT (p->auditionTone.phase(), juce::MathConstants<double>::twoPi);
    }
}

TEST (BlockOutput, AudioPassesUnchangedWithoutTone)
{
    auto p = enginetest::makeQuietProcessor();
    TransportPlayHead playHead;
    playHead.playing = true;
    p->setPlayHead (&playHead);
    const auto x = enginetest::whiteNoise (4096, 0.9f, 17);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.copyFrom (0, 0, x.data(), 4096);
    buffer.copyFrom (1, 0, x.data(), 4096);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), x[(size_t) i]);
}
