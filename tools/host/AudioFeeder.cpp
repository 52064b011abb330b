/*
 * Runs a hosted instance from a thread of its own. start attaches the rolling transport and
 * prepares the instance before the thread exists. run fills and processes one block at a time on a
 * real-time schedule. stop halts the thread before it releases the instance.
 */
#include "AudioFeeder.h"

#include "TestSignal.h"

AudioFeeder::AudioFeeder (juce::AudioPluginInstance& i, double rate, int size)
    : juce::Thread ("lumaspan-host audio")
    , instance (i)
    , sampleRate (rate)
    , blockSize (size)
    , playHead (true, rate)
{
}

AudioFeeder::~AudioFeeder() { stop(); }

void AudioFeeder::start()
{
    instance.setPlayHead (&playHead);
    instance.prepareToPlay (sampleRate, blockSize);
    startThread (juce::Thread::Priority::high);
}

void AudioFeeder::stop()
{
    if (! isThreadRunning())
        return;
    stopThread (2000);
    instance.releaseResources();
    instance.setPlayHead (nullptr);
}

void AudioFeeder::run()
{
    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto blockMs = 1000.0 * blockSize / sampleRate;
    auto next = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        const auto position = samplesPlayed.load();
        TestSignal::fill (buffer, channels, position, sampleRate);
        instance.processBlock (buffer, midi);
        midi.clear();
        playHead.advance (blockSize);
        samplesPlayed.store (position + blockSize);

        // Deadlines build on the start time, so a late block is met by shorter sleeps or none
        // rather than by drift; 512 samples at 48000 Hz are about 10.67 ms.
        next += blockMs;
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0)
            juce::Thread::sleep ((int) wait);
    }
}
