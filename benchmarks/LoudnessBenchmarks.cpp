/*
 * Builds two ten-minute stereo test programmes once, then uses Google Benchmark to time whole
 * loudness measurements and their separate stages on them. Each measuring helper feeds the whole
 * programme in blocks and folds every figure it reads into one sum, which goes to DoNotOptimize so
 * none of the work can be dropped. The comparison cases time both contenders inside the same
 * iteration with the calling thread's CPU clock and add up their times separately. Both sides
 * therefore see the same samples and the same iteration count.
 */
#include "common/LoudnessTestSignals.h"
#include "loudness/ProgrammeLoudness.h"
#include "lumaspan/loudness.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <ctime>

// The standard figures of a 10-minute 48 kHz stereo programme (integrated
// loudness, range, largest momentary and short-term loudness read every
// 100 ms, true peak, sample peak) by the project's measurement and by
// libebur128 on the same samples, in one run, and where the time goes.
namespace
{
// Shared by every case, so each realtime figure below rests on minutes × 60 = 600 seconds of audio
// per iteration.
constexpr double rate = 48000.0;
constexpr double minutes = 10.0;
// Counted in frames: 28,800,000 frames per programme make 7,031 full blocks and a last block of
// 1,024.
constexpr size_t blockFrames = 4096;

// 0: programme-like noise under a moving envelope; 1: steady full-band noise
// and a tone, where no stretch is quiet enough to skip the interpolation.
const std::vector<float>& programmeOf (int kind)
{
    // Static, so both programmes are built on the first call and reused by every benchmark and
    // iteration; kind must be 0 or 1.
    static const std::vector<float> programmes[2] = {
        loudnesstest::programme (loudnesstest::Envelope::slowWaves, minutes * 60.0, rate, 2, 1),
        []
        {
            // Interleaved stereo: 2 × 600 s × 48,000 = 57,600,000 floats.
            std::vector<float> x ((size_t) (2 * minutes * 60.0 * rate));
            // A fixed seed gives the same samples on every run.
            std::mt19937 rng (1);
            std::uniform_real_distribution<float> white (-0.2f, 0.2f);
            for (size_t i = 0; i < x.size() / 2; ++i)
            {
                // Left gets noise plus the tone, and right gets quieter noise minus half the tone,
                // so the channels differ; left stays within ±0.4 and right within ±0.26.
                const auto tone = 0.2f * (float) std::sin (loudnesstest::twoPi * 440.0 * (double) i / rate);
                x[2 * i] = white (rng) + tone;
                x[2 * i + 1] = white (rng) * 0.8f - tone * 0.5f;
            }
            return x;
        }()
    };
    return programmes[kind];
}

// CPU time used by the calling thread alone, not wall time, so waiting and other threads count
// toward neither side.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// kernels chooses the implementation; steps installs a listener whose last integrated value joins
// the sum, so the listener's cost is timed and can't be optimised away.
double figuresByProgrammeLoudness (const std::vector<float>& x, LoudnessKernels::Set kernels, bool steps)
{
    ProgrammeLoudness loudness (rate, { 1.0, 1.0 }, kernels);
    double lastStep = 0.0;
    if (steps)
        loudness.setStepListener ([&lastStep] (const LoudnessStep& s) { lastStep = s.integratedLufs; });
    // The loop advances in frames while the pointer moves two floats per frame.
    for (size_t done = 0; done < x.size() / 2; done += blockFrames)
        loudness.add (x.data() + 2 * done, std::min (blockFrames, x.size() / 2 - done));
    loudness.reportLastStep();
    return loudness.integratedLufs() + loudness.loudnessRangeLu() + loudness.maxMomentaryLufs()
           + loudness.maxShortTermLufs() + loudness.truePeakDbtp() + loudness.samplePeakDbfs() + lastStep;
}

double figuresByLibebur128 (const std::vector<float>& x)
{
    // All six modes are requested so that libebur128 produces the same set of figures as
    // ProgrammeLoudness.
    auto* state = ebur128_init (2,
                                (unsigned long) rate,
                                EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                    | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    // 4,800 frames, i.e. 100 ms at 48 kHz, the reading interval named above.
    const auto step = (size_t) (rate / 10.0);
    double maxMomentary = -1000.0, maxShortTerm = -1000.0, value = 0.0;
    size_t done = 0;
    // k is the number of 100 ms steps added so far; 28,800,000 frames divide into exactly 6,000
    // steps, so nothing is left over for these programmes.
    for (size_t k = 1; done + step <= x.size() / 2; done += step, ++k)
    {
        ebur128_add_frames_float (state, x.data() + 2 * done, step);
        // Momentary readings start at k = 4 (400 ms of audio) and short-term readings at k = 30 (3
        // s); the -1000 starting values sit below any reading.
        if (k >= 4 && ebur128_loudness_momentary (state, &value) == EBUR128_SUCCESS)
            maxMomentary = std::max (maxMomentary, value);
        if (k >= 30 && ebur128_loudness_shortterm (state, &value) == EBUR128_SUCCESS)
            maxShortTerm = std::max (maxShortTerm, value);
    }
    // Adds whatever tail the 100 ms steps left, which is zero frames for these programmes.
    ebur128_add_frames_float (state, x.data() + 2 * done, x.size() / 2 - done);
    double sum = maxMomentary + maxShortTerm;
    ebur128_loudness_global (state, &value);
    sum += value;
    ebur128_loudness_range (state, &value);
    sum += value;
    // Peaks are queried one channel at a time, so both channels' values enter the sum.
    for (unsigned c = 0; c < 2; ++c)
    {
        ebur128_true_peak (state, c, &value);
        sum += value;
        ebur128_sample_peak (state, c, &value);
        sum += value;
    }
    ebur128_destroy (&state);
    return sum;
}

// Both on the same samples in every iteration; "ratio" is libebur128's CPU
// time over ours (the goal is at least 3).
void standardFiguresAgainstLibebur128 (benchmark::State& state)
{
    // range(0) picks the programme: 0 is the enveloped noise, 1 the steady noise and tone.
    const auto& x = programmeOf ((int) state.range (0));
    double ours = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        benchmark::DoNotOptimize (figuresByProgrammeLoudness (x, LoudnessKernels::fastest(), false));
        const double t1 = threadSeconds();
        benchmark::DoNotOptimize (figuresByLibebur128 (x));
        const double t2 = threadSeconds();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    // Counters are per-iteration means: 1.2 s of our CPU over 2 iterations gives ours_ms 600 and
    // ours_xRealTime 600 × 2 / 1.2 = 1000 programme seconds per CPU second.
    const auto n = (double) state.iterations();
    state.counters["ours_ms"] = 1000.0 * ours / n;
    state.counters["libebur128_ms"] = 1000.0 * reference / n;
    // Built from the totals, so the iteration count cancels out.
    state.counters["ratio"] = reference / ours;
    state.counters["ours_xRealTime"] = minutes * 60.0 * n / ours;
}
// Two programmes with two fixed iterations each; each iteration already measures ten minutes of
// audio twice.
BENCHMARK (standardFiguresAgainstLibebur128)
    ->ArgName ("steady")
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);

// Goes through the public C entry points with the same 4,096-frame blocks; opening with two
// channels gives the weights {1, 1}, and float32 samples reach the measurement without conversion.
double figuresByCApi (const std::vector<float>& x)
{
    lumaspan_meter* meter = nullptr;
    lumaspan_meter_open (&meter, rate, 2);
    for (size_t done = 0; done < x.size() / 2; done += blockFrames)
        lumaspan_meter_add_interleaved (meter,
                                        x.data() + 2 * done,
                                        std::min (blockFrames, x.size() / 2 - done),
                                        LUMASPAN_FLOAT32);
    double sum = 0.0, value = 0.0;
    // The same six whole-programme figures that figuresByProgrammeLoudness sums, so both paths
    // read comparable results.
    for (const auto f : { LUMASPAN_INTEGRATED,
                          LUMASPAN_LOUDNESS_RANGE,
                          LUMASPAN_MAX_MOMENTARY,
                          LUMASPAN_MAX_SHORT_TERM,
                          LUMASPAN_TRUE_PEAK,
                          LUMASPAN_SAMPLE_PEAK })
    {
        lumaspan_meter_figure (meter, f, &value);
        sum += value;
    }
    lumaspan_meter_close (meter);
    return sum;
}

// The C API (which also keeps the timeline) against the measurement as the
// analyse tool runs it, on the same samples, alternating within each
// iteration; "ratio" is the tool's step's CPU time over the C API's (the goal
// is at least 1).
void cApiAgainstToolsMeasurement (benchmark::State& state)
{
    const auto& x = programmeOf (0);
    double api = 0.0, tool = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        benchmark::DoNotOptimize (figuresByCApi (x));
        const double t1 = threadSeconds();
        // With steps on, as the tool runs it, the listener's work is part of the timed step.
        benchmark::DoNotOptimize (figuresByProgrammeLoudness (x, LoudnessKernels::fastest(), true));
        const double t2 = threadSeconds();
        api += t1 - t0;
        tool += t2 - t1;
    }
    const auto n = (double) state.iterations();
    state.counters["c_api_ms"] = 1000.0 * api / n;
    state.counters["tool_step_ms"] = 1000.0 * tool / n;
    // A value above 1 means the C API, including its copy of every step, used less CPU than the
    // tool's measurement.
    state.counters["ratio"] = tool / api;
}
BENCHMARK (cApiAgainstToolsMeasurement)->Unit (benchmark::kMillisecond)->Iterations (3);

