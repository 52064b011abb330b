#include "common/EditorScene.h"
#include "editor/OrvalenEditor.h"
#include "processor/OrvalenProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

// One whole editor frame, as the 16 ms repaint draws it, rendered in software
// into an image: background, title, logo, read-out bar, display with four
// programme-like curves and holds, scope with moving sectors, all strips.
namespace
{
void moveScope (OrvalenProcessor& processor, juce::Random& random)
{
    for (int v = 0; v < OrvalenProcessor::numScopeSectors; ++v)
    {
        const float spread = std::exp (-std::pow (((float) v - 60.0f) / 22.0f, 2.0f));
        processor.scopeSectors[v].store (spread * (0.2f + 0.1f * random.nextFloat()), std::memory_order_relaxed);
    }
}

void BM_EditorFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    OrvalenProcessor processor;
    fillEditorScene (processor);

    OrvalenEditor editor (processor);
    const int width = (int) state.range (0);
    editor.setSize (width, width * 580 / 800);

    // A HiDPI screen (or a host's content scale) paints through a scaled context.
    const auto scale = (float) state.range (1);
    juce::Image frame (juce::Image::ARGB,
                       juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale),
                       true);
    juce::Random random (7);
    for (auto _ : state)
    {
        moveScope (processor, random);
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (frame.getPixelAt (10, 10));
    }
    state.SetLabel (juce::String (editor.getWidth()).toStdString() + "x"
                    + juce::String (editor.getHeight()).toStdString() + " at scale "
                    + std::to_string (state.range (1)));
}
} // namespace

// Arguments: window width (the height keeps the editor's proportions), scale.
BENCHMARK (BM_EditorFrame)
    ->Args ({ 800, 1 })
    ->Args ({ 1200, 1 })
    ->Args ({ 800, 2 })
    ->Args ({ 1200, 2 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (1.0);
