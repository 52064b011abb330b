#include "common/TestPlayHead.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace juce
{
// The framework's own message pump step; blocks until a message arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// What an open editor costs while it sits in a real window: the message
// thread's own CPU time (painting, the framework's window updates) over whole
// seconds of repaint traffic, with a host feeding audio in real time. The X
// server's CPU is not counted. Needs an X display (run under xvfb-run with a
// window manager); skipped without one.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double threadCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Blocks of 512 frames at their due times: wide stereo noise while playing,
// digital silence with the transport stopped.
class PacedHost
{
public:
    PacedHost (OrvalenProcessor& p, bool playing)
        : processor (p)
        , playHead (playing)
        , withSignal (playing)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~PacedHost()
    {
        stop = true;
        thread.join();
        processor.setPlayHead (nullptr);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        const auto period = std::chrono::duration<double> ((double) blockSize / sampleRate);
        auto due = std::chrono::steady_clock::now();
        while (! stop)
        {
            buffer.clear();
            if (withSignal)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float mid = 0.25f * (random.nextFloat() - 0.5f);
                    const float side = 0.08f * (random.nextFloat() - 0.5f);
                    buffer.setSample (0, i, mid + side);
                    buffer.setSample (1, i, mid - side);
                }
            processor.processBlock (buffer, midi);
            playHead.position += blockSize;
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (due);
        }
    }

    OrvalenProcessor& processor;
    TestPlayHead playHead;
    const bool withSignal;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void runMessageLoopFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    // The editor's own timer wakes the loop every 16 ms.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Arguments: window width (the height keeps the editor's proportions),
// transport playing (1) or stopped with silence (0), seconds measured.
void BM_EditorWindowCpu (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs an X display");
        for (auto _ : state)
        {
        }
        return;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    OrvalenProcessor processor;
    const bool playing = state.range (1) != 0;
    PacedHost host (processor, playing);

    OrvalenEditor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 580 / 800);
    editor.setTopLeftPosition (20, 20);
    editor.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);

    // Lets the window map, the curves build up (or settle in silence) and the
    // scope reach its steady state before measuring.
    runMessageLoopFor (playing ? 2.0 : 12.0);

    const auto seconds = (double) state.range (2);
    double editorCpu = 0.0, processCpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const auto editorStart = threadCpuSeconds();
        const auto processStart = processCpuSeconds();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopFor (seconds);
        wall += 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
        editorCpu += threadCpuSeconds() - editorStart;
        processCpu += processCpuSeconds() - processStart;
    }

    state.counters["editor_cpu_pct"] = 100.0 * editorCpu / wall;
    state.counters["process_cpu_pct"] = 100.0 * processCpu / wall;
    state.SetLabel (juce::String (editor.getWidth()).toStdString() + "x"
                    + juce::String (editor.getHeight()).toStdString() + (playing ? " playing" : " stopped, silence"));
}

// What one playing tick costs to paint, without a window: the display, the
// scope and the read-out bar through one context clipped to those three, as
// the window's repaint of that tick sees them. The editor frame alone too.
void BM_EditorPlayingTickPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    OrvalenProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock guard (slot.lock);
        slot.curve.assign (4096, -40.0f - 5.0f * (float) i);
        slot.peakCurve.assign (4096, -30.0f - 5.0f * (float) i);
        slot.selected = i == 0;
        slot.hold = i < 2;
    }
    for (int v = 0; v < OrvalenProcessor::numScopeSectors; ++v)
        processor.scopeSectors[v].store (0.01f, std::memory_order_relaxed);

    OrvalenEditor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 580 / 800);
    const bool frameOnly = state.range (1) != 0;

    juce::RectangleList<int> region;
    region.add (editor.getSpectrumDisplay().getBounds());
    region.add (editor.getStereoScope().getBounds());
    region.add (editor.getReadoutBarBounds().getSmallestIntegerContainer().expanded (2));
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (image, juce::Point<int>(), region);
        juce::Graphics g (renderer);
        if (frameOnly)
            editor.paint (g);
        else
            editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (30, 45));
    }
    state.SetLabel (frameOnly ? "editor frame only" : "whole tick");
}
} // namespace

BENCHMARK (BM_EditorPlayingTickPaint)
    ->Args ({ 800, 0 })
    ->Args ({ 800, 1 })
    ->Args ({ 1200, 0 })
    ->Args ({ 1200, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EditorWindowCpu)
    ->Args ({ 800, 0, 5 })
    ->Args ({ 800, 1, 5 })
    ->Args ({ 1200, 1, 5 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
