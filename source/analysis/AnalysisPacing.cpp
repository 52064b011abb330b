#include "analysis/AnalysisPacing.h"

#include "analysis/FallbackSampleRate.h"

#include <algorithm>
#include <cmath>

namespace
{
int msUntil (int wanted, int available, double rate, int cap)
{
    const int missing = std::max (1, wanted - available);
    return std::clamp ((int) std::ceil (missing * 1000.0 / rate), 1, cap);
}
} // namespace

AnalysisPacing::Step
    AnalysisPacing::next (int available, int writeIndex, int batchSize, double sampleRate, int batchesWanted)
{
    const double rate = sampleRate > 0.0 ? sampleRate : analysisFallbackSampleRate;
    const int wanted = std::max (1, batchesWanted);
    const int full = batchSize > 0 ? available / batchSize : 0;
    const bool moved = writeIndex != lastWriteIndex;

    // A whole group waits; or audio has just started (the first pass comes
    // promptly) or stopped (what is left need not wait for a group).
    if (full >= wanted || (full >= 1 && ! (moved && streaming)))
        return { std::min (full, wanted), 0, false };

    // Samples arrived since the last sleep: audio flows, so sleep until the
    // batch (or, once it flows steadily, the group) can be complete. Nothing
    // arrived: sleep twice as long each time.
    const int untilBatchMs = msUntil (batchSize, available, rate, maxWaitMs);
    if (moved)
        idleWaitMs = untilBatchMs;
    else
        idleWaitMs = std::clamp (2 * idleWaitMs, untilBatchMs, maxWaitMs);

    const int waitMs =
        moved && streaming && wanted > 1 ? msUntil (wanted * batchSize, available, rate, maxGatherWaitMs) : idleWaitMs;
    streaming = moved;
    lastWriteIndex = writeIndex;
    return { 0, waitMs, ! moved && idleWaitMs == maxWaitMs };
}
