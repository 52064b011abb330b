#include "TransportPlayHead.h"
#include "common/ProgrammeSpectrum.h"
#include "editor/EditorInternals.h"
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

// Times the calling thread went to sleep of its own accord: one per wake.
long threadSleeps()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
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
    TransportPlayHead playHead;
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
    long sleeps = 0;
    for (auto _ : state)
    {
        const auto sleepsStart = threadSleeps();
        const auto editorStart = threadCpuSeconds();
        const auto processStart = processCpuSeconds();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopFor (seconds);
        wall += 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
        editorCpu += threadCpuSeconds() - editorStart;
        processCpu += processCpuSeconds() - processStart;
        sleeps += threadSleeps() - sleepsStart;
    }

    state.counters["editor_cpu_pct"] = 100.0 * editorCpu / wall;
    state.counters["process_cpu_pct"] = 100.0 * processCpu / wall;
    state.counters["editor_wakes_per_s"] = (double) sleeps / wall;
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
    region.add (EditorInternals::display (editor).getBounds());
    region.add (editor.getStereoScope().getBounds());
    region.add (EditorInternals::readoutBarBounds (editor).getSmallestIntegerContainer().expanded (2));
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

// Records what a component is asked to repaint instead of drawing it.
struct RepaintAreas : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add ({ 0, 0, 1 << 16, 1 << 16 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
    juce::RectangleList<int> areas;
};

// One playing tick as a window sees it, without the window: the live curve
// moves (programme-like texture, a new one each tick), the scope gets new
// sectors and the meters new readings, the tick asks for its repaints, and
// the editor paints just those into a window-sized picture that keeps
// everything else, clearing them first as the window does.
void BM_EditorMovingCurveTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    OrvalenProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    constexpr int bins = 4096;
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock guard (slot.lock);
        slot.curve = programmeCurve (bins, sampleRate, 10 + i, -6.0f * (float) i);
        slot.peakCurve = programmeCurve (bins, sampleRate, 20 + i, 6.0f - 6.0f * (float) i);
        slot.selected = i == 0;
        slot.hold = state.range (1) != 0 && i == 0;
    }
    processor.selectedSlot = 0;
    std::vector<std::vector<float>> curves;
    for (int k = 0; k < 16; ++k)
        curves.push_back (programmeCurve (bins, sampleRate, 100 + k));

    OrvalenEditor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 580 / 800);
    editor.setVisible (true);
    auto* recorder = new RepaintAreas();
    editor.setCachedComponentImage (recorder); // owned by the editor from here on
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto paintAsked = [&]
    {
        for (const auto& r : recorder->areas)
            window.clear (r);
        juce::LowLevelGraphicsSoftwareRenderer renderer (window, {}, recorder->areas);
        juce::Graphics g (renderer);
        editor.paintEntireComponent (g, false);
        recorder->areas.clear();
    };
    editor.tick();
    paintAsked();

    size_t k = 0;
    double pixels = 0.0;
    for (auto _ : state)
    {
        {
            auto& slot = processor.curveSlots[0];
            const juce::ScopedLock guard (slot.lock);
            slot.curve = curves[k % curves.size()];
            slot.generation.store (slot.generation.load() + 1);
        }
        for (int v = 0; v < OrvalenProcessor::numScopeSectors; ++v)
            processor.scopeSectors[v].store (0.01f + 0.002f * (float) ((v + (int) k) % 7));
        processor.scopeGeneration.store (processor.scopeGeneration.load() + 1);
        // Momentary and RMS move on every tick, the peak and the integrated
        // reading now and then, as with programme material.
        const auto reading = (float) (k % 5);
        processor.truePeakDb.store (-3.0f - (float) (k / 50 % 3) * 0.3f);
        processor.rmsDb.store (-18.0f + reading * 0.2f);
        processor.momentaryLufs.store (-14.0f - reading * 0.4f);
        processor.integratedLufs.store (-16.0f - (float) (k / 100 % 2) * 0.1f);
        ++k;
        editor.tick();
        for (const auto& r : recorder->areas)
            pixels += (double) r.getWidth() * r.getHeight();
        paintAsked();
        benchmark::DoNotOptimize (window.getPixelAt (30, 45));
    }
    state.counters["repainted_px"] = pixels / (double) state.iterations();
    state.SetLabel (state.range (1) != 0 ? "peak held" : "live curve");
}
} // namespace

BENCHMARK (BM_EditorMovingCurveTick)
    ->Args ({ 800, 0 })
    ->Args ({ 800, 1 })
    ->Args ({ 1200, 0 })
    ->Unit (benchmark::kMicrosecond);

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
