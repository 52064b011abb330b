#pragma once

#include "loudness/ProgrammeLoudness.h"

#include <cstddef>
#include <functional>
#include <vector>

// The standard loudness figures (ITU-R BS.1770-4, EBU R128, EBU Tech 3342)
// over the whole input. -infinity means no reading (silence, or less than one
// gating block).
struct StandardFigures
{
    static constexpr double none = ProgrammeLoudness::none;

    double integratedLufs = none;
    double loudnessRangeLu = 0.0;
    double maxMomentaryLufs = none;
    double maxShortTermLufs = none;
    double truePeakDbtp = none;
    double samplePeakDbfs = none;
};

// The tool's standard meter: the programme loudness measurement of every
// channel the file has.
class StandardLoudness
{
public:
    // One weight per channel (1.0, or 1.41 for surround channels between 60
    // and 120 degrees from the front; 0 leaves a channel out, e.g. the LFE).
    StandardLoudness (double sampleRate, std::vector<double> channelWeights);

    // Frames of channelWeights.size() interleaved channels.
    void add (const float* interleaved, std::size_t frames);
    // Optional; one call per 100 ms of input, the last one from finish.
    void setStepListener (std::function<void (const LoudnessStep&)> listener);
    StandardFigures finish() const;
    const GatingBlocks& gatingBlocks() const;

    // Integrated loudness and loudness range of several programmes' blocks
    // pooled and gated together, as if played one after another; the other
    // figures are none.
    static StandardFigures pooled (const std::vector<const GatingBlocks*>& programmes);

private:
    // finish reports the last step, which waits for the frames after it.
    mutable ProgrammeLoudness loudness;
};
