#pragma once

#include "analysis/BandMeans.h"
#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One analysis pass from the sample history to the spectrum in dB, split into
// the steps the analysis thread runs: transform, weighting, clamp, smoothing.
// Every step but the last works on the levels as power, so that the only
// logarithms of a pass are those of the finished spectrum.
struct SpectrumAnalysis
{
    // No spectrum or curve level lies below it; an empty curve holds it.
    static constexpr float floorDb = -150.0f;
    // The floor as power, 10^(floorDb / 10).
    static constexpr float floorPower = (float) BandMeans::minimumPower;

    using PrefixSums = BandMeans::PrefixSums;
    using Band = BandMeans::Band;

    // Work space of the band smoothing, kept between passes so that a pass
    // allocates only when the bin count changes.
    struct SmoothingScratch
    {
        std::vector<PrefixSums> sums;
        std::vector<Band> bands;
        std::vector<double> bandLo, bandHi, inverseWeightSums;
        std::vector<long long> sumOffsets;
        float bandsOctaves = -1.0f;
        int bandsFirst = -1;
        std::vector<float> bandPower;

        BandMeans::BandTable bandTable() const
        {
            return { bands.data(), bandLo.data(), bandHi.data(), inverseWeightSums.data(), sumOffsets.data() };
        }
    };

    // The rate used for bin frequencies: the prepared rate as float, 48000
    // when it is not positive.
    static float analysisSampleRate (double preparedRate);

    // Whether all n samples are zero (either sign).
    static bool isSilent (const float* samples, int n);

    // The window's values, fftSize of them, for computeSpectrum.
    static std::vector<float> windowTable (juce::dsp::WindowingFunction<float>& window, int fftSize);

    // Windowed transform of the fftSize samples that end just before
    // `newestEnd` into power (fftSize / 2 values): each bin's level as power,
    // at least floorPower, tapered below 8 Hz; bin 0 holds the floor. The
    // samples are windowed as they are copied into the transform's own input.
    static void computeSpectrum (const RealFft& fft,
                                 const float* windowTable,
                                 const float* newestEnd,
                                 int fftSize,
                                 float sampleRate,
                                 std::vector<float>& power);

    // Whether a weighting value adds a curve: "A", "C" and "K" do; "Flat" and
    // values no button shows add nothing.
    static bool addsWeighting (int weighting);
    // Weighting curve in dB at f Hz; 0 where none is added.
    static float weightingDb (int weighting, float f);

    // The weighting of every bin as a power gain, kept between passes and
    // rebuilt only when the weighting, the bin count or the rate changes.
    struct WeightingTable
    {
        int weighting = 0;
        float sampleRate = 0.0f;
        std::vector<float> gain;
    };
    // Adds the weighting's curve to every bin but bin 0 (a multiply, on
    // power) and brings every level into floorPower .. 1 (-150 .. 0 dB); a
    // NaN becomes the floor. One pass over the bins does both.
    static void weightAndClamp (std::vector<float>& power, int weighting, float sampleRate, WeightingTable& table);

    // Band width in octaves for a smoothing index; 0 for "Off" and unknown values.
    static float bandwidthOctaves (int smoothing);

    // The finished spectrum in dB from the weighted and clamped power: fractional-octave
    // smoothing and three-bin average, or for "Off" the levels as they are.
    // Levels at the floor read exactly floorDb. power ends up holding the
    // band power of every bin (its own power where it has no band).
    static void smooth (std::vector<float>& power,
                        int smoothing,
                        float sampleRate,
                        std::vector<float>& spectrumDb,
                        SmoothingScratch& scratch);

    // The triangle-weighted band power of every bin from max (1, firstBin) on
    // into scratch.bandPower, floored at 1e-15; a bin whose band is narrower
    // than two bins is marked negative and keeps its own value. Returns that
    // first bin (the bin count when there is none).
    static int bandPowers (const std::vector<float>& power, float octaves, int firstBin, SmoothingScratch& scratch);

    // The bin nearest to 80 Hz: bins below it are not band-smoothed.
    static int firstSmoothedBin (int numBins, float sampleRate);

    // Levels in dB of n powers: floorDb for the floor and below.
    static void toDb (const float* power, float* db, int n);
};
