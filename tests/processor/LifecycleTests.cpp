/*
 * Checks, on Linux, how the processor's analysis thread lives and dies. It starts with
 * construction, survives repeated prepare and release calls, is restarted by prepare after being
 * stopped, and ends with destruction. It runs with a batch policy, the pacing niceness and the
 * pacing timer slack. Thread presence is read from /proc/self/task rather than asked of the
 * processor, so a thread left running by any instance shows up in the counts. Several steps poll,
 * because a thread appears in /proc, or leaves it, a little after the call that starts or stops
 * it. The tests also pin the construction and prepare values of the FFT, ring, curve slots and
 * meters.
 */
#include "analysis/AnalysisPacing.h"
#include "analysis/IdleWatch.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
// Threads of this process that carry the analysis thread's name.
int countAnalysisThreads()
{
    // Each directory under /proc/self/task is one thread, named by its kernel id. Its comm file
    // holds the thread name with a trailing newline, hence the trim. Linux keeps at most 15
    // characters of a name, so a longer name would never match; this one has 14.
    int count = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "KLA_FFT_Thread")
            ++count;
    return count;
}

// The kernel's timer slack of the thread with this name, in nanoseconds.
// The kernel's id of the first thread of that name, or -1.
int threadIdOf (const juce::String& threadName)
{
    // This is the same walk as countAnalysisThreads, but it returns the directory name of the
    // first match, which is the kernel thread id.
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == threadName)
            return entry.getFile().getFileName().getIntValue();
    return -1;
}

long timerSlackOfThread (const juce::String& threadName)
{
    // A missing thread yields -1, and the caller sees that -1 as well. The per-thread file is read
    // through /proc/<id>, which accepts thread ids as well as process ids.
    const int tid = threadIdOf (threadName);
    if (tid < 0)
        return -1;
    return juce::File ("/proc/" + juce::String (tid) + "/timerslack_ns").loadFileAsString().trim().getLargeIntValue();
}

void waitUntilAnalysisThreadsAre (int expected)
{
    // Polls up to 500 times, 2 ms apart, so for about one second plus scan time. It returns either
    // way without failing, so each caller follows it with its own EXPECT.
    for (int i = 0; i < 500 && countAnalysisThreads() != expected; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}
} // namespace

TEST (Lifecycle, ConstructedProcessorRunsItsAnalysisThread)
{
    // This assertion only holds if no processor from an earlier test still has its thread alive.
    ASSERT_EQ (countAnalysisThreads(), 0);
    {
        OrvalenProcessor p;
        EXPECT_TRUE (p.isThreadRunning());
        EXPECT_EQ (p.getThreadName(), "KLA_FFT_Thread");
        // isThreadRunning can turn true before the name shows in /proc, so the wait comes before
        // the count.
        waitUntilAnalysisThreadsAre (1);
        EXPECT_EQ (countAnalysisThreads(), 1);
    }
    // The destructor has run at the closing brace; the wait gives the kernel time to drop the task
    // entry.
    waitUntilAnalysisThreadsAre (0);
    EXPECT_EQ (countAnalysisThreads(), 0);
}

TEST (Lifecycle, PreparingTwiceKeepsOneThread)
{
    OrvalenProcessor p;
    waitUntilAnalysisThreadsAre (1);
    // The id is recorded here so it can be compared after two prepares, showing that prepare
    // neither restarts nor replaces a running thread.
    const auto threadId = p.getThreadId();

    p.prepareToPlay (48000.0, 512);
    p.prepareToPlay (96000.0, 64);

    EXPECT_TRUE (p.isThreadRunning());
    EXPECT_EQ (p.getThreadId(), threadId);
    EXPECT_EQ (countAnalysisThreads(), 1);
    // The last prepare's rate wins: 96000, not 48000.
    EXPECT_EQ (p.preparedSampleRate, 96000.0);
}

TEST (Lifecycle, ReleaseThenPrepareKeepsTheSameThread)
{
    OrvalenProcessor p;
    p.prepareToPlay (44100.0, 256);
    const auto threadId = p.getThreadId();

    // Release must leave the thread running, so the following prepare finds the same thread.
    p.releaseResources();
    EXPECT_TRUE (p.isThreadRunning());
    p.prepareToPlay (48000.0, 256);

    EXPECT_TRUE (p.isThreadRunning());
    EXPECT_EQ (p.getThreadId(), threadId);
    waitUntilAnalysisThreadsAre (1);
    EXPECT_EQ (countAnalysisThreads(), 1);
    EXPECT_EQ (p.preparedSampleRate, 48000.0);
}

TEST (Lifecycle, PrepareRestartsAStoppedThread)
{
    OrvalenProcessor p;
    // stopThread waits up to 3000 ms and returns true only if the thread ended. This is an ASSERT
    // because the rest of the test needs a stopped thread.
    ASSERT_TRUE (p.stopThread (3000));
    EXPECT_FALSE (p.isThreadRunning());
    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p.isThreadRunning());
}

