/*
 * Vector kernels for the spectrum analysis: exp, log and atan2 over arrays, the power spectrum of
 * a packed real transform, compensated prefix sums with triangle band means built from them,
 * clamping, conversion to dB, a three-bin average and a peak follower. Each VectorMath entry point
 * calls through a function pointer that is set once at static initialisation, either to an AVX2
 * kernel or to the SSE2 or plain-loop version here. VectorMath::Sse2 always calls the latter.
 * prefixSums must run before bandMeans, which reads the sums it leaves, and a bin whose band
 * difference cancelled comes back marked for the caller to sum term by term.
 */
#include "analysis/VectorMath.h"

#include "analysis/VectorMathAvx2.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <sleef.h>

namespace
{
// Floats per SSE register.
constexpr int width = 4;

// SSE2 is part of every x86-64; SLEEF's 4-wide entry points pick their own
// best variant (SSE2, SSE4.1, AVX2) at run time.
template <typename Kernel>
inline void forEachVector (const float* in, float* out, int n, Kernel kernel)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm_storeu_ps (out + i, kernel (_mm_loadu_ps (in + i)));

    if (i == n)
        return;
    // Unused lanes hold 1, which log, exp and their scaling all take without NaN or infinity;
    // their results are never copied out. With n = 6, lanes 0..3 run as one vector and the tail
    // holds in[4], in[5], 1, 1.
    float tail[width] = { 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
        tail[j] = in[i + j];
    _mm_storeu_ps (tail, kernel (_mm_loadu_ps (tail)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tail[j];
}

// out[i] = exp(scale * in[i]), accurate to 1.0 ULP by SLEEF's naming.
void scaledExpSse2 (const float* in, float scale, float* out, int n)
{
    const __m128 s = _mm_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m128 x) { return Sleef_expf4_u10 (_mm_mul_ps (x, s)); });
}

// out[i] = scale * ln(in[i]), where SLEEF's u35 variant is accurate to 3.5 ULP. With scale 10 / ln
// 10 this gives a level in dB.
void scaledLogSse2 (const float* in, float scale, float* out, int n)
{
    const __m128 s = _mm_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m128 x) { return _mm_mul_ps (s, Sleef_logf4_u35 (x)); });
}

