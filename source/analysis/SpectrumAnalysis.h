#pragma once

#include "analysis/BandMeans.h"
#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One analysis pass from the sample history to the spectrum in dB, split into
// the steps the analysis thread runs: transform, weighting, clamp, smoothing.
struct SpectrumAnalysis
{
    // No spectrum or curve level lies below it; an empty curve holds it.
    static constexpr float floorDb = -150.0f;

    using PrefixSums = BandMeans::PrefixSums;
    using Band = BandMeans::Band;

    // Work space of the band smoothing, kept between passes so that a pass
    // allocates only when the bin count changes.
    struct SmoothingScratch
    {
        std::vector<PrefixSums> sums;
        std::vector<Band> bands;
        std::vector<double> bandLo, bandHi, inverseWeightSums;
        float bandsOctaves = -1.0f;
        int bandsFirst = -1;
        std::vector<float> bandPower, averagePower;

        BandMeans::BandTable bandTable() const
        {
            return { bands.data(), bandLo.data(), bandHi.data(), inverseWeightSums.data() };
        }
    };

    // The rate used for bin frequencies: the prepared rate as float, 48000
    // when it is not positive.
    static float analysisSampleRate (double preparedRate);

    // Whether all n samples are zero (either sign).
    static bool isSilent (const float* samples, int n);

    // Windowed transform of the fftSize samples that end just before
    // `newestEnd` into spectrumDb (fftSize / 2 values). fftData must hold
    // 2 x fftSize floats.
    static void computeSpectrum (const RealFft& fft,
                                 juce::dsp::WindowingFunction<float>& window,
                                 const float* newestEnd,
                                 int fftSize,
                                 float sampleRate,
                                 std::vector<float>& fftData,
                                 std::vector<float>& spectrumDb);

    // Whether a weighting value adds a curve: "A", "C" and "K" do; "Flat" and
    // values no button shows add nothing.
    static bool addsWeighting (int weighting);
    // Weighting curve in dB at f Hz; 0 where none is added.
    static float weightingDb (int weighting, float f);

    // The weighting of every bin, kept between passes and rebuilt only when
    // the weighting, the bin count or the rate changes.
    struct WeightingTable
    {
        int weighting = 0;
        float sampleRate = 0.0f;
        std::vector<float> db;
    };
    static void applyWeighting (std::vector<float>& spectrumDb, int weighting, float sampleRate, WeightingTable& table);
    static void clampSpectrum (std::vector<float>& spectrumDb);

    // Band width in octaves for a smoothing index; 0 for "Off" and unknown values.
    static float bandwidthOctaves (int smoothing);

    // Fractional-octave smoothing and three-bin average, in place on
    // spectrumDb; does nothing for "Off". powerScratch ends up holding the
    // band power of every bin (its own power where it has no band).
    static void smooth (std::vector<float>& spectrumDb,
                        int smoothing,
                        float sampleRate,
                        std::vector<float>& powerScratch,
                        SmoothingScratch& scratch);

    // The triangle-weighted band power of every bin from max (1, firstBin) on
    // into scratch.bandPower, floored at 1e-15; a bin whose band is narrower
    // than two bins is marked negative and keeps its own value. Returns that
    // first bin (the bin count when there is none).
    static int bandPowers (const std::vector<float>& power, float octaves, int firstBin, SmoothingScratch& scratch);

    // The bin nearest to 80 Hz: bins below it are not band-smoothed.
    static int firstSmoothedBin (int numBins, float sampleRate);
};
