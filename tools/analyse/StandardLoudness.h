#pragma once

#include <ebur128.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

// The standard loudness figures (ITU-R BS.1770-4, EBU R128, EBU Tech 3342)
// over the whole input. -infinity means no reading (silence, or less than one
// gating block).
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

// One every 100 ms of input, stamped with the end of the 100 ms it closes.
struct LoudnessStep
{
    double timeSeconds;
    double momentaryLufs; // none before 0.4 s of input or below the absolute gate (-70 LUFS)
    double shortTermLufs; // none before 3 s of input or below -70 LUFS
    double integratedLufs; // integrated loudness so far (gated); none when there is none yet
    double truePeakDbtp; // largest true peak of any channel within these 100 ms; none for digital silence
};

// What a programme keeps so that several programmes' figures can be pooled:
// the weighted mean square (sum over channels of G_i * mean(z_i^2)) of every
// 400 ms block and of every 3 s window, both every 100 ms, in time order.
struct GatingBlocks
{
    std::vector<double> momentary;
    std::vector<double> shortTerm;
};

class StandardLoudness
{
public:
    // One weight per channel (1.0, or 1.41 for surround channels between 60
    // and 120 degrees from the front; 0 leaves a channel out, e.g. the LFE).
    StandardLoudness (double sampleRate, std::vector<double> channelWeights);
    ~StandardLoudness();
    StandardLoudness (const StandardLoudness&) = delete;
    StandardLoudness& operator= (const StandardLoudness&) = delete;

    // Frames of channelWeights.size() interleaved channels.
    void add (const float* interleaved, std::size_t frames);
    void setStepListener (std::function<void (const LoudnessStep&)> listener);
    StandardFigures finish() const;
    const GatingBlocks& gatingBlocks() const;

    // Integrated loudness and loudness range of several programmes' blocks
    // pooled and gated together, as if played one after another; the other
    // figures are none.
    static StandardFigures pooled (const std::vector<const GatingBlocks*>& programmes);

private:
    void closeStep();

    ebur128_state* state = nullptr;
    std::size_t numChannels;
    double rate;
    std::function<void (const LoudnessStep&)> stepListener;
    // Momentary and short-term loudness are read every 100 ms of input, the
    // update rate the standard asks meters for.
    std::size_t framesPerUpdate;
    std::size_t framesToUpdate;
    std::size_t steps = 0;
    double stepTruePeak = 0.0;
    double maxMomentary = StandardFigures::none;
    double maxShortTerm = StandardFigures::none;
    GatingBlocks blocks;
};
