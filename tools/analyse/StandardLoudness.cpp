/*
 * Thin layer over a ProgrammeLoudness meter. add and setStepListener pass straight through. finish
 * flushes the last 100 ms step and copies the six figures. pooled gates the blocks of several
 * programmes together through LoudnessGating.
 */
#include "StandardLoudness.h"

// Keeps "no reading" the same value in both types, so that figures copied across keep their
// meaning.
static_assert (StandardFigures::none == ProgrammeLoudness::none);

StandardLoudness::StandardLoudness (double sampleRate, std::vector<double> channelWeights)
    : loudness (sampleRate, std::move (channelWeights))
{
}

void StandardLoudness::add (const float* interleaved, std::size_t frames) { loudness.add (interleaved, frames); }

void StandardLoudness::setStepListener (std::function<void (const LoudnessStep&)> listener)
{
    loudness.setStepListener (std::move (listener));
}

StandardFigures StandardLoudness::finish() const
{
    // Must come before the figures are read, so that the listener sees the final step. It changes
    // the meter, which is why the member is mutable.
    loudness.reportLastStep();
    StandardFigures figures;
    figures.integratedLufs = loudness.integratedLufs();
    figures.loudnessRangeLu = loudness.loudnessRangeLu();
    figures.maxMomentaryLufs = loudness.maxMomentaryLufs();
    figures.maxShortTermLufs = loudness.maxShortTermLufs();
    figures.truePeakDbtp = loudness.truePeakDbtp();
    figures.samplePeakDbfs = loudness.samplePeakDbfs();
    return figures;
}

const GatingBlocks& StandardLoudness::gatingBlocks() const { return loudness.gatingBlocks(); }

StandardFigures StandardLoudness::pooled (const std::vector<const GatingBlocks*>& programmes)
{
    StandardFigures figures;
    // Only these two figures are filled; the rest keep their defaults.
    figures.integratedLufs = LoudnessGating::integratedLufs (programmes);
    figures.loudnessRangeLu = LoudnessGating::loudnessRangeLu (programmes);
    return figures;
}