TEST (Lifecycle, NonPositiveSampleRateIsStoredAndTheDcBlockerFallsBackTo48k)
{
    OrvalenProcessor p;
    // A rate of 0 is stored as given, yet the coefficient uses 48000.
    p.prepareToPlay (0.0, 512);
    EXPECT_EQ (p.preparedSampleRate, 0.0);
    // 4π/48000 ≈ 0.000261799, so the fallback is about 0.9997382. It is computed in double and
    // then cast to float, and compared exactly.
    const auto fallback = 1.0f - (float) (4.0 * juce::MathConstants<double>::pi / 48000.0);
    EXPECT_EQ (p.dcCoefficient, fallback);

    // A negative rate is also kept unclamped and takes the same fallback.
    p.prepareToPlay (-44100.0, 512);
    EXPECT_EQ (p.preparedSampleRate, -44100.0);
    EXPECT_EQ (p.dcCoefficient, fallback);
}

TEST (Lifecycle, PrepareBuildsTheRequestedFftAndEmptiesTheRing)
{
    OrvalenProcessor p;
    // Before any prepare there is no FFT, window or work buffer; prepare creates them.
    EXPECT_EQ (p.fft, nullptr);
    EXPECT_EQ (p.window, nullptr);
    EXPECT_TRUE (p.fftData.empty());

    // Order 12 means 2^12 = 4096 points, and fftData holds 2 × 4096 = 8192 floats. The ring keeps
    // 131072 = 2^17 slots whatever the order, with both indices reset to 0.
    p.requestedFftOrder.exchange (12);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.currentFftOrder, 12);
    EXPECT_EQ (p.fftSize, 4096);
    ASSERT_NE (p.fft, nullptr);
    EXPECT_EQ (p.fft->getSize(), 4096);
    EXPECT_NE (p.window, nullptr);
    EXPECT_EQ (p.fftData.size(), 8192u);
    EXPECT_EQ (p.analysisFifoWrite.load(), 0);
    EXPECT_EQ (p.analysisFifoRead.load(), 0);
    EXPECT_EQ (p.analysisFifo.size(), 131072u);
    EXPECT_EQ (p.scopeCapturePos, 0);
    EXPECT_EQ (p.dcCoefficient, 1.0f - (float) (4.0 * juce::MathConstants<double>::pi / 48000.0));
}

TEST (Lifecycle, ConstructionValues)
{
    OrvalenProcessor p;
    EXPECT_EQ (p.selectedSlot.load(), 0);
    // The loop covers each of numCurveSlots slots; only slot 0 is selected, matching selectedSlot
    // 0. The curve vectors are read under slot.lock, while the atomics need no lock. Each curve
    // holds 4096 values at -90, the value the four meter readings also start at.
    for (int i = 0; i < numCurveSlots; ++i)
    {
        const auto& slot = p.curveSlots[(size_t) i];
        EXPECT_TRUE (slot.visible.load()) << i;
        EXPECT_EQ (slot.selected.load(), i == 0) << i;
        EXPECT_FALSE (slot.clearRequest.load()) << i;
        EXPECT_FALSE (slot.scopeClearRequest.load()) << i;
        const juce::ScopedLock sl (slot.lock);
        EXPECT_EQ (slot.curve, std::vector<float> (4096, -90.0f)) << i;
        EXPECT_EQ (slot.peakCurve, std::vector<float> (4096, -90.0f)) << i;
    }
    EXPECT_FALSE (p.toneActive.load());
    EXPECT_EQ (p.toneFrequencyHz.load(), 1000.0f);
    EXPECT_EQ (p.toneLevelDb.load(), -18.0f);
    EXPECT_EQ (p.requestedFftOrder.load(), 13);
    EXPECT_NE (p.loudnessMeter, nullptr);
    for (const auto* reading : { &p.truePeakDb, &p.rmsDb, &p.momentaryLufs, &p.integratedLufs })
        EXPECT_EQ (reading->load(), -90.0f);
    // Before any prepare the rate is 44100 and the order 13, so fftSize is 2^13 = 8192.
    // chunkBuffer and sampleHistory each hold 2 × 8192 = 16384.
    EXPECT_EQ (p.preparedSampleRate, 44100.0);
    EXPECT_EQ (p.currentFftOrder, 13);
    EXPECT_EQ (p.fftSize, 8192);
    EXPECT_EQ (p.analysisFifoSize, 131072);
    EXPECT_EQ (p.chunkBuffer.size(), 16384u);
    EXPECT_EQ (p.sampleHistory.size(), 16384u);
    EXPECT_EQ (p.scopeFft.getSize(), 2048);
}

