#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A host's transport, playing or stopped, at a sample position; 120 BPM in
// 4/4. The tools play audio through the plug-in with it, and so do the tests
// and benchmarks. It starts stopped unless told otherwise, like a host before
// the user hits play. Either may change from another thread than the one
// processing, as a host's transport does.
class TransportPlayHead final : public juce::AudioPlayHead
{
public:
    // A positive sample rate also reports the position in seconds.
    explicit TransportPlayHead (bool startPlaying = false, double rate = 0.0)
        : playing (startPlaying)
        , sampleRate (rate)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        const auto samples = position.load();
        info.setTimeInSamples (samples);
        if (sampleRate > 0.0)
            info.setTimeInSeconds ((double) samples / sampleRate);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature {});
        return info;
    }

    void advance (int numSamples) { position.fetch_add (numSamples); }

    std::atomic<bool> playing;
    std::atomic<juce::int64> position { 0 };

private:
    const double sampleRate;
};
