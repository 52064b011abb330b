#include "analysis/ScopeSectors.h"
#include "analysis/VectorMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
int referenceSector (float side, float mid, bool rightLouder)
{
    const float theta = std::atan2 (side, mid);
    return ScopeSectors::sectorOf (rightLouder ? theta : -theta);
}

float stepUlps (float x, int ulps)
{
    for (; ulps > 0; --ulps)
        x = std::nextafter (x, std::numeric_limits<float>::infinity());
    for (; ulps < 0; ++ulps)
        x = std::nextafter (x, -std::numeric_limits<float>::infinity());
    return x;
}

// Floats in the order of their values, as integers.
int32_t orderOf (float x)
{
    int32_t i;
    std::memcpy (&i, &x, sizeof i);
    return i < 0 ? std::numeric_limits<int32_t>::min() - i : i;
}

float fromOrder (int32_t i)
{
    const int32_t bits = i < 0 ? std::numeric_limits<int32_t>::min() - i : i;
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// Every direction in [-pi/2, pi/2] at which sectorOf changes: the first float
// with the new value.
std::vector<float> sectorEdges()
{
    std::vector<float> edges;
    const float top = 1.5707964f;
    constexpr int steps = 20000;
    float previous = -top;
    for (int i = 1; i <= steps; ++i)
    {
        const float d = -top + 2.0f * top * (float) i / (float) steps;
        if (ScopeSectors::sectorOf (d) != ScopeSectors::sectorOf (previous))
        {
            int32_t lo = orderOf (previous), hi = orderOf (d);
            while (hi - lo > 1)
            {
                const int32_t m = lo + (hi - lo) / 2;
                (ScopeSectors::sectorOf (fromOrder (m)) == ScopeSectors::sectorOf (previous) ? lo : hi) = m;
            }
            edges.push_back (fromOrder (hi));
        }
        previous = d;
    }
    return edges;
}

struct Pair
{
    float side, mid;
};

// Pairs whose float atan2 falls on or right next to each edge, at several
// scales, found by stepping the side value ulp by ulp around tan (edge).
std::vector<Pair> pairsOnEdges()
{
    std::vector<Pair> pairs;
    for (float edge : sectorEdges())
    {
        const float theta = std::abs (edge);
        for (float scale : { 1.0f, 3.0f, 1e-20f, 1e20f, 1e-39f })
        {
            const float mid = std::cos (theta) * scale;
            const float side = std::sin (theta) * scale;
            for (int ulps = -24; ulps <= 24; ++ulps)
            {
                pairs.push_back ({ stepUlps (side, ulps), mid });
                pairs.push_back ({ side, stepUlps (mid, ulps) });
            }
        }
    }
    return pairs;
}

std::vector<Pair> specialPairs()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float smallest = std::numeric_limits<float>::min();
    const float largest = std::numeric_limits<float>::max();
    return { { 0.0f, 0.0f },     { 0.0f, 1.0f },       { 1.0f, 0.0f },         { -0.0f, 1.0f },
             { 0.0f, -0.0f },    { tiny, 1.0f },       { 1.0f, tiny },         { tiny, tiny },
             { 3 * tiny, tiny }, { 1e-40f, 3e-40f },   { smallest, smallest }, { smallest, 2 * smallest },
             { largest, 1.0f },  { 1.0f, largest },    { largest, largest },   { inf, 1.0f },
             { 1.0f, inf },      { inf, inf },         { 1e-30f, 1e30f },      { 1e30f, 1e-30f },
             { 1.0f, 1.0f },     { 2.4142137f, 1.0f }, { 1.0f, 2.4142137f },   { 1e-5f, 1.0f },
             { 1.0f, 1e-5f },    { 1e-3f, 3e-8f } };
}

std::vector<Pair> randomPairs (int count)
{
    std::mt19937 rng (2026);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<float> exponent (-45.0f, 38.0f);
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i)
    {
        // Half of them plain magnitudes, half with wildly different scales.
        if (i % 2 == 0)
            pairs.push_back ({ unit (rng), unit (rng) });
        else
            pairs.push_back ({ std::pow (10.0f, exponent (rng)), std::pow (10.0f, exponent (rng)) });
    }
    return pairs;
}

