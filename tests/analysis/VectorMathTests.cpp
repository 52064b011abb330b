#include "analysis/SpectrumAnalysis.h"
#include "analysis/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
using Unary = void (*) (const float*, float, float*, int);
using Binary = void (*) (const float*, const float*, float*, int);

struct Kernels
{
    const char* name;
    Unary exp, log;
    Binary atan2;
};

// Relative distance in units of the float spacing at the reference value.
double ulpsApart (float actual, double reference)
{
    const double spacing = std::max ((double) std::nextafter (std::abs ((float) reference), INFINITY)
                                         - (double) std::abs ((float) reference),
                                     1e-45);
    return std::abs ((double) actual - reference) / spacing;
}
} // namespace

// The dispatched kernels and the 4-wide fallback against double precision,
// over every length from 0 to 40 (full vectors and tails) and the dB range
// the analysis uses; in place too.
TEST (VectorMath, KernelsAgreeWithDoublePrecision)
{
    const Kernels kernels[] = {
        { "dispatched", VectorMath::scaledExp, VectorMath::scaledLog, VectorMath::atan2 },
        { "sse2", VectorMath::Sse2::scaledExp, VectorMath::Sse2::scaledLog, VectorMath::Sse2::atan2 }
    };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> db (-150.0f, 0.0f), unit (0.0f, 2.0f);
    constexpr float tenthOfLn10 = 0.230258509f, tenOverLn10 = 4.34294482f;

    for (const auto& k : kernels)
        for (int n = 0; n <= 40; ++n)
        {
            std::vector<float> levels ((size_t) n), y ((size_t) n), x ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                levels[(size_t) i] = db (rng);
                y[(size_t) i] = unit (rng);
                x[(size_t) i] = unit (rng);
            }
            std::vector<float> powers ((size_t) n), back = levels, angles ((size_t) n);
            k.exp (levels.data(), tenthOfLn10, powers.data(), n);
            k.log (powers.data(), tenOverLn10, back.data(), n);
            k.atan2 (y.data(), x.data(), angles.data(), n);
            std::vector<float> inPlace = levels;
            k.exp (inPlace.data(), tenthOfLn10, inPlace.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const auto j = (size_t) i;
                EXPECT_LE (ulpsApart (powers[j], std::exp ((double) (levels[j] * tenthOfLn10))), 1.5) << k.name;
                EXPECT_EQ (inPlace[j], powers[j]) << k.name;
                EXPECT_NEAR (back[j], tenOverLn10 * std::log ((double) powers[j]), 1e-4) << k.name;
                EXPECT_LE (ulpsApart (angles[j], std::atan2 ((double) y[j], (double) x[j])), 1.5) << k.name;
            }
        }
}

// The band means of the AVX2 kernel and of the portable one, bit for bit,
// markers and count included: over the lengths around a vector of four bins,
// every band width, and spectra whose bands cancel (single 0 dB bins amid
// -150 dB) or collapse (the lowest bins).
TEST (VectorMath, BandMeansAreTheSameBitsOnEveryPath)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int termByTermSeen = 0, keptSeen = 0;
    for (int n : { 5, 6, 7, 8, 9, 31, 64, 257, 2048, 4096 })
        for (bool sparse : { false, true })
            for (int smoothing : { 1, 2, 3 })
            {
                std::vector<float> power ((size_t) n);
                for (auto& p : power)
                {
                    const float u = unit (rng);
                    p = sparse ? (u > 0.97f ? 1.0f : 1e-15f) : std::pow (10.0f, -15.0f * u);
                }
                SpectrumAnalysis::SmoothingScratch scratch;
                const int first =
                    SpectrumAnalysis::bandPowers (power, SpectrumAnalysis::bandwidthOctaves (smoothing), 1, scratch);
                std::vector<float> dispatched ((size_t) n, 0.0f), portable ((size_t) n, 0.0f);
                const int a =
                    VectorMath::bandMeans (scratch.sums.data(), scratch.bandTable(), first, n, dispatched.data());
                const int b =
                    VectorMath::Sse2::bandMeans (scratch.sums.data(), scratch.bandTable(), first, n, portable.data());
                EXPECT_EQ (a, b) << n;
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ (dispatched[(size_t) k], portable[(size_t) k]) << "bin " << k << " of " << n;
                termByTermSeen += a;
                keptSeen += (int) std::count (portable.begin(), portable.end(), BandMeans::keepBin);
            }
    EXPECT_GT (termByTermSeen, 0);
    EXPECT_GT (keptSeen, 0);
}

