#include "analysis/IdleWatch.h"
#include "common/AnalysisThreadRuns.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FakeThread
{
    AnalysisWake wake;
    std::atomic<int> ringWrite { 0 };
    IdleWatch::Member member { wake, ringWrite };
};

bool eventually (const std::function<bool()>& condition, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void deliverOneBatch (OrvalenProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, OrvalenProcessor::analysisBatchSize);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

// The first idle thread watches; the others sleep until it sees their ring
// move, or until the watcher gives up its role to one of them.
TEST (IdleWatch, OneIdleThreadWatchesForTheOthers)
{
    IdleWatch watch;
    FakeThread a, b, c;
    EXPECT_TRUE (watch.sleepStarts (a.member, 0));
    EXPECT_FALSE (watch.sleepStarts (b.member, 0));
    EXPECT_FALSE (watch.sleepStarts (c.member, 0));
    EXPECT_EQ (watch.sleepers(), 2);

    // c's audio arrives: the watcher's next wake ends c's sleep, not b's.
    const unsigned bTicket = b.wake.ticket(), cTicket = c.wake.ticket();
    c.ringWrite = 512;
    watch.sleepEnded (a.member);
    EXPECT_EQ (b.wake.ticket(), bTicket);
    EXPECT_NE (c.wake.ticket(), cTicket);
    EXPECT_EQ (watch.sleepers(), 1);
    watch.sleepEnded (c.member);
    EXPECT_EQ (watch.sleepers(), 1);

    // The watcher stays the watcher while idle; c, idle again, sleeps.
    EXPECT_TRUE (watch.sleepStarts (a.member, 0));
    EXPECT_FALSE (watch.sleepStarts (c.member, 512));
    watch.sleepEnded (a.member);
    EXPECT_EQ (watch.sleepers(), 2);

    // Only the watcher resigns; it wakes a sleeper, who takes the role.
    watch.resign (b.member);
    EXPECT_EQ (watch.sleepers(), 2);
    const unsigned cBefore = c.wake.ticket(), bBefore = b.wake.ticket();
    watch.resign (a.member);
    EXPECT_TRUE (c.wake.ticket() != cBefore || b.wake.ticket() != bBefore);
    EXPECT_EQ (watch.sleepers(), 1);
    FakeThread& woken = c.wake.ticket() != cBefore ? c : b;
    watch.sleepEnded (woken.member);
    EXPECT_TRUE (watch.sleepStarts (woken.member, 0));
    EXPECT_FALSE (watch.sleepStarts (a.member, 0));
}

// Idle instances cost about the wakes of one, yet each still takes its first
// batch promptly, also after the watcher's instance is deleted.
TEST (IdleWatch, IdleInstancesShareOneTimedWake)
{
    constexpr int count = 6;
    std::vector<std::unique_ptr<OrvalenProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<OrvalenProcessor>());
        processors.back()->prepareToPlay (48000.0, 512);
    }
    ASSERT_TRUE (eventually ([] { return IdleWatch::shared().sleepers() == count - 1; }, 10000));

    const long long runsBefore = analysisThreadRuns();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    // One watcher at about 22 wakes a second; a thread each would be six times that.
    EXPECT_LT (analysisThreadRuns() - runsBefore, 2 * 1000 / 45 + 10);

    // Delete the instances one by one, whichever watches; each time, audio
    // for one of the others is taken well before a sleeper's own timeout.
    while (processors.size() > 1)
    {
        processors.erase (processors.begin());
        auto& p = *processors.back();
        const int readBefore = p.analysisFifoRead.load();
        deliverOneBatch (p);
        EXPECT_TRUE (
            eventually ([&] { return p.analysisFifoRead.load() != readBefore; }, IdleWatch::unwatchedSleepMs / 2))
            << processors.size() << " instances left";
        ASSERT_TRUE (eventually ([&] { return IdleWatch::shared().sleepers() == (int) processors.size() - 1; }, 10000));
    }
}
