#pragma once

#include "common/ProgrammeSpectrum.h"
#include "processor/OrvalenProcessor.h"

// What a playing editor shows, fixed by hand: programme-like curves and peak
// curves in every slot (one of them hidden if asked), the first selected, the
// first two held, and four read-outs.
inline void fillEditorScene (OrvalenProcessor& processor, int hiddenSlot = -1)
{
    constexpr int bins = 4096;
    constexpr double sampleRate = 48000.0;
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock guard (slot.lock);
        slot.curve = programmeCurve (bins, sampleRate, 10 + i, -4.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, sampleRate, 20 + i, 6.0f - 4.0f * (float) i);
        slot.visible = i != hiddenSlot;
        slot.selected = i == 0;
        slot.hold = i < 2;
    }
    processor.truePeakDb = -3.2f;
    processor.rmsDb = -17.8f;
    processor.momentaryLufs = -14.6f;
    processor.integratedLufs = -16.1f;
}
