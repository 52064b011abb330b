/*
 * Counts device samples for the standalone transport: the device manager calls
 * audioDeviceAboutToStart, then the IO callback once per cycle, then audioDeviceStopped, and
 * getPosition reads the same atomics from any thread.
 */
#include "DevicePlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> DevicePlayHead::getPosition() const
{
    PositionInfo info;
    const auto samples = samplesPlayed.load();
    info.setIsPlaying (running.load());
    info.setTimeInSamples (samples);
    // At 48000 Hz, 96000 samples played give 2.0 seconds.
    info.setTimeInSeconds ((double) samples / sampleRate.load());
    return info;
}

void DevicePlayHead::audioDeviceIOCallbackWithContext (const float* const*,
                                                       int,
                                                       float* const* outputs,
                                                       int numOutputs,
                                                       int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // The device manager mixes every callback's output: this one adds silence.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
    samplesPlayed.fetch_add (numSamples);
    cycles.fetch_add (1);
}

void DevicePlayHead::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    // A missing device, or a rate of zero or less, falls back to 48000, so getPosition never
    // divides by zero.
    sampleRate.store (rate > 0.0 ? rate : 48000.0);
    samplesPlayed.store (0);
    cycles.store (0);
    running.store (true);
}

void DevicePlayHead::audioDeviceStopped() { running.store (false); }
