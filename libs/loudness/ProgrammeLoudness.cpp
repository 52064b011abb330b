/*
 * Measures the loudness and peaks of interleaved multichannel audio. add cuts the input into
 * pieces that never cross a 100 ms step boundary, never exceed the piece size and, while a step
 * awaits its report, never pass the interpolator's latency. processPiece K-weights the channels in
 * lane groups into per-channel sums of squares and copies each channel into a planar row that
 * keeps the previous piece's last `history` samples in front of it. It then measures peaks and
 * shifts those samples forward for the next piece. closeStep turns the weighted sums into a step
 * power kept in a ring, from which momentary and short-term blocks are averaged. With a listener
 * set, each step is held until `latency` more frames arrive, so its true peak includes values
 * interpolated from the samples after it.
 */
#include "loudness/ProgrammeLoudness.h"

#include "loudness/FiniteSample.h"
#include "loudness/LoudnessConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
// 4 steps of 100 ms make the 400 ms momentary block; 30 make the 3 s short-term window.
constexpr std::size_t momentarySteps = 4;
constexpr std::size_t shortTermSteps = 30;
// Frames whose true peak is bounded at once from their largest magnitude: a
// quiet passage costs no interpolation once a louder peak is known.
constexpr int boundedFrames = 64;
constexpr int latency = TruePeakFilter::latency;

// Silence gives `none` rather than log10 (0); a peak of 0.5 gives about -6.02 dB.
double peakDb (float peak) { return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : ProgrammeLoudness::none; }