// Compares sectorOfBin with the reference for the vector estimate and for
// estimates a few ulp off it (or missing); returns the number of mismatches.
int mismatchesFor (const std::vector<Pair>& pairs)
{
    int mismatches = 0;
    for (const auto& p : pairs)
    {
        float estimate = 0.0f;
        VectorMath::atan2 (&p.side, &p.mid, &estimate, 1);
        for (bool rightLouder : { false, true })
        {
            const int expected = referenceSector (p.side, p.mid, rightLouder);
            for (float e :
                 { estimate, stepUlps (estimate, 4), stepUlps (estimate, -4), std::numeric_limits<float>::quiet_NaN() })
            {
                const int actual = ScopeSectors::sectorOfBin (p.side, p.mid, rightLouder, e);
                if (actual != expected)
                {
                    ++mismatches;
                    ADD_FAILURE() << "side " << p.side << " mid " << p.mid << " right louder " << rightLouder
                                  << " estimate " << e << ": " << actual << " instead of " << expected;
                }
            }
        }
    }
    return mismatches;
}

// The bin loop as it was with std::atan2 for every bin: the reference.
void referenceSortBins (const float* spectrumLeft, const float* spectrumRight, float* sectors)
{
    constexpr float binScale = 1.0f / 512.0f;
    std::fill (sectors, sectors + ScopeSectors::numSectors, 0.0f);
    for (int k = 1; k < ScopeSectors::captureSize / 2; ++k)
    {
        const float lr = spectrumLeft[2 * k] * binScale, li = spectrumLeft[2 * k + 1] * binScale;
        const float rr = spectrumRight[2 * k] * binScale, ri = spectrumRight[2 * k + 1] * binScale;
        const float powerLeft = lr * lr + li * li, powerRight = rr * rr + ri * ri;
        const float power = powerLeft + powerRight;
        if (power < 1e-6f)
            continue;
        const float mid = (lr + rr) * (lr + rr) + (li + ri) * (li + ri);
        float side = (rr - lr) * (rr - lr) + (ri - li) * (ri - li);
        if (side < 1e-9f)
            side = 0.0f;
        const int sector = referenceSector (std::sqrt (side), std::sqrt (mid), powerRight > powerLeft);
        if (sector >= 0)
            sectors[sector] = std::max (sectors[sector], power);
    }
}
} // namespace

TEST (ScopeSectorExactness, SectorOfBinEqualsAtan2OnEdgesSpecialsAndRandomInputs)
{
    // 119 sector edges, less the six hidden inside the excluded bands, plus
    // the bands' own four edges.
    ASSERT_EQ (sectorEdges().size(), 117u);
    EXPECT_EQ (mismatchesFor (pairsOnEdges()), 0);
    EXPECT_EQ (mismatchesFor (specialPairs()), 0);
    EXPECT_EQ (mismatchesFor (randomPairs (200000)), 0);
}

// Whole captures, bit for bit: random spectra, bins placed on sector edges,
// quiet bins, mono, and left/right only.
TEST (ScopeSectorExactness, SortBinsEqualsTheAtan2Loop)
{
    constexpr int values = 2 * ScopeSectors::captureSize;
    std::mt19937 rng (11);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    const auto edgePairs = pairsOnEdges();

    for (int trial = 0; trial < 60; ++trial)
    {
        std::vector<float> left (values), right (values);
        const float scale = std::pow (10.0f, (float) (trial % 6) - 1.0f);
        for (int i = 0; i < values; ++i)
        {
            left[(size_t) i] = gauss (rng) * scale;
            right[(size_t) i] = trial % 5 == 0 ? left[(size_t) i] : gauss (rng) * scale;
        }
        if (trial % 7 == 1)
            std::fill (right.begin(), right.end(), 0.0f);
        // Bins whose mid and side amplitudes sit on a sector edge: left = (m - s) / 2, right = (m + s) / 2.
        for (int k = 1; k < 1024 && trial % 3 == 2; k += 3)
        {
            const auto& p = edgePairs[(size_t) (trial * 997 + k) % edgePairs.size()];
            const float m = p.mid * 512.0f, s = p.side * 512.0f;
            left[2 * (size_t) k] = 0.5f * (m - s);
            right[2 * (size_t) k] = 0.5f * (m + s);
            left[2 * (size_t) k + 1] = right[2 * (size_t) k + 1] = 0.0f;
        }

        std::array<float, ScopeSectors::numSectors> expected {}, actual {};
        referenceSortBins (left.data(), right.data(), expected.data());
        ScopeSectors::sortBins (left.data(), right.data(), actual.data());
        EXPECT_EQ (std::memcmp (expected.data(), actual.data(), sizeof expected), 0) << "trial " << trial;
    }
}
