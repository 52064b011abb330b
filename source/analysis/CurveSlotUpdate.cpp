#include "analysis/CurveSlotUpdate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float floorDb = -150.0f;
constexpr float fadePerPassDb = 6.0f;
// Steps this small are far below a pixel. A curve settling geometrically at
// response r moves less than visibleStepDb / r in all once its steps are this
// small, so passes that move no bin further need not repaint the display.
constexpr float visibleStepDb = 1.0e-4f;

void markMoved (CurveSlot& slot)
{
    slot.generation.store (slot.generation.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

inline float followPeak (float x, float c, float r) { return x > c ? x : c + (x - c) * r; }

inline float followRms (float x, float c, float r)
{
    // 10^(v/20) and 20 log10 through exp and log, which are much faster.
    constexpr float twentiethOfLn10 = 0.115129255f;
    constexpr float twentyOverLn10 = 8.68588964f;
    const float a = x > floorDb ? std::exp (x * twentiethOfLn10) : 0.0f;
    const float e = c > floorDb ? std::exp (c * twentiethOfLn10) : 0.0f;
    const float y = e + (a - e) * r;
    return y > 0.0f ? std::max (twentyOverLn10 * std::log (y), floorDb) : floorDb;
}
} // namespace

float CurveSlotUpdate::responseCoefficient (int responseMs)
{
    if (responseMs == 0)
        return 0.4f;
    if (responseMs == 2)
        return 0.02f;
    return 0.08f;
}

void CurveSlotUpdate::updateAll (std::array<CurveSlot, numCurveSlots>& slots,
                                 const std::vector<float>& spectrumDb,
                                 int selectedSlot,
                                 int measureMode,
                                 float response)
{
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = slots[(size_t) i];
        const juce::ScopedLock sl (slot.lock);
        updateSlot (slot, spectrumDb, i == selectedSlot, measureMode, response);
    }
}

void CurveSlotUpdate::updateSlot (CurveSlot& slot,
                                  const std::vector<float>& spectrumDb,
                                  bool isSelected,
                                  int measureMode,
                                  float response)
{
    const size_t n = spectrumDb.size();
    if (slot.curve.size() != n || slot.peakCurve.size() != n)
        markMoved (slot);
    if (slot.curve.size() != n)
    {
        slot.curve.assign (n, floorDb);
        slot.peakCurve.assign (n, floorDb);
    }
    if (slot.peakCurve.size() != n)
        slot.peakCurve.assign (n, floorDb);

    // Branch-free loops with one kind of step each, so that the compiler
    // vectorises them.
    auto& curve = slot.curve;
    if (! isSelected)
    {
        bool fadedAny = false;
        for (auto& c : curve)
        {
            const float faded = c > floorDb ? std::max (c - fadePerPassDb, floorDb) : c;
            fadedAny = fadedAny | (faded != c);
            c = faded;
        }
        if (fadedAny)
            markMoved (slot);
        return;
    }

    auto& peak = slot.peakCurve;
    // The largest step of either curve tells the display whether it has
    // anything new to draw.
    float largestStep = 0.0f;
    if (measureMode != 0)
        for (size_t j = 0; j < n; ++j)
        {
            const float before = curve[j];
            curve[j] = followPeak (spectrumDb[j], before, response);
            largestStep = std::max (largestStep, std::abs (curve[j] - before));
        }
    else
        for (size_t j = 0; j < n; ++j)
        {
            const float before = curve[j];
            curve[j] = followRms (spectrumDb[j], before, response);
            largestStep = std::max (largestStep, std::abs (curve[j] - before));
        }

    for (size_t j = 0; j < n; ++j)
    {
        largestStep = std::max (largestStep, curve[j] - peak[j]);
        peak[j] = std::max (peak[j], curve[j]);
    }
    if (largestStep > visibleStepDb)
        markMoved (slot);
}