// Where our time goes: the whole measurement with the fastest kernels, with a
// step listener, with the portable kernels; then the K-weighting alone and the
// true-peak interpolation alone (every sample, nothing skipped).
void programmeLoudnessParts (benchmark::State& state)
{
    // range(1) picks the programme, and range(0) picks the part from 0 to 4 in the order the
    // comment above lists them.
    const auto& x = programmeOf ((int) state.range (1));
    const auto fastest = LoudnessKernels::fastest();
    const auto& filter = TruePeakFilter::instance();
    // Only the left channel, copied planar behind TruePeakFilter::taps zero samples, so each
    // pointer handed to truePeak has at least that many samples in the buffer before it.
    std::vector<float> planar (x.size() / 2 + TruePeakFilter::taps);
    for (size_t i = 0; i < x.size() / 2; ++i)
        planar[i + TruePeakFilter::taps] = x[2 * i];

    for (auto _ : state)
        switch (state.range (0))
        {
            case 0:
                benchmark::DoNotOptimize (figuresByProgrammeLoudness (x, fastest, false));
                break;
            case 1:
                benchmark::DoNotOptimize (figuresByProgrammeLoudness (x, fastest, true));
                break;
            case 2:
                benchmark::DoNotOptimize (figuresByProgrammeLoudness (x, LoudnessKernels::portable(), false));
                break;
            case 3:
            {
                // Filter states and sums carry across blocks, as in one continuous pass over the
                // programme.
                LoudnessKernels::FilterState states[2];
                double sums[2] = {};
                const LoudnessKernels::Coefficients c { KWeighting::shelf (rate), KWeighting::highPass (rate) };
                for (size_t done = 0; done < x.size() / 2; done += blockFrames)
                    fastest.kWeight (
                        x.data() + 2 * done, 2, 2, (int) std::min (blockFrames, x.size() / 2 - done), c, states, sums);
                benchmark::DoNotOptimize (sums[0] + sums[1]);
                break;
            }
            default:
            {
                // One channel's worth, twice: as for a stereo programme.
                float peak = 0.0f;
                // Block pointers start at taps + done, so the zero lead-in sits only before the
                // first block.
                for (int channel = 0; channel < 2; ++channel)
                    for (size_t done = 0; done < x.size() / 2; done += blockFrames)
                        peak = std::max (peak,
                                         fastest.truePeak (planar.data() + TruePeakFilter::taps + done,
                                                           (int) std::min (blockFrames, x.size() / 2 - done),
                                                           filter));
                benchmark::DoNotOptimize (peak);
                break;
            }
        }
    // With kIsRate the library divides this by the measured time, which is process CPU time here,
    // giving programme seconds per second.
    state.counters["xRealTime"] =
        benchmark::Counter (minutes * 60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
// 5 parts × 2 programmes make 10 runs; process CPU time also counts any threads other than the
// caller.
BENCHMARK (programmeLoudnessParts)
    ->ArgNames ({ "part", "steady" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);
} // namespace
