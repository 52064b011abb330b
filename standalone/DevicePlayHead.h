#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The standalone app's transport: it plays exactly while the audio device
// runs, so the meter measures whatever the input carries. Registered with the
// device manager as a silent callback, it counts the samples that went by.
class DevicePlayHead : public juce::AudioPlayHead, public juce::AudioIODeviceCallback
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs,
                                           int numInputs,
                                           float* const* outputs,
                                           int numOutputs,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    bool deviceRunning() const { return running.load(); }
    // Device cycles since the device started: this callback runs after the
    // player's in each.
    juce::uint32 cyclesPlayed() const { return cycles.load(); }

private:
    std::atomic<bool> running { false };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<juce::int64> samplesPlayed { 0 };
    std::atomic<juce::uint32> cycles { 0 };
};
