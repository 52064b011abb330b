/*
 * Checks the spectrum analysis pass against plain reference forms. A Transform helper windows and
 * transforms a zero-padded history into per-bin power. weightAndClamp adds a weighting curve and
 * clamps levels, and smooth turns powers into dB with band smoothing and a three-bin average. The
 * tests pin single stages first: bin-centred sine levels, the low-frequency taper, weighting
 * values, band-sum accuracy and fallbacks. The last test checks the whole pass against
 * referencePass, which redoes every stage in double precision from the raw windowed bins.
 */
#include "analysis/EngineTestSupport.h"
#include "analysis/SpectrumAnalysis.h"
#include "common/SpectrumReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Bundles a transform of 2^order points with its normalised Blackman-Harris window and the table
// SpectrumAnalysis derives from that window. The reference spectrum functions then see the same
// setup as the analysis.
struct Transform
{
    // The window is built before windowTable reads it, which relies on the members being declared
    // in that order.
    explicit Transform (int order)
        : size (1 << order)
        , fft (order)
        , window ((size_t) size, juce::dsp::WindowingFunction<float>::blackmanHarris, true, 0.0f)
        , windowTable (SpectrumAnalysis::windowTable (window, size))
    {
    }

    // Returns one power value per bin, size / 2 in all; for order 13 that is 4096.
    std::vector<float> power (const std::vector<float>& history, float sampleRate)
    {
        std::vector<float> p;
        SpectrumReference::computeSpectrum (fft, windowTable, history, size, sampleRate, p);
        return p;
    }

    std::vector<float> spectrum (const std::vector<float>& history, float sampleRate)
    {
        return SpectrumReference::inDb (power (history, sampleRate));
    }

    std::vector<float> bins (const std::vector<float>& history)
    {
        return SpectrumReference::windowedBins (fft, window, history, size);
    }

    int size;
    RealFft fft;
    juce::dsp::WindowingFunction<float> window;
    std::vector<float> windowTable;
};

// Puts the newest samples at the end of a 16384-sample buffer and leaves zeros before them. An
// empty input gives an all-zero history, which BinZeroStaysAtTheFloor reads as silence.
std::vector<float> history (const std::vector<float>& newest)
{
    std::vector<float> h (16384, 0.0f);
    std::copy (newest.begin(), newest.end(), h.end() - (long) newest.size());
    return h;
}

// Maps each noise value linearly onto dB: a value of -1 gives -150 dB, 0 gives -75 dB and 1 gives
// 0 dB.
std::vector<float> randomSpectrum (int n, unsigned seed)
{
    const auto noise = enginetest::whiteNoise (n, 1.0f, seed);
    std::vector<float> db ((size_t) n);
    for (int k = 0; k < n; ++k)
        db[(size_t) k] = -75.0f + 75.0f * noise[(size_t) k];
    return db;
}
} // namespace

TEST (SpectrumAnalysis, SineOnABinReadsItsLevel)
{
    Transform t (13);
    struct Case
    {
        float amplitude, expectedDb;
    };
    // Each case expects 20·log10(1.21·amplitude). An amplitude of 1/1.21 reads exactly 0 dB, and
    // 0.1 reads about -18.3 dB.
    const Case cases[] = { { 1.0f / 1.21f, 0.0f },
                           { 0.1f, 20.0f * std::log10 (0.121f) },
                           { 1.0f, 20.0f * std::log10 (1.21f) } };
    for (const auto& c : cases)
    {
        // A frequency of 1000·48000/8192 Hz falls exactly on bin 1000 of the 8192-point transform,
        // so the level has no scalloping loss.
        const auto db =
            t.spectrum (history (enginetest::sine (8192, 1000.0 * 48000.0 / 8192.0, 48000.0, c.amplitude)), 48000.0f);
        ASSERT_EQ (db.size(), 4096u);
        EXPECT_NEAR (db[1000], c.expectedDb, 0.01f) << c.amplitude;
    }

    // A full-scale sine reads 20·log10(1.21), about +1.66 dB, so the clamp must bring bin 1000
    // down to power 1.
    auto fullScale = t.power (history (enginetest::sine (8192, 1000.0 * 48000.0 / 8192.0, 48000.0, 1.0f)), 48000.0f);
    SpectrumAnalysis::WeightingTable table;
    SpectrumAnalysis::weightAndClamp (fullScale, 0, 48000.0f, table);
    EXPECT_EQ (fullScale[1000], 1.0f);
    for (float v : SpectrumReference::inDb (fullScale))
        ASSERT_TRUE (v >= -150.0f && v <= 0.0f);
}