// The power of a real transform's bins from its half-size complex transform:
// every half size from 1 (all bins on the one-at-a-time path) to past several
// full vectors, the same bits on both paths, and each bin the square of the
// framework-layout transform's bin.
TEST (VectorMath, RealSpectrumPowerIsTheSameBitsOnEveryPath)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int half : { 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 33, 1024 })
    {
        std::vector<float> z ((size_t) (2 * half)), u ((size_t) (2 * half));
        for (auto& v : z)
            v = dist (rng);
        for (int k = 0; k < half; ++k)
        {
            const double angle = 3.14159265358979323846 * k / half;
            u[(size_t) (2 * k)] = (float) -std::sin (angle);
            u[(size_t) (2 * k + 1)] = (float) -std::cos (angle);
        }
        std::vector<float> dispatched ((size_t) half + 1, -7.0f), portable ((size_t) half + 1, -7.0f);
        VectorMath::realSpectrumPower (z.data(), u.data(), half, 0.5f, dispatched.data());
        VectorMath::Sse2::realSpectrumPower (z.data(), u.data(), half, 0.5f, portable.data());
        EXPECT_EQ (dispatched[(size_t) half], -7.0f) << "wrote past the last bin, half " << half;
        for (int k = 0; k <= half; ++k)
            ASSERT_EQ (dispatched[(size_t) k], portable[(size_t) k]) << "bin " << k << " of " << half;

        // The same bins straight from the definition of the real transform
        // of the 2 x half samples the pairs stand for.
        const int size = 2 * half;
        std::vector<double> x ((size_t) size);
        for (int j = 0; j < half; ++j)
        {
            // Z is the transform of the pairs; take the pairs back from it.
            double pr = 0.0, pi = 0.0;
            for (int m = 0; m < half; ++m)
            {
                const double a = 2.0 * 3.14159265358979323846 * m * j / half;
                pr += z[(size_t) (2 * m)] * std::cos (a) - z[(size_t) (2 * m + 1)] * std::sin (a);
                pi += z[(size_t) (2 * m)] * std::sin (a) + z[(size_t) (2 * m + 1)] * std::cos (a);
            }
            x[(size_t) (2 * j)] = pr / half;
            x[(size_t) (2 * j + 1)] = pi / half;
        }
        for (int k = 0; k < half; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < size; ++j)
            {
                const double a = -2.0 * 3.14159265358979323846 * k * j / size;
                re += x[(size_t) j] * std::cos (a);
                im += x[(size_t) j] * std::sin (a);
            }
            const double expected = 0.5 * (re * re + im * im);
            ASSERT_NEAR (portable[(size_t) k], expected, 1e-5 * (1.0 + expected)) << "bin " << k << " of " << half;
        }
    }
}

