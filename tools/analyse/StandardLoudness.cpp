#include "StandardLoudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace
{
double toDb (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : StandardFigures::none; }

double toLufs (double meanSquare)
{
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : StandardFigures::none;
}

double toMeanSquare (double lufs) { return std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0; }

const double absoluteGate = toMeanSquare (-70.0);

double gatedIntegrated (const std::vector<const GatingBlocks*>& programmes)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto* p : programmes)
        for (const auto z : p->momentary)
            if (z > absoluteGate)
            {
                sum += z;
                ++count;
            }
    if (count == 0)
        return StandardFigures::none;
    const double relativeGate = sum / (double) count * 0.1;
    sum = 0.0;
    count = 0;
    for (const auto* p : programmes)
        for (const auto z : p->momentary)
            if (z > absoluteGate && z > relativeGate)
            {
                sum += z;
                ++count;
            }
    return count > 0 ? toLufs (sum / (double) count) : StandardFigures::none;
}

double loudnessRange (const std::vector<const GatingBlocks*>& programmes)
{
    double sum = 0.0;
    std::vector<double> kept;
    for (const auto* p : programmes)
        for (const auto z : p->shortTerm)
            if (z > absoluteGate)
            {
                sum += z;
                kept.push_back (z);
            }
    if (kept.empty())
        return 0.0;
    const double relativeGate = sum / (double) kept.size() * 0.01;
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (double z) { return z <= relativeGate; }), kept.end());
    if (kept.empty())
        return 0.0;
    std::sort (kept.begin(), kept.end());
    const auto at = [&] (double fraction)
    { return kept[(std::size_t) std::lround (fraction * (double) (kept.size() - 1))]; };
    return toLufs (at (0.95)) - toLufs (at (0.10));
}
} // namespace

StandardLoudness::StandardLoudness (double sampleRate, std::vector<double> channelWeights)
    : numChannels (channelWeights.size())
    , rate (sampleRate)
    , framesPerUpdate (std::max<std::size_t> (1, (std::size_t) std::lround (sampleRate / 10.0)))
    , framesToUpdate (framesPerUpdate)
{
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                     | EBUR128_MODE_TRUE_PEAK;
    state = ebur128_init ((unsigned) numChannels, (unsigned long) std::lround (sampleRate), mode);
    if (state == nullptr)
        return;
    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        const double w = channelWeights[ch];
        const int kind = w <= 0.0 ? EBUR128_UNUSED : w > 1.2 ? EBUR128_LEFT_SURROUND : EBUR128_CENTER;
        ebur128_set_channel (state, (unsigned) ch, kind);
    }
}

StandardLoudness::~StandardLoudness()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void StandardLoudness::setStepListener (std::function<void (const LoudnessStep&)> listener)
{
    stepListener = std::move (listener);
}

void StandardLoudness::add (const float* interleaved, std::size_t frames)
{
    if (state == nullptr)
        return;
    while (frames > 0)
    {
        const auto n = std::min (frames, framesToUpdate);
        ebur128_add_frames_float (state, interleaved, n);
        for (unsigned ch = 0; ch < (unsigned) numChannels; ++ch)
        {
            double peak = 0.0;
            if (ebur128_prev_true_peak (state, ch, &peak) == EBUR128_SUCCESS)
                stepTruePeak = std::max (stepTruePeak, peak);
        }
        interleaved += n * numChannels;
        frames -= n;
        framesToUpdate -= n;
        if (framesToUpdate == 0)
        {
            closeStep();
            framesToUpdate = framesPerUpdate;
        }
    }
}

void StandardLoudness::closeStep()
{
    ++steps;
    LoudnessStep step { (double) (steps * framesPerUpdate) / rate,
                        StandardFigures::none,
                        StandardFigures::none,
                        StandardFigures::none,
                        toDb (stepTruePeak) };
    stepTruePeak = 0.0;

    double value = 0.0;
    if (steps >= 4 && ebur128_loudness_momentary (state, &value) == EBUR128_SUCCESS)
    {
        blocks.momentary.push_back (toMeanSquare (value));
        if (std::isfinite (value) && value > -70.0)
        {
            maxMomentary = std::max (maxMomentary, value);
            step.momentaryLufs = value;
        }
    }
    if (steps >= 30 && ebur128_loudness_shortterm (state, &value) == EBUR128_SUCCESS)
    {
        blocks.shortTerm.push_back (toMeanSquare (value));
        if (std::isfinite (value) && value > -70.0)
        {
            maxShortTerm = std::max (maxShortTerm, value);
            step.shortTermLufs = value;
        }
    }
    if (stepListener)
    {
        if (ebur128_loudness_global (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
            step.integratedLufs = value;
        stepListener (step);
    }
}

StandardFigures StandardLoudness::finish() const
{
    StandardFigures figures;
    if (state == nullptr)
        return figures;

    double value = 0.0;
    if (ebur128_loudness_global (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.integratedLufs = value;
    figures.loudnessRangeLu = loudnessRange ({ &blocks });
    figures.maxMomentaryLufs = maxMomentary;
    figures.maxShortTermLufs = maxShortTerm;

    double truePeak = 0.0, samplePeak = 0.0;
    for (unsigned ch = 0; ch < (unsigned) numChannels; ++ch)
    {
        if (ebur128_true_peak (state, ch, &value) == EBUR128_SUCCESS && std::isfinite (value))
            truePeak = std::max (truePeak, value);
        if (ebur128_sample_peak (state, ch, &value) == EBUR128_SUCCESS && std::isfinite (value))
            samplePeak = std::max (samplePeak, value);
    }
    figures.truePeakDbtp = toDb (truePeak);
    figures.samplePeakDbfs = toDb (samplePeak);
    return figures;
}

const GatingBlocks& StandardLoudness::gatingBlocks() const { return blocks; }

StandardFigures StandardLoudness::pooled (const std::vector<const GatingBlocks*>& programmes)
{
    StandardFigures figures;
    figures.integratedLufs = gatedIntegrated (programmes);
    figures.loudnessRangeLu = loudnessRange (programmes);
    return figures;
}
