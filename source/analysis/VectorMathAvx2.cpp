#include "analysis/VectorMathAvx2.h"

#include "analysis/VectorMath.h"

#include <immintrin.h>
#include <sleef.h>

namespace
{
constexpr int width = 8;

// Runs the kernel over full vectors, then over the tail through a padded copy.
template <typename Kernel>
inline void forEachVector (const float* in, float* out, int n, Kernel kernel)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (out + i, kernel (_mm256_loadu_ps (in + i)));

    if (i == n)
        return;
    float tail[width] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
        tail[j] = in[i + j];
    _mm256_storeu_ps (tail, kernel (_mm256_loadu_ps (tail)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tail[j];
}
} // namespace

void VectorMathAvx2::scaledExp (const float* in, float scale, float* out, int n)
{
    const __m256 s = _mm256_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m256 x) { return Sleef_expf8_u10avx2 (_mm256_mul_ps (x, s)); });
}

void VectorMathAvx2::scaledLog (const float* in, float scale, float* out, int n)
{
    const __m256 s = _mm256_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m256 x) { return _mm256_mul_ps (s, Sleef_logf8_u35avx2 (x)); });
}

void VectorMathAvx2::atan2 (const float* y, const float* x, float* out, int n)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (out + i, Sleef_atan2f8_u10avx2 (_mm256_loadu_ps (y + i), _mm256_loadu_ps (x + i)));

    if (i == n)
        return;
    float tailY[width] = {}, tailX[width] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
    {
        tailY[j] = y[i + j];
        tailX[j] = x[i + j];
    }
    _mm256_storeu_ps (tailY, Sleef_atan2f8_u10avx2 (_mm256_loadu_ps (tailY), _mm256_loadu_ps (tailX)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tailY[j];
}

namespace
{
// The differences of the sums [power, power error, indexed, indexed error]
// from one edge of a band to the next.
inline __m256d edgeDifference (const double* sums, long long from, long long to)
{
    return _mm256_sub_pd (_mm256_loadu_pd (sums + to), _mm256_loadu_pd (sums + from));
}

// Two bands' differences a and b, each sum with its error term added:
// [power a, power b, indexed a, indexed b], added in the order the portable
// kernel adds them.
inline __m256d pairOfBands (__m256d a, __m256d b)
{
    return _mm256_add_pd (_mm256_unpacklo_pd (a, b), _mm256_unpackhi_pd (a, b));
}
} // namespace

int VectorMathAvx2::bandMeans (const BandMeans::PrefixSums* prefixSums,
                               const BandMeans::BandTable& table,
                               int first,
                               int n,
                               float* out)
{
    const double* sums = &prefixSums[0].power;
    const __m256d cancelling = _mm256_set1_pd (1e-9);
    const __m256d floor = _mm256_set1_pd (BandMeans::minimumPower);
    const __m256d keep = _mm256_set1_pd (BandMeans::keepBin);
    const __m256d termByTerm = _mm256_set1_pd (BandMeans::sumTermByTerm);
    int count = 0;

    // Four bins at a time: the rising and falling differences of two bands
    // at once, then those of the four put side by side.
    int k = first;
    for (; k + 4 <= n; k += 4)
    {
        const long long* o = table.sumOffsets + 3 * k;
        const __m256d rising01 = pairOfBands (edgeDifference (sums, o[0], o[1]), edgeDifference (sums, o[3], o[4]));
        const __m256d falling01 = pairOfBands (edgeDifference (sums, o[1], o[2]), edgeDifference (sums, o[4], o[5]));
        const __m256d rising23 = pairOfBands (edgeDifference (sums, o[6], o[7]), edgeDifference (sums, o[9], o[10]));
        const __m256d falling23 = pairOfBands (edgeDifference (sums, o[7], o[8]), edgeDifference (sums, o[10], o[11]));
        const __m256d risingPower = _mm256_permute2f128_pd (rising01, rising23, 0x20);
        const __m256d risingIndexed = _mm256_permute2f128_pd (rising01, rising23, 0x31);
        const __m256d fallingPower = _mm256_permute2f128_pd (falling01, falling23, 0x20);
        const __m256d fallingIndexed = _mm256_permute2f128_pd (falling01, falling23, 0x31);

        const __m256d lo = _mm256_loadu_pd (table.lo + k), hi = _mm256_loadu_pd (table.hi + k);
        const __m256d inverse = _mm256_loadu_pd (table.inverseWeightSum + k);

        const __m256d loRising = _mm256_mul_pd (lo, risingPower), hiFalling = _mm256_mul_pd (hi, fallingPower);
        const __m256d weighted =
            _mm256_add_pd (_mm256_sub_pd (risingIndexed, loRising), _mm256_sub_pd (hiFalling, fallingIndexed));
        const __m256d magnitude =
            _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (loRising, risingIndexed), hiFalling), fallingIndexed);
        // A NaN compares false, as in the portable kernel.
        const __m256d summed = _mm256_cmp_pd (weighted, _mm256_mul_pd (magnitude, cancelling), _CMP_GT_OQ);
        const __m256d collapsed = _mm256_cmp_pd (lo, hi, _CMP_GE_OQ);
        const __m256d mean = _mm256_max_pd (floor, _mm256_mul_pd (weighted, inverse));

        // -1 and -2 are exact in float, so the choice can come before the
        // conversion.
        const __m256d value = _mm256_blendv_pd (_mm256_blendv_pd (termByTerm, mean, summed), keep, collapsed);
        _mm_storeu_ps (out + k, _mm256_cvtpd_ps (value));
        const int notSummed = ~_mm256_movemask_pd (summed) & ~_mm256_movemask_pd (collapsed) & 0xf;
        count += __builtin_popcount ((unsigned) notSummed);
    }

    // The last bins one at a time, with the same operations on one lane.
    for (; k < n; ++k)
    {
        const BandMeans::Band& band = table.bands[k];
        if (band.lo >= band.hi)
        {
            out[k] = BandMeans::keepBin;
            continue;
        }
        const long long* o = table.sumOffsets + 3 * k;
        alignas (32) double d[4];
        _mm256_store_pd (d, pairOfBands (edgeDifference (sums, o[0], o[1]), edgeDifference (sums, o[1], o[2])));
        const double risingPower = d[0], fallingPower = d[1], risingIndexed = d[2], fallingIndexed = d[3];
        const double lo = table.lo[k], hi = table.hi[k];
        const double weighted = (risingIndexed - lo * risingPower) + (hi * fallingPower - fallingIndexed);
        const double magnitude = lo * risingPower + risingIndexed + hi * fallingPower + fallingIndexed;
        if (! (weighted > magnitude * 1e-9))
        {
            out[k] = BandMeans::sumTermByTerm;
            ++count;
            continue;
        }
        const double mean = weighted * table.inverseWeightSum[k];
        out[k] = (float) (mean < BandMeans::minimumPower ? BandMeans::minimumPower : mean);
    }
    return count;
}

