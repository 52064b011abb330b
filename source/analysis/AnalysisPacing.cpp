#include "analysis/AnalysisPacing.h"

#include <algorithm>
#include <cmath>

int AnalysisPacing::nextWaitMs (int available, int writeIndex, int batchSize, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int missing = std::max (1, batchSize - available);
    const int untilBatchMs = std::clamp ((int) std::ceil (missing * 1000.0 / rate), 1, maxWaitMs);

    // Samples arrived since the last look: audio flows, so sleep until the
    // batch can be complete. Nothing arrived: sleep twice as long each time.
    if (writeIndex != lastWriteIndex)
        idleWaitMs = untilBatchMs;
    else
        idleWaitMs = std::clamp (2 * idleWaitMs, untilBatchMs, maxWaitMs);

    lastWriteIndex = writeIndex;
    return idleWaitMs;
}
