#include "TransportPlayHead.h"
#include "analysis/CurveSlotUpdate.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/SpectrumAnalysis.h"
#include "common/AnalysisThreadRuns.h"
#include "common/SpectrumReference.h"
#include "processor/OrvalenProcessor.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <thread>

namespace
{
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> out (n);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

// processBlock at 48 kHz stereo with the transport playing; the analysis
// thread is stopped so that it does not share the core being measured.
// Second argument 1: an editor is open, so the scope is captured too.
void processBlockStereo48k (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    OrvalenProcessor processor;
    if (state.range (1) != 0)
        processor.addViewer();
    TransportPlayHead playHead { true };
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, blockSize);
    processor.stopThread (3000);

    const auto left = noise ((size_t) blockSize, 1), right = noise ((size_t) blockSize, 2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, left.data(), blockSize);
        buffer.copyFrom (1, 0, right.data(), blockSize);
        processor.processBlock (buffer, midi);
        // Keep the ring from filling up, as the analysis thread would.
        processor.analysisFifoRead.store (processor.analysisFifoWrite.load());
        benchmark::ClobberMemory();
    }
    state.counters["time_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The loudness meter's block step alone, playing, 48 kHz stereo.
void loudnessMeterStereo48k (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in processBlock
    const int blockSize = (int) state.range (0);
    LoudnessMeter meter;
    meter.prepare (48000.0);
    std::atomic<float> readings[4] {};
    LoudnessReadings target { readings[0], readings[1], readings[2], readings[3] };
    const auto left = noise (48000, 1), right = noise (48000, 2);
    int offset = 0;
    for (auto _ : state)
    {
        meter.processBlock (true, left.data() + offset, right.data() + offset, blockSize, target);
        offset = (offset + blockSize) % (48000 - blockSize);
    }
    state.counters["time_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same frames through libebur128 with momentary and integrated loudness.
void libebur128Stereo48k (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ebur128_state* meter = ebur128_init (2, 48000, EBUR128_MODE_M | EBUR128_MODE_I);
    const auto left = noise ((size_t) blockSize, 1), right = noise ((size_t) blockSize, 2);
    std::vector<float> interleaved (2 * (size_t) blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            interleaved[2 * (size_t) i] = left[(size_t) i];
            interleaved[2 * (size_t) i + 1] = right[(size_t) i];
        }
        ebur128_add_frames_float (meter, interleaved.data(), (size_t) blockSize);
        double m = 0.0, integrated = 0.0;
        ebur128_loudness_momentary (meter, &m);
        ebur128_loudness_global (meter, &integrated);
        benchmark::DoNotOptimize (m + integrated);
    }
    ebur128_destroy (&meter);
    state.counters["time_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A processor whose passes a benchmark drives itself: thread stopped, order
// 13, "1/3" smoothing, "K" weighting and "Peak".
void setUpForPasses (OrvalenProcessor& processor)
{
    processor.prepareToPlay (48000.0, 1024);
    processor.stopThread (3000);
    processor.measureMode = 1;
    processor.weighting = 3;
    processor.smoothing = 3;
}

// Leaves exactly `samples` waiting in the ring.
void refillRing (OrvalenProcessor& processor, const std::vector<float>& samples)
{
    std::copy (samples.begin(), samples.end(), processor.analysisFifo.begin());
    processor.analysisFifoRead.store (0);
    processor.analysisFifoWrite.store ((int) samples.size());
}

// One analysis pass at order 13 with "1/3" smoothing, "K" weighting and
// "Peak", from the batch hand-over to the slot update. Argument 1: the window
// is silent, as while a stopped transport sends silence.
void analysisPassOrder13 (benchmark::State& state)
{
    const bool silence = state.range (0) != 0;
    OrvalenProcessor processor;
    setUpForPasses (processor);

    const auto samples = silence ? std::vector<float> (1024, 0.0f) : noise (1024, 3);
    for (auto _ : state)
    {
        state.PauseTiming();
        refillRing (processor, samples);
        state.ResumeTiming();
        benchmark::DoNotOptimize (processor.runAnalysisStep());
    }
}

// The same passes taken eight at a time, as while no editor is open; the
// time is per pass.
void analysisGroupOrder13 (benchmark::State& state)
{
    OrvalenProcessor processor;
    setUpForPasses (processor);

    constexpr int group = 8;
    const auto samples = noise (group * 1024, 3);
    for (auto _ : state)
    {
        state.PauseTiming();
        refillRing (processor, samples);
        state.ResumeTiming();
        benchmark::DoNotOptimize (processor.runAnalysisGroup (group));
    }
    state.counters["per_pass"] = benchmark::Counter ((double) state.iterations() * group,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The band smoothing alone, in its O(n) form and term by term.
void bandSmoothing (benchmark::State& state)
{
    const bool direct = state.range (0) != 0;
    const auto values = noise (4096, 4);
    std::vector<float> power (4096), smoothed (4096);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = values[k] * values[k];
    SpectrumReference::BandScratch scratch;
    for (auto _ : state)
    {
        if (direct)
            SpectrumReference::bandSmoothDirect (power, 1.0f / 3.0f, 14, smoothed);
        else
            SpectrumReference::bandSmooth (power, 1.0f / 3.0f, 14, smoothed, scratch);
        benchmark::DoNotOptimize (smoothed.data());
    }
}

double threadCpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// CPU time the idle analysis thread (prepared, no audio) uses per second, and
// how often it wakes.
void idleAnalysisThread (benchmark::State& state)
{
    OrvalenProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    clockid_t clock {};
    pthread_getcpuclockid ((pthread_t) processor.getThreadId(), &clock);

    for (auto _ : state)
    {
        const double cpuBefore = threadCpuSeconds (clock);
        const long long runsBefore = analysisThreadRuns();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const double cpu = threadCpuSeconds (clock) - cpuBefore;
        const auto runs = (double) (analysisThreadRuns() - runsBefore);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        state.counters["cpu_us_per_s"] = cpu / wall.count() * 1e6;
        state.counters["wakes_per_s"] = runs / wall.count();
        state.counters["cpu_us_per_wake"] = runs > 0.0 ? cpu / runs * 1e6 : 0.0;
    }
}
// One instance playing in real time: 512-frame blocks paced at 48 kHz on a
// thread of its own; the CPU of that thread and of the analysis thread per
// second of audio, with order 13, "1/3", "K" and "Peak"; and of processBlock
// alone.
void playingInstance (benchmark::State& state)
{
    OrvalenProcessor processor;
    TransportPlayHead playHead { true };
    processor.setPlayHead (&playHead);
    processor.measureMode = 1;
    processor.weighting = 3;
    processor.smoothing = 3;
    processor.prepareToPlay (48000.0, 512);
    clockid_t analysisClock {};
    pthread_getcpuclockid ((pthread_t) processor.getThreadId(), &analysisClock);
    const auto left = noise (48000, 5), right = noise (48000, 6);

    for (auto _ : state)
    {
        double audioCpu = 0.0, processBlockCpu = 0.0;
        const double analysisBefore = threadCpuSeconds (analysisClock);
        const auto wallBefore = std::chrono::steady_clock::now();
        std::thread audio (
            [&]
            {
                // What reading the thread's clock itself costs, taken off each
                // processBlock's share below.
                const double clockReadCost = [&]
                {
                    const double first = threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                    for (int i = 0; i < 99; ++i)
                        threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                    return (threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID) - first) / 100.0;
                }();
                const double cpuBefore = threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                const auto start = std::chrono::steady_clock::now();
                for (int b = 0; b < 2 * 48000 / 512; ++b)
                {
                    std::this_thread::sleep_until (start + std::chrono::microseconds (b * 512 * 1000000LL / 48000));
                    const int offset = (b * 512) % (48000 - 512);
                    buffer.copyFrom (0, 0, left.data() + offset, 512);
                    buffer.copyFrom (1, 0, right.data() + offset, 512);
                    const double blockBefore = threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                    processor.processBlock (buffer, midi);
                    processBlockCpu += threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID) - blockBefore - clockReadCost;
                }
                audioCpu = threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
            });
        audio.join();
        const double analysisCpu = threadCpuSeconds (analysisClock) - analysisBefore;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        state.counters["core_percent"] = 100.0 * (audioCpu + analysisCpu) / wall.count();
        state.counters["analysis_core_percent"] = 100.0 * analysisCpu / wall.count();
        // The plug-in's own share of the audio thread, without the host
        // thread's sleeping and waking around the calls.
        state.counters["process_block_core_percent"] = 100.0 * processBlockCpu / wall.count();
    }
}

// A second of silence and a little more, so that audio arrives at any point of
// the idle watcher's period rather than always at the same one.
void sleepThroughSilence (std::mt19937& rng)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1000 + (int) (rng() % 50)));
}

// From the sample that completes the first batch after a second of silence to
// the moment the analysis thread has taken it. Argument: how many other idle
// instances share the process (then the measured one sleeps while another
// watches for it).
void firstPassLatency (benchmark::State& state)
{
    std::mt19937 rng (5);
    double worstMs = 0.0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<OrvalenProcessor>> others;
        for (int i = 0; i < (int) state.range (0); ++i)
        {
            others.push_back (std::make_unique<OrvalenProcessor>());
            others.back()->prepareToPlay (48000.0, 1024);
        }
        OrvalenProcessor processor;
        processor.prepareToPlay (48000.0, 1024);
        sleepThroughSilence (rng);
        juce::AudioBuffer<float> buffer (2, 1024);
        buffer.clear();
        juce::MidiBuffer midi;

        const auto started = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        while (processor.analysisFifoRead.load() == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (seconds);
        worstMs = std::max (worstMs, seconds * 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}

// Several idle instances whose audio starts within a few milliseconds of each
// other, in a new order each time: from the sample that completes each one's
// first batch to the moment its thread has taken it. Every one must be under
// 50 ms; a lost hand-off of the idle watch once left one asleep for 10 s.
void simultaneousFirstPasses (benchmark::State& state)
{
    const int count = (int) state.range (0);
    std::mt19937 rng (7);
    double worstMs = 0.0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<OrvalenProcessor>> processors;
        for (int i = 0; i < count; ++i)
        {
            processors.push_back (std::make_unique<OrvalenProcessor>());
            processors.back()->prepareToPlay (48000.0, 1024);
        }
        sleepThroughSilence (rng);
        std::vector<int> order ((size_t) count);
        for (int i = 0; i < count; ++i)
            order[(size_t) i] = i;
        std::shuffle (order.begin(), order.end(), rng);

        juce::AudioBuffer<float> buffer (2, 1024);
        buffer.clear();
        juce::MidiBuffer midi;
        std::vector<std::chrono::steady_clock::time_point> delivered ((size_t) count);
        for (const int i : order)
        {
            delivered[(size_t) i] = std::chrono::steady_clock::now();
            processors[(size_t) i]->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1 + (int) (rng() % 3)));
        }
        double iterationWorst = 0.0;
        std::vector<bool> taken ((size_t) count, false);
        for (int left = count; left > 0;)
        {
            for (int i = 0; i < count; ++i)
                if (! taken[(size_t) i] && processors[(size_t) i]->analysisFifoRead.load() != 0)
                {
                    taken[(size_t) i] = true;
                    --left;
                    iterationWorst = std::max (
                        iterationWorst,
                        std::chrono::duration<double> (std::chrono::steady_clock::now() - delivered[(size_t) i])
                            .count());
                }
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        state.SetIterationTime (iterationWorst);
        worstMs = std::max (worstMs, iterationWorst * 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}

// An export's backlog of 96 batches analysed through the thread's own loop,
// from the moment they are all in the ring until the last is taken; per pass.
void exportBacklog (benchmark::State& state)
{
    constexpr int batches = 96;
    const auto samples = noise ((size_t) batches * 1024, 8);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        OrvalenProcessor processor;
        processor.measureMode = 1;
        processor.weighting = 3;
        processor.smoothing = 3;
        processor.prepareToPlay (48000.0, 4096);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto started = std::chrono::steady_clock::now();
        for (int start = 0; start < batches * 1024; start += 4096)
        {
            buffer.copyFrom (0, 0, samples.data() + start, 4096);
            buffer.copyFrom (1, 0, samples.data() + start, 4096);
            processor.processBlock (buffer, midi);
        }
        while (processor.analysisFifoRead.load() != processor.analysisFifoWrite.load())
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
    state.counters["per_batch"] = benchmark::Counter ((double) state.iterations() * batches,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Deleting 64 prepared instances one after another, as a host closing a
// project does.
void destroyInstances (benchmark::State& state)
{
    const int count = (int) state.range (0);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<OrvalenProcessor>> processors;
        for (int i = 0; i < count; ++i)
        {
            processors.push_back (std::make_unique<OrvalenProcessor>());
            processors.back()->prepareToPlay (48000.0, 512);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const auto started = std::chrono::steady_clock::now();
        processors.clear();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
}
} // namespace

BENCHMARK (processBlockStereo48k)->ArgsProduct ({ { 64, 512, 4096 }, { 1, 0 } });
BENCHMARK (loudnessMeterStereo48k)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (libebur128Stereo48k)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (analysisPassOrder13)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (analysisGroupOrder13)->Unit (benchmark::kMicrosecond);
BENCHMARK (bandSmoothing)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (idleAnalysisThread)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (playingInstance)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (firstPassLatency)->Arg (0)->Arg (7)->Iterations (5)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (simultaneousFirstPasses)->Arg (3)->Arg (8)->Iterations (5)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (exportBacklog)->Iterations (5)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (destroyInstances)->Arg (64)->Iterations (3)->Unit (benchmark::kMillisecond)->UseManualTime();
