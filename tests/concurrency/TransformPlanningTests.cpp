#include "analysis/RealFft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// Every instance makes its transforms on its own thread (the processor's
// constructor, its analysis thread after a resolution change), so plans are
// made and destroyed on many threads at once. Each must still give exactly
// the bits of a transform made alone.
TEST (TransformPlanning, TransformsMadeOnManyThreadsAtOnceMatchOneMadeAlone)
{
    constexpr int orders[] = { 5, 7, 9, 10, 11, 12, 13 };
    std::vector<std::vector<float>> expected;
    std::vector<float> input (2 * 8192);
    for (size_t i = 0; i < input.size() / 2; ++i)
        input[i] = (float) std::sin (0.37 * (double) i) + 0.25f * (float) std::cos (1.9 * (double) i);
    for (int order : orders)
    {
        auto data = input;
        RealFft (order).performRealOnlyForwardTransform (data.data());
        expected.push_back (data);
    }

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int round = 0; round < 400; ++round)
                {
                    const size_t which = (size_t) (t + round) % std::size (orders);
                    RealFft fft (orders[which]);
                    auto data = input;
                    fft.performRealOnlyForwardTransform (data.data());
                    if (data != expected[which])
                        ++mismatches;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (mismatches.load(), 0);
}
