#include "analysis/ScopeSectors.h"

#include "analysis/VectorMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace
{
constexpr float binScale = 1.0f / 512.0f;
constexpr float quietPower = 1e-6f;
constexpr float silentSide = 1e-9f;
// The estimate and std::atan2 each lie within a few ulp of the true angle,
// far inside this relative margin; when the sector is the same at both ends
// of the margin (which is much narrower than a sector or the excluded band),
// std::atan2 lands in that sector too.
constexpr float margin = 1e-5f;
constexpr int width = 4;

// Sector codes of the vector pass besides the sectors themselves.
constexpr int skipBin = -1;
constexpr int needsExactAngle = -2;

// ScopeSectors::sectorOf on four directions, with the same float operations
// in the same order, so every lane gives what the scalar function gives.
__m128i sectorsOf (__m128 direction)
{
    const __m128 degrees = _mm_mul_ps (direction, _mm_set1_ps (57.295776f));
    const __m128 belowBand =
        _mm_and_ps (_mm_cmpge_ps (degrees, _mm_set1_ps (-50.0f)), _mm_cmple_ps (degrees, _mm_set1_ps (-46.0f)));
    const __m128 aboveBand =
        _mm_and_ps (_mm_cmpge_ps (degrees, _mm_set1_ps (46.0f)), _mm_cmple_ps (degrees, _mm_set1_ps (50.0f)));
    const __m128i excluded = _mm_castps_si128 (_mm_or_ps (belowBand, aboveBand));

    const __m128 scaled =
        _mm_mul_ps (_mm_div_ps (_mm_add_ps (direction, _mm_set1_ps (1.5707964f)), _mm_set1_ps (3.1415927f)),
                    _mm_set1_ps ((float) ScopeSectors::numSectors));
    __m128i sector = _mm_cvttps_epi32 (scaled);
    sector = _mm_and_si128 (sector, _mm_cmpgt_epi32 (sector, _mm_setzero_si128()));
    const __m128i last = _mm_set1_epi32 (ScopeSectors::numSectors - 1);
    const __m128i over = _mm_cmpgt_epi32 (sector, last);
    sector = _mm_or_si128 (_mm_andnot_si128 (over, sector), _mm_and_si128 (over, last));
    return _mm_or_si128 (_mm_andnot_si128 (excluded, sector), _mm_and_si128 (excluded, _mm_set1_epi32 (-1)));
}
} // namespace

void ScopeSectors::analyseCapture (const float* captureLeft,
                                   const float* captureRight,
                                   float* fftLeft,
                                   float* fftRight,
                                   const RealFft& fft,
                                   juce::dsp::WindowingFunction<float>& window,
                                   float* sectors)
{
    // The transform reads only the first captureSize floats, and the sort
    // only bins 1 .. 1023, so the work buffers need no clearing and the
    // mirrored upper bins are not computed.
    std::memcpy (fftLeft, captureLeft, sizeof (float) * captureSize);
    std::memcpy (fftRight, captureRight, sizeof (float) * captureSize);

    window.multiplyWithWindowingTable (fftLeft, (size_t) captureSize);
    window.multiplyWithWindowingTable (fftRight, (size_t) captureSize);
    fft.performRealOnlyForwardTransform (fftLeft, true);
    fft.performRealOnlyForwardTransform (fftRight, true);

    sortBins (fftLeft, fftRight, sectors);
}

int ScopeSectors::sectorOf (float direction)
{
    const float degrees = direction * 57.295776f;
    if ((degrees >= -50.0f && degrees <= -46.0f) || (degrees >= 46.0f && degrees <= 50.0f))
        return -1;

    const int sector = (int) ((direction + 1.5707964f) / 3.1415927f * (float) numSectors);
    return std::clamp (sector, 0, numSectors - 1);
}

int ScopeSectors::sectorOfBin (float side, float mid, bool rightLouder, float estimate)
{
    const float sign = rightLouder ? 1.0f : -1.0f;
    if (std::isfinite (estimate))
    {
        const int below = sectorOf (sign * (estimate * (1.0f - margin)));
        const int above = sectorOf (sign * (estimate * (1.0f + margin)));
        if (below == above)
            return below;
    }
    const float theta = std::atan2 (side, mid);
    return sectorOf (rightLouder ? theta : -theta);
}

