#include "analysis/LoudnessMeter.h"

#include "analysis/FallbackSampleRate.h"
#include "loudness/FiniteSample.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
// Levels end here, below LoudnessReadings::none, so silence reads as none.
constexpr float levelFloorDb = -100.0f;

float levelDb (float x)
{
    if (x <= 0.0f)
        return levelFloorDb;
    return std::max (20.0f * std::log10 (x), levelFloorDb);
}

float lufsOf (double meanSquare)
{
    const auto logValue = std::log10 ((float) std::max (meanSquare, 1e-10));
    return (float) (10.0 * (double) logValue + LoudnessConstants::offsetDb);
}

// Frames measured per pass of the block loop: the plain arithmetic runs as
// vectors over them, the weighting filters as one scalar loop.
constexpr int framesPerStep = 128;
constexpr int width = 4;

// Copies the measurable part of both channels (see finiteOrSilence) and
// returns the larger of `peak` and their magnitudes.
float copyMeasurable (const float* left, const float* right, float* outLeft, float* outRight, int n, float peak)
{
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (largestMeasuredSample);
    __m128 top = _mm_setzero_ps();
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const __m128 magnitudeLeft = _mm_and_ps (l, magnitudeMask), magnitudeRight = _mm_and_ps (r, magnitudeMask);
        // False for NaN too, like the scalar comparison.
        const __m128 keepLeft = _mm_cmple_ps (magnitudeLeft, largest),
                     keepRight = _mm_cmple_ps (magnitudeRight, largest);
        _mm_storeu_ps (outLeft + i, _mm_and_ps (l, keepLeft));
        _mm_storeu_ps (outRight + i, _mm_and_ps (r, keepRight));
        top =
            _mm_max_ps (top, _mm_max_ps (_mm_and_ps (magnitudeLeft, keepLeft), _mm_and_ps (magnitudeRight, keepRight)));
    }

    // The magnitudes are finite and not negative, so the order of the maxima does not matter.
    float lanes[width];
    _mm_storeu_ps (lanes, top);
    peak = std::max ({ peak, lanes[0], lanes[1], lanes[2], lanes[3] });
    for (; i < n; ++i)
    {
        outLeft[i] = finiteOrSilence (left[i]);
        outRight[i] = finiteOrSilence (right[i]);
        peak = std::max (peak, std::max (std::abs (outLeft[i]), std::abs (outRight[i])));
    }
    return peak;
}

// Sums of two double lanes each, added in a fixed order.
double total (const __m128d* partial)
{
    double lanes[4];
    _mm_storeu_pd (lanes, partial[0]);
    _mm_storeu_pd (lanes + 2, partial[1]);
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

// A sum of positive values in four independent lanes.
double sumOf (const double* values, int n)
{
    double lanes[4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            lanes[k] += values[i + k];
    for (; i < n; ++i)
        lanes[0] += values[i];
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}
} // namespace

void SquareWindow::resize (int newLength)
{
    length = std::max (1, newLength);
    // About as many chunks as entries per chunk: summing the chunks' sums
    // once per chunk then costs about one addition per entry.
    constexpr int grain = 64;
    const int root = (int) std::ceil (std::sqrt ((double) length));
    chunkLength = (root + grain - 1) / grain * grain;
    squares.assign ((size_t) length, 0.0f);
    chunkSums.assign ((size_t) ((length + chunkLength - 1) / chunkLength), 0.0);
    clear();
}

void SquareWindow::clear()
{
    std::fill (squares.begin(), squares.end(), 0.0f);
    std::fill (chunkSums.begin(), chunkSums.end(), 0.0);
    pos = 0;
    othersSum = freshSum = staleSum = 0.0;
    // Not sized yet: nothing is measured before prepare.
    if (! chunkSums.empty())
        startChunk (0);
}

void SquareWindow::startChunk (int index)
{
    chunk = index;
    chunkEnd = std::min (length, (index + 1) * chunkLength);
    freshSum = 0.0;
    staleSum = chunkSums[(size_t) index];
    // Summed without this chunk rather than subtracted from a total, so a
    // loud chunk leaves nothing of itself in the others' sum.
    othersSum =
        sumOf (chunkSums.data(), index) + sumOf (chunkSums.data() + index + 1, (int) chunkSums.size() - index - 1);
}

bool SquareWindow::slide (const float* left, const float* right, int n)
{
    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, chunkEnd - pos);
        slideWithinChunk (left + done, right + done, count);
        done += count;
    }
    return pos == 0 && n > 0;
}

void SquareWindow::slideWithinChunk (const float* left, const float* right, int n)
{
    float* ring = squares.data() + pos;
    __m128d fresh[2] = { _mm_setzero_pd(), _mm_setzero_pd() };
    __m128d stale[2] = { _mm_setzero_pd(), _mm_setzero_pd() };
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const __m128 square = _mm_add_ps (_mm_mul_ps (l, l), _mm_mul_ps (r, r));
        const __m128 old = _mm_loadu_ps (ring + i);
        _mm_storeu_ps (ring + i, square);
        fresh[0] = _mm_add_pd (fresh[0], _mm_cvtps_pd (square));
        fresh[1] = _mm_add_pd (fresh[1], _mm_cvtps_pd (_mm_movehl_ps (square, square)));
        stale[0] = _mm_add_pd (stale[0], _mm_cvtps_pd (old));
        stale[1] = _mm_add_pd (stale[1], _mm_cvtps_pd (_mm_movehl_ps (old, old)));
    }
    double added = total (fresh), removed = total (stale);
    for (; i < n; ++i)
    {
        const float squareLeft = left[i] * left[i], squareRight = right[i] * right[i];
        const float square = squareLeft + squareRight;
        added += (double) square;
        removed += (double) ring[i];
        ring[i] = square;
    }
    freshSum += added;
    // Whatever rounding this leaves goes with the chunk's last old entry.
    staleSum -= removed;

    pos += n;
    if (pos < chunkEnd)
        return;
    chunkSums[(size_t) chunk] = freshSum;
    const bool wrapped = pos == length;
    if (wrapped)
        pos = 0;
    startChunk (wrapped ? 0 : chunk + 1);
}