// The compensated prefix sums, every length from the one-stretch tail up,
// the same bits on both paths and each sum within a part in 10^28 of
// the exact one: a -150 dB band beside a 0 dB peak depends on it.
TEST (VectorMath, PrefixSumsAreTheSameBitsOnEveryPathAndNearlyExact)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int n : { 0, 1, 3, 4, 5, 8, 9, 31, 1024, 4095, 4096 })
    {
        std::vector<float> power ((size_t) n);
        for (auto& p : power)
            p = unit (rng) > 0.99f ? 1.0f : std::pow (10.0f, -15.0f * unit (rng));
        std::vector<BandMeans::PrefixSums> dispatched ((size_t) n + 1), portable ((size_t) n + 1);
        VectorMath::prefixSums (power.data(), n, dispatched.data());
        VectorMath::Sse2::prefixSums (power.data(), n, portable.data());

        __float128 exact = 0, exactIndexed = 0;
        for (int j = 0; j <= n; ++j)
        {
            const auto& a = dispatched[(size_t) j];
            const auto& b = portable[(size_t) j];
            ASSERT_TRUE (a.power == b.power && a.powerError == b.powerError && a.indexed == b.indexed
                         && a.indexedError == b.indexedError)
                << "sum " << j << " of " << n;
            const auto error = (double) (((__float128) b.power + (__float128) b.powerError) - exact);
            const auto indexedError = (double) (((__float128) b.indexed + (__float128) b.indexedError) - exactIndexed);
            ASSERT_LE (std::abs (error), 1e-28 * (1.0 + (double) exact)) << "sum " << j << " of " << n;
            ASSERT_LE (std::abs (indexedError), 1e-28 * (1.0 + (double) exactIndexed)) << "sum " << j << " of " << n;
            if (j < n)
            {
                exact += (__float128) power[(size_t) j];
                exactIndexed += (__float128) j * (__float128) power[(size_t) j];
            }
        }
    }
}

