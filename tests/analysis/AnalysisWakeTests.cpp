#include "analysis/AnalysisWake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Long enough that a missed wake shows as a hung test, not a slow one.
constexpr int hourMs = 3600 * 1000;
} // namespace

// A wake between taking the ticket and going to sleep must not be lost: that
// is the window between the thread's exit check and its sleep.
TEST (AnalysisWake, AWakeAfterTheTicketEndsTheNextSleepAtOnce)
{
    AnalysisWake wake;
    const unsigned ticket = wake.ticket();
    wake.wake();
    wake.sleep (ticket, hourMs);
    EXPECT_NE (wake.ticket(), ticket);

    // A fresh ticket sleeps again until its timeout.
    wake.sleep (wake.ticket(), 1);
}

TEST (AnalysisWake, AWakeFromAnotherThreadEndsASleepInProgress)
{
    AnalysisWake wake;
    std::atomic<bool> woken { false };
    std::thread sleeper (
        [&]
        {
            wake.sleep (wake.ticket(), hourMs);
            woken = true;
        });
    // Whether the sleeper already sleeps or has yet to take its ticket, one of
    // these wakes reaches it.
    while (! woken)
    {
        wake.wake();
        std::this_thread::yield();
    }
    sleeper.join();
    EXPECT_TRUE (woken);
}