// Whatever reaches the clamp leaves it within [-150, 0] dB; a NaN left in
// the spectrum would stay in a "Peak" curve for good.
TEST (SpectrumAnalysis, ClampTurnsNonFiniteLevelsIntoTheRange)
{
    constexpr float floor = SpectrumAnalysis::floorPower;
    const std::vector<float> input = { floor,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       1e-16f,
                                       -1.0f,
                                       2.0f,
                                       0.25f };
    // Every out-of-range value goes to the nearest end of the range. NaN, -inf, negative values
    // and anything below the floor go to the floor, and +inf and 2 go to 1. Only 0.25 is kept as
    // it is.
    const std::vector<float> expected = { floor, floor, 1.0f, floor, floor, floor, 1.0f, 0.25f };
    // Every weighting clamps, with or without a curve to add.
    for (int weighting = 0; weighting <= 3; ++weighting)
    {
        auto power = input;
        SpectrumAnalysis::WeightingTable table;
        SpectrumAnalysis::weightAndClamp (power, weighting, 48000.0f, table);
        // Index 0 is skipped because bin zero is left as it is when a curve is added, as
        // WeightingAddsPerBinAndLeavesBinZero shows.
        for (size_t k = 1; k < power.size(); ++k)
            ASSERT_TRUE (power[k] >= floor && power[k] <= 1.0f) << weighting << " " << k;
        EXPECT_EQ (power[1], floor) << weighting;
        EXPECT_EQ (power[2], 1.0f) << weighting;
        EXPECT_EQ (power[3], floor) << weighting;
        // Only the flat weighting can be compared exactly. The other weightings shift the finite
        // in-range bins, such as the 0.25 at index 7, by their curve.
        if (weighting == 0)
        {
            EXPECT_EQ (power, expected);
        }
        const auto db = SpectrumReference::inDb (power);
        EXPECT_EQ (db[1], -150.0f);
        EXPECT_EQ (db[2], 0.0f);
    }
}

TEST (SpectrumAnalysis, BinZeroStaysAtTheFloor)
{
    Transform t (12);
    // A constant 0.9 fills all 4096 samples of the order-12 transform. Its energy lands in bin
    // zero, which must still read the floor, while window leakage lifts bin 1 above -10 dB.
    const std::vector<float> dc (4096, 0.9f);
    const auto db = t.spectrum (history (dc), 48000.0f);
    EXPECT_EQ (db[0], -150.0f);
    EXPECT_GT (db[1], -10.0f);
    const auto silent = t.spectrum (history ({}), 48000.0f);
    for (float v : silent)
        ASSERT_EQ (v, -150.0f);
}

TEST (SpectrumAnalysis, LowBinsAreTaperedBelow8Hz)
{
    // At 32768 Hz bins are 4 Hz apart; at 65536 Hz bin 1 lies at 8 Hz and is
    // not tapered, with the same level.
    Transform t (13);
    const auto h = history (enginetest::whiteNoise (8192, 0.5f, 21));
    const auto tapered = t.spectrum (h, 32768.0f);
    const auto plain = t.spectrum (h, 65536.0f);
    // At 32768 Hz bin 1 lies at 4 Hz, and the taper factor is (4/8)^3 = 0.125. The taper scales
    // the height above the -150 dB floor, not the level itself.
    EXPECT_NEAR (tapered[1] + 150.0f, 0.125f * (plain[1] + 150.0f), 1e-3f);
    // From bin 2 on the rates agree, because bin 2 at 32768 Hz already sits at 8 Hz. This also
    // shows that the sample rate changes nothing else in the level.
    for (size_t k = 2; k < plain.size(); ++k)
        ASSERT_EQ (tapered[k], plain[k]) << k;
}