// Destroying a processor must not wait out its thread's sleep: the destructor
// wakes the thread, which then ends on its own. Beside a second idle instance
// one of the two sleeps until woken, up to IdleWatch::unwatchedSleepMs, longer
// than the destructor waits before the framework kills the thread by force
// (and logs it). So the thread ends before the destructor gives up on it only
// if the wake reaches it; no clock is read. The times are printed for the record.
namespace
{
// Counts the framework log messages that mention a forced kill. The counter is atomic so the test
// thread reads a well-defined value whichever thread wrote the message.
struct ForcedKills : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.contains ("killing thread by force"))
            ++count;
    }
    std::atomic<int> count { 0 };
};
} // namespace

TEST (Lifecycle, DestructionWakesTheThreadInsteadOfWaitingOutItsSleep)
{
    ForcedKills kills;
    juce::Logger::setCurrentLogger (&kills);
    double worstMs = 0.0, totalMs = 0.0;
    int destroyed = 0;
    for (int round = 0; round < 8; ++round)
    {
        // Each round builds two instances, because only one of two idle instances goes into the
        // sleep that waits for a wake.
        std::array<std::unique_ptr<OrvalenProcessor>, 2> pair { std::make_unique<OrvalenProcessor>(),
                                                                std::make_unique<OrvalenProcessor>() };
        // Rounds 2, 3, 6 and 7 first run a prepare/release cycle, so idleness after release is
        // covered as well as idleness straight after construction.
        if (round % 4 >= 2)
            for (auto& p : pair)
            {
                p->prepareToPlay (48000.0, 512);
                p->releaseResources();
            }
        // Polls up to 2500 times, 2 ms apart, so for about 5 s, until some instance sleeps.
        for (int i = 0; i < 2500 && IdleWatch::shared().sleepers() == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_EQ (IdleWatch::shared().sleepers(), 1) << "one of two idle instances sleeps until woken";

        // Both orders, so the one sleeping until woken goes first in some rounds.
        for (const int which : { round % 2, 1 - round % 2 })
        {
            // Measures each single destruction with the high-resolution millisecond counter.
            const auto started = juce::Time::getMillisecondCounterHiRes();
            pair[(size_t) which].reset();
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
            worstMs = juce::jmax (worstMs, elapsed);
            totalMs += elapsed;
            ++destroyed;
        }
    }
    juce::Logger::setCurrentLogger (nullptr);
    // The mean is taken over 16 destructions: 8 rounds of 2.
    std::cout << "[ figure   ] processor destruction: mean " << totalMs / destroyed << " ms, worst " << worstMs << " ms"
              << std::endl;
    // RecordProperty attaches the worst time, with 3 decimals, to the test's XML report.
    RecordProperty ("destruction_worst_ms", juce::String (worstMs, 3).toStdString());
    // Pass or fail rests on the forced-kill count alone, not on the measured times.
    EXPECT_EQ (kills.count.load(), 0);
}

// The analysis only feeds the display: its wake-ups must not preempt a host's
// audio thread at normal priority. The thread sets this up itself as it
// starts, also when prepare restarts it.
TEST (Lifecycle, TheAnalysisThreadYieldsToTheHostsThreads)
{
    OrvalenProcessor p;
    // The thread sets its own policy after it starts, so this polls up to 500 times, 2 ms apart,
    // until SCHED_BATCH is seen, and returns the last policy read. getThreadId is cast to
    // pthread_t for pthread_getschedparam.
    const auto settledPolicy = [&p]
    {
        int policy = -1;
        for (int i = 0; i < 500 && policy != SCHED_BATCH; ++i)
        {
            sched_param param {};
            pthread_getschedparam ((pthread_t) p.getThreadId(), &policy, &param);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return policy;
    };
    EXPECT_EQ (settledPolicy(), SCHED_BATCH);
    waitUntilAnalysisThreadsAre (1);
    // Timer slack and niceness are looked up through the kernel thread id. On Linux, getpriority
    // with PRIO_PROCESS and a thread id gives that single thread's nice value.
    EXPECT_EQ (timerSlackOfThread ("KLA_FFT_Thread"), AnalysisPacing::timerSlackNs);
    EXPECT_EQ (getpriority (PRIO_PROCESS, (id_t) threadIdOf ("KLA_FFT_Thread")), AnalysisPacing::niceness);

    // After a stop and a prepare, the new thread must set its policy and niceness again; timer
    // slack is not checked a second time.
    ASSERT_TRUE (p.stopThread (3000));
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.isThreadRunning());
    EXPECT_EQ (settledPolicy(), SCHED_BATCH);
    EXPECT_EQ (getpriority (PRIO_PROCESS, (id_t) threadIdOf ("KLA_FFT_Thread")), AnalysisPacing::niceness);
}
