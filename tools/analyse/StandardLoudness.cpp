#include "StandardLoudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace
{
double toDb (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : StandardFigures::none; }
} // namespace

StandardLoudness::StandardLoudness (int channels, double sampleRate)
    : numChannels (channels)
    , framesPerUpdate (std::max<std::size_t> (1, (std::size_t) std::lround (sampleRate / 10.0)))
    , framesToUpdate (framesPerUpdate)
{
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                     | EBUR128_MODE_TRUE_PEAK;
    state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate), mode);
}

StandardLoudness::~StandardLoudness()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void StandardLoudness::add (const float* interleaved, std::size_t frames)
{
    if (state == nullptr)
        return;
    while (frames > 0)
    {
        const auto n = std::min (frames, framesToUpdate);
        ebur128_add_frames_float (state, interleaved, n);
        interleaved += n * (std::size_t) numChannels;
        frames -= n;
        framesToUpdate -= n;
        if (framesToUpdate == 0)
        {
            noteWindows();
            framesToUpdate = framesPerUpdate;
        }
    }
}

void StandardLoudness::noteWindows()
{
    double value = 0.0;
    if (ebur128_loudness_momentary (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        maxMomentary = std::max (maxMomentary, value);
    if (ebur128_loudness_shortterm (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        maxShortTerm = std::max (maxShortTerm, value);
}

StandardFigures StandardLoudness::finish() const
{
    StandardFigures figures;
    if (state == nullptr)
        return figures;

    double value = 0.0;
    if (ebur128_loudness_global (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.integratedLufs = value;
    if (ebur128_loudness_range (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.loudnessRangeLu = value;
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
