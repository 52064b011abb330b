#include "analysis/AnalysisPacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int batch = 1024;

// The analysis loop against a virtual clock in milliseconds: the host
// delivers 512-frame blocks from `audioStartMs` to `audioEndMs`; the thread
// runs the passes it is told to (taking no time) and otherwise sleeps.
struct Simulation
{
    double rate = 48000.0;
    double audioStartMs = 0.0, audioEndMs = 0.0, endMs = 0.0;
    int batchesWanted = 1;

    int wakes = 0;
    long taken = 0;
    int mostWaiting = 0;
    double worstDetectionMs = 0.0;
    std::vector<double> detectionMs; // per batch, from its last sample to its pass
    std::vector<int> waits;

    long framesAt (double t) const
    {
        if (t < audioStartMs)
            return 0;
        const double blockMs = 512.0 * 1000.0 / rate;
        const double last = std::min (t, audioEndMs);
        return 512L * (long) std::floor ((last - audioStartMs) / blockMs + 1.0);
    }

    // When the sample completing batch `index` (0-based) arrived.
    double batchCompleteMs (long index) const
    {
        const double blockMs = 512.0 * 1000.0 / rate;
        const long blocks = ((index + 1) * batch + 511) / 512;
        return audioStartMs + (double) (blocks - 1) * blockMs;
    }

    void run()
    {
        AnalysisPacing pacing;
        for (double t = 0.0; t < endMs;)
        {
            const long frames = framesAt (t);
            const int available = (int) (frames - taken * batch);
            mostWaiting = std::max (mostWaiting, available);
            const auto step = pacing.next (available, (int) (frames % 131072), batch, rate, batchesWanted);
            for (int p = 0; p < step.passes; ++p, ++taken)
            {
                ASSERT_GE (frames - taken * batch, batch) << "a pass without a whole batch at " << t;
                detectionMs.push_back (t - batchCompleteMs (taken));
                worstDetectionMs = std::max (worstDetectionMs, detectionMs.back());
            }
            if (step.passes > 0)
                continue;
            ++wakes;
            waits.push_back (step.waitMs);
            t += step.waitMs;
        }
    }
};
} // namespace

// Long silence, then audio for a while, then silence again: idle wakes stay
// few, and no batch waits longer than the cap before its pass starts.
TEST (AnalysisPacing, IdleWakesAreFewAndBatchesAreTakenPromptly)
{
    struct Case
    {
        double rate, audioStartMs;
    };
    const Case cases[] = {
        { 48000.0, 10000.0 }, { 44100.0, 7777.7 }, { 96000.0, 5003.0 }, { 8000.0, 3001.0 }, { 192000.0, 9000.5 }
    };
    for (const auto& c : cases)
    {
        Simulation s;
        s.rate = c.rate;
        s.audioStartMs = c.audioStartMs;
        s.audioEndMs = c.audioStartMs + 3000.0;
        s.endMs = s.audioEndMs + 10000.0;
        Simulation idleOnly = s;
        idleOnly.audioStartMs = idleOnly.audioEndMs = 1e12;
        s.run();
        idleOnly.run();

        const double idleSeconds = idleOnly.endMs / 1000.0;
        EXPECT_LE (idleOnly.wakes / idleSeconds, 1000.0 / AnalysisPacing::maxWaitMs + 1.0) << c.rate;
        EXPECT_LE (s.worstDetectionMs, (double) AnalysisPacing::maxWaitMs) << c.rate;
        // The kernel may end each sleep up to the timer slack late; a few
        // milliseconds stay for the wake itself.
        EXPECT_LE (s.worstDetectionMs + AnalysisPacing::timerSlackNs * 1e-6, 48.0) << c.rate;
        for (int w : s.waits)
        {
            EXPECT_GE (w, 1);
            EXPECT_LE (w, AnalysisPacing::maxWaitMs);
        }
    }
}

// While audio flows the thread sleeps until the next batch can be complete
// rather than polling: about one wake per batch.
TEST (AnalysisPacing, FlowingAudioWakesAboutOncePerBatch)
{
    Simulation s;
    s.audioStartMs = 0.0;
    s.audioEndMs = 10000.0;
    s.endMs = 10000.0;
    s.run();
    const double batchesPerSecond = 48000.0 / batch;
    EXPECT_LE (s.wakes / 10.0, 2.0 * batchesPerSecond);
    EXPECT_LE (s.worstDetectionMs, 1000.0 * 512.0 / 48000.0 + 1.0);
}

