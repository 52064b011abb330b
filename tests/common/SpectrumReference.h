#pragma once

#include "analysis/SpectrumAnalysis.h"
#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Plain forms of steps of the analysis pass, for tests and benchmarks: what
// the analysis's faster forms must equal.
namespace SpectrumReference
{
// The spectrum, as power, of the newest fftSize samples of a whole history.
inline void computeSpectrum (const RealFft& fft,
                             const std::vector<float>& windowTable,
                             const std::vector<float>& history,
                             int fftSize,
                             float sampleRate,
                             std::vector<float>& power)
{
    SpectrumAnalysis::computeSpectrum (
        fft, windowTable.data(), history.data() + history.size(), fftSize, sampleRate, power);
}

// The transform's bins of the same window, as the framework's real transform
// lays them out: (re, im) of bin k at 2k, 2k + 1.
inline std::vector<float> windowedBins (const RealFft& fft,
                                        juce::dsp::WindowingFunction<float>& window,
                                        const std::vector<float>& history,
                                        int fftSize)
{
    std::vector<float> bins ((size_t) (2 * fftSize), 0.0f);
    std::copy (history.end() - fftSize, history.end(), bins.begin());
    window.multiplyWithWindowingTable (bins.data(), (size_t) fftSize);
    fft.performRealOnlyForwardTransform (bins.data(), true);
    return bins;
}

// The levels of a whole spectrum in dB.
inline std::vector<float> inDb (const std::vector<float>& power)
{
    std::vector<float> db (power.size());
    SpectrumAnalysis::toDb (power.data(), db.data(), (int) power.size());
    return db;
}

// Power of levels in dB.
inline std::vector<float> asPower (const std::vector<float>& db)
{
    std::vector<float> power (db.size());
    for (size_t k = 0; k < db.size(); ++k)
        power[k] = std::pow (10.0f, db[k] / 10.0f);
    return power;
}

// The weighting worked out for every bin as it is applied, without the table
// the analysis keeps between passes, then the clamp into -150 .. 0 dB.
inline void weightAndClamp (std::vector<float>& power, int weighting, float sampleRate)
{
    const size_t n = power.size();
    const float binHz = sampleRate / (float) (2 * n);
    for (size_t k = 1; k < n; ++k)
    {
        if (SpectrumAnalysis::addsWeighting (weighting))
            power[k] *= (float) std::pow (10.0, SpectrumAnalysis::weightingDb (weighting, binHz * (float) k) / 10.0);
        power[k] = std::min (std::max (SpectrumAnalysis::floorPower, power[k]), 1.0f);
    }
}

// Work space of bandSmooth, kept between calls as the analysis keeps its own.
struct BandScratch
{
    SpectrumAnalysis::SmoothingScratch analysis;
    std::vector<float> bandDb;
};

// The band smoothing as the analysis sums it, in O(n) from prefix sums
// (SpectrumAnalysis::bandPowers), taken into dB over smoothedDb; bins without
// a band keep their value.
inline void bandSmooth (const std::vector<float>& power,
                        float octaves,
                        int firstBin,
                        std::vector<float>& smoothedDb,
                        BandScratch& scratch)
{
    const int n = (int) power.size();
    const int first = SpectrumAnalysis::bandPowers (power, octaves, firstBin, scratch.analysis);
    if (first >= n)
        return;

    // All the logarithms in one vector pass, as the analysis takes them.
    constexpr float tenOverLn10 = 4.34294482f;
    const auto& bandPower = scratch.analysis.bandPower;
    scratch.bandDb.resize ((size_t) n);
    VectorMath::scaledLog (bandPower.data() + first, tenOverLn10, scratch.bandDb.data() + first, n - first);
    for (int k = first; k < n; ++k)
        if (bandPower[(size_t) k] != BandMeans::keepBin)
            smoothedDb[(size_t) k] = scratch.bandDb[(size_t) k];
}

// The same bands summed term by term: each bin's triangle-weighted mean power
// over its band, in dB, from max (1, firstBin) on. A band narrower than two
// bins leaves its bin as it was.
inline void
    bandSmoothDirect (const std::vector<float>& power, float octaves, int firstBin, std::vector<float>& smoothedDb)
{
    const int n = (int) power.size();
    const float lowFactor = std::pow (2.0f, -octaves / 2.0f);
    const float highFactor = std::pow (2.0f, octaves / 2.0f);
    for (int k = std::max (1, firstBin); k < n; ++k)
    {
        const int lo = std::clamp ((int) std::round ((float) k * lowFactor), 1, n - 1);
        const int hi = std::clamp ((int) std::round ((float) k * highFactor), 1, n - 1);
        if (lo >= hi)
            continue;
        double weightSum = 0.0, weighted = 0.0;
        for (int j = lo; j <= hi; ++j)
        {
            const double t = 1.0 - std::abs (2.0 * (j - lo) / (hi - lo) - 1.0);
            weightSum += t;
            weighted += t * (double) power[(size_t) j];
        }
        const double v = weightSum > 1e-9 ? weighted / weightSum : (double) power[(size_t) k];
        smoothedDb[(size_t) k] = (float) (10.0 * std::log10 (std::max (v, 1e-15)));
    }
}
} // namespace SpectrumReference
