#include "BatchRun.h"
#include "FileAnalysis.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;
#include <sys/resource.h>

// lumaspan-analyse end to end on a programme-like file (noise and a tone, 48 kHz
// stereo, 24-bit WAV): decoding, the processor, the spectrum passes, the
// standard meter and, when asked, the picture. "xRealTime" is audio seconds per
// second of the process's CPU time, so it is the speed per core.
namespace
{
std::vector<std::uint8_t> programmeWav (double seconds, unsigned seed)
{
    const int rate = 48000;
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> white (-0.2f, 0.2f);
    for (int i = 0; i < n; ++i)
    {
        const auto tone = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate);
        buffer.setSample (0, i, white (rng) + tone);
        buffer.setSample (1, i, white (rng) * 0.8f - tone * 0.5f);
    }
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void analyseSixtySeconds (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto bytes = programmeWav (60.0, 1);
    AnalysisRequest request;
    request.plugin = true;
    request.picture = state.range (0) != 0;
    for (auto _ : state)
    {
        auto report = analyseInput ("", *InputSource::view (bytes.data(), bytes.size()), request);
        if (request.picture)
            benchmark::DoNotOptimize (paintEditorPicture (report, 800, 580));
        benchmark::DoNotOptimize (report.plugin.truePeakDb);
    }
    state.counters["xRealTime"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (analyseSixtySeconds)
    ->ArgName ("picture")
    ->Arg (0)
    ->Arg (1)
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);

// Ten minutes of 48 kHz stereo 24-bit WAV read from a file, as the tool reads
// it: the file in pieces, the decoder, the standard meter and, with "plugin",
// the processor's block step. The goal is 450 times real time per core.
void analyseTenMinuteFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto file = juce::File::createTempFile (".wav");
    {
        const auto wav = programmeWav (600.0, 7);
        file.replaceWithData (wav.data(), wav.size());
    }
    const auto path = file.getFullPathName().toStdString();
    AnalysisRequest request;
    request.plugin = state.range (0) != 0;
    for (auto _ : state)
    {
        std::string error;
        auto source = InputSource::open (path, error);
        auto report = analyseInput (path, *source, request);
        benchmark::DoNotOptimize (report.standard.integratedLufs);
    }
    state.counters["xRealTime"] = benchmark::Counter (600.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}
BENCHMARK (analyseTenMinuteFile)
    ->ArgName ("plugin")
    ->Arg (0)
    ->Arg (1)
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);

// Eight 15 s files through the tool's batch with one worker, then two: on two
// free cores the second takes about half the wall time of the first.
void analyseEightFiles (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto dir = juce::File::createTempFile ("lumaspan-bench");
    dir.createDirectory();
    AnalyseOptions options;
    for (unsigned i = 0; i < 8; ++i)
    {
        const auto file = dir.getChildFile ("file" + juce::String (i) + ".wav");
        const auto wav = programmeWav (15.0, i + 1);
        file.replaceWithData (wav.data(), wav.size());
        options.inputs.push_back (file.getFullPathName().toStdString());
    }
    options.quiet = true;
    options.jobs = (int) state.range (0);
    for (auto _ : state)
    {
        std::ostringstream out, err;
        benchmark::DoNotOptimize (runBatch (options, {}, out, err));
    }
    state.counters["xRealTime"] = benchmark::Counter (120.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    dir.deleteRecursively();
}
BENCHMARK (analyseEightFiles)
    ->ArgName ("jobs")
    ->Arg (1)
    ->Arg (2)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);
#ifdef LUMASPAN_ANALYSE_TOOL
// Peak resident memory of the tool over a batch of short files with pictures,
// the case where finished files used to keep their processors until painted.
// "peakMiB" must not grow with the number of files (50 against 400). The
// pictures are small, so that painting does not dominate the time.
void analyseManyFilesPeakMemory (benchmark::State& state)
{
    const auto files = (int) state.range (0);
    const auto dir = juce::File::createTempFile ("lumaspan-batch");
    dir.createDirectory();
    const auto wav = programmeWav (0.5, 3);
    std::vector<std::string> args { LUMASPAN_ANALYSE_TOOL, "-q", "--png", "out/{}.png", "--size", "100x72" };
    dir.getChildFile ("out").createDirectory();
    for (int i = 0; i < files; ++i)
    {
        const auto name = "f" + juce::String (i) + ".wav";
        dir.getChildFile (name).replaceWithData (wav.data(), wav.size());
        args.push_back (name.toStdString());
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    double peakMiB = 0.0;
    for (auto _ : state)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np (&actions, dir.getFullPathName().toRawUTF8());
        pid_t pid = 0;
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        {
            // The child's own high-water mark, read while it runs: the rusage
            // of a spawned child keeps the parent's size from before its exec.
            const auto statusFile = juce::File ("/proc/" + juce::String (pid) + "/status");
            int status = 0;
            while (::waitpid (pid, &status, WNOHANG) == 0)
            {
                const auto hwm = statusFile.loadFileAsString().fromFirstOccurrenceOf ("VmHWM:", false, false);
                peakMiB = std::max (peakMiB, hwm.trim().getDoubleValue() / 1024.0);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }
        posix_spawn_file_actions_destroy (&actions);
    }
    state.counters["peakMiB"] = peakMiB;
    dir.deleteRecursively();
}
BENCHMARK (analyseManyFilesPeakMemory)
    ->ArgName ("files")
    ->Arg (50)
    ->Arg (400)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);
#endif
} // namespace

