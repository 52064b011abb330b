#pragma once

// How long the analysis thread sleeps when the ring does not yet hold a full
// batch. The audio thread never signals it, so the thread works out when the
// next batch can be complete from the ring's fill and the sample rate; while
// nothing arrives it backs off, never beyond maxWaitMs, so a batch is taken at
// most that long after its last sample came in.
class AnalysisPacing
{
public:
    static constexpr int maxWaitMs = 45;
    // How late the kernel may end the thread's sleeps, so timers of many
    // instances can expire in one interrupt. With maxWaitMs it stays within
    // the 50 ms a first pass may follow its batch.
    static constexpr long timerSlackNs = 2000000;

    // `available` samples wait in the ring, whose write index is `writeIndex`
    // (it moves whenever audio arrives); a batch is `batchSize` samples.
    int nextWaitMs (int available, int writeIndex, int batchSize, double sampleRate);

private:
    int lastWriteIndex = -1;
    int idleWaitMs = 0;
};
