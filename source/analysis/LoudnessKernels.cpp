#include "analysis/LoudnessKernels.h"

#include "analysis/FiniteSample.h"
#include "analysis/LoudnessKernelsAvx2.h"
#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
using LoudnessKernels::Coefficients;
using LoudnessKernels::FilterState;

constexpr int laneWidth = 2;

// One frame of `lanes` channels as floats in the low lanes, the rest zero.
template <int lanes>
inline __m128 loadFrame (const float* p)
{
    if constexpr (lanes == 2)
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    else
        return _mm_load_ss (p);
}

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    alignas (16) double s[6][laneWidth] = {};
    for (int l = 0; l < lanes; ++l)
    {
        s[0][l] = states[l].x1;
        s[1][l] = states[l].x2;
        s[2][l] = states[l].y1;
        s[3][l] = states[l].y2;
        s[4][l] = states[l].z1;
        s[5][l] = states[l].z2;
    }
    __m128d x1 = _mm_load_pd (s[0]), x2 = _mm_load_pd (s[1]), y1 = _mm_load_pd (s[2]), y2 = _mm_load_pd (s[3]);
    __m128d z1 = _mm_load_pd (s[4]), z2 = _mm_load_pd (s[5]);

    const __m128d b0 = _mm_set1_pd (c.shelf.b0), b1 = _mm_set1_pd (c.shelf.b1), b2 = _mm_set1_pd (c.shelf.b2);
    const __m128d a1 = _mm_set1_pd (c.shelf.a1), a2 = _mm_set1_pd (c.shelf.a2);
    const __m128d h1 = _mm_set1_pd (c.highPass.a1), h2 = _mm_set1_pd (c.highPass.a2);
    const __m128d two = _mm_set1_pd (2.0);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);
    __m128d acc = _mm_setzero_pd();

    for (int i = 0; i < frames; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride);
        const __m128d x = _mm_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        // The parts that do not wait for the previous output first.
        const __m128d t =
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)),
                        _mm_mul_pd (a2, y2));
        const __m128d y = _mm_sub_pd (t, _mm_mul_pd (a1, y1));
        const __m128d u = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (y, y2), _mm_mul_pd (two, y1)), _mm_mul_pd (h2, z2));
        const __m128d z = _mm_sub_pd (u, _mm_mul_pd (h1, z1));
        acc = _mm_add_pd (acc, _mm_mul_pd (z, z));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }

    _mm_store_pd (s[0], x1);
    _mm_store_pd (s[1], x2);
    _mm_store_pd (s[2], y1);
    _mm_store_pd (s[3], y2);
    _mm_store_pd (s[4], z1);
    _mm_store_pd (s[5], z2);
    alignas (16) double total[laneWidth];
    _mm_store_pd (total, acc);
    for (int l = 0; l < lanes; ++l)
    {
        states[l] = { s[0][l], s[1][l], s[2][l], s[3][l], s[4][l], s[5][l] };
        sums[l] += total[l];
    }
}

void kWeightSse2 (const float* in,
                  int stride,
                  int lanes,
                  int frames,
                  const Coefficients& c,
                  FilterState* states,
                  double* sums)
{
    if (lanes >= 2)
        kWeightLanes<2> (in, stride, frames, c, states, sums);
    else
        kWeightLanes<1> (in, stride, frames, c, states, sums);
}

inline __m128 magnitude (__m128 v) { return _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }

// Phases first .. first + count - 1 over eight inputs, in two vectors.
template <std::size_t first, std::size_t count>
inline __m128 phasesOverEight (const float* x, const TruePeakFilter& filter, __m128 top)
{
    __m128 a[count], b[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = b[k] = _mm_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        const __m128 v0 = _mm_loadu_ps (x - j), v1 = _mm_loadu_ps (x + 4 - j);
        for (std::size_t k = 0; k < count; ++k)
        {
            const __m128 c = _mm_set1_ps (filter.coefficients[first + k][j]);
            a[k] = _mm_add_ps (a[k], _mm_mul_ps (c, v0));
            b[k] = _mm_add_ps (b[k], _mm_mul_ps (c, v1));
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm_max_ps (top, _mm_max_ps (magnitude (a[k]), magnitude (b[k])));
    return top;
}

float truePeakSse2 (const float* x, int n, const TruePeakFilter& filter)
{
    __m128 top = _mm_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        top = phasesOverEight<0, 4> (x + i, filter, top);
        top = phasesOverEight<4, 3> (x + i, filter, top);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, top);
    float peak = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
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
} // namespace

LoudnessKernels::Set LoudnessKernels::portable() { return { kWeightSse2, truePeakSse2, laneWidth }; }

LoudnessKernels::Set LoudnessKernels::fastest()
{
    if (VectorMath::usesAvx2())
        return { LoudnessKernelsAvx2::kWeight, LoudnessKernelsAvx2::truePeak, LoudnessKernelsAvx2::laneWidth };
    return portable();
}
