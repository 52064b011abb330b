#pragma once

#include "loudness/LoudnessGating.h"
#include "loudness/LoudnessKernels.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// One every 100 ms of input, stamped with the end of the 100 ms it closes.
struct LoudnessStep
{
    double timeSeconds;
    double momentaryLufs; // none before 0.4 s of input or below the absolute gate (-70 LUFS)
    double shortTermLufs; // none before 3 s of input or below -70 LUFS
    double integratedLufs; // integrated loudness so far (gated); none when there is none yet
    double truePeakDbtp; // largest true peak of any channel within these 100 ms; none for digital silence
};

// The loudness of a whole programme of any number of channels (ITU-R
// BS.1770-4, EBU R128 and Tech 3342): every channel K-weighted, summed with
// its weight, 400 ms blocks and 3 s windows every 100 ms, gated integrated
// loudness and loudness range, the largest momentary and short-term loudness,
// true peak (8x oversampled) and sample peak. Memory does not grow with the
// input except for the gating blocks, two doubles per 100 ms.
//
// These are the standard figures. The plug-in's meter (LoudnessMeter) shows
// others under similar names: its "TP" is the held sample peak + 1 dB, not a
// true peak; its "I" has only the absolute gate, not the relative one; and its
// K-weighting follows the plug-in's own filter design, while this one follows
// the coefficients BS.1770 derives for every rate (KWeighting). Both share
// LoudnessConstants (the -0.691 offset and the -70 LUFS gate).
class ProgrammeLoudness
{
public:
    static constexpr double none = LoudnessGating::none;

    // One weight per channel (1.0, or 1.41 for surround channels between 60
    // and 120 degrees from the front; 0 leaves a channel out of the loudness,
    // e.g. the LFE, but not out of the peaks). Non-positive rates are taken as
    // 48 kHz. The portable kernels are for tests on machines that have AVX2.
    ProgrammeLoudness (double sampleRate,
                       std::vector<double> channelWeights,
                       LoudnessKernels::Set kernels = LoudnessKernels::fastest());

    // Frames of channelWeights.size() interleaved channels.
    void add (const float* interleaved, std::size_t frames);
    // Called for every 100 ms of input from then on. A step's true peak takes
    // the interpolated values between its last samples, which need the
    // samples after them: it is reported once TruePeakFilter::latency more
    // frames have come, or by reportLastStep.
    void setStepListener (std::function<void (const LoudnessStep&)> listener);
    // Where the input ends: reports the step waiting for the frames after it.
    void reportLastStep();

    double integratedLufs() const;
    double loudnessRangeLu() const;
    double maxMomentaryLufs() const;
    double maxShortTermLufs() const;
    double truePeakDbtp() const;
    double samplePeakDbfs() const;
    const GatingBlocks& gatingBlocks() const { return blocks; }

private:
    static constexpr int pieceFrames = 4096;
    static constexpr int history = TruePeakFilter::taps;
    static constexpr int windowSteps = 30;

    void processPiece (const float* interleaved, int frames);
    void measurePeaks (int frames);
    void closeStep();
    void reportPendingStep();
    // The largest interpolated value at the `frames` positions after the
    // input's end, for each channel, the input being silent there.
    float peakAfterEnd (int frames) const;
    float* planar (std::size_t channel) { return planarBuffer.data() + channel * planarStride + history; }

    double rate;
    std::size_t numChannels;
    std::vector<double> weights;
    LoudnessKernels::Set kernels;
    LoudnessKernels::Coefficients coefficients;
    const TruePeakFilter& interpolator;

    // The K-weighting, in groups of kernels.laneWidth channels.
    std::vector<LoudnessKernels::FilterState> filterStates;
    std::vector<double> stepSquares;

    // Each channel's samples of the piece, after the last `history` ones.
    std::size_t planarStride;
    std::vector<float> planarBuffer;

    std::size_t stepFrames;
    std::size_t framesIntoStep = 0;
    std::size_t steps = 0;
    std::array<double, windowSteps> recentSteps {};

    GatingBlocks blocks;
    double maxMomentary = 0.0, maxShortTerm = 0.0;
    float samplePeak = 0.0f, truePeak = 0.0f;
    // The true peak of the values whose centres lie in the current step, and
    // in the step closed but not yet reported.
    float stepPeak = 0.0f, pendingPeak = 0.0f;
    bool pending = false;
    LoudnessStep pendingStep {};

    std::function<void (const LoudnessStep&)> stepListener;
    std::unique_ptr<LoudnessGating::Running> runningGate;
};
