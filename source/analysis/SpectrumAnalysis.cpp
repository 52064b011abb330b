#include "analysis/SpectrumAnalysis.h"

#include "analysis/AnalysisSettings.h"
#include "analysis/FallbackSampleRate.h"
#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
constexpr float taperBelowHz = 8.0f;
constexpr float weightingFloorBelowHz = 10.0f;
constexpr float weightingFloorDb = -70.0f;
constexpr double minimumPower = BandMeans::minimumPower;

// A band power floored at -150 dB, for the vectorised logarithm.
inline float flooredPower (double power) { return (float) std::max (power, minimumPower); }

constexpr float keepBin = BandMeans::keepBin;

inline float fastLog10 (float x) { return 0.434294482f * std::log (x); }

// Triangle band of bin k: both edges rounded and kept within 1 .. n-1.
inline void bandOf (int k, float lowFactor, float highFactor, int numBins, int& lo, int& hi)
{
    lo = std::clamp ((int) std::round ((float) k * lowFactor), 1, numBins - 1);
    hi = std::clamp ((int) std::round ((float) k * highFactor), 1, numBins - 1);
}

// The band of every bin depends only on the width, the first bin and the bin
// count; it is worked out again only when one of them changes.
void updateBands (SpectrumAnalysis::SmoothingScratch& scratch, float octaves, int first, int n)
{
    if (scratch.bandsOctaves == octaves && scratch.bandsFirst == first && (int) scratch.bands.size() == n)
        return;

    scratch.bandsOctaves = octaves;
    scratch.bandsFirst = first;
    scratch.bands.resize ((size_t) n);
    scratch.bandLo.resize ((size_t) n);
    scratch.bandHi.resize ((size_t) n);
    scratch.inverseWeightSums.resize ((size_t) n);
    scratch.sumOffsets.resize (3 * (size_t) n);
    const float lowFactor = std::pow (2.0f, -octaves / 2.0f);
    const float highFactor = std::pow (2.0f, octaves / 2.0f);
    for (int k = first; k < n; ++k)
    {
        auto& band = scratch.bands[(size_t) k];
        bandOf (k, lowFactor, highFactor, n, band.lo, band.hi);
        band.mid = band.lo + (band.hi - band.lo) / 2;
        const double a = band.mid - band.lo, b = band.hi - band.mid;
        const double weightSum = a * (a + 1.0) / 2.0 + b * (b - 1.0) / 2.0;
        scratch.bandLo[(size_t) k] = band.lo;
        scratch.bandHi[(size_t) k] = band.hi;
        scratch.inverseWeightSums[(size_t) k] = weightSum > 0.0 ? 1.0 / weightSum : 0.0;
        constexpr long long doublesPerSum = sizeof (BandMeans::PrefixSums) / sizeof (double);
        long long* offsets = scratch.sumOffsets.data() + 3 * k;
        offsets[0] = doublesPerSum * band.lo;
        offsets[1] = doublesPerSum * (band.mid + 1);
        offsets[2] = doublesPerSum * (band.hi + 1);
    }
}

// Triangle-weighted mean of power[lo .. hi], summed term by term.
double triangleAverage (const std::vector<float>& power, int lo, int hi, int k)
{
    double weightSum = 0.0, weighted = 0.0;
    for (int j = lo; j <= hi; ++j)
    {
        const double t = 1.0 - std::abs (2.0 * (j - lo) / (hi - lo) - 1.0);
        weightSum += t;
        weighted += t * (double) power[(size_t) j];
    }
    return weightSum > 1e-9 ? weighted / weightSum : (double) power[(size_t) k];
}

} // namespace

float SpectrumAnalysis::analysisSampleRate (double preparedRate)
{
    const auto fs = (float) preparedRate;
    return fs > 0.0f ? fs : (float) analysisFallbackSampleRate;
}

