/*
 * Holds the SSE2 kernels and the choice between them and the AVX2 set. K-weighting copies each
 * channel's filter state and sum into lanes, then filters the input in stretches of up to 256
 * frames. Each stretch takes two passes: the shelf's feed-forward part fills a stack buffer, and
 * then both recursions run with the accumulation of squares. The lanes are copied back at the end.
 * True peak runs the filter's seven phase rows over blocks of eight inputs and sends the remainder
 * through a zero-padded copy. The AVX2 set is picked once, when the CPU has both AVX2 and FMA.
 */
#include "loudness/LoudnessKernels.h"

#include "loudness/FiniteSample.h"
#include "loudness/LoudnessKernelsAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

namespace
{
using LoudnessKernels::Coefficients;
using LoudnessKernels::FilterState;

// Two doubles per __m128d, so one call handles at most two channels.
constexpr int laneWidth = 2;

// One frame of `lanes` channels as floats in the low lanes, the rest zero.
template <int lanes>
inline __m128 loadFrame (const float* p)
{
    // Reads eight bytes for two channels or four for one, never beyond the frame's channels.
    if constexpr (lanes == 2)
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    else
        return _mm_load_ss (p);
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
    // Clearing the sign bit gives each sample's magnitude.
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);
    const __m128d b0 = _mm_set1_pd (shelf.b0), b1 = _mm_set1_pd (shelf.b1), b2 = _mm_set1_pd (shelf.b2);
    __m128d x1 = _mm_load_pd (s.rows[0]), x2 = _mm_load_pd (s.rows[1]);
    for (int i = 0; i < n; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride);
        // The compare is false for NaN and for anything above largestMeasuredSample, infinity
        // included. Those lanes are masked to 0.0 before widening to double.
        const __m128d x = _mm_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        _mm_store_pd (out[i], _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)));
        x2 = x1;
        x1 = x;
    }
    // The input history carries over to the next stretch and call.
    _mm_store_pd (s.rows[0], x1);
    _mm_store_pd (s.rows[1], x2);
}

// The recursions of both stages and the sums of squares over n frames.
__attribute__ ((noinline)) void
    recursionPass (const double (*feedForward)[laneWidth], int n, const Coefficients& c, LoudnessKernels::Lanes& s)
{
    const __m128d a1 = _mm_set1_pd (c.shelf.a1), a2 = _mm_set1_pd (c.shelf.a2);
    const __m128d h1 = _mm_set1_pd (c.highPass.a1), h2 = _mm_set1_pd (c.highPass.a2);
    __m128d y1 = _mm_load_pd (s.rows[2]), y2 = _mm_load_pd (s.rows[3]);
    __m128d z1 = _mm_load_pd (s.rows[4]), z2 = _mm_load_pd (s.rows[5]);
    // The sums go on from where they were, so that how the input is cut
    // into calls does not change them.
    __m128d acc = _mm_load_pd (s.rows[6]);
    for (int i = 0; i < n; ++i)
    {
        // The shelf output is the feed-forward value less a2*y2 and a1*y1.
        const __m128d y =
            _mm_sub_pd (_mm_sub_pd (_mm_load_pd (feedForward[i]), _mm_mul_pd (a2, y2)), _mm_mul_pd (a1, y1));
        // The high-pass's numerator is 1, -2, 1.
        const __m128d u = _mm_sub_pd (_mm_add_pd (y, y2), _mm_add_pd (y1, y1));
        const __m128d z = _mm_sub_pd (_mm_sub_pd (u, _mm_mul_pd (h2, z2)), _mm_mul_pd (h1, z1));
        acc = _mm_add_pd (acc, _mm_mul_pd (z, z));
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }
    // The order matches rows 2 to 6 of Lanes: y1, y2, z1, z2, then the sum.
    const __m128d out[] = { y1, y2, z1, z2, acc };
    for (int r = 0; r < 5; ++r)
        _mm_store_pd (s.rows[r + 2], out[r]);
}

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    auto s = LoudnessKernels::toLanes (states, sums, lanes);
    // One stretch of feed-forward values, aligned to 16 bytes for _mm_store_pd.
    alignas (16) double feedForward[LoudnessKernels::stretchFrames][laneWidth];
    for (int done = 0; done < frames; done += LoudnessKernels::stretchFrames)
    {
        // The last stretch may be shorter: 600 frames go as 256, 256 and 88.
        const int n = std::min (LoudnessKernels::stretchFrames, frames - done);
        feedForwardPass<lanes> (in + (std::ptrdiff_t) done * stride, stride, n, c.shelf, s, feedForward);
        recursionPass (feedForward, n, c, s);
    }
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
    // Any count above two is handled as two.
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
    // a holds the block's inputs 0 to 3 and b holds inputs 4 to 7, one vector per phase row.
    __m128 a[count], b[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = b[k] = _mm_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        // Tap j reads x[-j..3-j] and x[4-j..7-j], so the function reads up to taps - 1 floats
        // before x.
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
    for (; i + block <= n; i += block)
    {
        top = phasesOverEight<0, 4> (x + i, filter, top, every);
        top = phasesOverEight<4, 3> (x + i, filter, top, every);
    }
    // The last inputs through a padded copy and the same arithmetic, so that
    // how the input is cut into calls does not change a value.
    if (i < n)
    {
        // Holds the reach floats of history, then the remaining inputs, then zeros up to a whole
        // block. For n = 13 the loop covers inputs 0 to 7, and lanes 0 to 4 of the tail are kept.
        float padded[reach + block] = {};
        // Reads x[i - reach .. n), the same span the full blocks would read.
        std::copy (x + i - reach, x + n, padded);
        alignas (16) std::int32_t lanes[block] = {};
        for (int k = 0; k < n - i; ++k)
            lanes[k] = -1;
        const __m128 some[2] = { _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes))),
                                 _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes + 4))) };
        top = phasesOverEight<0, 4> (padded + reach, filter, top, some);
        top = phasesOverEight<4, 3> (padded + reach, filter, top, some);
    }
    // The largest of the four lanes.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, top);
    return std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
}
} // namespace

// Transposes per-channel values into rows. Lanes at and past `lanes` keep the zeros Lanes starts
// with.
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

// Copies only the first `count` lanes back, so the zero lanes never reach a caller.
void LoudnessKernels::fromLanes (const Lanes& l, FilterState* states, double* sums, int count)
{
    for (int c = 0; c < count; ++c)
    {
        states[c] = { l.rows[0][c], l.rows[1][c], l.rows[2][c], l.rows[3][c], l.rows[4][c], l.rows[5][c] };
        sums[c] = l.rows[6][c];
    }
}

// The SSE2 set.
LoudnessKernels::Set LoudnessKernels::portable() { return { kWeightSse2, truePeakSse2, laneWidth }; }

LoudnessKernels::Set LoudnessKernels::fastest()
{
    // Static, so the CPU is queried only on the first call.
    static const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (avx2)
        return { LoudnessKernelsAvx2::kWeight, LoudnessKernelsAvx2::truePeak, LoudnessKernelsAvx2::laneWidth };
    return portable();
}