TEST (SpectrumAnalysis, WeightingCurvesAtOctaveCentres)
{
    // IEC 61672-1 table values at the exact base-ten octave frequencies.
    struct Case
    {
        int exponent;
        float a, c;
    };
    const Case cases[] = { { -15, -39.4f, -3.0f }, { -12, -26.2f, -0.8f }, { -9, -16.1f, -0.2f }, { -6, -8.6f, 0.0f },
                           { -3, -3.2f, 0.0f },    { 0, 0.0f, 0.0f },      { 3, 1.2f, -0.2f },    { 6, 1.0f, -0.8f },
                           { 9, -1.1f, -3.0f },    { 12, -6.6f, -8.5f } };
    for (const auto& c : cases)
    {
        // 1000·10^(e/10) gives the ten-per-decade centres: e = -15 gives about 31.6 Hz, and e = 0
        // gives 1000 Hz.
        const auto f = (float) (1000.0 * std::pow (10.0, c.exponent / 10.0));
        EXPECT_NEAR (SpectrumAnalysis::weightingDb (1, f), c.a, 0.1f) << "A at " << f;
        EXPECT_NEAR (SpectrumAnalysis::weightingDb (2, f), c.c, 0.1f) << "C at " << f;
    }

    EXPECT_NEAR (SpectrumAnalysis::weightingDb (3, 60.0f), -3.01f + 4.0f * 3600.0f / 2253600.0f, 1e-3f);
    EXPECT_NEAR (SpectrumAnalysis::weightingDb (3, 1500.0f), 2.0f, 0.01f);
    EXPECT_NEAR (SpectrumAnalysis::weightingDb (3, 20000.0f), 3.98f, 0.01f);
    for (int w : { 1, 2, 3 })
    {
        // Below 10 Hz weightings 1 to 3 return the fixed -70 dB. At exactly 10 Hz the curve itself
        // is used.
        EXPECT_EQ (SpectrumAnalysis::weightingDb (w, 9.99f), -70.0f);
        EXPECT_NE (SpectrumAnalysis::weightingDb (w, 10.0f), -70.0f);
    }
    // Any weighting other than 1, 2 or 3 adds nothing.
    for (int w : { 0, 4, -1 })
        EXPECT_EQ (SpectrumAnalysis::weightingDb (w, 1000.0f), 0.0f);
}

TEST (SpectrumAnalysis, WeightingAddsPerBinAndLeavesBinZero)
{
    // A power of 1e-5 is -50 dB in every bin, so each weighted bin should read -50 dB plus its
    // curve.
    std::vector<float> power (4096, 1e-5f);
    SpectrumAnalysis::WeightingTable table;
    SpectrumAnalysis::weightAndClamp (power, 1, 48000.0f, table);
    const auto db = SpectrumReference::inDb (power);
    EXPECT_EQ (power[0], 1e-5f);
    // Bin 1 lies at 48000/8192, about 5.9 Hz, below 10 Hz, so it takes the -70 dB weighting: -50 -
    // 70 = -120 dB.
    EXPECT_NEAR (db[1], -120.0f, 1e-4f);
    // With 4096 bins the transform has 8192 points, so bin 171 lies near 1002 Hz.
    EXPECT_NEAR (db[171], -50.0f + SpectrumAnalysis::weightingDb (1, 171.0f * 48000.0f / 8192.0f), 1e-4f);

    std::vector<float> flat (4096, 1e-5f);
    SpectrumAnalysis::weightAndClamp (flat, 0, 48000.0f, table);
    EXPECT_EQ (flat, std::vector<float> (4096, 1e-5f));
}

// A table kept between passes follows every change of weighting, rate and
// bin count, as a freshly computed one would.
TEST (SpectrumAnalysis, KeptWeightingTableFollowsEveryChange)
{
    struct Pass
    {
        int weighting;
        float sampleRate;
        size_t bins;
    };
    // The passes repeat a setting, then change the weighting, the rate, the bin count, the
    // weighting to flat, and finally the weighting and rate together. Each entry in this list must
    // bring the kept table back in line.
    const Pass passes[] = { { 3, 48000.0f, 4096 }, { 3, 48000.0f, 4096 }, { 1, 48000.0f, 4096 }, { 1, 44100.0f, 4096 },
                            { 1, 44100.0f, 2048 }, { 0, 44100.0f, 2048 }, { 2, 96000.0f, 2048 } };
    SpectrumAnalysis::WeightingTable table;
    for (const auto& pass : passes)
    {
        // The same seed makes the input for a given bin count the same from pass to pass, so only
        // the table can make kept and fresh differ.
        const auto input = SpectrumReference::asPower (randomSpectrum ((int) pass.bins, 3));
        auto kept = input, fresh = input;
        SpectrumAnalysis::weightAndClamp (kept, pass.weighting, pass.sampleRate, table);
        SpectrumReference::weightAndClamp (fresh, pass.weighting, pass.sampleRate);
        EXPECT_EQ (kept, fresh) << pass.weighting << " " << pass.sampleRate << " " << pass.bins;
    }
}

