#include "analysis/CurveSlotUpdate.h"

#include "analysis/AnalysisSettings.h"
#include "analysis/SpectrumAnalysis.h"
#include "analysis/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr float floorDb = SpectrumAnalysis::floorDb;
constexpr float fadePerPassDb = 6.0f;
// Steps this small are far below a pixel. A curve settling geometrically at
// response r moves less than visibleStepDb / r in all once its steps are this
// small, so passes that move no bin further need not repaint the display.
constexpr float visibleStepDb = 1.0e-4f;

void markMoved (CurveSlot& slot)
{
    slot.generation.store (slot.generation.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

constexpr float twentiethOfLn10 = 0.115129255f;
constexpr float twentyOverLn10 = 8.68588964f;

// Bins are folded in chunks on the stack, so the RMS form can take its
// exponentials and logarithms a whole chunk at a time without allocating.
constexpr size_t chunk = 256;

// 1 when a step is visible. The flags are OR-ed as integers, which the
// compiler vectorises, where a running float maximum would stay scalar.
inline int visible (float step) { return std::abs (step) > visibleStepDb; }

// Amplitudes at floor or below count as silence: 10^(v/20) is taken as 0.
void amplitudes (const float* db, float* out, size_t n)
{
    VectorMath::scaledExp (db, twentiethOfLn10, out, (int) n);
    for (size_t j = 0; j < n; ++j)
        out[j] = db[j] > floorDb ? out[j] : 0.0f;
}

int followRmsCurve (const float* x, float* curve, size_t n, float r)
{
    int moved = 0;
    float a[chunk], e[chunk];
    for (size_t start = 0; start < n; start += chunk)
    {
        const size_t m = std::min (chunk, n - start);
        amplitudes (x + start, a, m);
        amplitudes (curve + start, e, m);
        for (size_t j = 0; j < m; ++j)
            a[j] = e[j] + (a[j] - e[j]) * r;
        // Zero or less has no logarithm; the floor stands for it.
        for (size_t j = 0; j < m; ++j)
            e[j] = a[j] > 0.0f ? a[j] : 1.0f;
        VectorMath::scaledLog (e, twentyOverLn10, e, (int) m);
        float* c = curve + start;
        for (size_t j = 0; j < m; ++j)
        {
            const float level = std::max (e[j], floorDb);
            const float next = a[j] > 0.0f ? level : floorDb;
            moved |= visible (next - c[j]);
            c[j] = next;
        }
    }
    return moved;
}

int fadeCurve (float* curve, size_t n)
{
    // A curve that has faded out stays as it is; finding that out only reads,
    // which is all an unselected slot then costs a pass.
    int anyAbove = 0;
    for (size_t j = 0; j < n; ++j)
        anyAbove |= curve[j] > floorDb;
    if (anyAbove == 0)
        return 0;

    int moved = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const float c = curve[j];
        const int above = c > floorDb;
        moved |= above;
        const float faded = std::max (c - fadePerPassDb, floorDb);
        curve[j] = above ? faded : c;
    }
    return moved;
}

int raisePeak (const float* curve, float* peak, size_t n)
{
    int moved = 0;
    for (size_t j = 0; j < n; ++j)
    {
        moved |= curve[j] - peak[j] > visibleStepDb;
        peak[j] = std::max (peak[j], curve[j]);
    }
    return moved;
}
} // namespace

float CurveSlotUpdate::responseCoefficient (int responseMs)
{
    // Per option in button order; a value no button shows responds as "Mid".
    constexpr float perPass[] = { 0.4f, 0.08f, 0.02f };
    static_assert (std::size (perPass) == AnalysisSettings::Response::count);
    return perPass[AnalysisSettings::responseMs.isOption (responseMs) ? responseMs : AnalysisSettings::Response::mid];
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

    auto& curve = slot.curve;
    if (! isSelected)
    {
        if (slot.fadedOut)
            return;
        if (fadeCurve (curve.data(), n))
            markMoved (slot);
        else
            slot.fadedOut = true;
        return;
    }
    slot.fadedOut = false;

    // Every value but "RMS" measures "Peak", where the curve follows and the
    // peak curve rises in one pass over the bins.
    float* peak = slot.peakCurve.data();
    const int moved =
        measureMode != AnalysisSettings::MeasureMode::rms
            ? VectorMath::followPeak (spectrumDb.data(), curve.data(), peak, (int) n, response, visibleStepDb)
            : followRmsCurve (spectrumDb.data(), curve.data(), n, response) | raisePeak (curve.data(), peak, n);
    if (moved)
        markMoved (slot);
}