namespace
{
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) usage.ru_utime.tv_sec + 1e-6 * (double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_sec
           + 1e-6 * (double) usage.ru_stime.tv_usec;
}

// Ten minutes of a delivery format, decoded by FFmpeg's libraries and measured
// by the tool, against ffmpeg's own ebur128 filter (peak=true) on the same
// file, in the same run and alternately: "cpuRatio" is the median of the tool's
// CPU time over ffmpeg's (the goal: at most 0.5). Needs the ffmpeg command.
void analyseTenMinutesAgainstFfmpeg (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const bool surround = state.range (0) != 0;
    const auto file = juce::File::createTempFile (surround ? ".ac3" : ".m4a");
    const auto path = file.getFullPathName().toStdString();
    const std::string source =
        "-f lavfi -i \"anoisesrc=d=600:r=48000:a=0.2:seed=3:c=pink,lowpass=f=15000,"
        + std::string (surround ? "pan=5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.5*c0|c4=0.7*c0|c5=0.6*c0\" -c:a ac3 -b:a 448k"
                                : "pan=stereo|c0=c0|c1=0.8*c0\" -c:a aac -b:a 192k");
    if (std::system (("ffmpeg -nostdin -hide_banner -loglevel error -y " + source + " '" + path + "'").c_str()) != 0)
    {
        state.SkipWithError ("needs the ffmpeg command");
        return;
    }
    const auto reference = "ffmpeg -nostdin -hide_banner -nostats -loglevel error -i '" + path
                           + "' -af ebur128=peak=true -f null - >/dev/null 2>&1";
    std::vector<double> ratios;
    for (auto _ : state)
    {
        const double before = processCpuSeconds();
        std::string error;
        auto input = InputSource::open (path, error);
        auto report = analyseInput (path, *input, {});
        benchmark::DoNotOptimize (report.standard.integratedLufs);
        const double ours = processCpuSeconds() - before;

        const double childrenBefore = childrenCpuSeconds();
        if (std::system (reference.c_str()) != 0)
            state.SkipWithError ("ffmpeg's ebur128 failed");
        const double theirs = childrenCpuSeconds() - childrenBefore;
        ratios.push_back (ours / std::max (1e-6, theirs));
        state.SetIterationTime (ours);
    }
    std::sort (ratios.begin(), ratios.end());
    if (! ratios.empty())
        state.counters["cpuRatio"] = ratios[ratios.size() / 2];
    state.counters["xRealTime"] = benchmark::Counter (600.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}
BENCHMARK (analyseTenMinutesAgainstFfmpeg)
    ->ArgName ("ac3_5_1")
    ->Arg (0)
    ->Arg (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);

#ifdef LUMASPAN_ANALYSE_TOOL
// The CPU time (user and system) of one command's whole process, from start
// to exit; negative when it could not run or failed.
double commandCpuSeconds (const std::vector<std::string>& args)
{
    std::vector<std::string> copy (args);
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    double seconds = -1.0;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        rusage usage {};
        if (::wait4 (pid, &status, 0, &usage) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0)
            seconds = (double) usage.ru_utime.tv_sec + 1e-6 * (double) usage.ru_utime.tv_usec
                      + (double) usage.ru_stime.tv_sec + 1e-6 * (double) usage.ru_stime.tv_usec;
    }
    posix_spawn_file_actions_destroy (&actions);
    return seconds;
}

