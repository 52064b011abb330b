/*
 * Holds the SSE2 forms of the two loudness kernels and picks a kernel set at run time. The
 * K-weighting kernel runs a shelf stage and a high-pass stage in double precision for up to two
 * interleaved channels, one per lane, and carries each channel's six filter states and running sum
 * of squares across calls through toLanes and fromLanes. The true-peak kernel runs phases 0 to 6
 * of TruePeakFilter over the input and returns the largest magnitude any of them reaches. fastest
 * hands out the AVX2 set when VectorMath reports AVX2, otherwise this one.
 */
#include "analysis/LoudnessKernels.h"

#include "analysis/FiniteSample.h"
#include "analysis/LoudnessKernelsAvx2.h"
#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // Two channels read eight bytes and one channel four, so nothing past the frame's channels is
    // read.
    if constexpr (lanes == 2)
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    else
        return _mm_load_ss (p);
}

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    auto s = LoudnessKernels::toLanes (states, sums, lanes);
    // Seven rows: x1, x2, y1, y2, z1, z2 and the sum of squares, each with one value per channel
    // lane.
    __m128d v[7];
    for (int r = 0; r < 7; ++r)
        v[r] = _mm_load_pd (s.rows[r]);
    auto &x1 = v[0], &x2 = v[1], &y1 = v[2], &y2 = v[3], &z1 = v[4], &z2 = v[5];
    // The sums go on from where they were, so that how the input is cut
    // into calls does not change them.
    auto& acc = v[6];

    const __m128d b0 = _mm_set1_pd (c.shelf.b0), b1 = _mm_set1_pd (c.shelf.b1), b2 = _mm_set1_pd (c.shelf.b2);
    const __m128d a1 = _mm_set1_pd (c.shelf.a1), a2 = _mm_set1_pd (c.shelf.a2);
    const __m128d h1 = _mm_set1_pd (c.highPass.a1), h2 = _mm_set1_pd (c.highPass.a2);
    const __m128d two = _mm_set1_pd (2.0);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);

    for (int i = 0; i < frames; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride);
        // A sample whose magnitude exceeds largestMeasuredSample, or NaN, whose comparison is
        // false, is zeroed before the floats widen to doubles; an infinite sample enters the
        // filter as 0.
        const __m128d x = _mm_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        // The parts that do not wait for the previous output first.
        const __m128d t =
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)),
                        _mm_mul_pd (a2, y2));
        // First stage: y = b0·x + b1·x1 + b2·x2 − a2·y2 − a1·y1.
        const __m128d y = _mm_sub_pd (t, _mm_mul_pd (a1, y1));
        // Second stage, with numerator 1, −2, 1 on the first stage's output: z = y − 2·y1 + y2 −
        // h2·z2 − h1·z1.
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

    for (int r = 0; r < 7; ++r)
        _mm_store_pd (s.rows[r], v[r]);
    LoudnessKernels::fromLanes (s, states, sums, lanes);
}

void kWeightSse2 (const float* in,
                  int stride,
                  int lanes,
                  int frames,
                  const Coefficients& c,
                  FilterState* states,
                  double* sums)
{
    // Any count of two or more runs two lanes, so only the first two channels and their states are
    // read or written.
    if (lanes >= 2)
        kWeightLanes<2> (in, stride, frames, c, states, sums);
    else
        kWeightLanes<1> (in, stride, frames, c, states, sums);
}

inline __m128 magnitude (__m128 v) { return _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }

// Phases first .. first + count - 1 over eight inputs, in two vectors; only
// the lanes set in `keep` count.
template <std::size_t first, std::size_t count>
inline __m128 phasesOverEight (const float* x, const TruePeakFilter& filter, __m128 top, const __m128* keep)
{
    __m128 a[count], b[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = b[k] = _mm_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        // Output i of a phase sums coefficient j times x[i − j], so a call reads from taps − 1
        // floats before x up to x + 7.
        const __m128 v0 = _mm_loadu_ps (x - j), v1 = _mm_loadu_ps (x + 4 - j);
        for (std::size_t k = 0; k < count; ++k)
        {
            const __m128 c = _mm_load_ps (filter.splatted[first + k][j]);
            a[k] = _mm_add_ps (a[k], _mm_mul_ps (c, v0));
            b[k] = _mm_add_ps (b[k], _mm_mul_ps (c, v1));
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm_max_ps (top,
                          _mm_max_ps (_mm_and_ps (magnitude (a[k]), keep[0]), _mm_and_ps (magnitude (b[k]), keep[1])));
    return top;
}

float truePeakSse2 (const float* x, int n, const TruePeakFilter& filter)
{
    constexpr int block = 8, reach = TruePeakFilter::taps - 1;
    const __m128 all = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    const __m128 every[2] = { all, all };
    __m128 top = _mm_setzero_ps();
    int i = 0;
    // Whole blocks of eight, phases 0 to 3 in one pass and 4 to 6 in another.
    for (; i + block <= n; i += block)
    {
        top = phasesOverEight<0, 4> (x + i, filter, top, every);
        top = phasesOverEight<4, 3> (x + i, filter, top, every);
    }
    // The last inputs through a padded copy and the same arithmetic, so that
    // how the input is cut into calls does not change a value.
    if (i < n)
    {
        // Holds the reach floats before x + i and the n − i inputs left, zeros after; with five
        // left, only lanes 0 to 4 of the mask are set, so outputs computed from padding never
        // count. This also reads reach floats before x when n is below eight.
        float padded[reach + block] = {};
        std::copy (x + i - reach, x + n, padded);
        alignas (16) std::int32_t lanes[block] = {};
        for (int k = 0; k < n - i; ++k)
            lanes[k] = -1;
        const __m128 some[2] = { _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes))),
                                 _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes + 4))) };
        top = phasesOverEight<0, 4> (padded + reach, filter, top, some);
        top = phasesOverEight<4, 3> (padded + reach, filter, top, some);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, top);
    // With top starting at zero, an empty input returns 0.
    return std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
}
} // namespace

LoudnessKernels::Lanes LoudnessKernels::toLanes (const FilterState* states, const double* sums, int lanes)
{
    Lanes l;
    for (int c = 0; c < lanes; ++c)
    {
        const double values[] = { states[c].x1, states[c].x2, states[c].y1, states[c].y2,
                                  states[c].z1, states[c].z2, sums[c] };
        for (int r = 0; r < 7; ++r)
            l.rows[r][c] = values[r];
    }
    return l;
}

void LoudnessKernels::fromLanes (const Lanes& l, FilterState* states, double* sums, int count)
{
    for (int c = 0; c < count; ++c)
    {
        states[c] = { l.rows[0][c], l.rows[1][c], l.rows[2][c], l.rows[3][c], l.rows[4][c], l.rows[5][c] };
        sums[c] = l.rows[6][c];
    }
}

// laneWidth is two, the most channels one call of kWeightSse2 processes.
LoudnessKernels::Set LoudnessKernels::portable() { return { kWeightSse2, truePeakSse2, laneWidth }; }

LoudnessKernels::Set LoudnessKernels::fastest()
{
    // Decided on each call of fastest from VectorMath's report.
    if (VectorMath::usesAvx2())
        return { LoudnessKernelsAvx2::kWeight, LoudnessKernelsAvx2::truePeak, LoudnessKernelsAvx2::laneWidth };
    return portable();
}