// The O(n) band sums must reproduce the term-by-term sums.
TEST (SpectrumAnalysis, FastBandSumsMatchTheDirectForm)
{
    Transform t (13);
    // Produces a clamped, flat-weighted spectrum in dB, the form the band smoothing is fed in the
    // analysis.
    const auto clamped = [&] (const std::vector<float>& signal)
    {
        auto power = t.power (history (signal), 48000.0f);
        SpectrumAnalysis::WeightingTable table;
        SpectrumAnalysis::weightAndClamp (power, 0, 48000.0f, table);
        return SpectrumReference::inDb (power);
    };
    const auto sineSpectrum = clamped (enginetest::sine (8192, 1000.0, 48000.0, 0.8f));
    const auto pinkSpectrum = clamped (enginetest::pinkNoise (8192, 0.5f, 5));
    const std::vector<std::vector<float>> spectra = {
        sineSpectrum, pinkSpectrum, randomSpectrum (4096, 7), randomSpectrum (2048, 8)
    };

    double largest = 0.0;
    for (const auto& db : spectra)
    {
        // Turns dB back into power, because both smoothing forms sum powers and write dB.
        std::vector<float> power (db.size());
        for (size_t k = 0; k < db.size(); ++k)
            power[k] = std::pow (10.0f, db[k] / 10.0f);

        for (int smoothing : { 1, 2, 3 })
        {
            const float octaves = SpectrumAnalysis::bandwidthOctaves (smoothing);
            // 4096 bins at 48000 Hz give k0 = 14 and 2048 bins give 7, so each spectrum length
            // tests its own start of smoothing.
            const int k0 = SpectrumAnalysis::firstSmoothedBin ((int) db.size(), 48000.0f);
            auto fast = db, direct = db;
            SpectrumReference::BandScratch scratch;
            SpectrumReference::bandSmooth (power, octaves, k0, fast, scratch);
            SpectrumReference::bandSmoothDirect (power, octaves, k0, direct);
            for (size_t k = 0; k < db.size(); ++k)
            {
                largest = std::max (largest, (double) std::abs (fast[k] - direct[k]));
                ASSERT_NEAR (fast[k], direct[k], 1e-3f) << "bin " << k << " smoothing " << smoothing;
            }
        }
    }
    // Records the worst difference seen over all spectra and widths, so the margin under the 1e-3
    // dB limit can be seen.
    RecordProperty ("largestDifferenceDb", std::to_string (largest));
}

