#pragma once

// Decides, at each look of the analysis thread, whether to run passes now or
// how long to sleep. The audio thread never signals the thread, so it works
// out when the next batch can be complete from the ring's fill and the sample
// rate; while nothing arrives it backs off, never beyond maxWaitMs, so the
// first batch after a silence is taken at most that long after it came in.
//
// While nobody watches the curves (no editor open), steady audio is taken in
// groups of batches, one wake per group: every batch still gets its own pass,
// in order, only a little later.
class AnalysisPacing
{
public:
    // 40 ms plus the timer slack and a wake leaves a first pass some 7 ms of
    // margin under 50 ms after its batch, even with eight instances waking.
    static constexpr int maxWaitMs = 40;
    // Longest sleep while audio flows and several batches are gathered.
    static constexpr int maxGatherWaitMs = 200;
    // How late the kernel may end the thread's sleeps, so timers of many
    // instances can expire in one interrupt. With maxWaitMs it stays within
    // the 50 ms a first pass may follow its batch.
    static constexpr long timerSlackNs = 2000000;
    // The thread only feeds the display: where it shares a core with the
    // host's threads at normal priority, they get about nine tenths of it.
    static constexpr int niceness = 10;

    struct Step
    {
        int passes = 0; // run this many passes now (each takes one batch)...
        int waitMs = 0; // ...or, when none, sleep this long
        // Nothing arrived for a while: the wait has backed off to maxWaitMs.
        bool idle = false;
    };

    // `available` samples wait in the ring, whose write index is `writeIndex`
    // (it moves whenever audio arrives); a batch is `batchSize` samples, and
    // steady audio is taken `batchesWanted` batches at a time.
    Step next (int available, int writeIndex, int batchSize, double sampleRate, int batchesWanted);

private:
    int lastWriteIndex = -1;
    int idleWaitMs = 0;
    bool streaming = false;
};
