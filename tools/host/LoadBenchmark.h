#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Many instances of one bundle in one process, as in a large project: resident
// memory per instance, the CPU they take prepared but without audio and while
// one audio thread plays 512-frame stereo blocks to all of them in real time,
// how many blocks finish late, and how long deleting them all takes.
class LoadBenchmark
{
public:
    struct Options
    {
        int instances = 16;
        double seconds = 5.0;
        double sampleRate = 48000.0;
        int blockSize = 512;
    };

    // Prints one report line; returns 0, or 1 when the bundle does not load.
    static int run (const juce::File& bundle, const Options& options);
};
