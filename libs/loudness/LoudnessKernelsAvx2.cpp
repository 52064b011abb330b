#include "loudness/LoudnessKernelsAvx2.h"

#include "loudness/FiniteSample.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace
{
using LoudnessKernels::Coefficients;
using LoudnessKernels::FilterState;

constexpr int laneWidth = LoudnessKernelsAvx2::laneWidth;

template <int lanes>
inline __m128 loadFrame (const float* p, __m128i mask)
{
    if constexpr (lanes == laneWidth)
        return _mm_loadu_ps (p);
    else
        return _mm_maskload_ps (p, mask);
}

// The shelf's feed-forward part, which needs no earlier output, of n frames;
// the input history is rows 0 and 1 of `s`. Passes of their own (not
// inlined) keep each loop's few values in registers.
template <int lanes>
__attribute__ ((noinline)) void feedForwardPass (const float* in,
                                                 int stride,
                                                 int n,
                                                 const KWeighting::Biquad& shelf,
                                                 LoudnessKernels::Lanes& s,
                                                 double (*out)[laneWidth])
{
    alignas (16) int maskLanes[laneWidth] = {};
    for (int l = 0; l < lanes; ++l)
        maskLanes[l] = -1;
    const __m128i mask = _mm_load_si128 (reinterpret_cast<const __m128i*> (maskLanes));
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);
    const __m256d b0 = _mm256_set1_pd (shelf.b0), b1 = _mm256_set1_pd (shelf.b1), b2 = _mm256_set1_pd (shelf.b2);
    __m256d x1 = _mm256_load_pd (s.rows[0]), x2 = _mm256_load_pd (s.rows[1]);
    for (int i = 0; i < n; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride, mask);
        const __m256d x = _mm256_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        _mm256_store_pd (out[i], _mm256_fmadd_pd (b2, x2, _mm256_fmadd_pd (b1, x1, _mm256_mul_pd (b0, x))));
        x2 = x1;
        x1 = x;
    }
    _mm256_store_pd (s.rows[0], x1);
    _mm256_store_pd (s.rows[1], x2);
}

// The recursions of both stages and the sums of squares over n frames: a
// frame costs about one multiply-add's latency per stage.
__attribute__ ((noinline)) void
    recursionPass (const double (*feedForward)[laneWidth], int n, const Coefficients& c, LoudnessKernels::Lanes& s)
{
    const __m256d a1 = _mm256_set1_pd (c.shelf.a1), a2 = _mm256_set1_pd (c.shelf.a2);
    const __m256d h1 = _mm256_set1_pd (c.highPass.a1), h2 = _mm256_set1_pd (c.highPass.a2);
    __m256d y1 = _mm256_load_pd (s.rows[2]), y2 = _mm256_load_pd (s.rows[3]);
    __m256d z1 = _mm256_load_pd (s.rows[4]), z2 = _mm256_load_pd (s.rows[5]);
    // The sums go on from where they were, so that how the input is cut
    // into calls does not change them.
    __m256d acc = _mm256_load_pd (s.rows[6]);
    for (int i = 0; i < n; ++i)
    {
        const __m256d y = _mm256_fnmadd_pd (a1, y1, _mm256_fnmadd_pd (a2, y2, _mm256_load_pd (feedForward[i])));
        // The high-pass's numerator is 1, -2, 1.
        const __m256d u = _mm256_sub_pd (_mm256_add_pd (y, y2), _mm256_add_pd (y1, y1));
        const __m256d z = _mm256_fnmadd_pd (h1, z1, _mm256_fnmadd_pd (h2, z2, u));
        acc = _mm256_fmadd_pd (z, z, acc);
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }
    const __m256d out[] = { y1, y2, z1, z2, acc };
    for (int r = 0; r < 5; ++r)
        _mm256_store_pd (s.rows[r + 2], out[r]);
}

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    auto s = LoudnessKernels::toLanes (states, sums, lanes);
    alignas (32) double feedForward[LoudnessKernels::stretchFrames][laneWidth];
    for (int done = 0; done < frames; done += LoudnessKernels::stretchFrames)
    {
        const int n = frames - done < LoudnessKernels::stretchFrames ? frames - done : LoudnessKernels::stretchFrames;
        feedForwardPass<lanes> (in + (std::ptrdiff_t) done * stride, stride, n, c.shelf, s, feedForward);
        recursionPass (feedForward, n, c, s);
    }
    LoudnessKernels::fromLanes (s, states, sums, lanes);
}

