#include "analysis/AuditionTone.h"

#include "analysis/FallbackSampleRate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238;
constexpr double twoPi = 2.0 * pi;
constexpr double fallbackSampleRate = constructionSampleRate;
} // namespace

double AuditionTone::gainFor (float levelDb) noexcept
{
    return levelDb > -100.0f ? (double) std::pow (10.0f, levelDb / 20.0f) : 0.0;
}

int AuditionTone::rampSamples (double frequencyHz, double sampleRate) noexcept
{
    // A NaN frequency compares false and leaves the shortest ramp.
    const double halfPeriod = frequencyHz > 0.0 ? 0.5 * sampleRate / frequencyHz : sampleRate;
    const double samples =
        std::min (std::max (shortestRampSeconds * sampleRate, halfPeriod), longestRampSeconds * sampleRate);
    return std::max (1, (int) std::ceil (samples));
}

void AuditionTone::addTo (float* first,
                          float* second,
                          int n,
                          bool on,
                          float levelDb,
                          float frequencyHz,
                          double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    // A non-finite request would leave the phase or the amplitude NaN for
    // good: the tone goes on as it was.
    const double newStep = (double) frequencyHz * twoPi / fs;
    if (std::isfinite (newStep))
        step = newStep;
    const double gain = on ? gainFor (levelDb) : 0.0;
    const double wanted = std::isfinite (gain) ? gain : target;

    // A new level, or a tone whose new frequency wants a longer ramp than the
    // one under way, starts a ramp from wherever the amplitude is.
    const int length = rampSamples ((double) frequencyHz, fs);
    if (wanted != target || (rampPosition < rampLength && length > rampLength))
    {
        from = amplitude;
        target = wanted;
        rampPosition = 0;
        rampLength = length;
    }

    if (! sounding())
    {
        phaseRadians = 0.0;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (rampPosition < rampLength)
        {
            ++rampPosition;
            const double shape = 0.5 - 0.5 * std::cos (pi * rampPosition / rampLength);
            amplitude = rampPosition == rampLength ? target : from + (target - from) * shape;
        }
        const auto s = (float) (std::sin (phaseRadians) * amplitude);
        phaseRadians += step;
        if (phaseRadians >= twoPi)
            phaseRadians -= twoPi;
        first[i] += s;
        if (second != nullptr)
            second[i] += s;
    }

    if (! sounding())
        phaseRadians = 0.0;
}
