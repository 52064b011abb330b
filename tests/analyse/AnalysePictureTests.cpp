#include "DemoSignal.h"
#include "FileAnalysis.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tool paints its picture once, after taking the scope's smoothing step
// for every 16 ms frame it skipped. That must give exactly the picture of an
// editor painted at every one of those frames, as a host's repaint timer does.
namespace
{
// Two seconds of the demo signal (noise and a panned tone) as a WAV file.
std::vector<std::uint8_t> twoSecondsOfDemo()
{
    const auto demo = makeDemoSignal (48000.0, 2.0);
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples());
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}
// The spectrum display composes a frame from what changed since the last one,
// which can round a blended pixel one level away from a fresh paint.
bool differsByMoreThanOneLevel (juce::Colour a, juce::Colour b)
{
    const auto near = [] (juce::uint8 p, juce::uint8 q) { return std::abs ((int) p - (int) q) <= 1; };
    return ! (near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen())
              && near (a.getBlue(), b.getBlue()));
}
} // namespace

TEST (AnalysePicture, OnePaintAfterTheSkippedStepsEqualsAPaintAtEveryFrame)
{
    const auto bytes = twoSecondsOfDemo();
    AnalysisRequest stepped;
    stepped.picture = true;
    auto report = analyseInput ("", *InputSource::view (bytes.data(), bytes.size()), stepped);
    ASSERT_FALSE (report.failed()) << report.error;
    const auto png = paintEditorPicture (report, 800, 580);
    const auto tool = juce::ImageFileFormat::loadFrom (png.data(), png.size());
    ASSERT_TRUE (tool.isValid());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image scratch (juce::Image::ARGB, 800, 580, true);
    int paints = 0;
    AnalysisRequest painted;
    painted.picture = true;
    painted.onFrame = [&] (OrvalenProcessor& processor)
    {
        if (editor == nullptr)
        {
            editor.reset (processor.createEditorIfNeeded());
            editor->setSize (800, 580);
        }
        juce::Graphics g (scratch);
        editor->paintEntireComponent (g, true);
        ++paints;
    };
    auto reference = analyseInput ("", *InputSource::view (bytes.data(), bytes.size()), painted);
    ASSERT_NE (editor, nullptr);
    juce::Image last (juce::Image::ARGB, 800, 580, true);
    {
        juce::Graphics g (last);
        editor->paintEntireComponent (g, true);
    }
    editor.reset();
    EXPECT_EQ (paints, 126) << "a paint every 16 ms from 0 to 2 s";

    int differing = 0;
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 800; ++x)
            if (differsByMoreThanOneLevel (tool.getPixelAt (x, y), last.getPixelAt (x, y)))
            {
                ++differing;
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << tool.getPixelAt (x, y).toDisplayString (true)
                              << " painted at every frame: " << last.getPixelAt (x, y).toDisplayString (true);
            }
    EXPECT_EQ (differing, 0);
}
