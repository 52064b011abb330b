/*
 * Times RealFft's in-place forward real transform at three orders on a fixed chirp-like signal.
 */
#include "analysis/RealFft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// The real transform alone at the analysis orders (12, 13) and the scope's (11).
void realTransform (benchmark::State& state)
{
    const int order = (int) state.range (0);
    RealFft fft (order);
    const int n = fft.getSize();
    std::vector<float> samples ((size_t) n), data ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = (float) std::sin (0.01 * i * i);

    for (auto _ : state)
    {
        // The transform overwrites data, so each iteration first restores the same input, and that
        // copy is timed with it.
        std::copy (samples.begin(), samples.end(), data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
    }
}
} // namespace

BENCHMARK (realTransform)->Arg (11)->Arg (12)->Arg (13)->Unit (benchmark::kMicrosecond);
