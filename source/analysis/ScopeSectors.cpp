#include "analysis/ScopeSectors.h"

#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // The estimate and std::atan2 each lie within a few ulp of the true angle,
    // far inside this relative margin; when the sector is the same at both
    // ends of the margin (which is much narrower than a sector or the
    // excluded band), std::atan2 lands in that sector too.
    constexpr float margin = 1e-5f;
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
    constexpr float binScale = 1.0f / 512.0f;
    constexpr int chunk = 64;
    std::fill (sectors, sectors + numSectors, 0.0f);

    // Bins go in chunks: first the plain arithmetic, then the angles of the
    // whole chunk in one vector call, then the sorting.
    float power[chunk], side[chunk], mid[chunk], angle[chunk];
    bool rightLouder[chunk];
    for (int start = 1; start < captureSize / 2; start += chunk)
    {
        const int count = std::min (chunk, captureSize / 2 - start);
        for (int i = 0; i < count; ++i)
        {
            const int k = start + i;
            const float lr = spectrumLeft[2 * k] * binScale, li = spectrumLeft[2 * k + 1] * binScale;
            const float rr = spectrumRight[2 * k] * binScale, ri = spectrumRight[2 * k + 1] * binScale;
            const float powerLeft = lr * lr + li * li;
            const float powerRight = rr * rr + ri * ri;
            power[i] = powerLeft + powerRight;
            rightLouder[i] = powerRight > powerLeft;

            const float m = (lr + rr) * (lr + rr) + (li + ri) * (li + ri);
            const float d = (rr - lr) * (rr - lr) + (ri - li) * (ri - li);
            mid[i] = std::sqrt (m);
            side[i] = d < 1e-9f ? 0.0f : std::sqrt (d);
        }

        VectorMath::atan2 (side, mid, angle, count);

        for (int i = 0; i < count; ++i)
        {
            if (power[i] < 1e-6f)
                continue;
            const int sector = sectorOfBin (side[i], mid[i], rightLouder[i], angle[i]);
            if (sector >= 0)
                sectors[sector] = std::max (sectors[sector], power[i]);
        }
    }
}
