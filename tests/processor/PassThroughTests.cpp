/*
 * Checks that processing leaves the audio untouched bit for bit. Each test fills a buffer with a
 * fixed signal, runs a copy through processBlock, and compares raw bytes, so a changed sign of
 * zero or a flushed subnormal counts as a difference. The shared helper drives one prepared
 * processor through blocks of varying size, including 0, 1 and the prepared maximum, and advances
 * the play head after each block. A subclass widens the accepted bus layouts so that output
 * channels without a matching input can be reached; those channels must come out silent.
 */
#include "TransportPlayHead.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with one main input bus and one main output bus.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Noise and a sine with full-scale peaks, denormals, zeros and a silent stretch.
void fillSignal (juce::AudioBuffer<float>& buffer, juce::int64 start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The seed depends on channel and start, so a block's content can be rebuilt from its
        // position alone.
        juce::Random random (1234 + c * 77 + start);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto n = start + i;
            float v = 0.6f * (float) std::sin (0.013 * (double) n * (c + 1)) + 0.3f * (random.nextFloat() - 0.5f);
            // The cases apply in order. Every 500th sample is a full-scale spike, +1 at multiples
            // of 1000 and -1 otherwise. Multiples of 333 that are not spikes get 1e-41, a
            // subnormal below the smallest normal float (about 1.18e-38). Then every fifth
            // 4096-sample stretch, such as 16384 to 20479, is zero, though spikes and subnormals
            // still land inside it.
            if (n % 500 == 0)
                v = (n % 1000 == 0) ? 1.0f : -1.0f;
            else if (n % 333 == 0)
                v = 1.0e-41f;
            else if ((n / 4096) % 5 == 4)
                v = 0.0f;
            buffer.setSample (c, i, v);
        }
    }
}

// memcmp compares bit patterns, so -0.0 against 0.0, or a subnormal against 0, counts as a
// mismatch.
bool sameBits (const float* a, const float* b, int n) { return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0; }

// Plays a few seconds in blocks of changing size and checks every block.
void expectBitExactPassThrough (OrvalenProcessor& p, int numChannels, bool playing)
{
    TransportPlayHead playHead { true };
    playHead.playing = playing;
    p.setPlayHead (&playHead);
    // The maximum block is 4096, which the block list reaches exactly; 4095 and 0 probe the edges.
    p.prepareToPlay (48000.0, 4096);

    const int blockSizes[] = { 512, 0, 1, 7, 64, 4096, 333, 4095, 128 };
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    // Six rounds of blocks summing to 9236 samples give 55416 samples, about 1.15 s at 48 kHz.
    for (int round = 0; round < 6; ++round)
    {
        for (const int n : blockSizes)
        {
            juce::AudioBuffer<float> input (numChannels, n), work (numChannels, n);
            fillSignal (input, position);
            work.makeCopyOf (input);
            // The block is processed in place; the MIDI buffer must also stay empty.
            p.processBlock (work, midi);
            for (int c = 0; c < numChannels; ++c)
                ASSERT_TRUE (sameBits (input.getReadPointer (c), work.getReadPointer (c), n))
                    << "channel " << c << ", block of " << n << " at " << position;
            EXPECT_TRUE (midi.isEmpty());
            position += n;
            // The play head position counts samples played so far.
            playHead.position = position;
        }
    }
    // The play head is a local, so it is detached before the function returns.
    p.releaseResources();
    p.setPlayHead (nullptr);
}

// Accepts layouts with fewer inputs than outputs, which the real processor
// refuses, to reach the clearing of surplus output channels.
struct WideOutputProcessor : OrvalenProcessor
{
    // The analysis thread entered run() through this object's vtable, so it
    // ends before the base destructor swaps the vtable back.
    ~WideOutputProcessor() override { stopThread (3000); }

    // Accepts stereo output with a mono, stereo or disabled input.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        return out == Set::stereo() && layouts.getMainInputChannelSet().size() <= 2;
    }
};
} // namespace

TEST (PassThrough, StereoIsBitExactWithTheTransportPlaying)
{
    OrvalenProcessor p;
    expectBitExactPassThrough (p, 2, true);
}

TEST (PassThrough, StereoIsBitExactWithTheTransportStopped)
{
    OrvalenProcessor p;
    expectBitExactPassThrough (p, 2, false);
}

TEST (PassThrough, MonoIsBitExact)
{
    OrvalenProcessor p;
    // The mono layout must be accepted before the one-channel run can mean anything.
    ASSERT_TRUE (p.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    expectBitExactPassThrough (p, 1, true);
}

TEST (PassThrough, WorksWithoutAPlayHead)
{
    OrvalenProcessor p;
    // setPlayHead is never called here, so processBlock runs with no play head.
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> input (2, 512), work (2, 512);
    fillSignal (input, 0);
    work.makeCopyOf (input);
    juce::MidiBuffer midi;
    p.processBlock (work, midi);
    EXPECT_TRUE (sameBits (input.getReadPointer (0), work.getReadPointer (0), 512));
    EXPECT_TRUE (sameBits (input.getReadPointer (1), work.getReadPointer (1), 512));
}

TEST (PassThrough, SurplusOutputChannelsAreCleared)
{
    struct Case
    {
        const char* name;
        Set input;
    };
    // These two cases leave 1 and 0 input channels respectively.
    const Case cases[] = { { "mono in, stereo out", Set::mono() }, { "no input, stereo out", Set::disabled() } };

    for (const auto& c : cases)
    {
        WideOutputProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (c.input, Set::stereo()))) << c.name;
        // Read back after the layout is applied: 1 for the mono case, 0 for the disabled one.
        const int numInputs = p.getTotalNumInputChannels();
        TransportPlayHead playHead { true };
        p.setPlayHead (&playHead);
        p.prepareToPlay (48000.0, 256);

        // Both channels start filled with signal, so any zeros found later come from processing.
        juce::AudioBuffer<float> input (2, 256), work (2, 256);
        fillSignal (input, 0);
        work.makeCopyOf (input);
        juce::MidiBuffer midi;
        p.processBlock (work, midi);

        for (int ch = 0; ch < numInputs; ++ch)
            EXPECT_TRUE (sameBits (input.getReadPointer (ch), work.getReadPointer (ch), 256))
                << c.name << ", channel " << ch;
        // A min/max range of (0, 0) means every sample of the surplus channel is zero.
        for (int ch = numInputs; ch < 2; ++ch)
            EXPECT_EQ (work.findMinMax (ch, 0, 256), juce::Range<float> (0.0f, 0.0f)) << c.name << ", channel " << ch;
        p.setPlayHead (nullptr);
    }
}
