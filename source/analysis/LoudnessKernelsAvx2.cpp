/*
 * AVX2 and FMA forms of the same two kernels. K-weighting widens each frame to four doubles and
 * runs up to four interleaved channels per call; fused multiply-adds round once where the SSE2
 * form rounds twice, so the two sets need not agree in the last bits. True peak takes sixteen
 * inputs per pass, then eight, then a padded and masked tail, keeping the largest magnitude of
 * phases 0 to 6 in an eight-lane vector that is reduced by hand at the end.
 */
#include "analysis/LoudnessKernelsAvx2.h"

#include "analysis/FiniteSample.h"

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
    // All lanes take one unaligned four-float load; fewer take maskload, which reads only the set
    // lanes and leaves the rest zero, so a frame at a buffer's end is not read past its channels.
    if constexpr (lanes == laneWidth)
        return _mm_loadu_ps (p);
    else
        return _mm_maskload_ps (p, mask);
}

template <int lanes>
void kWeightLanes (const float* in, int stride, int frames, const Coefficients& c, FilterState* states, double* sums)
{
    auto s = LoudnessKernels::toLanes (states, sums, lanes);
    // One −1 per lane in use and 0 for the rest; three lanes give {−1, −1, −1, 0}.
    alignas (16) int maskLanes[laneWidth] = {};
    for (int l = 0; l < lanes; ++l)
        maskLanes[l] = -1;
    const __m128i mask = _mm_load_si128 (reinterpret_cast<const __m128i*> (maskLanes));
    __m256d v[7];
    for (int r = 0; r < 7; ++r)
        v[r] = _mm256_load_pd (s.rows[r]);
    auto &x1 = v[0], &x2 = v[1], &y1 = v[2], &y2 = v[3], &z1 = v[4], &z2 = v[5];
    // The sums go on from where they were, so that how the input is cut
    // into calls does not change them.
    auto& acc = v[6];

    const __m256d b0 = _mm256_set1_pd (c.shelf.b0), b1 = _mm256_set1_pd (c.shelf.b1);
    const __m256d b2 = _mm256_set1_pd (c.shelf.b2);
    const __m256d a1 = _mm256_set1_pd (c.shelf.a1), a2 = _mm256_set1_pd (c.shelf.a2);
    const __m256d h1 = _mm256_set1_pd (c.highPass.a1), h2 = _mm256_set1_pd (c.highPass.a2);
    const __m256d two = _mm256_set1_pd (2.0);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);

    for (int i = 0; i < frames; ++i)
    {
        const __m128 f = loadFrame<lanes> (in + (std::ptrdiff_t) i * stride, mask);
        // The same clamp as the SSE2 form: NaN or a magnitude above largestMeasuredSample becomes
        // 0 before the four floats widen to doubles.
        const __m256d x = _mm256_cvtps_pd (_mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitudeMask), largest)));
        // Only the last multiply-add of each stage waits for the previous
        // output, so a frame costs about one multiply-add's latency.
        const __m256d t =
            _mm256_fnmadd_pd (a2, y2, _mm256_fmadd_pd (b2, x2, _mm256_fmadd_pd (b1, x1, _mm256_mul_pd (b0, x))));
        const __m256d y = _mm256_fnmadd_pd (a1, y1, t);
        // Second stage with numerator 1, −2, 1: z = y + y2 − 2·y1 − h2·z2 − h1·z1, the equations
        // of the SSE2 form.
        const __m256d u = _mm256_fnmadd_pd (h2, z2, _mm256_fnmadd_pd (two, y1, _mm256_add_pd (y, y2)));
        const __m256d z = _mm256_fnmadd_pd (h1, z1, u);
        // Each lane adds its own z squared to its running sum in one fused step.
        acc = _mm256_fmadd_pd (z, z, acc);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }

    for (int r = 0; r < 7; ++r)
        _mm256_store_pd (s.rows[r], v[r]);
    LoudnessKernels::fromLanes (s, states, sums, lanes);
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
        // v0 covers outputs 0 to 7 and v1 outputs 8 to 15 for tap j; both loads serve every phase
        // of the pass.
        const __m256 v0 = _mm256_loadu_ps (x - j), v1 = _mm256_loadu_ps (x + 8 - j);
        for (std::size_t k = 0; k < count; ++k)
        {
            // Coefficient j of this phase, broadcast to all eight lanes.
            const __m256 c = _mm256_broadcast_ss (&filter.coefficients[first + k][j]);
            a[k] = _mm256_fmadd_ps (c, v0, a[k]);
            b[k] = _mm256_fmadd_ps (c, v1, b[k]);
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm256_max_ps (top, _mm256_max_ps (magnitude (a[k]), magnitude (b[k])));
    return top;
}

// All seven phases over eight inputs; only the lanes set in `keep` count.
inline __m256 phasesOverEight (const float* x, const TruePeakFilter& filter, __m256 top, __m256 keep)
{
    // All factor − 1 phases in one pass, as eight inputs need only one accumulator each.
    constexpr std::size_t count = TruePeakFilter::factor - 1;
    __m256 a[count];
    for (std::size_t k = 0; k < count; ++k)
        a[k] = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakFilter::taps; ++j)
    {
        const __m256 v = _mm256_loadu_ps (x - j);
        for (std::size_t k = 0; k < count; ++k)
            a[k] = _mm256_fmadd_ps (_mm256_broadcast_ss (&filter.coefficients[k][j]), v, a[k]);
    }
    for (std::size_t k = 0; k < count; ++k)
        top = _mm256_max_ps (top, _mm256_and_ps (magnitude (a[k]), keep));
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
    // One template instance per width, fixed at compile time; every count other than 1, 2 and 3
    // runs four lanes.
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
    // With n = 45 this loop covers inputs 0 to 31, the next one 32 to 39, and the padded tail the
    // last five.
    for (; i + 2 * block <= n; i += 2 * block)
    {
        top = phasesOverSixteen<0, 4> (x + i, filter, top);
        top = phasesOverSixteen<4, 3> (x + i, filter, top);
    }
    for (; i + block <= n; i += block)
        top = phasesOverEight (x + i, filter, top, all);
    // The last inputs through a padded copy and the same arithmetic, so that
    // how the input is cut into calls does not change a value.
    if (i < n)
    {
        float padded[reach + block] = {};
        // Copies the reach floats before x + i and the n − i inputs left, so x must have reach
        // readable floats before it; the rest of padded stays zero.
        std::memcpy (padded, x + i - reach, (std::size_t) (n - i + reach) * sizeof (float));
        alignas (32) std::int32_t lanes[block] = {};
        for (int k = 0; k < n - i; ++k)
            lanes[k] = -1;
        // Lanes for outputs past n are masked out of the maximum.
        const __m256 some = _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes)));
        top = phasesOverEight (padded + reach, filter, top, some);
    }
    // The lanes' largest without a template of the standard library, whose
    // copy compiled here could serve callers on any CPU.
    const __m128 half = _mm_max_ps (_mm256_castps256_ps128 (top), _mm256_extractf128_ps (top, 1));
    const __m128 quarter = _mm_max_ps (half, _mm_movehl_ps (half, half));
    return _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
}
