#pragma once

#include <ebur128.h>

#include <cstddef>
#include <limits>

// The standard loudness figures (ITU-R BS.1770-4, EBU R128, EBU Tech 3342),
// measured by libebur128 over the whole input. -infinity means no reading
// (silence, or less than one gating block).
struct StandardFigures
{
    static constexpr double none = -std::numeric_limits<double>::infinity();

    double integratedLufs = none;
    double loudnessRangeLu = 0.0;
    double maxMomentaryLufs = none;
    double maxShortTermLufs = none;
    double truePeakDbtp = none;
    double samplePeakDbfs = none;
};

class StandardLoudness
{
public:
    StandardLoudness (int channels, double sampleRate);
    ~StandardLoudness();
    StandardLoudness (const StandardLoudness&) = delete;
    StandardLoudness& operator= (const StandardLoudness&) = delete;

    void add (const float* interleaved, std::size_t frames);
    StandardFigures finish() const;

private:
    void noteWindows();

    ebur128_state* state = nullptr;
    int numChannels;
    // Momentary and short-term loudness are read every 100 ms of input, the
    // update rate the standard asks meters for.
    std::size_t framesPerUpdate;
    std::size_t framesToUpdate;
    double maxMomentary = StandardFigures::none;
    double maxShortTerm = StandardFigures::none;
};