namespace
{
// Twice bins k .. k+3, interleaved: (Z[k] + conj Z[half-k]) + u[k] (Z[k] -
// conj Z[half-k]), the partners loaded backwards in one block.
inline __m256 twiceBins (const float* z, const float* u, int half, int k)
{
    const __m256 conjugate = _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    const __m256 a = _mm256_loadu_ps (z + 2 * k);
    const __m256 partners = _mm256_loadu_ps (z + 2 * (half - k - 3));
    const __m256 reversed = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (partners), 0x1b));
    const __m256 b = _mm256_xor_ps (reversed, conjugate);
    const __m256 d = _mm256_sub_ps (a, b);
    const __m256 factors = _mm256_loadu_ps (u + 2 * k);
    const __m256 swapped = _mm256_permute_ps (d, 0xb1);
    const __m256 product = _mm256_addsub_ps (_mm256_mul_ps (_mm256_moveldup_ps (factors), d),
                                             _mm256_mul_ps (_mm256_movehdup_ps (factors), swapped));
    return _mm256_add_ps (_mm256_add_ps (a, b), product);
}
} // namespace

void VectorMathAvx2::realSpectrumPower (const float* z, const float* u, int half, float scale, float* power)
{
    if (half <= 0)
        return;
    const float dc = z[0] + z[1];
    power[0] = dc * dc * scale;
    const float quarter = 0.25f * scale;
    const __m256 q = _mm256_set1_ps (quarter);

    // Eight bins a step: the squares of two blocks summed in pairs, then put
    // back in bin order.
    int k = 1;
    for (; k + 8 <= half; k += 8)
    {
        const __m256 x0 = twiceBins (z, u, half, k), x1 = twiceBins (z, u, half, k + 4);
        const __m256 pairs = _mm256_hadd_ps (_mm256_mul_ps (x0, x0), _mm256_mul_ps (x1, x1));
        const __m256 ordered = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (pairs), 0xd8));
        _mm256_storeu_ps (power + k, _mm256_mul_ps (ordered, q));
    }
    for (; k < half; ++k)
        power[k] = VectorMathKernels::spectrumPowerOf (z, u, half, k, quarter);
}

