/*
 * Measures how a module behaves with many instances in one process. The same pacing loop runs
 * twice. It first runs with no instances to show how late this machine alone wakes a thread, then
 * again with every instance loaded. The instances are created from the bundle's first VST3 class,
 * given heavy settings through their wrapped state, and left idle for a while. Resident memory is
 * read from /proc, process CPU from getrusage, and per-thread CPU from the kernel's thread clocks.
 * The analysis threads are found by their name in /proc/self/task. One play head is shared by all
 * instances across both runs and is advanced once per period.
 */
#include "LoadBenchmark.h"

#include "TransportPlayHead.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

// A block or period counts as late only when it ends more than this many milliseconds after the
// end of its period.
constexpr double lateAfterMs = 10.0;
// Wait after the last instance is prepared before the idle window opens, so start-up work is not
// counted as idle CPU.
constexpr double settleSeconds = 1.0;

// The settings of a heavy configuration: order 13, "Peak", "K", "1/3", "Mid".
constexpr const char* loadState = R"(<KLALumaspanState measureMode="1" weighting="3" smoothing="3" responseMs="1"/>)";

// The second field of statm is resident pages, converted to MiB with the page size. For example,
// 25600 pages of 4096 bytes come to 100 MiB. If the file cannot be read, both fields stay 0.
double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// User plus system time of all threads of the process, including the framework's and the host's
// own.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// CPU time of one thread of this process, from the kernel's per-thread clock.
double threadCpuSeconds (long tid)
{
    const auto clock = (clockid_t) ((~(unsigned) tid << 3) | 6u);
    timespec t {};
    // If the thread has exited or the clock cannot be read, it contributes 0.0 rather than failing
    // the measurement.
    if (clock_gettime (clock, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// CPU time of the instances' analysis threads, which carry the plug-in's
// thread name; the rest of the process is the host and the framework.
double analysisThreadsCpuSeconds()
{
    double total = 0.0;
    DIR* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return 0.0;
    while (const dirent* entry = readdir (tasks))
    {
        // Skips the "." and ".." entries; every other entry is a thread id.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline (comm, name);
        if (name == "KLA_FFT_Thread")
            total += threadCpuSeconds (std::atol (entry->d_name));
    }
    closedir (tasks);
    return total;
}

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// Replaces the plug-in's block inside the hosted instance's wrapped state.
void applySettings (juce::AudioPluginInstance& instance)
{
    // The hosted instance's state is XML in binary form; its IComponent child holds the component
    // state as base 64. If either the wrapped state or loadState fails to parse, the instance is
    // left unchanged.
    juce::MemoryBlock wrapped;
    instance.getStateInformation (wrapped);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());
    const auto settings = juce::parseXML (loadState);
    if (xml == nullptr || settings == nullptr)
        return;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*settings, block);
    auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        component = xml->createNewChildElement ("IComponent");
    // The old base-64 text is removed first; otherwise the new text would be added next to it
    // rather than replacing it.
    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());

    juce::MemoryBlock rewrapped;
    juce::AudioProcessor::copyXmlToBinary (*xml, rewrapped);
    instance.setStateInformation (rewrapped.getData(), (int) rewrapped.getSize());
}

// blocks and late count one per instance per period, while periods and latePeriods count one per
// period. Both worst values start at 0, so early finishes (negative overdue) never show.
struct PlayResult
{
    juce::int64 blocks = 0, late = 0, periods = 0, latePeriods = 0;
    double audioThreadCpu = 0.0, worstOverdueMs = 0.0, worstPeriodOverdueMs = 0.0;
};

// One audio thread at normal priority: every period it hands each instance
// the next block; a block is late when it finishes more than lateAfterMs after
// the end of its period.
PlayResult play (Instances& instances, TransportPlayHead& playHead, const LoadBenchmark::Options& options)
{
    const int n = options.blockSize;
    // Two seconds of noise per channel, with the left channel in the first half and the right in
    // the second. The fixed seed makes every run feed the same samples.
    std::vector<float> noise (2 * (size_t) options.sampleRate);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    for (auto& x : noise)
        x = dist (rng);

    PlayResult result;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> ((double) n / options.sampleRate);
            // Whole periods only. For example, 5 s at 48000 Hz in 512-frame blocks gives 468
            // periods; the last partial period is dropped.
            const auto periods = (juce::int64) (options.seconds * options.sampleRate / n);
            const auto start = Clock::now();
            const size_t frames = noise.size() / 2;
            const long tid = (long) syscall (SYS_gettid);
            const double cpuBefore = threadCpuSeconds (tid);

            for (juce::int64 b = 0; b < periods; ++b)
            {
                // Wake times are taken from the fixed start, not from the previous wake. A late
                // period therefore does not shift later ones; the next simply starts at once.
                std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (b * period));
                const auto due = start + std::chrono::duration_cast<Clock::duration> ((b + 1) * period);
                // Wraps so that n frames never run past one channel's half. With 48000 frames and
                // n = 512, period 93 reads from (93 × 512) % 47488 = 128.
                const size_t offset = (size_t) (b * n) % (frames - (size_t) n);
                for (auto& instance : instances)
                {
                    // The buffer is refilled for every instance because processBlock works in
                    // place on it.
                    buffer.copyFrom (0, 0, noise.data() + offset, n);
                    buffer.copyFrom (1, 0, noise.data() + frames + offset, n);
                    instance->processBlock (buffer, midi);
                    const std::chrono::duration<double, std::milli> overdue = Clock::now() - due;
                    result.late += overdue.count() > lateAfterMs ? 1 : 0;
                    result.worstOverdueMs = std::max (result.worstOverdueMs, overdue.count());
                    ++result.blocks;
                }
                // Advanced once per period after all instances, so every instance sees the same
                // transport position within a period.
                playHead.advance (n);
                const std::chrono::duration<double, std::milli> periodOverdue = Clock::now() - due;
                result.latePeriods += periodOverdue.count() > lateAfterMs ? 1 : 0;
                result.worstPeriodOverdueMs = std::max (result.worstPeriodOverdueMs, periodOverdue.count());
                ++result.periods;
            }
            result.audioThreadCpu = threadCpuSeconds (tid) - cpuBefore;
        });
    audio.join();
    return result;
}