inline __m256 magnitude (__m256 v) { return _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))); }

// All seven phases over eight inputs; only the lanes set in `keep` count.
// Mirrored phases share their products: with S = y_p + y_(8-p) and D = y_p -
// y_(8-p), the larger of |y_p| and |y_(8-p)| is (|S| + |D|) / 2.
inline __m256 phasesOverEight (const float* x, const TruePeakFilter& filter, __m256 top, __m256 keep)
{
    constexpr int pairs = TruePeakFilter::mirroredPairs;
    __m256 sum[pairs], difference[pairs], middle = _mm256_setzero_ps();
    for (int k = 0; k < pairs; ++k)
        sum[k] = difference[k] = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps / 2; ++j)
    {
        const __m256 near = _mm256_loadu_ps (x - j);
        const __m256 far = _mm256_loadu_ps (x - (TruePeakFilter::taps - 1 - j));
        const __m256 plus = _mm256_add_ps (near, far), minus = _mm256_sub_ps (near, far);
        for (int k = 0; k < pairs; ++k)
        {
            sum[k] = _mm256_fmadd_ps (_mm256_broadcast_ss (&filter.mirroredSum[k][j]), plus, sum[k]);
            difference[k] =
                _mm256_fmadd_ps (_mm256_broadcast_ss (&filter.mirroredDifference[k][j]), minus, difference[k]);
        }
        middle = _mm256_fmadd_ps (_mm256_broadcast_ss (&filter.middlePhase[j]), plus, middle);
    }
    const __m256 half = _mm256_set1_ps (0.5f);
    for (int k = 0; k < pairs; ++k)
        top = _mm256_max_ps (
            top,
            _mm256_and_ps (_mm256_mul_ps (half, _mm256_add_ps (magnitude (sum[k]), magnitude (difference[k]))), keep));
    return _mm256_max_ps (top, _mm256_and_ps (magnitude (middle), keep));
}
} // namespace

void LoudnessKernelsAvx2::kWeight (const float* in,
                                   int stride,
                                   int lanes,
                                   int frames,
                                   const Coefficients& c,
                                   FilterState* states,
                                   double* sums)
{
    switch (lanes)
    {
        case 1:
            kWeightLanes<1> (in, stride, frames, c, states, sums);
            break;
        case 2:
            kWeightLanes<2> (in, stride, frames, c, states, sums);
            break;
        case 3:
            kWeightLanes<3> (in, stride, frames, c, states, sums);
            break;
        default:
            kWeightLanes<4> (in, stride, frames, c, states, sums);
            break;
    }
}

float LoudnessKernelsAvx2::truePeak (const float* x, int n, const TruePeakFilter& filter)
{
    constexpr int block = 8, reach = TruePeakFilter::taps - 1;
    const __m256 all = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    __m256 top = _mm256_setzero_ps();
    int i = 0;
    for (; i + block <= n; i += block)
        top = phasesOverEight (x + i, filter, top, all);
    // The last inputs through a padded copy and the same arithmetic, so that
    // how the input is cut into calls does not change a value.
    if (i < n)
    {
        float padded[reach + block] = {};
        std::memcpy (padded, x + i - reach, (std::size_t) (n - i + reach) * sizeof (float));
        alignas (32) std::int32_t lanes[block] = {};
        for (int k = 0; k < n - i; ++k)
            lanes[k] = -1;
        const __m256 some = _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes)));
        top = phasesOverEight (padded + reach, filter, top, some);
    }
    // The lanes' largest without a template of the standard library, whose
    // copy compiled here could serve callers on any CPU.
    const __m128 half = _mm_max_ps (_mm256_castps256_ps128 (top), _mm256_extractf128_ps (top, 1));
    const __m128 quarter = _mm_max_ps (half, _mm_movehl_ps (half, half));
    return _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
}
