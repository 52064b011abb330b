#include "analysis/LoudnessKernelsAvx2.h"

#include "analysis/FiniteSample.h"

#include <algorithm>
#include <cmath>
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

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    alignas (32) double s[6][laneWidth] = {};
    alignas (16) int maskLanes[laneWidth] = {};
    for (int l = 0; l < lanes; ++l)
    {
        s[0][l] = states[l].x1;
        s[1][l] = states[l].x2;
        s[2][l] = states[l].y1;
        s[3][l] = states[l].y2;
        s[4][l] = states[l].z1;
        s[5][l] = states[l].z2;
        maskLanes[l] = -1;
    }
    const __m128i mask = _mm_load_si128 (reinterpret_cast<const __m128i*> (maskLanes));
    __m256d x1 = _mm256_load_pd (s[0]), x2 = _mm256_load_pd (s[1]);
    __m256d y1 = _mm256_load_pd (s[2]), y2 = _mm256_load_pd (s[3]);
    __m256d z1 = _mm256_load_pd (s[4]), z2 = _mm256_load_pd (s[5]);

    const __m256d b0 = _mm256_set1_pd (c.shelf.b0), b1 = _mm256_set1_pd (c.shelf.b1);
    const __m256d b2 = _mm256_set1_pd (c.shelf.b2);
    const __m256d a1 = _mm256_set1_pd (c.shelf.a1), a2 = _mm256_set1_pd (c.shelf.a2);
    const __m256d h1 = _mm256_set1_pd (c.highPass.a1), h2 = _mm256_set1_pd (c.highPass.a2);
    const __m256d two = _mm256_set1_pd (2.0);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);
    __m256d acc = _mm256_setzero_pd();

    for (int i = 0; i < frames; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride, mask);
        const __m256d x = _mm256_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        // Only the last multiply-add of each stage waits for the previous
        // output, so a frame costs about one multiply-add's latency.
        const __m256d t =
            _mm256_fnmadd_pd (a2, y2, _mm256_fmadd_pd (b2, x2, _mm256_fmadd_pd (b1, x1, _mm256_mul_pd (b0, x))));
        const __m256d y = _mm256_fnmadd_pd (a1, y1, t);
        const __m256d u = _mm256_fnmadd_pd (h2, z2, _mm256_fnmadd_pd (two, y1, _mm256_add_pd (y, y2)));
        const __m256d z = _mm256_fnmadd_pd (h1, z1, u);
        acc = _mm256_fmadd_pd (z, z, acc);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }

    _mm256_store_pd (s[0], x1);
    _mm256_store_pd (s[1], x2);
    _mm256_store_pd (s[2], y1);
    _mm256_store_pd (s[3], y2);
    _mm256_store_pd (s[4], z1);
    _mm256_store_pd (s[5], z2);
    alignas (32) double total[laneWidth];
    _mm256_store_pd (total, acc);
    for (int l = 0; l < lanes; ++l)
    {
        states[l] = { s[0][l], s[1][l], s[2][l], s[3][l], s[4][l], s[5][l] };
        sums[l] += total[l];
    }
}

inline __m256 magnitude (__m256 v) { return _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))); }

// Phases first .. first + count - 1 over sixteen inputs, in two vectors:
// each input vector loaded serves every phase of the pass.
template <std::size_t first, std::size_t count>
inline __m256 phasesOverSixteen (const float* x, const TruePeakFilter& filter, __m256 top)
{
    __m256 a[count], b[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = b[k] = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        const __m256 v0 = _mm256_loadu_ps (x - j), v1 = _mm256_loadu_ps (x + 8 - j);
        for (std::size_t k = 0; k < count; ++k)
        {
            const __m256 c = _mm256_broadcast_ss (&filter.coefficients[first + k][j]);
            a[k] = _mm256_fmadd_ps (c, v0, a[k]);
            b[k] = _mm256_fmadd_ps (c, v1, b[k]);
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm256_max_ps (top, _mm256_max_ps (magnitude (a[k]), magnitude (b[k])));
    return top;
}

template <std::size_t first, std::size_t count>
inline __m256 phasesOverEight (const float* x, const TruePeakFilter& filter, __m256 top)
{
    __m256 a[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        const __m256 v = _mm256_loadu_ps (x - j);
        for (std::size_t k = 0; k < count; ++k)
            a[k] = _mm256_fmadd_ps (_mm256_broadcast_ss (&filter.coefficients[first + k][j]), v, a[k]);
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm256_max_ps (top, magnitude (a[k]));
    return top;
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
    __m256 top = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        top = phasesOverSixteen<0, 4> (x + i, filter, top);
        top = phasesOverSixteen<4, 3> (x + i, filter, top);
    }
    for (; i + 8 <= n; i += 8)
        top = phasesOverEight<0, 7> (x + i, filter, top);
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, top);
    float peak = *std::max_element (lanes, lanes + 8);
    for (; i < n; ++i)
        for (int p = 0; p < TruePeakFilter::factor - 1; ++p)
        {
            float sum = 0.0f;
            for (int j = 0; j < TruePeakFilter::taps; ++j)
                sum += filter.coefficients[p][j] * x[i - j];
            peak = std::max (peak, std::abs (sum));
        }
    return peak;
}