double cpuPercentPerInstance (double cpuSeconds, double wallSeconds, int instances)
{
    return 100.0 * cpuSeconds / wallSeconds / instances;
}
} // namespace

int LoadBenchmark::run (const juce::File& bundle, const Options& options)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // Only the first class found is benchmarked.
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "lumaspan-host: the framework's VST3 hosting finds no plug-in class in "
                  << bundle.getFullPathName() << std::endl;
        return 1;
    }

    const double residentBefore = residentMiB();
    // Created before the floor run and kept for the real run, so the transport keeps advancing
    // from where the floor run left it.
    TransportPlayHead playHead (true, options.sampleRate);
    Instances instances;

    // The same pacing with no instance shows how late this machine alone
    // wakes a thread at normal priority: the floor under the figures below.
    const auto floor = play (instances, playHead, options);
    std::cout << juce::String::formatted (
        "pacing alone: late periods %.2f %% (%lld of %lld, worst %.1f ms after its due time)",
        100.0 * (double) floor.latePeriods / (double) std::max<juce::int64> (1, floor.periods),
        (long long) floor.latePeriods,
        (long long) floor.periods,
        floor.worstPeriodOverdueMs)
              << std::endl;

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    double residentAfterFirst = 0.0;
    for (int i = 0; i < options.instances; ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], options.sampleRate, options.blockSize, error);
        if (instance == nullptr)
        {
            std::cerr << "lumaspan-host: instance " << i + 1 << " could not be created: " << error << std::endl;
            return 1;
        }
        instance->setBusesLayout (stereo);
        // The settings are applied before prepareToPlay, so each instance is prepared in the heavy
        // configuration.
        applySettings (*instance);
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (options.sampleRate, options.blockSize);
        instances.push_back (std::move (instance));
        // Resident memory after the first instance includes the one-off cost of loading the
        // module. It lets the marginal figure below leave that cost out.
        if (i == 0)
            residentAfterFirst = residentMiB();
    }
    const double residentAfter = residentMiB();

    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));
    double cpu = processCpuSeconds(), analysisCpu = analysisThreadsCpuSeconds();
    auto wall = Clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (options.seconds));
    double seconds = secondsSince (wall);
    const double idle = cpuPercentPerInstance (processCpuSeconds() - cpu, seconds, options.instances);
    const double idleOwn =
        cpuPercentPerInstance (analysisThreadsCpuSeconds() - analysisCpu, seconds, options.instances);

    cpu = processCpuSeconds();
    analysisCpu = analysisThreadsCpuSeconds();
    wall = Clock::now();
    const auto played = play (instances, playHead, options);
    seconds = secondsSince (wall);
    const double playing = cpuPercentPerInstance (processCpuSeconds() - cpu, seconds, options.instances);
    const double playingOwn = cpuPercentPerInstance (
        analysisThreadsCpuSeconds() - analysisCpu + played.audioThreadCpu, seconds, options.instances);

    // Resources are released before the timer starts, so destroyMs measures only the deletion of
    // the instances.
    for (auto& instance : instances)
        instance->releaseResources();
    const auto destroyStart = Clock::now();
    instances.clear();
    const double destroyMs = secondsSince (destroyStart) * 1000.0;

    const double perInstance = (residentAfter - residentBefore) / options.instances;
    // Example: 100 MiB before, 130 after the first instance and 175 after 16 give 75 / 16 ≈ 4.69
    // MiB per instance and 45 / 15 = 3.00 MiB marginal. With one instance, both figures are the
    // same.
    const double marginal =
        options.instances > 1 ? (residentAfter - residentAfterFirst) / (options.instances - 1) : perInstance;
    // "own" counts the analysis threads (and, playing, the audio thread);
    // "process" everything, including the framework's threads of the module.
    std::cout << juce::String::formatted (
        "instances %d: resident %.2f MiB per instance (%.2f MiB each after the first); "
        "idle %.3f %% of a core per instance (own %.3f %%); playing %.3f %% (own %.3f %%); "
        "late blocks %.2f %% (%lld of %lld, worst %.1f ms after its due time); host audio thread %.1f %% of a core; "
        "deleting all took %.1f ms",
        options.instances,
        perInstance,
        marginal,
        idle,
        idleOwn,
        playing,
        playingOwn,
        played.blocks > 0 ? 100.0 * (double) played.late / (double) played.blocks : 0.0,
        (long long) played.late,
        (long long) played.blocks,
        played.worstOverdueMs,
        100.0 * played.audioThreadCpu / seconds,
        destroyMs)
              << std::endl;
    return 0;
}