namespace
{
// The four stretches' running sums, one stretch per lane.
struct LaneSums
{
    __m256d power = _mm256_setzero_pd(), powerError = _mm256_setzero_pd();
    __m256d indexed = _mm256_setzero_pd(), indexedError = _mm256_setzero_pd();
};

// As the portable form: the larger of s and v less the sum leaves the exact
// rounding error once the smaller is added back.
inline void addCompensated (__m256d v, __m256d& s, __m256d& e)
{
    const __m256d t = _mm256_add_pd (s, v);
    const __m256d larger = _mm256_max_pd (s, v), smaller = _mm256_min_pd (s, v);
    e = _mm256_add_pd (e, _mm256_sub_pd (smaller, _mm256_sub_pd (t, larger)));
    s = t;
}

// Bin j of every stretch, stretches m bins apart; index holds their bin numbers.
inline void addBins (LaneSums& lanes, const float* power, int j, int m, __m256d index)
{
    const __m256d v = _mm256_cvtps_pd (_mm_setr_ps (power[j], power[m + j], power[2 * m + j], power[3 * m + j]));
    addCompensated (v, lanes.power, lanes.powerError);
    addCompensated (_mm256_mul_pd (index, v), lanes.indexed, lanes.indexedError);
}

// Stores the two halves of a pair [a, b, c, d]: (a, b) at low, (c, d) at high.
inline void storeHalves (double* low, double* high, __m256d pair)
{
    _mm_storeu_pd (low, _mm256_castpd256_pd128 (pair));
    _mm_storeu_pd (high, _mm256_extractf128_pd (pair, 1));
}

// The lanes turned around: one PrefixSums block per stretch, written in
// halves, since a store of a high half costs no shuffle where a turned-around
// block would cost two.
inline void storeLanes (const LaneSums& lanes, BandMeans::PrefixSums* sums, int j, int m)
{
    BandMeans::PrefixSums* s0 = sums + j + 1;
    BandMeans::PrefixSums* s1 = s0 + m;
    BandMeans::PrefixSums* s2 = s1 + m;
    BandMeans::PrefixSums* s3 = s2 + m;
    storeHalves (&s0->power, &s2->power, _mm256_unpacklo_pd (lanes.power, lanes.powerError));
    storeHalves (&s1->power, &s3->power, _mm256_unpackhi_pd (lanes.power, lanes.powerError));
    storeHalves (&s0->indexed, &s2->indexed, _mm256_unpacklo_pd (lanes.indexed, lanes.indexedError));
    storeHalves (&s1->indexed, &s3->indexed, _mm256_unpackhi_pd (lanes.indexed, lanes.indexedError));
}

inline BandMeans::RunningSums laneOf (const LaneSums& lanes, int i)
{
    alignas (32) double p[4], pe[4], x[4], xe[4];
    _mm256_store_pd (p, lanes.power);
    _mm256_store_pd (pe, lanes.powerError);
    _mm256_store_pd (x, lanes.indexed);
    _mm256_store_pd (xe, lanes.indexedError);
    return { p[i], pe[i], x[i], xe[i] };
}
} // namespace

void VectorMathAvx2::prefixSums (const float* power, int n, BandMeans::PrefixSums* sums)
{
    const int m = n / 4;
    const __m256d firstIndex = _mm256_setr_pd (0.0, m, 2.0 * m, 3.0 * m);
    const __m256d one = _mm256_set1_pd (1.0);

    // First each stretch's total, then the sums again from each stretch's
    // start, stored as they grow.
    LaneSums totals;
    __m256d index = firstIndex;
    for (int j = 0; j < m; ++j, index = _mm256_add_pd (index, one))
        addBins (totals, power, j, m, index);

    BandMeans::RunningSums laneTotals[4], starts[4];
    for (int i = 0; i < 4; ++i)
        laneTotals[i] = laneOf (totals, i);
    VectorMathKernels::stretchStarts (laneTotals, starts);

    LaneSums lanes;
    lanes.power = _mm256_setr_pd (starts[0].power, starts[1].power, starts[2].power, starts[3].power);
    lanes.powerError =
        _mm256_setr_pd (starts[0].powerError, starts[1].powerError, starts[2].powerError, starts[3].powerError);
    lanes.indexed = _mm256_setr_pd (starts[0].indexed, starts[1].indexed, starts[2].indexed, starts[3].indexed);
    lanes.indexedError =
        _mm256_setr_pd (starts[0].indexedError, starts[1].indexedError, starts[2].indexedError, starts[3].indexedError);
    sums[0] = {};
    index = firstIndex;
    for (int j = 0; j < m; ++j, index = _mm256_add_pd (index, one))
    {
        addBins (lanes, power, j, m, index);
        storeLanes (lanes, sums, j, m);
    }

    auto last = m > 0 ? laneOf (lanes, 3) : BandMeans::RunningSums {};
    VectorMathKernels::sumOn (power, 4 * m, n, last, sums);
}