TEST (SpectrumAnalysis, SmoothingSkipsBandsBelow80HzButAveragesThem)
{
    const float fs = 48000.0f;
    // Bins are 48000/8192, about 5.86 Hz, apart, and 80/5.86 ≈ 13.65 rounds up to 14. With 2048
    // bins the spacing is about 11.7 Hz, and 80/11.7 ≈ 6.8 gives 7.
    EXPECT_EQ (SpectrumAnalysis::firstSmoothedBin (4096, fs), 14);
    EXPECT_EQ (SpectrumAnalysis::firstSmoothedBin (2048, fs), 7);

    const auto input = randomSpectrum (4096, 3);
    auto power = SpectrumReference::asPower (input);
    std::vector<float> db;
    SpectrumAnalysis::SmoothingScratch scratch;
    SpectrumAnalysis::smooth (power, 1, fs, db, scratch);

    const auto p = [&] (size_t k) { return (double) std::pow (10.0f, input[k] / 10.0f); };
    EXPECT_NEAR (db[0], input[0], 1e-4);
    EXPECT_NEAR (db[1], input[1], 1e-4);
    // Bins 2 to 12 and their neighbours all lie below bin 14, so their bands are unsmoothed and
    // only the three-bin power average changes them.
    for (size_t k = 2; k < 13; ++k)
        EXPECT_NEAR (db[k], 10.0 * std::log10 ((p (k - 1) + p (k) + p (k + 1)) / 3.0), 1e-3) << k;
    // Bin 100 is band-smoothed before the average, so its raw three-bin average must not match it.
    EXPECT_GT (std::abs (db[100] - 10.0f * std::log10 ((float) ((p (99) + p (100) + p (101)) / 3.0))), 0.01f);
    // The last two bins have no neighbours on both sides: they show their band.
    const auto inputPower = SpectrumReference::asPower (input);
    auto banded = input;
    SpectrumReference::BandScratch bandScratch;
    SpectrumReference::bandSmooth (inputPower, SpectrumAnalysis::bandwidthOctaves (1), 14, banded, bandScratch);
    EXPECT_NE (banded[4095], input[4095]);
    EXPECT_NEAR (db[4095], banded[4095], 1e-4);
    EXPECT_NEAR (db[4094], banded[4094], 1e-4);
}

TEST (SpectrumAnalysis, SmoothingOffLeavesTheSpectrum)
{
    const auto input = randomSpectrum (4096, 4);
    auto power = SpectrumReference::asPower (input);
    const auto inputPower = power;
    std::vector<float> db;
    SpectrumAnalysis::SmoothingScratch scratch;
    SpectrumAnalysis::smooth (power, 0, 48000.0f, db, scratch);
    ASSERT_EQ (db.size(), input.size());
    for (size_t k = 0; k < db.size(); ++k)
        ASSERT_NEAR (db[k], input[k], 1e-4) << k;
    EXPECT_EQ (power, inputPower);
    // With smoothing off no band sums are built, so the scratch stays empty.
    EXPECT_TRUE (scratch.sums.empty());
}