// Four lanes of four: a single running maximum would wait on itself every
// sample, and the compiler does not reorder a float reduction.
float largestMagnitude (const float* x, int n)
{
    // Clearing the float sign bit gives |x| without a branch.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
    int i = 0;
    // For n = 21: one 16-sample pass, one 4-sample pass, then one scalar sample; n = 0 returns 0
    // because every lane starts at zero.
    for (; i + 16 <= n; i += 16)
    {
        a = _mm_max_ps (a, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
        b = _mm_max_ps (b, _mm_and_ps (_mm_loadu_ps (x + i + 4), magnitude));
        c = _mm_max_ps (c, _mm_and_ps (_mm_loadu_ps (x + i + 8), magnitude));
        d = _mm_max_ps (d, _mm_and_ps (_mm_loadu_ps (x + i + 12), magnitude));
    }
    for (; i + 4 <= n; i += 4)
        a = _mm_max_ps (a, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
    a = _mm_max_ps (_mm_max_ps (a, b), _mm_max_ps (c, d));
    // Folds the four lanes down to one by pairwise maxima.
    a = _mm_max_ps (a, _mm_movehl_ps (a, a));
    float m = _mm_cvtss_f32 (_mm_max_ss (a, _mm_shuffle_ps (a, a, 1)));
    for (; i < n; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// The filters' outputs decay towards zero after the end of a sound; flushing
// subnormals keeps a long silence as fast as the rest.
struct FlushSubnormals
{
    FlushSubnormals()
        : saved (_mm_getcsr())
    {
        // Sets the MXCSR flush-to-zero and denormals-are-zero bits on top of the caller's mode.
        _mm_setcsr (saved | 0x8040);
    }
    // Restores the caller's mode when add returns, even early.
    ~FlushSubnormals() { _mm_setcsr (saved); }
    FlushSubnormals (const FlushSubnormals&) = delete;
    FlushSubnormals& operator= (const FlushSubnormals&) = delete;

private:
    unsigned int saved;
};
} // namespace

// stepFrames is 100 ms rounded and at least 1, e.g. 4800 at 48 kHz. Each planar row holds
// `history` samples followed by one piece.
ProgrammeLoudness::ProgrammeLoudness (double sampleRate,
                                      std::vector<double> channelWeights,
                                      LoudnessKernels::Set kernelSet)
    : rate (sampleRate > 0.0 ? sampleRate : LoudnessConstants::fallbackSampleRate)
    , numChannels (channelWeights.size())
    , weights (std::move (channelWeights))
    , kernels (kernelSet)
    , coefficients { KWeighting::shelf (rate), KWeighting::highPass (rate) }
    , interpolator (TruePeakFilter::instance())
    , filterStates (numChannels)
    , stepSquares (numChannels, 0.0)
    , planarStride ((std::size_t) (history + pieceFrames))
    , planarBuffer (numChannels * planarStride, 0.0f)
    , stepFrames (std::max<std::size_t> (1, (std::size_t) std::lround (rate / 10.0)))
{
}

// Clearing the listener drops the running gate. A new gate replays every momentary block so far,
// so its integrated value covers all input, not only what follows.
void ProgrammeLoudness::setStepListener (std::function<void (const LoudnessStep&)> listener)
{
    stepListener = std::move (listener);
    if (! stepListener)
    {
        runningGate.reset();
        return;
    }
    if (runningGate == nullptr)
    {
        runningGate = std::make_unique<LoudnessGating::Running>();
        for (const auto z : blocks.momentary)
            runningGate->add (z);
    }
}

void ProgrammeLoudness::add (const float* interleaved, std::size_t frames)
{
    if (numChannels == 0)
        return;
    const FlushSubnormals flush;
    while (frames > 0)
    {
        // At 48 kHz with 4700 frames into the step, n is at most 100, so the step closes exactly.
        // While a step is pending, n stops at frame `latency` of the next step, where that step's
        // peak becomes complete.
        auto n = std::min ({ frames, stepFrames - framesIntoStep, (std::size_t) pieceFrames });
        // The values interpolated in a step's first frames lie in the step
        // before: a piece of their own.
        if (pending)
            n = std::min (n, (std::size_t) latency - framesIntoStep);
        processPiece (interleaved, (int) n);
        interleaved += n * numChannels;
        frames -= n;
        framesIntoStep += n;
        if (pending && framesIntoStep == (std::size_t) latency)
            reportPendingStep();
        if (framesIntoStep == stepFrames)
        {
            closeStep();
            framesIntoStep = 0;
        }
    }
}

void ProgrammeLoudness::reportLastStep()
{
    if (! pending)
        return;
    // Interpolates the positions up to `latency` that the input never reached, as if silent there.
    pendingPeak = std::max (pendingPeak, peakAfterEnd (latency - (int) framesIntoStep));
    reportPendingStep();
}

void ProgrammeLoudness::reportPendingStep()
{
    pendingStep.truePeakDbtp = peakDb (pendingPeak);
    pending = false;
    if (stepListener)
        stepListener (pendingStep);
}

void ProgrammeLoudness::processPiece (const float* interleaved, int frames)
{
    const auto width = (std::size_t) kernels.laneWidth;
    // Six channels at width 4 make groups of 4 and 2; each group's states and sums start at its
    // first channel.
    for (std::size_t first = 0; first < numChannels; first += width)
        kernels.kWeight (interleaved + first,
                         (int) numChannels,
                         (int) std::min (width, numChannels - first),
                         frames,
                         coefficients,
                         filterStates.data() + first,
                         stepSquares.data() + first);

    for (std::size_t c = 0; c < numChannels; ++c)
    {
        float* x = planar (c);
        const float* in = interleaved + c;
        for (int i = 0; i < frames; ++i)
            x[i] = finiteOrSilence (in[(std::size_t) i * numChannels]);
    }
    measurePeaks (frames);
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        float* x = planar (c);
        // memmove because the two ranges overlap when a piece is shorter than `history`.
        std::memmove (x - history, x + frames - history, (std::size_t) history * sizeof (float));
    }
}

void ProgrammeLoudness::measurePeaks (int frames)
{
    // Where the interpolated values of this piece belong: the values
    // computed at a position lie `latency` frames before it.
    float& owner = pending ? pendingPeak : stepPeak;
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        const float* x = planar (c);
        for (int start = 0; start < frames; start += boundedFrames)
        {
            const int n = std::min (boundedFrames, frames - start);
            // The samples are the values of phase 0, and lie where they are.
            const float samples = largestMagnitude (x + start, n);
            samplePeak = std::max (samplePeak, samples);
            stepPeak = std::max (stepPeak, samples);
            truePeak = std::max (truePeak, samples);

            // The window reaches `history - 1` samples back, because the interpolated values at
            // these positions use them. If even gainBound times the window's largest magnitude
            // cannot beat the peak in question, interpolation is skipped.
            const float window = std::max (samples, largestMagnitude (x + start - (history - 1), history - 1));
            if (window * interpolator.gainBound <= (stepListener ? owner : truePeak))
                continue;
            const float between = kernels.truePeak (x + start, n, interpolator);
            truePeak = std::max (truePeak, between);
            owner = std::max (owner, between);
        }
    }
}

void ProgrammeLoudness::closeStep()
{
    // Weighted sum of the step's squares; a weight of 0 drops a channel from loudness only.
    double power = 0.0;
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        power += weights[c] * stepSquares[c];
        stepSquares[c] = 0.0;
    }
    // Each step overwrites the one 30 steps older.
    recentSteps[steps % shortTermSteps] = power;
    ++steps;

    // The mean square of the last `count` steps, oldest first.
    const auto meanOfLast = [this] (std::size_t count)
    {
        double sum = 0.0;
        for (std::size_t k = steps - count; k < steps; ++k)
            sum += recentSteps[k % shortTermSteps];
        // Divides by the frames covered, giving a mean square per frame.
        return sum / (double) (count * stepFrames);
    };

    // The first step at 48 kHz is stamped 4800 / 48000 = 0.1 s.
    LoudnessStep step { (double) (steps * stepFrames) / rate, none, none, none, none };
    const double gate = LoudnessGating::absoluteGate();
    if (steps >= momentarySteps)
    {
        const double z = meanOfLast (momentarySteps);
        blocks.momentary.push_back (z);
        maxMomentary = std::max (maxMomentary, z);
        if (runningGate != nullptr)
            runningGate->add (z);
        // Below the absolute gate the block still counts for gating and maxima but reports `none`.
        if (z > gate)
            step.momentaryLufs = LoudnessGating::lufsOf (z);
    }
    if (steps >= shortTermSteps)
    {
        const double z = meanOfLast (shortTermSteps);
        blocks.shortTerm.push_back (z);
        maxShortTerm = std::max (maxShortTerm, z);
        if (z > gate)
            step.shortTermLufs = LoudnessGating::lufsOf (z);
    }
    if (stepListener)
    {
        // runningGate exists whenever a listener does (setStepListener).
        step.integratedLufs = runningGate->integratedLufs();
        pendingStep = step;
        // The step's own peak so far; values from the next `latency` frames are added before it is
        // reported.
        pendingPeak = stepPeak;
        pending = true;
        // Steps shorter than the interpolator's reach (rates under 160 Hz)
        // go without the values after them.
        if (stepFrames <= (std::size_t) latency)
            reportPendingStep();
    }
    stepPeak = 0.0f;
}

