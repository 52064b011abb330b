#include "analysis/LoudnessMeter.h"

#include "analysis/FiniteSample.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr float noReading = -90.0f;
constexpr double fallbackSampleRate = 48000.0;
constexpr double loudnessOffset = 0.691;

float levelDb (float x)
{
    if (x <= 0.0f)
        return -100.0f;
    return std::max (20.0f * std::log10 (x), -100.0f);
}

float lufsOf (double meanSquare)
{
    const auto logValue = std::log10 ((float) std::max (meanSquare, 1e-10));
    return (float) (10.0 * (double) logValue - loudnessOffset);
}

// The single-precision differences of the running sums round away up to 2^-24
// of a large square as it enters and leaves, enough to swamp a quiet signal for
// good after a burst. Once the last square over 12 dB above full scale has left
// a window, its sums are summed afresh from the rings.
constexpr float loudSquare = 16.0f;

// Frames measured per pass of the block loop: the plain arithmetic runs as
// vectors over them, the weighting filters as one scalar loop.
constexpr int chunkSize = 128;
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

// The running-sum window update of n frames: the squares replace the oldest
// squares in the rings (from the rings' current position on), and the
// differences, formed in single precision, are added to the sums in double.
// Returns the offset of the last frame with a square over loudSquare, or -1.
int slideSquares (const float* left,
                  const float* right,
                  float* ringLeft,
                  float* ringRight,
                  int n,
                  double& sumLeft,
                  double& sumRight)
{
    const __m128 loud = _mm_set1_ps (loudSquare);
    __m128d partialLeft[2] = { _mm_setzero_pd(), _mm_setzero_pd() };
    __m128d partialRight[2] = { _mm_setzero_pd(), _mm_setzero_pd() };
    int lastLoud = -1;
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const __m128 squareLeft = _mm_mul_ps (l, l), squareRight = _mm_mul_ps (r, r);
        const __m128 differenceLeft = _mm_sub_ps (squareLeft, _mm_loadu_ps (ringLeft + i));
        const __m128 differenceRight = _mm_sub_ps (squareRight, _mm_loadu_ps (ringRight + i));
        _mm_storeu_ps (ringLeft + i, squareLeft);
        _mm_storeu_ps (ringRight + i, squareRight);
        partialLeft[0] = _mm_add_pd (partialLeft[0], _mm_cvtps_pd (differenceLeft));
        partialLeft[1] = _mm_add_pd (partialLeft[1], _mm_cvtps_pd (_mm_movehl_ps (differenceLeft, differenceLeft)));
        partialRight[0] = _mm_add_pd (partialRight[0], _mm_cvtps_pd (differenceRight));
        partialRight[1] = _mm_add_pd (partialRight[1], _mm_cvtps_pd (_mm_movehl_ps (differenceRight, differenceRight)));

        const int loudLanes = _mm_movemask_ps (_mm_cmpgt_ps (_mm_max_ps (squareLeft, squareRight), loud));
        if (loudLanes != 0)
            lastLoud = i + 31 - __builtin_clz ((unsigned) loudLanes);
    }

    const auto total = [] (const __m128d* partial)
    {
        double lanes[4];
        _mm_storeu_pd (lanes, partial[0]);
        _mm_storeu_pd (lanes + 2, partial[1]);
        return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    };
    sumLeft += total (partialLeft);
    sumRight += total (partialRight);

    for (; i < n; ++i)
    {
        const float squareLeft = left[i] * left[i], squareRight = right[i] * right[i];
        sumLeft += (double) (squareLeft - ringLeft[i]);
        sumRight += (double) (squareRight - ringRight[i]);
        ringLeft[i] = squareLeft;
        ringRight[i] = squareRight;
        if (std::max (squareLeft, squareRight) > loudSquare)
            lastLoud = i;
    }
    return lastLoud;
}

void resum (const std::vector<float>& ringLeft, const std::vector<float>& ringRight, double& sumLeft, double& sumRight)
{
    sumLeft = sumRight = 0.0;
    for (size_t i = 0; i < ringLeft.size(); ++i)
    {
        sumLeft += (double) ringLeft[i];
        sumRight += (double) ringRight[i];
    }
}
} // namespace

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
    return 10.0 * std::log10 (std::max (meanSquare, 1e-10)) - loudnessOffset;
}

void LoudnessMeter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;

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

    rmsRingLeft.assign ((size_t) rmsLength, 0.0f);
    rmsRingRight.assign ((size_t) rmsLength, 0.0f);
    loudnessRingLeft.assign ((size_t) loudnessLength, 0.0f);
    loudnessRingRight.assign ((size_t) loudnessLength, 0.0f);

    reset (nullptr);
}