void atan2Sse2 (const float* y, const float* x, float* out, int n)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm_storeu_ps (out + i, Sleef_atan2f4_u10 (_mm_loadu_ps (y + i), _mm_loadu_ps (x + i)));

    if (i == n)
        return;
    // Padding lanes compute atan2 (0, 1) = 0, a finite value that is discarded.
    float tailY[width] = {}, tailX[width] = { 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
    {
        tailY[j] = y[i + j];
        tailX[j] = x[i + j];
    }
    _mm_storeu_ps (tailY, Sleef_atan2f4_u10 (_mm_loadu_ps (tailY), _mm_loadu_ps (tailX)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tailY[j];
}

// One bin of bandMeans. The weight rises as 2 (j - lo) / d up to the middle
// and falls as 2 (hi - j) / d after it; each range sum is the difference of
// two prefix sums plus the difference of their error terms.
inline float bandMeanOf (const BandMeans::PrefixSums* sums, const BandMeans::BandTable& bands, int k, int& termByTerm)
{
    // A band with lo >= hi is empty, and the bin keeps its own power. Example: lo = 2, mid = 3, hi
    // = 4 gives weights 0, 1 on the rising side and 0 at j = 4. That sums to 1, matching a (a + 1)
    // / 2 + b (b - 1) / 2 with a = b = 1; the 2 / d scale cancels against the weight sum.
    const int lo = bands.bands[k].lo, mid = bands.bands[k].mid, hi = bands.bands[k].hi;
    if (lo >= hi)
        return BandMeans::keepBin;

    const auto& atLo = sums[lo];
    const auto& afterMid = sums[mid + 1];
    const auto& afterHi = sums[hi + 1];
    const double risingPower = (afterMid.power - atLo.power) + (afterMid.powerError - atLo.powerError);
    const double fallingPower = (afterHi.power - afterMid.power) + (afterHi.powerError - afterMid.powerError);
    const double risingIndexed = (afterMid.indexed - atLo.indexed) + (afterMid.indexedError - atLo.indexedError);
    const double fallingIndexed = (afterHi.indexed - afterMid.indexed) + (afterHi.indexedError - afterMid.indexedError);
    const double loEdge = bands.lo[k], hiEdge = bands.hi[k];
    // Sum of (j - lo) p over lo..mid is indexed - lo * power, and sum of (hi - j) p over mid+1..hi
    // is hi * power - indexed. Both come from prefix-sum differences.
    const double weighted = (risingIndexed - loEdge * risingPower) + (hiEdge * fallingPower - fallingIndexed);
    const double magnitude = loEdge * risingPower + risingIndexed + hiEdge * fallingPower + fallingIndexed;
    // If the weighted sum is not clearly above the size of the terms it came from, the subtraction
    // has lost its precision. The negated comparison also catches NaN. The bin is marked and
    // counted instead of given a value.
    if (! (weighted > magnitude * 1e-9))
    {
        ++termByTerm;
        return BandMeans::sumTermByTerm;
    }
    const double mean = weighted * bands.inverseWeightSum[k];
    return (float) (mean < BandMeans::minimumPower ? BandMeans::minimumPower : mean);
}

// Returns how many bins need their band summed term by term. Bins first .. n-1 are written.
int bandMeansPortable (const BandMeans::PrefixSums* sums,
                       const BandMeans::BandTable& bands,
                       int first,
                       int n,
                       float* out)
{
    int termByTerm = 0;
    for (int k = first; k < n; ++k)
        out[k] = bandMeanOf (sums, bands, k, termByTerm);
    return termByTerm;
}

} // namespace

// One bin k > 0 of realSpectrumPower, in the order the AVX2 kernel takes it:
// twice the bin, (Z[k] + conj Z[half-k]) + u[k] (Z[k] - conj Z[half-k]),
// squared, summed, scaled by a quarter of the scale.
float VectorMathKernels::spectrumPowerOf (const float* z, const float* u, int half, int k, float quarterScale)
{
    const float ar = z[2 * k], ai = z[2 * k + 1];
    // The conjugate of the mirrored bin Z[half - k], paired with bin k when the packed half-length
    // transform is split into the real input's spectrum.
    const float br = z[2 * (half - k)], bi = -z[2 * (half - k) + 1];
    const float dr = ar - br, di = ai - bi;
    const float ur = u[2 * k], ui = u[2 * k + 1];
    const float xr = (ar + br) + (ur * dr - ui * di);
    const float xi = (ai + bi) + (ur * di + ui * dr);
    return (xr * xr + xi * xi) * quarterScale;
}

namespace
{
// Adds v to the compensated sum (s, e): the rounding error of each addition
// goes into e. Sums of powers only add values of one sign, so the larger of
// the two less the sum, plus the smaller, is that error exactly (three
// operations where the sign-free form takes six); max and min choose as
// the vector instructions do.
inline void addCompensated (double v, double& s, double& e)
{
    // Example: s = 1e16, v = 1 gives t = 1e16 after rounding, larger = 1e16, smaller = 1, so e
    // gains 1 - 0 = 1. The formula needs s and v of one sign; sums of powers keep that rule.
    const double t = s + v;
    const double larger = s > v ? s : v, smaller = s < v ? s : v;
    e += smaller - (t - larger);
    s = t;
}

inline void addBin (BandMeans::RunningSums& r, float p, double index)
{
    const double v = (double) p;
    addCompensated (v, r.power, r.powerError);
    // The index-weighted sum is what lets bandMeanOf form triangle weights from two range sums.
    addCompensated (index * v, r.indexed, r.indexedError);
}
} // namespace

// starts[i] becomes the running sums at the start of quarter i, folded from the totals of quarters
// 0 .. i-1. Each quarter can then continue from its own start. Error terms are carried over by
// plain addition.
void VectorMathKernels::stretchStarts (const BandMeans::RunningSums* totals, BandMeans::RunningSums* starts)
{
    starts[0] = {};
    for (int i = 1; i < 4; ++i)
    {
        auto r = starts[i - 1];
        addCompensated (totals[i - 1].power, r.power, r.powerError);
        r.powerError += totals[i - 1].powerError;
        addCompensated (totals[i - 1].indexed, r.indexed, r.indexedError);
        r.indexedError += totals[i - 1].indexedError;
        starts[i] = r;
    }
}

// After the call, sums[j + 1] holds the sums over power[0 .. j], and `running` has advanced past n
// - 1.
void VectorMathKernels::sumOn (const float* power,
                               int from,
                               int n,
                               BandMeans::RunningSums& running,
                               BandMeans::PrefixSums* sums)
{
    for (int j = from; j < n; ++j)
    {
        addBin (running, power[j], (double) j);
        sums[j + 1] = { running.power, running.powerError, running.indexed, running.indexedError };
    }
}

namespace
{
void prefixSumsPortable (const float* power, int n, BandMeans::PrefixSums* sums)
{
    const int m = n / 4;
    BandMeans::RunningSums totals[4], starts[4];
    for (int i = 0; i < 4; ++i)
        for (int j = i * m; j < (i + 1) * m; ++j)
            addBin (totals[i], power[j], (double) j);
    VectorMathKernels::stretchStarts (totals, starts);

    sums[0] = {};
    for (int i = 0; i < 4; ++i)
        VectorMathKernels::sumOn (power, i * m, (i + 1) * m, starts[i], sums);
    VectorMathKernels::sumOn (power, 4 * m, n, starts[3], sums);
}

void realSpectrumPowerPortable (const float* z, const float* u, int half, float scale, float* power)
{
    if (half <= 0)
        return;
    // Bin 0 is the sum of the real and imaginary parts of Z[0] and needs no twiddle factor. power
    // receives half values; nothing is written when half <= 0.
    const float dc = z[0] + z[1];
    power[0] = dc * dc * scale;
    for (int k = 1; k < half; ++k)
        power[k] = VectorMathKernels::spectrumPowerOf (z, u, half, k, 0.25f * scale);
}

void multiplyPortable (const float* a, const float* b, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

void clampProductsPortable (float* p, const float* gain, float low, float high, int n)
{
    // A null gain clamps the values as they are. std::max with low first turns a NaN into low.
    if (gain == nullptr)
        for (int i = 0; i < n; ++i)
            p[i] = std::min (std::max (low, p[i]), high);
    else
        for (int i = 0; i < n; ++i)
            p[i] = std::min (std::max (low, p[i] * gain[i]), high);
}

void powerToDbPortable (const float* power, float floorPower, float floorDb, float* db, int n)
{
    // All logarithms come first in one vector pass. Any power at or below floorPower then reads
    // exactly floorDb, whatever its rounded logarithm was, and nothing reads below floorDb.
    scaledLogSse2 (power, VectorMathConstants::tenOverLn10, db, n);
    for (int i = 0; i < n; ++i)
        db[i] = power[i] > floorPower ? std::max (db[i], floorDb) : floorDb;
}

// The means go through a stack chunk, so nothing is allocated.
void averagedPowerToDbPortable (const float* power, float floorPower, float floorDb, float* db, int n)
{
    constexpr float third = 1.0f / 3.0f;
    constexpr int chunk = 256;
    float mean[chunk];
    // Only bins 2 .. n-3 are written; the caller fills the two bins at each end. Example n = 600:
    // chunks start at 2, 258 and 514, with 256, 256 and 84 means, ending at bin 597.
    for (int start = 2; start < n - 2; start += chunk)
    {
        const int m = std::min (chunk, n - 2 - start);
        for (int i = 0; i < m; ++i)
        {
            const int k = start + i;
            // Each mean is floored before it is converted, so a level from the average never reads
            // below floorDb.
            mean[i] = std::max ((power[k - 1] + power[k] + power[k + 1]) * third, floorPower);
        }
        powerToDbPortable (mean, floorPower, floorDb, db + start, m);
    }
}

int followPeakPortable (const float* x, float* curve, float* peak, int n, float r, float visibleStep)
{
    int moved = 0;
    for (int i = 0; i < n; ++i)
    {
        // The curve jumps straight up to a higher input and otherwise falls by the fraction r of
        // the gap. Example: c = -60, x = -80, r = 0.25 gives -65. peak keeps the highest curve
        // value seen.
        const float c = curve[i];
        const float falling = c + (x[i] - c) * r;
        const float next = x[i] > c ? x[i] : falling;
        // Returns 1 when any bin moved by more than visibleStep or rose more than visibleStep
        // above its held peak. The peak test uses the value before this update.
        moved |= std::abs (next - c) > visibleStep ? 1 : 0;
        moved |= next - peak[i] > visibleStep ? 1 : 0;
        curve[i] = next;
        peak[i] = std::max (peak[i], next);
    }
    return moved;
}

bool cpuHasAvx2()
{
    // __builtin_cpu_init must run before __builtin_cpu_supports when the call can come during
    // static initialisation, as this one does. The AVX2 kernels need FMA as well, so both must be
    // present.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

using Kernel = void (*) (const float*, float, float*, int);

// Chosen once while the library loads, so no call ever checks the CPU.
const bool avx2 = cpuHasAvx2();
// avx2 is defined earlier in this translation unit, so it is initialised before these pointers
// read it.
const Kernel expKernel = avx2 ? VectorMathAvx2::scaledExp : scaledExpSse2;
const Kernel logKernel = avx2 ? VectorMathAvx2::scaledLog : scaledLogSse2;
using PairKernel = void (*) (const float*, const float*, float*, int);
const PairKernel atan2Kernel = avx2 ? VectorMathAvx2::atan2 : atan2Sse2;
using BandKernel = int (*) (const BandMeans::PrefixSums*, const BandMeans::BandTable&, int, int, float*);
const BandKernel bandKernel = avx2 ? VectorMathAvx2::bandMeans : bandMeansPortable;
using PrefixKernel = void (*) (const float*, int, BandMeans::PrefixSums*);
const PrefixKernel prefixKernel = avx2 ? VectorMathAvx2::prefixSums : prefixSumsPortable;
using PowerKernel = void (*) (const float*, const float*, int, float, float*);
const PowerKernel powerKernel = avx2 ? VectorMathAvx2::realSpectrumPower : realSpectrumPowerPortable;
const PairKernel multiplyKernel = avx2 ? VectorMathAvx2::multiply : multiplyPortable;
using ClampKernel = void (*) (float*, const float*, float, float, int);
const ClampKernel clampKernel = avx2 ? VectorMathAvx2::clampProducts : clampProductsPortable;
using DbKernel = void (*) (const float*, float, float, float*, int);
const DbKernel dbKernel = avx2 ? VectorMathAvx2::powerToDb : powerToDbPortable;
const DbKernel averagedDbKernel = avx2 ? VectorMathAvx2::averagedPowerToDb : averagedPowerToDbPortable;
using FollowKernel = int (*) (const float*, float*, float*, int, float, float);
const FollowKernel followKernel = avx2 ? VectorMathAvx2::followPeak : followPeakPortable;
} // namespace

void VectorMath::scaledExp (const float* in, float scale, float* out, int n) { expKernel (in, scale, out, n); }

void VectorMath::scaledLog (const float* in, float scale, float* out, int n) { logKernel (in, scale, out, n); }

void VectorMath::atan2 (const float* y, const float* x, float* out, int n) { atan2Kernel (y, x, out, n); }

int VectorMath::bandMeans (const BandMeans::PrefixSums* sums,
                           const BandMeans::BandTable& bands,
                           int first,
                           int n,
                           float* out)
{
    return bandKernel (sums, bands, first, n, out);
}

void VectorMath::realSpectrumPower (const float* z, const float* u, int half, float scale, float* power)
{
    powerKernel (z, u, half, scale, power);
}

void VectorMath::prefixSums (const float* power, int n, BandMeans::PrefixSums* sums) { prefixKernel (power, n, sums); }

void VectorMath::multiply (const float* a, const float* b, float* out, int n) { multiplyKernel (a, b, out, n); }

void VectorMath::clampProducts (float* p, const float* gain, float low, float high, int n)
{
    clampKernel (p, gain, low, high, n);
}

void VectorMath::powerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    dbKernel (power, floorPower, floorDb, db, n);
}

void VectorMath::averagedPowerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    averagedDbKernel (power, floorPower, floorDb, db, n);
}

int VectorMath::followPeak (const float* x, float* curve, float* peak, int n, float r, float visibleStep)
{
    return followKernel (x, curve, peak, n, r, visibleStep);
}

bool VectorMath::usesAvx2() { return avx2; }

// These call the SSE2 and plain-loop kernels whatever the CPU supports, bypassing the pointers
// chosen above.
void VectorMath::Sse2::scaledExp (const float* in, float scale, float* out, int n)
{
    scaledExpSse2 (in, scale, out, n);
}

void VectorMath::Sse2::scaledLog (const float* in, float scale, float* out, int n)
{
    scaledLogSse2 (in, scale, out, n);
}

void VectorMath::Sse2::atan2 (const float* y, const float* x, float* out, int n) { atan2Sse2 (y, x, out, n); }

int VectorMath::Sse2::bandMeans (const BandMeans::PrefixSums* sums,
                                 const BandMeans::BandTable& bands,
                                 int first,
                                 int n,
                                 float* out)
{
    return bandMeansPortable (sums, bands, first, n, out);
}

void VectorMath::Sse2::realSpectrumPower (const float* z, const float* u, int half, float scale, float* power)
{
    realSpectrumPowerPortable (z, u, half, scale, power);
}

void VectorMath::Sse2::prefixSums (const float* power, int n, BandMeans::PrefixSums* sums)
{
    prefixSumsPortable (power, n, sums);
}

void VectorMath::Sse2::multiply (const float* a, const float* b, float* out, int n) { multiplyPortable (a, b, out, n); }

void VectorMath::Sse2::clampProducts (float* p, const float* gain, float low, float high, int n)
{
    clampProductsPortable (p, gain, low, high, n);
}

void VectorMath::Sse2::powerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    powerToDbPortable (power, floorPower, floorDb, db, n);
}

void VectorMath::Sse2::averagedPowerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    averagedPowerToDbPortable (power, floorPower, floorDb, db, n);
}

int VectorMath::Sse2::followPeak (const float* x, float* curve, float* peak, int n, float r, float visibleStep)
{
    return followPeakPortable (x, curve, peak, n, r, visibleStep);
}
