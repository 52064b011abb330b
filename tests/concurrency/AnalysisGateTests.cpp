/*
 * Checks that AnalysisGate's capacity leaves one core to the host, and that a Pass used by many
 * threads never admits more than that capacity while still letting every thread through.
 */
#include "analysis/AnalysisGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (AnalysisGate, LeavesOneCoreToTheHost)
{
    // The four expectations fix the rule as core count minus one, never below one: 0, 1 and 2
    // cores give 1, and 8 give 7.
    EXPECT_EQ (AnalysisGate::capacityFor (0), 1);
    EXPECT_EQ (AnalysisGate::capacityFor (1), 1);
    EXPECT_EQ (AnalysisGate::capacityFor (2), 1);
    EXPECT_EQ (AnalysisGate::capacityFor (8), 7);
}

// Many analysis threads at once: never more inside than the capacity, and
// every one of them gets through.
TEST (AnalysisGate, NeverAdmitsMoreThanItsCapacityAndLetsEveryoneThrough)
{
    for (int capacity : { 1, 3 })
    {
        AnalysisGate gate (capacity);
        // inside counts the current holders, most is the largest count ever seen, and passes
        // counts finished iterations.
        std::atomic<int> inside { 0 }, most { 0 }, passes { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 12; ++t)
            threads.emplace_back (
                [&]
                {
                    for (int i = 0; i < 200; ++i)
                    {
                        // The Pass is held to the end of the iteration, so inside only rises and
                        // falls while this thread is admitted.
                        const AnalysisGate::Pass pass (gate);
                        const int now = ++inside;
                        // Raises most to now unless a larger value is already stored; a failed
                        // exchange reloads seen and tries again.
                        for (int seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
                        {
                        }
                        std::this_thread::yield();
                        --inside;
                        ++passes;
                    }
                });
        for (auto& thread : threads)
            thread.join();
        EXPECT_LE (most.load(), capacity);
        // 12 threads times 200 iterations is 2400 passes, with none lost.
        EXPECT_EQ (passes.load(), 12 * 200);
    }
}