void VectorMathAvx2::multiply (const float* a, const float* b, float* out, int n)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_loadu_ps (a + i), _mm256_loadu_ps (b + i)));
    for (; i < n; ++i)
        out[i] = a[i] * b[i];
}

namespace
{
// min (max (low, v), high) with max's and min's operands in the order that
// turns a NaN into low, as std::min (std::max (low, v), high) does.
inline __m256 clamped (__m256 v, __m256 low, __m256 high) { return _mm256_min_ps (high, _mm256_max_ps (v, low)); }

// Written out for the mean of the last bins: the standard library's inline
// functions must not be compiled into this unit.
inline float maxOf (float a, float b) { return a < b ? b : a; }
} // namespace

void VectorMathAvx2::clampProducts (float* p, const float* gain, float low, float high, int n)
{
    const __m256 lo = _mm256_set1_ps (low), hi = _mm256_set1_ps (high);
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const __m256 v = _mm256_loadu_ps (p + i);
        _mm256_storeu_ps (p + i, clamped (gain == nullptr ? v : _mm256_mul_ps (v, _mm256_loadu_ps (gain + i)), lo, hi));
    }
    // The last values through the portable form, which the vectors match bit for bit.
    VectorMath::Sse2::clampProducts (p + i, gain == nullptr ? nullptr : gain + i, low, high, n - i);
}

namespace
{
// ln x for positive normal x. The mantissa is taken into [sqrt(1/2),
// sqrt(2)) so that f = m - 1 is small; ln (1 + f) is then f - f^2/2 + f^3
// P(f), and e ln 2 is added in two parts so that its rounding stays below
// the polynomial's. P is evaluated in pairs of terms (Estrin's scheme): a
// chain of nine multiply-adds in a row would keep too few vectors in flight.
// About 2 ulp, against 3.5 for SLEEF's fast form.
inline __m256 logOfPositive (__m256 x)
{
    const __m256i bits = _mm256_castps_si256 (x);
    const __m256i e = _mm256_srai_epi32 (_mm256_sub_epi32 (bits, _mm256_set1_epi32 (0x3f3504f3)), 23);
    const __m256 m = _mm256_castsi256_ps (_mm256_sub_epi32 (bits, _mm256_slli_epi32 (e, 23)));
    const __m256 f = _mm256_sub_ps (m, _mm256_set1_ps (1.0f));
    const __m256 exponent = _mm256_cvtepi32_ps (e);

    const auto term = [f] (float c0, float c1)
    { return _mm256_fmadd_ps (_mm256_set1_ps (c1), f, _mm256_set1_ps (c0)); };
    const __m256 f2 = _mm256_mul_ps (f, f);
    const __m256 f3 = _mm256_mul_ps (f2, f);
    const __m256 f4 = _mm256_mul_ps (f2, f2);
    const __m256 low =
        _mm256_fmadd_ps (term (2.0000714765e-1f, -1.6668057665e-1f), f2, term (3.3333331174e-1f, -2.4999993993e-1f));
    const __m256 high =
        _mm256_fmadd_ps (term (1.1676998740e-1f, -1.1514610310e-1f), f2, term (1.4249322787e-1f, -1.2420140846e-1f));
    const __m256 top = _mm256_fmadd_ps (_mm256_set1_ps (7.0376836292e-2f), f4, high);
    const __m256 p = _mm256_fmadd_ps (top, f4, low);

    __m256 y = _mm256_mul_ps (p, f3);
    y = _mm256_fmadd_ps (exponent, _mm256_set1_ps (-2.12194440e-4f), y);
    y = _mm256_fnmadd_ps (f2, _mm256_set1_ps (0.5f), y);
    return _mm256_fmadd_ps (exponent, _mm256_set1_ps (0.693359375f), _mm256_add_ps (f, y));
}

// The levels in dB of eight powers: floorDb at or below floorPower and for a
// NaN, +inf for +inf.
inline __m256 dbOf (__m256 power, __m256 floorPower, __m256 floorDb)
{
    const __m256 infinity = _mm256_set1_ps (__builtin_inff());
    const __m256 above = _mm256_cmp_ps (power, floorPower, _CMP_GT_OQ);
    // +inf's bits read as 2^128, a finite logarithm the blend below replaces.
    const __m256 db = _mm256_max_ps (
        floorDb, _mm256_mul_ps (_mm256_set1_ps (VectorMathConstants::tenOverLn10), logOfPositive (power)));
    const __m256 level = _mm256_blendv_ps (db, infinity, _mm256_cmp_ps (power, infinity, _CMP_EQ_OQ));
    return _mm256_blendv_ps (floorDb, level, above);
}

// The last n < 8 values through a padded copy.
template <typename Values>
inline void dbOfTail (Values values, int n, __m256 floorPower, __m256 floorDb, float* db)
{
    alignas (32) float tail[width] = {};
    for (int j = 0; j < n; ++j)
        tail[j] = values (j);
    _mm256_store_ps (tail, dbOf (_mm256_load_ps (tail), floorPower, floorDb));
    for (int j = 0; j < n; ++j)
        db[j] = tail[j];
}
} // namespace