bool SpectrumAnalysis::isSilent (const float* samples, int n)
{
    // Chunks of plain comparisons the compiler vectorises, with an early out.
    constexpr int chunk = 256;
    for (int start = 0; start < n; start += chunk)
    {
        int nonZero = 0;
        const int end = std::min (n, start + chunk);
        for (int i = start; i < end; ++i)
            nonZero |= samples[i] != 0.0f ? 1 : 0;
        if (nonZero != 0)
            return false;
    }
    return true;
}

std::vector<float> SpectrumAnalysis::windowTable (juce::dsp::WindowingFunction<float>& window, int fftSize)
{
    std::vector<float> table ((size_t) fftSize, 1.0f);
    window.multiplyWithWindowingTable (table.data(), (size_t) fftSize);
    return table;
}

void SpectrumAnalysis::computeSpectrum (const RealFft& fft,
                                        const float* windowTable,
                                        const float* newestEnd,
                                        int fftSize,
                                        float sampleRate,
                                        std::vector<float>& power)
{
    VectorMath::multiply (newestEnd - fftSize, windowTable, fft.input(), fftSize);

    const int numBins = fftSize / 2;
    power.resize ((size_t) numBins);
    const float gain = 2.42f / (float) fftSize;
    fft.powerSpectrum (gain * gain, power.data());

    float* p = power.data();
    p[0] = floorPower;
    VectorMath::clampProducts (p + 1, nullptr, floorPower, std::numeric_limits<float>::infinity(), numBins - 1);

    // Below 8 Hz the level in dB is drawn towards the floor; these are a few
    // bins at most, taken through dB one at a time.
    const float binHz = sampleRate / (float) fftSize;
    for (int k = 1; k < numBins && binHz * (float) k < taperBelowHz; ++k)
    {
        const float x = binHz * (float) k * 0.125f;
        const float level = std::max (10.0f * std::log10 (p[k]), floorDb);
        p[k] = std::pow (10.0f, (x * x * x * (level + 150.0f) - 150.0f) / 10.0f);
    }
}

bool SpectrumAnalysis::addsWeighting (int weighting)
{
    return AnalysisSettings::weighting.isOption (weighting) && weighting != AnalysisSettings::Weighting::flat;
}

float SpectrumAnalysis::weightingDb (int weighting, float f)
{
    if (! addsWeighting (weighting))
        return 0.0f;
    if (f < weightingFloorBelowHz)
        return weightingFloorDb;

    using Weighting = AnalysisSettings::Weighting;
    const float f2 = f * f;
    switch (weighting)
    {
        case Weighting::a:
            return 20.0f
                       * fastLog10 (
                           148840000.0f * f2 * f2
                           / ((f2 + 424.36f) * std::sqrt ((f2 + 11599.289f) * (f2 + 544496.44f)) * (f2 + 148840000.0f)))
                   + 2.0f;
        case Weighting::c:
            return 20.0f * fastLog10 (148840000.0f * f2 / ((f2 + 424.36f) * (f2 + 148840000.0f))) + 0.06f;
        default:
            return 20.0f * fastLog10 (f / std::sqrt (f2 + 3600.0f)) + 4.0f * f2 / (f2 + 2250000.0f);
    }
}

void SpectrumAnalysis::weightAndClamp (std::vector<float>& power,
                                       int weighting,
                                       float sampleRate,
                                       WeightingTable& table)
{
    const size_t n = power.size();
    float* p = power.data();
    // A NaN becomes the floor (std::max returns its first argument when the
    // comparison fails): in "Peak" the live curve would otherwise keep it for
    // good, since no later value compares above it.
    if (n <= 1)
        return;
    if (! addsWeighting (weighting))
    {
        VectorMath::clampProducts (p + 1, nullptr, floorPower, 1.0f, (int) n - 1);
        return;
    }

    if (table.weighting != weighting || table.sampleRate != sampleRate || table.gain.size() != n)
    {
        table.weighting = weighting;
        table.sampleRate = sampleRate;
        table.gain.assign (n, 1.0f);
        const float binHz = sampleRate / (float) (2 * n);
        for (size_t k = 1; k < n; ++k)
            table.gain[k] = (float) std::pow (10.0, weightingDb (weighting, binHz * (float) k) / 10.0);
    }

    VectorMath::clampProducts (p + 1, table.gain.data() + 1, floorPower, 1.0f, (int) n - 1);
}

