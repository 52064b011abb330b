#include "analysis/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