double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// The whole tool as a user runs it on ten minutes of 24-bit stereo WAV at 48
// or 96 kHz, by default (the standard figures alone) and with --plugin (the
// processor's block step too), against `ffmpeg -af ebur128=peak=true` on the
// same file, each its own process, in an order that turns every round. The
// counters are medians over the rounds: each command's CPU seconds and its
// ratio to ffmpeg's in the same round (the goals: default at most 0.15 at 48
// kHz and 0.25 at 96 kHz). LUMASPAN_ANALYSE_BEFORE may name an older build of
// the tool, run the same way with no option ("before"), so that old and new
// alternate within one run; "speedup" is its CPU over the default's.
void analyseTenMinuteWavProcesses (benchmark::State& state)
{
    const auto rate = std::to_string (state.range (0));
    const auto file = juce::File::createTempFile (".wav");
    const auto path = file.getFullPathName().toStdString();
    if (std::system (("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"anoisesrc=d=600:r=" + rate
                      + ":a=0.2:seed=3:c=pink,pan=stereo|c0=c0|c1=0.8*c0\" -c:a pcm_s24le '" + path + "'")
                         .c_str())
        != 0)
    {
        state.SkipWithError ("needs the ffmpeg command");
        return;
    }
    struct Command
    {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> seconds, ratios;
    };
    std::vector<Command> commands {
        { "default", { LUMASPAN_ANALYSE_TOOL, "-q", path }, {}, {} },
        { "plugin", { LUMASPAN_ANALYSE_TOOL, "-q", "--plugin", path }, {}, {} },
        { "ffmpeg",
          { "ffmpeg",
            "-nostdin",
            "-hide_banner",
            "-nostats",
            "-i",
            path,
            "-af",
            "ebur128=peak=true",
            "-f",
            "null",
            "-" },
          {},
          {} },
    };
    if (const char* before = std::getenv ("LUMASPAN_ANALYSE_BEFORE"); before != nullptr && *before != 0)
        commands.push_back ({ "before", { before, "-q", path }, {}, {} });

    // The first reading of the file brings it into the page cache for all.
    commandCpuSeconds (commands[2].args);
    std::size_t round = 0;
    for (auto _ : state)
    {
        std::vector<double> spent (commands.size());
        for (std::size_t k = 0; k < commands.size(); ++k)
        {
            const auto c = (k + round) % commands.size();
            spent[c] = commandCpuSeconds (commands[c].args);
            if (spent[c] < 0.0)
                state.SkipWithError ((std::string (commands[c].name) + " failed").c_str());
        }
        for (std::size_t c = 0; c < commands.size(); ++c)
        {
            commands[c].seconds.push_back (spent[c]);
            commands[c].ratios.push_back (spent[c] / std::max (1e-6, spent[2]));
        }
        state.SetIterationTime (spent[0]);
        ++round;
    }
    for (const auto& c : commands)
    {
        state.counters[std::string (c.name) + "CpuS"] = medianOf (c.seconds);
        if (&c != &commands[2])
            state.counters[std::string (c.name) + "VsFfmpeg"] = medianOf (c.ratios);
    }
    if (commands.size() > 3)
    {
        std::vector<double> speedups;
        for (std::size_t r = 0; r < commands[0].seconds.size(); ++r)
            speedups.push_back (commands[3].seconds[r] / std::max (1e-6, commands[0].seconds[r]));
        state.counters["speedup"] = medianOf (speedups);
    }
    file.deleteFile();
}
BENCHMARK (analyseTenMinuteWavProcesses)
    ->ArgName ("rate")
    ->Arg (48000)
    ->Arg (96000)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);
#endif
} // namespace