void VectorMathAvx2::powerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    const __m256 fp = _mm256_set1_ps (floorPower), fd = _mm256_set1_ps (floorDb);
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (db + i, dbOf (_mm256_loadu_ps (power + i), fp, fd));
    if (i < n)
        dbOfTail ([power, i] (int j) { return power[i + j]; }, n - i, fp, fd, db + i);
}

namespace
{
// The floored three-bin means of bins k .. k+7, summed as the portable form sums them.
inline __m256 averaged (const float* power, int k, __m256 floorPower)
{
    const __m256 sum = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (power + k - 1), _mm256_loadu_ps (power + k)),
                                      _mm256_loadu_ps (power + k + 1));
    return _mm256_max_ps (floorPower, _mm256_mul_ps (sum, _mm256_set1_ps (1.0f / 3.0f)));
}
} // namespace

void VectorMathAvx2::averagedPowerToDb (const float* power, float floorPower, float floorDb, float* db, int n)
{
    const __m256 fp = _mm256_set1_ps (floorPower), fd = _mm256_set1_ps (floorDb);
    int k = 2;
    for (; k + width <= n - 2; k += width)
        _mm256_storeu_ps (db + k, dbOf (averaged (power, k, fp), fp, fd));
    if (k < n - 2)
    {
        const auto mean = [power, k, floorPower] (int j)
        {
            const int b = k + j;
            return maxOf ((power[b - 1] + power[b] + power[b + 1]) * (1.0f / 3.0f), floorPower);
        };
        dbOfTail (mean, n - 2 - k, fp, fd, db + k);
    }
}

int VectorMathAvx2::followPeak (const float* x, float* curve, float* peak, int n, float r, float visibleStep)
{
    const __m256 response = _mm256_set1_ps (r), step = _mm256_set1_ps (visibleStep);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 moved = _mm256_setzero_ps();
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const __m256 v = _mm256_loadu_ps (x + i), c = _mm256_loadu_ps (curve + i), p = _mm256_loadu_ps (peak + i);
        const __m256 falling = _mm256_add_ps (c, _mm256_mul_ps (_mm256_sub_ps (v, c), response));
        const __m256 next = _mm256_blendv_ps (falling, v, _mm256_cmp_ps (v, c, _CMP_GT_OQ));
        const __m256 change = _mm256_and_ps (_mm256_sub_ps (next, c), magnitude);
        moved = _mm256_or_ps (moved, _mm256_cmp_ps (change, step, _CMP_GT_OQ));
        moved = _mm256_or_ps (moved, _mm256_cmp_ps (_mm256_sub_ps (next, p), step, _CMP_GT_OQ));
        _mm256_storeu_ps (curve + i, next);
        _mm256_storeu_ps (peak + i, _mm256_max_ps (next, p));
    }
    // The last bins through the portable form, which the vectors match bit for bit.
    const int any = _mm256_movemask_ps (moved) != 0 ? 1 : 0;
    return any | VectorMath::Sse2::followPeak (x + i, curve + i, peak + i, n - i, r, visibleStep);
}