void LoudnessMeter::reset (LoudnessReadings* target)
{
    std::fill (rmsRingLeft.begin(), rmsRingLeft.end(), 0.0f);
    std::fill (rmsRingRight.begin(), rmsRingRight.end(), 0.0f);
    std::fill (loudnessRingLeft.begin(), loudnessRingLeft.end(), 0.0f);
    std::fill (loudnessRingRight.begin(), loudnessRingRight.end(), 0.0f);
    rmsPos = 0;
    loudnessPos = 0;
    rmsSumLeft = rmsSumRight = 0.0;
    loudnessSumLeft = loudnessSumRight = 0.0;
    gatedSum = 0.0;
    gatedCount = 0;
    peak = 0.0f;
    samplesMeasured = 0;
    rmsLastLoud = loudnessLastLoud = -1;

    if (target != nullptr)
    {
        target->truePeakDb.exchange (noReading);
        target->rmsDb.exchange (noReading);
        target->momentaryLufs.exchange (noReading);
        target->integratedLufs.exchange (noReading);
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

    if (! playing || rmsLength < 1 || loudnessLength < 1 || rmsRingLeft.empty() || loudnessRingLeft.empty())
        return;

    measure (left, right, numSamples);
    publish (readings);
}

void LoudnessMeter::measure (const float* left, const float* right, int numSamples)
{
    float measuredLeft[chunkSize], measuredRight[chunkSize];
    float weightedLeft[chunkSize], weightedRight[chunkSize];
    auto shelfL = shelfLeft.local(), shelfR = shelfRight.local();
    auto highPassL = highPassLeft.local(), highPassR = highPassRight.local();

    // Chunks also end where a ring wraps, so no frame checks for the wrap.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min ({ chunkSize, numSamples - done, rmsLength - rmsPos, loudnessLength - loudnessPos });

        peak = copyMeasurable (left + done, right + done, measuredLeft, measuredRight, count, peak);
        const int rmsLoud = slideSquares (measuredLeft,
                                          measuredRight,
                                          rmsRingLeft.data() + rmsPos,
                                          rmsRingRight.data() + rmsPos,
                                          count,
                                          rmsSumLeft,
                                          rmsSumRight);

        // The filters' recursions are the one serial part: the four chains
        // run side by side in one loop.
        for (int i = 0; i < count; ++i)
        {
            weightedLeft[i] = highPassL.step (shelfL.step (measuredLeft[i]));
            weightedRight[i] = highPassR.step (shelfR.step (measuredRight[i]));
        }

        const int loudnessLoud = slideSquares (weightedLeft,
                                               weightedRight,
                                               loudnessRingLeft.data() + loudnessPos,
                                               loudnessRingRight.data() + loudnessPos,
                                               count,
                                               loudnessSumLeft,
                                               loudnessSumRight);

        if (rmsLoud >= 0)
            rmsLastLoud = samplesMeasured + rmsLoud;
        if (loudnessLoud >= 0)
            loudnessLastLoud = samplesMeasured + loudnessLoud;
        samplesMeasured += count;
        done += count;

        rmsPos += count;
        if (rmsPos == rmsLength)
            rmsPos = 0;

        loudnessPos += count;
        if (loudnessPos == loudnessLength)
        {
            loudnessPos = 0;
            resumWindowsAfterLoudSquares();
            const double z = (loudnessSumLeft + loudnessSumRight) / loudnessLength;
            if (blockLoudness (z) >= absoluteGateLufs)
            {
                gatedSum += z;
                ++gatedCount;
            }
        }
    }

    shelfLeft.keep (shelfL);
    shelfRight.keep (shelfR);
    highPassLeft.keep (highPassL);
    highPassRight.keep (highPassR);
    resumWindowsAfterLoudSquares();
}

// Readings are published per block and the gate reads the sums per second, so
// summing afresh at those moments is as good as at the sample a square leaves.
void LoudnessMeter::resumWindowsAfterLoudSquares()
{
    // The square written as sample k leaves once sample k + length is written.
    if (rmsLastLoud >= 0 && samplesMeasured - rmsLastLoud > rmsLength)
    {
        resum (rmsRingLeft, rmsRingRight, rmsSumLeft, rmsSumRight);
        rmsLastLoud = -1;
    }
    if (loudnessLastLoud >= 0 && samplesMeasured - loudnessLastLoud > loudnessLength)
    {
        resum (loudnessRingLeft, loudnessRingRight, loudnessSumLeft, loudnessSumRight);
        loudnessLastLoud = -1;
    }
}

void LoudnessMeter::publish (LoudnessReadings& readings) const
{
    readings.truePeakDb.exchange (levelDb (peak) + 1.0f);

    const double rmsMeanSquare = std::max (0.0, (rmsSumLeft + rmsSumRight) / (2.0 * rmsLength));
    readings.rmsDb.exchange (levelDb ((float) std::sqrt (rmsMeanSquare)));

    readings.momentaryLufs.exchange (lufsOf ((loudnessSumLeft + loudnessSumRight) / loudnessLength));

    if (gatedCount > 0)
        readings.integratedLufs.exchange (lufsOf (gatedSum / (double) gatedCount));
}
