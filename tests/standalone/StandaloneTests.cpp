#include "DevicePlayHead.h"
#include "ToneFade.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

namespace
{
// The app's device as the device manager runs it: in each cycle the player
// (the processor) and then the play head, a block every few milliseconds,
// recording the left output until it is closed.
class RunningDevice
{
public:
    RunningDevice (OrvalenProcessor& p, DevicePlayHead& head)
        : processor (p)
        , playHead (head)
    {
        recording.reserve ((size_t) rate * 10);
        playHead.audioDeviceAboutToStart (nullptr);
        thread = std::thread ([this] { run(); });
    }

    ~RunningDevice() { close(); }

    // Stops at once, as a closed device does: the output is silent from the
    // next sample on.
    void close()
    {
        if (! thread.joinable())
            return;
        stop = true;
        thread.join();
        playHead.audioDeviceStopped();
        recording.push_back (0.0f);
    }

    void waitForCycles (juce::uint32 cycles) const
    {
        while (playHead.cyclesPlayed() < cycles)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::vector<float> recording;

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float* outputs[] = { nullptr, nullptr };
        while (! stop && recording.size() + blockSize < recording.capacity())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            recording.insert (recording.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            playHead.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 0, blockSize, {});
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    OrvalenProcessor& processor;
    DevicePlayHead& playHead;
    std::atomic<bool> stop { false };
    std::thread thread;
};

float largestStep (const std::vector<float>& samples)
{
    float largest = 0.0f;
    for (size_t i = 1; i < samples.size(); ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - 1]));
    return largest;
}
} // namespace

// Closing the app stops the device at once. Before that the tone is ended and
// its fade-out played: no step of the output, the last one into the closed
// device's silence included, is larger than the sine's own largest step.
TEST (ToneFade, TheToneFadesOutBeforeTheDeviceCloses)
{
    struct Case
    {
        const char* name;
        float frequencyHz;
        bool releasedJustBefore;
    };
    for (const auto& c : { Case { "held 1 kHz", 1000.0f, false },
                           Case { "held 40 Hz (a fade longer than a cycle)", 40.0f, false },
                           Case { "held 440 Hz", 440.0f, false },
                           Case { "fading out already", 1000.0f, true } })
    {
        SCOPED_TRACE (c.name);
        auto processor = processorFor (juce::AudioProcessor::wrapperType_Standalone);
        processor->toneFrequencyHz = c.frequencyHz;
        processor->toneActive = true;
        DevicePlayHead playHead;
        RunningDevice device (*processor, playHead);
        device.waitForCycles (30);
        if (c.releasedJustBefore)
            processor->toneActive = false;

        EXPECT_TRUE (ToneFade::endBeforeStopping (*processor, playHead));
        device.close();

        const double amplitude = AuditionTone::gainFor (processor->toneLevelDb.load());
        const double ownStep = amplitude * 2.0 * std::sin (juce::MathConstants<double>::pi * c.frequencyHz / rate);
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (device.recording.data(), 20 * blockSize), 0.9 * amplitude)
            << "the tone never sounded";
        EXPECT_LE (largestStep (device.recording), 1.05 * ownStep);
        // Silent before the device closed, whatever the tone's phase there.
        const auto lastMs = device.recording.end() - 1 - (int) rate / 1000;
        EXPECT_LT (juce::FloatVectorOperations::findMaximum (&*lastMs, (int) rate / 1000), 1.0e-3 * amplitude);
        EXPECT_FALSE (processor->toneActive.load());
    }
}

// A tone that is silent needs no wait, and a device that is not running (no
// sound card, or one that stalls) never holds the app on its way out.
TEST (ToneFade, ReturnsAtOnceWhenThereIsNothingToWaitFor)
{
    auto processor = processorFor (juce::AudioProcessor::wrapperType_Standalone);
    DevicePlayHead playHead;
    {
        RunningDevice device (*processor, playHead);
        device.waitForCycles (3);
        const auto cycles = playHead.cyclesPlayed();
        EXPECT_TRUE (ToneFade::endBeforeStopping (*processor, playHead));
        EXPECT_LE (playHead.cyclesPlayed() - cycles, 1u) << "waited for the device with no tone";
    }

    processor->toneActive = true;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ASSERT_TRUE (processor->toneSounding.load());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (ToneFade::endBeforeStopping (*processor, playHead)) << "the device is stopped";
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (ToneFade::longestWaitMs));
}
