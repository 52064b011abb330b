#include "DevicePlayHead.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// A processor as the given wrapper creates it (the wrapper type is fixed at
// construction).
std::unique_ptr<OrvalenProcessor> processorFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<OrvalenProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

void fillSine (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (
                c, i, 0.25f * (float) std::sin (0.07 * (double) (blockIndex * buffer.getNumSamples() + i)));
}

// Plays one second of a sine through the processor; returns the last block.
juce::AudioBuffer<float> playOneSecond (OrvalenProcessor& processor, bool silentInput)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < (int) rate / blockSize; ++block)
    {
        if (silentInput)
            buffer.clear();
        else
            fillSine (buffer, block);
        processor.processBlock (buffer, midi);
    }
    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

// The app listens to a live input and must never play it back (a microphone
// near the speakers would howl): its output is the audition tone alone, the
// same tone the plug-in adds to silence. A plug-in keeps passing its input.
TEST (StandaloneOutput, CarriesOnlyTheAuditionTone)
{
    for (const bool toneOn : { false, true })
    {
        SCOPED_TRACE (toneOn ? "tone on" : "tone off");
        auto app = processorFor (juce::AudioProcessor::wrapperType_Standalone);
        auto plugIn = processorFor (juce::AudioProcessor::wrapperType_VST3);
        app->toneActive = toneOn;
        plugIn->toneActive = toneOn;

        const auto appOutput = playOneSecond (*app, false);
        const auto toneAlone = playOneSecond (*plugIn, true);
        EXPECT_EQ (maxDifference (appOutput, toneAlone), 0.0f);
        EXPECT_EQ (appOutput.getMagnitude (0, blockSize) > 0.0f, toneOn);

        auto passed = processorFor (juce::AudioProcessor::wrapperType_VST3);
        const auto plugInOutput = playOneSecond (*passed, false);
        juce::AudioBuffer<float> lastInput (2, blockSize);
        fillSine (lastInput, (int) rate / blockSize - 1);
        EXPECT_EQ (maxDifference (plugInOutput, lastInput), 0.0f);
    }
}

// The framework's standalone player reports a transport that never plays;
// with the app's play head the meter measures whenever the device runs.
TEST (DevicePlayHead, PlaysWhileTheDeviceRuns)
{
    DevicePlayHead playHead;
    auto processor = processorFor (juce::AudioProcessor::wrapperType_Standalone);
    processor->setPlayHead (&playHead);

    playOneSecond (*processor, false);
    EXPECT_FALSE (playHead.getPosition()->getIsPlaying());
    EXPECT_EQ (processor->momentaryLufs.load(), -90.0f) << "the meter ran before the device started";

    playHead.audioDeviceAboutToStart (nullptr);
    float left[blockSize] {}, right[blockSize] {};
    float* outputs[] = { left, right };
    left[3] = 1.0f;
    for (int block = 0; block < 100; ++block)
        playHead.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, {});
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (left, blockSize), 0.0f)
        << "the play head's output is not silent";

    const auto position = playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_EQ (*position->getTimeInSamples(), 100 * blockSize);
    EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), 100.0 * blockSize / 48000.0);

    playOneSecond (*processor, false);
    EXPECT_GT (processor->momentaryLufs.load(), -30.0f) << "the meter did not run while the device ran";

    playHead.audioDeviceStopped();
    EXPECT_FALSE (playHead.getPosition()->getIsPlaying());
    processor->setPlayHead (nullptr);
}