void SpectrumAnalysis::toDb (const float* power, float* db, int n)
{
    VectorMath::powerToDb (power, floorPower, floorDb, db, n);
}

float SpectrumAnalysis::bandwidthOctaves (int smoothing)
{
    // Per option in button order; a value no button shows smooths over no band.
    constexpr float octaves[] = { 0.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f };
    static_assert (std::size (octaves) == AnalysisSettings::Smoothing::count);
    return AnalysisSettings::smoothing.isOption (smoothing) ? octaves[smoothing] : 0.0f;
}

int SpectrumAnalysis::firstSmoothedBin (int numBins, float sampleRate)
{
    const float binHz = sampleRate / (float) (2 * numBins);
    return (int) std::nearbyint (80.0f / binHz);
}

int SpectrumAnalysis::bandPowers (const std::vector<float>& power,
                                  float octaves,
                                  int firstBin,
                                  SmoothingScratch& scratch)
{
    const int n = (int) power.size();
    const int first = std::max (1, firstBin);
    if (first >= n)
        return n;

    scratch.sums.resize ((size_t) n + 1);
    VectorMath::prefixSums (power.data(), n, scratch.sums.data());
    updateBands (scratch, octaves, first, n);
    auto& bandPower = scratch.bandPower;
    bandPower.resize ((size_t) n);

    // All bands from the prefix sums in one branch-free pass; the few whose
    // difference cancelled are then summed term by term.
    float* out = bandPower.data();
    if (VectorMath::bandMeans (scratch.sums.data(), scratch.bandTable(), first, n, out) > 0)
        for (int k = first; k < n; ++k)
            if (out[k] == BandMeans::sumTermByTerm)
            {
                const auto& band = scratch.bands[(size_t) k];
                out[k] = flooredPower (triangleAverage (power, band.lo, band.hi, k));
            }
    return first;
}

void SpectrumAnalysis::smooth (std::vector<float>& powerLevels,
                               int smoothing,
                               float sampleRate,
                               std::vector<float>& spectrumDb,
                               SmoothingScratch& scratch)
{
    const int n = (int) powerLevels.size();
    spectrumDb.resize ((size_t) n);
    float* db = spectrumDb.data();
    if (smoothing == AnalysisSettings::Smoothing::off || n == 0)
    {
        toDb (powerLevels.data(), db, n);
        return;
    }

    const int first = bandPowers (powerLevels, bandwidthOctaves (smoothing), firstSmoothedBin (n, sampleRate), scratch);

    // Bins without a band keep their own power; the average reads the band
    // powers as they are rather than taking them back from dB.
    float* power = powerLevels.data();
    const float* bandPower = scratch.bandPower.data();
    for (int k = first; k < n; ++k)
        power[k] = bandPower[k] != keepBin ? bandPower[k] : power[k];

    // The bins outside the three-bin average (all of them below five bins)
    // show their own level or their band's; their few logarithms are taken
    // apart, so that no whole band spectrum is.
    const bool averaged = n >= 5;
    int edges[4], numEdges = 0;
    float edgePower[4], edgeDb[4];
    for (int k = 0; k < n; ++k)
    {
        if (averaged && k >= 2 && k < n - 2)
            k = n - 2;
        edges[numEdges] = k;
        edgePower[numEdges++] = power[k];
    }
    toDb (edgePower, edgeDb, numEdges);
    for (int e = 0; e < numEdges; ++e)
        db[edges[e]] = edgeDb[e];
    if (! averaged)
        return;

    // Three positive powers sum in float to within a few parts in 10^7
    // (millionths of a dB); each mean goes straight to its level.
    VectorMath::averagedPowerToDb (power, floorPower, floorDb, db, n);
}