juce::IIRCoefficients LoudnessMeter::makeKWeightingHighPass (double rate)
{
    const double k = std::tan (119.80463057158781 / rate);
    const double kOverQ = k * 1.9988007588125345;
    const double norm = 1.0 / (1.0 + kOverQ + k * k);

    juce::IIRCoefficients c;
    c.coefficients[0] = (float) norm;
    c.coefficients[1] = (float) (-2.0 * norm);
    c.coefficients[2] = (float) norm;
    c.coefficients[3] = (float) (2.0 * (k * k - 1.0) * norm);
    c.coefficients[4] = (float) ((1.0 - kOverQ + k * k) * norm);
    return c;
}

double LoudnessMeter::blockLoudness (double meanSquare)
{
    return 10.0 * std::log10 (std::max (meanSquare, 1e-10)) + LoudnessConstants::offsetDb;
}

void LoudnessMeter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : analysisFallbackSampleRate;

    const float shelfCutoff = 1681.974f;
    const float shelfQ = 0.7071f;
    const float shelfGain = std::pow (10.0f, 0.2f);
    const auto shelf = juce::IIRCoefficients::makeHighShelf (sampleRate, shelfCutoff, shelfQ, shelfGain);
    shelfLeft.setCoefficients (shelf);
    shelfRight.setCoefficients (shelf);

    const auto highPass = makeKWeightingHighPass (sampleRate);
    highPassLeft.setCoefficients (highPass);
    highPassRight.setCoefficients (highPass);

    rmsLength = std::max (1, (int) std::lround (0.5 * sampleRate));
    loudnessLength = std::max (1, (int) std::lround (sampleRate));
    rmsWindow.resize (rmsLength);
    loudnessWindow.resize (loudnessLength);

    reset (nullptr);
}

void LoudnessMeter::reset (LoudnessReadings* target)
{
    rmsWindow.clear();
    loudnessWindow.clear();
    gatedSum = 0.0;
    gatedCount = 0;
    peak = 0.0f;

    if (target != nullptr)
    {
        target->truePeakDb.exchange (LoudnessReadings::none);
        target->rmsDb.exchange (LoudnessReadings::none);
        target->momentaryLufs.exchange (LoudnessReadings::none);
        target->integratedLufs.exchange (LoudnessReadings::none);
    }
}

void LoudnessMeter::processBlock (bool playing,
                                  const float* left,
                                  const float* right,
                                  int numSamples,
                                  LoudnessReadings& readings)
{
    if (resetPending)
    {
        reset (&readings);
        resetPending = false;
    }

    if (playing && ! wasPlaying)
        reset (&readings);

    wasPlaying = playing;

    if (! playing || rmsLength < 1 || loudnessLength < 1 || rmsWindow.squares.empty() || loudnessWindow.squares.empty())
        return;

    measure (left, right, numSamples);
    publish (readings);
}

void LoudnessMeter::measure (const float* left, const float* right, int numSamples)
{
    float measuredLeft[framesPerStep], measuredRight[framesPerStep];
    float weightedLeft[framesPerStep], weightedRight[framesPerStep];
    auto shelfL = shelfLeft.local(), shelfR = shelfRight.local();
    auto highPassL = highPassLeft.local(), highPassR = highPassRight.local();

    // Steps also end where a window wraps, so no frame checks for it.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min ({ framesPerStep, numSamples - done, rmsWindow.room(), loudnessWindow.room() });

        peak = copyMeasurable (left + done, right + done, measuredLeft, measuredRight, count, peak);
        rmsWindow.slide (measuredLeft, measuredRight, count);

        // The filters' recursions are the one serial part: the four chains
        // run side by side in one loop.
        for (int i = 0; i < count; ++i)
        {
            weightedLeft[i] = highPassL.step (shelfL.step (measuredLeft[i]));
            weightedRight[i] = highPassR.step (shelfR.step (measuredRight[i]));
        }

        // A wrap of the loudness window completes a block of the integration.
        if (loudnessWindow.slide (weightedLeft, weightedRight, count))
        {
            const double z = loudnessWindow.sum() / loudnessLength;
            if (blockLoudness (z) >= absoluteGateLufs)
            {
                gatedSum += z;
                ++gatedCount;
            }
        }
        done += count;
    }

    shelfLeft.keep (shelfL);
    shelfRight.keep (shelfR);
    highPassLeft.keep (highPassL);
    highPassRight.keep (highPassR);
}

void LoudnessMeter::publish (LoudnessReadings& readings) const
{
    readings.truePeakDb.exchange (levelDb (peak) + 1.0f);

    const double rmsMeanSquare = std::max (0.0, rmsWindow.sum() / (2.0 * rmsLength));
    readings.rmsDb.exchange (levelDb ((float) std::sqrt (rmsMeanSquare)));

    readings.momentaryLufs.exchange (lufsOf (loudnessWindow.sum() / loudnessLength));

    if (gatedCount > 0)
        readings.integratedLufs.exchange (lufsOf (gatedSum / (double) gatedCount));
}