TEST (SpectrumAnalysis, BandwidthAndSampleRateFallbacks)
{
    EXPECT_FLOAT_EQ (SpectrumAnalysis::bandwidthOctaves (1), 1.0f / 12.0f);
    EXPECT_FLOAT_EQ (SpectrumAnalysis::bandwidthOctaves (2), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ (SpectrumAnalysis::bandwidthOctaves (3), 1.0f / 3.0f);
    EXPECT_EQ (SpectrumAnalysis::bandwidthOctaves (4), 0.0f);
    EXPECT_EQ (SpectrumAnalysis::analysisSampleRate (44100.0), 44100.0f);
    // Zero and negative rates fall back to 48000 Hz.
    EXPECT_EQ (SpectrumAnalysis::analysisSampleRate (0.0), 48000.0f);
    EXPECT_EQ (SpectrumAnalysis::analysisSampleRate (-1.0), 48000.0f);
}

namespace
{
// The pass after the transform, written out plainly in double precision:
// level, taper, weighting, clamp, triangle bands, three-bin average.
std::vector<double> referencePass (const std::vector<float>& bins, int size, float fs, int weighting, int smoothing)
{
    // Bin 0 stays at -150 dB because the loop starts at bin 1.
    const size_t n = (size_t) size / 2;
    std::vector<double> db (n, -150.0);
    // The gain 2.42/size is where the 1.21 factor of a bin-centred sine's level comes from.
    const float g = 2.42f / (float) size;
    for (size_t k = 1; k < n; ++k)
    {
        const float re = g * bins[2 * k], im = g * bins[2 * k + 1];
        // The lower magnitude limit 3.16e-8 is about -150 dB in level terms.
        const double m = std::max (std::sqrt ((double) (re * re + im * im)), 3.16e-8);
        const double level = std::max (20.0 * std::log10 (m), -150.0);
        const double fk = (double) fs / size * (double) k;
        // Below 8 Hz the height above -150 dB is scaled by (f/8)^3. At 4 Hz the factor is 0.125,
        // and at 8 Hz and above the level is left unscaled.
        db[k] = fk < 8.0 ? std::pow (fk * 0.125, 3.0) * (level + 150.0) - 150.0 : level;
        // fs/(2n) equals fs/size, so the curve is read at the bin's own frequency.
        db[k] += SpectrumAnalysis::weightingDb (weighting, fs / (float) (2 * n) * (float) k);
        db[k] = std::clamp (db[k], -150.0, 0.0);
    }
    if (smoothing == 0)
        return db;

    const auto power = [] (double level) { return std::pow (10.0, level / 10.0); };
    const double b = SpectrumAnalysis::bandwidthOctaves (smoothing);
    const int k0 = SpectrumAnalysis::firstSmoothedBin ((int) n, fs);
    const float lowFactor = std::pow (2.0f, (float) -b / 2.0f), highFactor = std::pow (2.0f, (float) b / 2.0f);
    auto smoothed = db;
    for (int k = std::max (1, k0); k < (int) n; ++k)
    {
        // Triangle band edges. For one-twelfth of an octave at bin 100 the factors are 2^(∓1/24),
        // about 0.9715 and 1.0293, giving lo = 97 and hi = 103.
        const int lo = std::clamp ((int) std::round ((float) k * lowFactor), 1, (int) n - 1);
        const int hi = std::clamp ((int) std::round ((float) k * highFactor), 1, (int) n - 1);
        // At low bins both edges round to the bin itself and the bin keeps its level. At bin 14
        // with b = 1/12, both 13.6 and 14.4 round to 14.
        if (lo >= hi)
            continue;
        double weights = 0.0, sum = 0.0;
        for (int j = lo; j <= hi; ++j)
        {
            // The triangle weight is 0 at lo and hi and 1 at the centre. In the 97 to 103 example,
            // bin 100 gets weight 1 and bins 97 and 103 get weight 0.
            const double t = 1.0 - std::abs (2.0 * (j - lo) / (hi - lo) - 1.0);
            weights += t;
            sum += t * power (db[(size_t) j]);
        }
        // Fallback for when no weights were summed: the bin keeps its own power.
        const double v = weights > 1e-9 ? sum / weights : power (db[(size_t) k]);
        smoothed[(size_t) k] = 10.0 * std::log10 (std::max (v, 1e-15));
    }
    auto averaged = smoothed;
    // Bins 0 and 1 and the last two bins keep their band value; only bins 2 to n-3 are averaged.
    for (size_t k = 2; k + 3 <= n; ++k)
        averaged[k] = 10.0
                      * std::log10 (std::max (
                          (power (smoothed[k - 1]) + power (smoothed[k]) + power (smoothed[k + 1])) / 3.0, 1e-15));
    return averaged;
}
} // namespace

// The vectorised pass against the plain double-precision form: every bin,
// every weighting and band width, both resolutions, within 1e-3 dB.
TEST (SpectrumAnalysis, WholePassMatchesThePlainFormOnEveryBin)
{
    const float fs = 48000.0f;
    const std::vector<std::vector<float>> signals = {
        enginetest::pinkNoise (8192, 0.5f, 21),
        enginetest::sine (8192, 997.0, fs, 0.9f),
        enginetest::whiteNoise (8192, 1e-5f, 22),
    };
    // Order 12 gives 2048 bins and order 13 gives 4096, so both resolutions are covered.
    for (int order : { 12, 13 })
        for (const auto& signal : signals)
        {
            Transform t (order);
            const auto level = t.power (history (signal), fs);
            const auto bins = t.bins (history (signal));
            for (int weighting = 0; weighting <= 3; ++weighting)
                for (int smoothing = 0; smoothing <= 3; ++smoothing)
                {
                    auto power = level;
                    std::vector<float> db;
                    SpectrumAnalysis::SmoothingScratch scratch;
                    SpectrumAnalysis::WeightingTable table;
                    SpectrumAnalysis::weightAndClamp (power, weighting, fs, table);
                    SpectrumAnalysis::smooth (power, smoothing, fs, db, scratch);
                    // The reference starts again from the windowed bins, not from the analysis's
                    // power, so it checks the gain, the taper and the floor as well.
                    const auto expected = referencePass (bins, t.size, fs, weighting, smoothing);
                    for (size_t k = 0; k < db.size(); ++k)
                        ASSERT_NEAR (db[k], expected[k], 1e-3) << "order " << order << " weighting " << weighting
                                                               << " smoothing " << smoothing << " bin " << k;
                }
        }
}
