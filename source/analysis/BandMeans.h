#pragma once

// The plain data of the triangle band means, shared by the portable kernel and
// the AVX2 one. Nothing is included, so that the AVX2 translation unit takes
// in no inline code another unit could end up calling.
namespace BandMeans
{
// Compensated prefix sums of power[j] and of j x power[j] up to a bin, side
// by side so that a band reads one 32-byte block per edge.
struct alignas (32) PrefixSums
{
    double power, powerError, indexed, indexedError;
};
static_assert (sizeof (PrefixSums) == 4 * sizeof (double), "the AVX2 kernel reads the sums as one array");

// Running compensated sums of power and of index x power: each value is the
// sum plus its error term, carried along as the sums grow.
struct RunningSums
{
    double power = 0.0, powerError = 0.0, indexed = 0.0, indexedError = 0.0;
};

// The band of one bin: its edges and its middle.
struct Band
{
    int lo = 0, mid = 0, hi = 0;
};

// The bands of all bins, indexed by bin: the edges again as doubles and the
// reciprocal of the sum of the weights (a multiply per pass instead of a
// divide), in arrays of their own so that four bins load at once.
struct BandTable
{
    const Band* bands;
    const double *lo, *hi, *inverseWeightSum;
    // Per bin, where the sums at lo, after mid and after hi start, counted in
    // doubles from the first sum: the kernels' loads need no arithmetic.
    const long long* sumOffsets;
};

// Marks a bin whose band collapsed, so it keeps its unsmoothed value.
constexpr float keepBin = -1.0f;
// Marks a bin whose prefix-sum difference cancelled: it is summed term by term.
constexpr float sumTermByTerm = -2.0f;
// Band means are floored here, as the levels are at -150 dB.
constexpr double minimumPower = 1e-15;
} // namespace BandMeans