void ScopeSectors::sortBins (const float* spectrumLeft, const float* spectrumRight, float* sectors)
{
    constexpr int chunk = 64;
    // Consecutive bins go to separate copies of the sectors, so a run of bins
    // in one sector does not wait on the previous bin's store; merged at the end.
    constexpr int copies = 4;
    static_assert (numSectors % width == 0);
    alignas (16) float sectorCopies[copies][numSectors] {};

    // Bins go in chunks: first the plain arithmetic, then the angles of the
    // whole chunk in one vector call, then the sectors, all four bins at a
    // time, and last the sorting.
    alignas (16) float power[chunk], side[chunk], mid[chunk], angle[chunk];
    // All bits set where the right channel is the louder.
    alignas (16) int rightLouder[chunk], sector[chunk];
    for (int start = 1; start < captureSize / 2; start += chunk)
    {
        const int count = std::min (chunk, captureSize / 2 - start);
        const int vectorCount = count - count % width;
        const __m128 scale = _mm_set1_ps (binScale);
        for (int i = 0; i < vectorCount; i += width)
        {
            const float* l = spectrumLeft + 2 * (start + i);
            const float* r = spectrumRight + 2 * (start + i);
            const __m128 l01 = _mm_loadu_ps (l), l23 = _mm_loadu_ps (l + width);
            const __m128 r01 = _mm_loadu_ps (r), r23 = _mm_loadu_ps (r + width);
            const __m128 lr = _mm_mul_ps (_mm_shuffle_ps (l01, l23, _MM_SHUFFLE (2, 0, 2, 0)), scale);
            const __m128 li = _mm_mul_ps (_mm_shuffle_ps (l01, l23, _MM_SHUFFLE (3, 1, 3, 1)), scale);
            const __m128 rr = _mm_mul_ps (_mm_shuffle_ps (r01, r23, _MM_SHUFFLE (2, 0, 2, 0)), scale);
            const __m128 ri = _mm_mul_ps (_mm_shuffle_ps (r01, r23, _MM_SHUFFLE (3, 1, 3, 1)), scale);
            const __m128 powerLeft = _mm_add_ps (_mm_mul_ps (lr, lr), _mm_mul_ps (li, li));
            const __m128 powerRight = _mm_add_ps (_mm_mul_ps (rr, rr), _mm_mul_ps (ri, ri));
            _mm_store_ps (power + i, _mm_add_ps (powerLeft, powerRight));
            _mm_store_si128 (reinterpret_cast<__m128i*> (rightLouder + i),
                             _mm_castps_si128 (_mm_cmpgt_ps (powerRight, powerLeft)));

            const __m128 sumRe = _mm_add_ps (lr, rr), sumIm = _mm_add_ps (li, ri);
            const __m128 differenceRe = _mm_sub_ps (rr, lr), differenceIm = _mm_sub_ps (ri, li);
            const __m128 m = _mm_add_ps (_mm_mul_ps (sumRe, sumRe), _mm_mul_ps (sumIm, sumIm));
            const __m128 d =
                _mm_add_ps (_mm_mul_ps (differenceRe, differenceRe), _mm_mul_ps (differenceIm, differenceIm));
            _mm_store_ps (mid + i, _mm_sqrt_ps (m));
            // Not below the threshold: NaN keeps its square root, as in the scalar test.
            _mm_store_ps (side + i, _mm_and_ps (_mm_sqrt_ps (d), _mm_cmpnlt_ps (d, _mm_set1_ps (silentSide))));
        }
        for (int i = vectorCount; i < count; ++i)
        {
            const int k = start + i;
            const float lr = spectrumLeft[2 * k] * binScale, li = spectrumLeft[2 * k + 1] * binScale;
            const float rr = spectrumRight[2 * k] * binScale, ri = spectrumRight[2 * k + 1] * binScale;
            const float powerLeft = lr * lr + li * li;
            const float powerRight = rr * rr + ri * ri;
            power[i] = powerLeft + powerRight;
            rightLouder[i] = powerRight > powerLeft ? -1 : 0;

            const float m = (lr + rr) * (lr + rr) + (li + ri) * (li + ri);
            const float d = (rr - lr) * (rr - lr) + (ri - li) * (ri - li);
            mid[i] = std::sqrt (m);
            side[i] = d < silentSide ? 0.0f : std::sqrt (d);
        }

        VectorMath::atan2 (side, mid, angle, count);

        for (int i = 0; i < vectorCount; i += width)
        {
            const __m128 estimate = _mm_load_ps (angle + i);
            const __m128 louder =
                _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (rightLouder + i)));
            const __m128 sign =
                _mm_or_ps (_mm_and_ps (louder, _mm_set1_ps (1.0f)), _mm_andnot_ps (louder, _mm_set1_ps (-1.0f)));
            const __m128i below = sectorsOf (_mm_mul_ps (sign, _mm_mul_ps (estimate, _mm_set1_ps (1.0f - margin))));
            const __m128i above = sectorsOf (_mm_mul_ps (sign, _mm_mul_ps (estimate, _mm_set1_ps (1.0f + margin))));
            const __m128 magnitude = _mm_and_ps (estimate, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
            const __m128i finite = _mm_castps_si128 (_mm_cmple_ps (magnitude, _mm_set1_ps (FLT_MAX)));
            const __m128i agree = _mm_and_si128 (_mm_cmpeq_epi32 (below, above), finite);
            __m128i code =
                _mm_or_si128 (_mm_and_si128 (agree, below), _mm_andnot_si128 (agree, _mm_set1_epi32 (needsExactAngle)));
            const __m128i quiet = _mm_castps_si128 (_mm_cmplt_ps (_mm_load_ps (power + i), _mm_set1_ps (quietPower)));
            code = _mm_or_si128 (_mm_andnot_si128 (quiet, code), _mm_and_si128 (quiet, _mm_set1_epi32 (skipBin)));
            _mm_store_si128 (reinterpret_cast<__m128i*> (sector + i), code);
        }
        for (int i = vectorCount; i < count; ++i)
            sector[i] = power[i] < quietPower ? skipBin : sectorOfBin (side[i], mid[i], rightLouder[i] != 0, angle[i]);

        for (int i = 0; i < count; ++i)
        {
            int s = sector[i];
            if (s == needsExactAngle)
                s = sectorOfBin (side[i], mid[i], rightLouder[i] != 0, std::numeric_limits<float>::quiet_NaN());
            if (s >= 0)
            {
                float& held = sectorCopies[i % copies][s];
                held = std::max (held, power[i]);
            }
        }
    }

    for (int k = 0; k < numSectors; k += width)
    {
        // Maxima of powers, never NaN (std::max keeps the held value against a NaN): any order gives the same.
        const __m128 a = _mm_max_ps (_mm_load_ps (sectorCopies[0] + k), _mm_load_ps (sectorCopies[1] + k));
        const __m128 b = _mm_max_ps (_mm_load_ps (sectorCopies[2] + k), _mm_load_ps (sectorCopies[3] + k));
        _mm_storeu_ps (sectors + k, _mm_max_ps (a, b));
    }
}
