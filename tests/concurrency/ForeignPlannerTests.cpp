#include "processor/OrvalenProcessor.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

// libfftw3f is one library per process: another plug-in in the same host plans
// its own transforms whenever it likes, without any lock of ours. Instances
// made, prepared and switched between the two resolutions beside it must
// neither crash nor corrupt either side's transforms.
namespace
{
// Another FFTW user: plans, runs and destroys transforms of random sizes. A
// transform of all ones has the sum in its first bin and nothing elsewhere.
void planLikeAnotherPlugIn (const std::atomic<bool>& stop, std::atomic<int>& wrong, std::atomic<int>& plans)
{
    std::mt19937 random (2026);
    std::uniform_int_distribution<int> sizes (2, 6000);
    while (! stop.load())
    {
        const int n = sizes (random);
        auto* in = fftwf_alloc_real ((size_t) n);
        auto* out = fftwf_alloc_complex ((size_t) n / 2 + 1);
        auto plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE);
        if (plan == nullptr)
            ++wrong;
        else
        {
            std::fill (in, in + n, 1.0f);
            fftwf_execute (plan);
            if (std::abs (out[0][0] - (float) n) > 1.0e-3f * (float) n || std::abs (out[n / 2][0]) > 1.0e-2f)
                ++wrong;
            fftwf_destroy_plan (plan);
        }
        fftwf_free (in);
        fftwf_free (out);
        ++plans;
    }
}

// Instances as a host makes them while loading a project: built, prepared,
// switched between "Lo" and "Hi" a few times, destroyed.
void makeInstances (int count)
{
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        OrvalenProcessor p;
        p.prepareToPlay (48000.0, 1024);
        p.stopThread (-1);
        for (int s = 0; s < 4; ++s)
        {
            p.requestedFftOrder.exchange (s % 2 == 0 ? 12 : 13);
            buffer.clear();
            p.processBlock (buffer, midi);
            p.runAnalysisStep();
        }
    }
}
} // namespace

TEST (TransformPlanning, InstancesPlanSafelyBesideAnotherFftwUser)
{
    // One instance first, as when our module is loaded before the other user plans.
    {
        OrvalenProcessor first;
    }

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 }, plans { 0 };
    std::thread other ([&] { planLikeAnotherPlugIn (stop, wrong, plans); });
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t)
        hosts.emplace_back ([] { makeInstances (60); });
    for (auto& host : hosts)
        host.join();
    stop = true;
    other.join();

    EXPECT_GT (plans.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
}
