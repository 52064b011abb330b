#include "FileAnalysis.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tool paints its picture once, after taking the scope's smoothing step
// for every 16 ms frame it skipped. That must give exactly the picture of an
// editor painted at every one of those frames, as a host's repaint timer does.
TEST (AnalysePicture, OnePaintAfterTheSkippedStepsEqualsAPaintAtEveryFrame)
{
    const auto bytes = demoSignalBytes();
    AnalysisRequest stepped;
    stepped.picture = true;
    auto report = analyseBytes ("", bytes, stepped);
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
    auto reference = analyseBytes ("", bytes, painted);
    ASSERT_NE (editor, nullptr);
    juce::Image last (juce::Image::ARGB, 800, 580, true);
    {
        juce::Graphics g (last);
        editor->paintEntireComponent (g, true);
    }
    editor.reset();
    EXPECT_EQ (paints, 376) << "a paint every 16 ms from 0 to 6 s";

    int differing = 0;
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 800; ++x)
            differing += tool.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