namespace
{
// Values a broken pass or a hostile input can put in a spectrum, among
// ordinary powers and levels.
std::vector<float> hostileValues (int n, unsigned seed)
{
    const float specials[] = { NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e-40f, -1.0f, 3e38f, 1e-15f, 1.0f };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = unit (rng) < 0.2f ? specials[rng() % std::size (specials)] : std::pow (10.0f, -16.0f * unit (rng));
    return v;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

// The plain array steps of a pass, the same bits on both paths over every
// length around a vector, with NaN, infinities, zeros of both signs,
// denormals and negatives among the values; the clamp turns a NaN into its
// lower bound, and the peak follower reports a visible move on both paths
// alike.
TEST (VectorMath, ArrayStepsAreTheSameBitsOnEveryPath)
{
    for (int n : { 0, 1, 7, 8, 9, 17, 31, 4097 })
    {
        const auto a = hostileValues (n, 3), b = hostileValues (n, 4);
        auto product = a, portableProduct = a;
        VectorMath::multiply (a.data(), b.data(), product.data(), n);
        VectorMath::Sse2::multiply (a.data(), b.data(), portableProduct.data(), n);

        auto clamped = a, portableClamped = a, weighted = a, portableWeighted = a;
        VectorMath::clampProducts (clamped.data(), nullptr, 1e-15f, 1.0f, n);
        VectorMath::Sse2::clampProducts (portableClamped.data(), nullptr, 1e-15f, 1.0f, n);
        VectorMath::clampProducts (weighted.data(), b.data(), 1e-15f, 1.0f, n);
        VectorMath::Sse2::clampProducts (portableWeighted.data(), b.data(), 1e-15f, 1.0f, n);

        // Levels in dB: the curve starts from b's levels and follows a's.
        std::vector<float> x ((size_t) n), curve ((size_t) n), peak ((size_t) n, -150.0f);
        for (int i = 0; i < n; ++i)
        {
            x[(size_t) i] = 10.0f * std::log10 (std::abs (a[(size_t) i]));
            curve[(size_t) i] = 10.0f * std::log10 (std::abs (b[(size_t) i]));
        }
        auto portableCurve = curve, portablePeak = peak;
        const int moved = VectorMath::followPeak (x.data(), curve.data(), peak.data(), n, 0.08f, 1e-4f);
        const int portableMoved =
            VectorMath::Sse2::followPeak (x.data(), portableCurve.data(), portablePeak.data(), n, 0.08f, 1e-4f);
        EXPECT_EQ (moved, portableMoved) << n;

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            ASSERT_TRUE (sameBits (product[i], portableProduct[i])) << i << " of " << n;
            ASSERT_TRUE (sameBits (clamped[i], portableClamped[i])) << i << " of " << n;
            ASSERT_TRUE (sameBits (weighted[i], portableWeighted[i])) << i << " of " << n;
            ASSERT_TRUE (clamped[i] >= 1e-15f && clamped[i] <= 1.0f) << a[i];
            ASSERT_TRUE (sameBits (curve[i], portableCurve[i])) << i << " of " << n;
            ASSERT_TRUE (sameBits (peak[i], portablePeak[i])) << i << " of " << n;
        }
    }

    // A curve already where its input is does not move; one step up does.
    std::vector<float> still (20, -40.0f), curve (20, -40.0f), peak (20, -40.0f);
    EXPECT_EQ (VectorMath::followPeak (still.data(), curve.data(), peak.data(), 20, 0.08f, 1e-4f), 0);
    for (int at : { 3, 19 })
    {
        auto raised = still;
        raised[(size_t) at] = -39.0f;
        EXPECT_EQ (VectorMath::followPeak (raised.data(), curve.data(), peak.data(), 20, 0.08f, 1e-4f), 1) << at;
        EXPECT_EQ (peak[(size_t) at], -39.0f);
    }
}

// Levels in dB from powers, on both paths, against double precision over the
// whole float range: within 2 ulp of the level on the 8-wide path, 4 on the
// 4-wide one (SLEEF's 3.5 ulp logarithm); -150 dB at or below the floor and
// for NaN, and +inf kept. The three-bin means leave their two edge bins on
// each side alone.
TEST (VectorMath, PowersToDbAgreeWithDoublePrecision)
{
    using Db = void (*) (const float*, float, float, float*, int);
    const std::pair<const char*, Db> paths[] = { { "dispatched", VectorMath::powerToDb },
                                                 { "sse2", VectorMath::Sse2::powerToDb } };
    std::vector<float> power;
    for (double e = -45.0; e <= 38.5; e += 0.0013)
        power.push_back ((float) std::pow (10.0, e));
    for (float special : { NAN, INFINITY, -INFINITY, 0.0f, -1.0f, 1e-15f, 1.0f, 0.99999994f, 1.0000001f })
        power.push_back (special);

    const auto expected = [] (float p) -> double
    {
        if (! (p > 1e-15f))
            return -150.0;
        return std::isinf (p) ? INFINITY : std::max (10.0 * std::log10 ((double) p), -150.0);
    };
    for (const auto& [name, toDb] : paths)
        for (int n : { 1, 7, 9, (int) power.size() })
        {
            std::vector<float> db ((size_t) n);
            toDb (power.data() + power.size() - (size_t) n, 1e-15f, -150.0f, db.data(), n);
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                const float p = power[power.size() - (size_t) n + i];
                const double reference = expected (p);
                if (std::isinf (reference))
                {
                    ASSERT_EQ (db[i], reference) << name << " " << p;
                }
                else
                {
                    const bool eightWide = VectorMath::usesAvx2() && std::string (name) == "dispatched";
                    ASSERT_LE (ulpsApart (db[i], reference), eightWide ? 2.0 : 4.0) << name << " " << p;
                }
            }
        }

    using Averaged = void (*) (const float*, float, float, float*, int);
    for (Averaged averaged : { VectorMath::averagedPowerToDb, VectorMath::Sse2::averagedPowerToDb })
        for (int n : { 0, 3, 4, 5, 12, 13, 4097 })
        {
            const auto values = hostileValues (n, 9);
            std::vector<float> db ((size_t) n, -7.0f);
            averaged (values.data(), 1e-15f, -150.0f, db.data(), n);
            for (int k = 0; k < n; ++k)
            {
                if (k < 2 || k >= n - 2)
                {
                    ASSERT_EQ (db[(size_t) k], -7.0f) << k << " of " << n;
                    continue;
                }
                const float mean = std::max (
                    (values[(size_t) k - 1] + values[(size_t) k] + values[(size_t) k + 1]) * (1.0f / 3.0f), 1e-15f);
                const double reference = expected (mean);
                if (std::isinf (reference))
                {
                    ASSERT_EQ (db[(size_t) k], reference);
                }
                else
                {
                    ASSERT_LE (ulpsApart (db[(size_t) k], reference), 4.0) << k << " of " << n;
                }
            }
        }
}