TEST (AnalysisPacing, WaitFollowsTheMissingSamples)
{
    struct Case
    {
        int available;
        double rate;
        int waitMs;
    };
    // Each case starts a fresh pacing, so the fill counts as changed.
    const Case cases[] = { { 0, 48000.0, 22 },
                           { 512, 48000.0, 11 },
                           { 1023, 48000.0, 1 },
                           { 0, 96000.0, 11 },
                           { 0, 8000.0, AnalysisPacing::maxWaitMs },
                           { 0, 0.0, 22 },
                           { 0, -5.0, 22 } };
    for (const auto& c : cases)
        for (int wanted : { 1, 8 })
        {
            AnalysisPacing pacing;
            const auto step = pacing.next (c.available, 0, batch, c.rate, wanted);
            EXPECT_EQ (step.passes, 0);
            EXPECT_EQ (step.waitMs, c.waitMs) << c.available << " at " << c.rate << ", " << wanted;
        }

    // Nothing new arrives: the wait doubles up to the cap; new samples (the
    // write index moves) bring it back to the time until the batch.
    AnalysisPacing pacing;
    std::vector<int> waits;
    for (int i = 0; i < 5; ++i)
        waits.push_back (pacing.next (1000, 1000, batch, 48000.0, 1).waitMs);
    EXPECT_EQ (waits, (std::vector<int> { 1, 2, 4, 8, 16 }));
    for (int i = 0; i < 5; ++i)
        waits.push_back (pacing.next (1000, 1000, batch, 48000.0, 1).waitMs);
    EXPECT_EQ (waits.back(), AnalysisPacing::maxWaitMs);
    EXPECT_EQ (pacing.next (1010, 1010, batch, 48000.0, 1).waitMs, 1);

    // A pass emptied the ring to the same fill as before, but the write index
    // moved: audio flows, so no back-off.
    EXPECT_EQ (pacing.next (0, 2000, batch, 48000.0, 1).waitMs, 22);
    EXPECT_EQ (pacing.next (0, 3024, batch, 48000.0, 1).waitMs, 22);
}

// Whole batches are run at once, a group at most; with audio just started or
// stopped a single batch does not wait for the group.
TEST (AnalysisPacing, PassesTakeWholeBatches)
{
    struct Case
    {
        int available, wanted, passes;
    };
    const Case cases[] = { { 1024, 1, 1 }, { 5000, 1, 1 },  { 1024, 8, 1 }, { 8191, 8, 7 },
                           { 8192, 8, 8 }, { 20000, 8, 8 }, { 1023, 8, 0 } };
    for (const auto& c : cases)
    {
        AnalysisPacing pacing;
        EXPECT_EQ (pacing.next (c.available, 0, batch, 48000.0, c.wanted).passes, c.passes)
            << c.available << ", " << c.wanted;
    }

    // Steady audio with a group wanted: a lone batch waits for the rest.
    AnalysisPacing pacing;
    EXPECT_EQ (pacing.next (500, 500, batch, 48000.0, 8).passes, 0);
    const auto step = pacing.next (1500, 1500, batch, 48000.0, 8);
    EXPECT_EQ (step.passes, 0);
    EXPECT_EQ (step.waitMs, (int) std::ceil ((8 * 1024 - 1500) / 48.0));
    // It stopped: what is left is taken.
    EXPECT_EQ (pacing.next (1500, 1500, batch, 48000.0, 8).passes, 1);
}

// Nobody watches the curves: steady audio wakes the thread about once per
// group, yet every batch is taken once, in order, the first one after a
// silence promptly, and the ring never fills towards the history's length
// (beyond which a pass drops samples).
TEST (AnalysisPacing, UnwatchedAudioIsTakenInGroups)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Simulation s;
        s.rate = rate;
        s.batchesWanted = 8;
        s.audioStartMs = 5003.0;
        s.audioEndMs = s.audioStartMs + 10000.0;
        s.endMs = s.audioEndMs + 3000.0;
        s.run();

        const long batches = s.framesAt (s.endMs) / batch;
        EXPECT_EQ (s.taken, batches) << rate;
        const double groupsPerSecond = rate / batch / 8.0;
        const double idleWakes = 8.0 * (1000.0 / AnalysisPacing::maxWaitMs + 1.0);
        EXPECT_LE (s.wakes, 10.0 * 2.0 * groupsPerSecond + idleWakes + 10.0) << rate;
        EXPECT_LE (s.mostWaiting, 9 * batch + 512) << rate;
        ASSERT_FALSE (s.detectionMs.empty());
        EXPECT_LE (s.detectionMs.front(), (double) AnalysisPacing::maxWaitMs) << rate;
        for (int w : s.waits)
            EXPECT_LE (w, AnalysisPacing::maxGatherWaitMs);
    }
}