double ProgrammeLoudness::integratedLufs() const { return LoudnessGating::integratedLufs ({ &blocks }); }

double ProgrammeLoudness::loudnessRangeLu() const { return LoudnessGating::loudnessRangeLu ({ &blocks }); }

double ProgrammeLoudness::maxMomentaryLufs() const { return LoudnessGating::lufsOf (maxMomentary); }

double ProgrammeLoudness::maxShortTermLufs() const { return LoudnessGating::lufsOf (maxShortTerm); }

double ProgrammeLoudness::samplePeakDbfs() const { return peakDb (samplePeak); }

// Adds the tail values as if the input ended now, without changing any state.
double ProgrammeLoudness::truePeakDbtp() const { return peakDb (std::max (truePeak, peakAfterEnd (latency))); }

float ProgrammeLoudness::peakAfterEnd (int frames) const
{
    float peak = 0.0f;
    for (std::size_t c = 0; c < numChannels && frames > 0; ++c)
    {
        // The channel's last `history` samples followed by `latency` zeros, so the kernel reads
        // its taps back from the end of the input.
        float tail[history + latency] = {};
        std::memcpy (tail, planarBuffer.data() + c * planarStride, (std::size_t) history * sizeof (float));
        peak = std::max (peak, kernels.truePeak (tail + history, frames, interpolator));
    }
    return peak;
}
