#include "EditorInternals.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A host may close the editor, or the editor hide the display, while the mouse
// is still down in the plot: the release then never arrives, and the tone must
// end with whatever disappears.
namespace
{
float loudestSampleOfASilentBlock (OrvalenProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return juce::jmax (buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512));
}

// The tone fades out over its ramp after the request ends; what sounds after.
float loudestSampleOnceFadedOut (OrvalenProcessor& p)
{
    const int ramp = AuditionTone::rampSamples (p.toneFrequencyHz.load(), 48000.0);
    for (int faded = 0; faded < ramp; faded += 512)
        loudestSampleOfASilentBlock (p);
    return loudestSampleOfASilentBlock (p);
}

void pressInThePlot (SpectrumDisplay& display)
{
    display.mouseDown (handMadeMouseEvent (display, { 36.0f + 200.0f, 8.0f + 50.0f }));
}

struct Ending
{
    const char* what;
    std::function<void (std::unique_ptr<OrvalenEditor>&)> act;
};
} // namespace

TEST (ToneLifetime, WhateverTakesTheDisplayAwayMidPressEndsTheTone)
{
    const Ending endings[] = {
        { "the editor is destroyed", [] (auto& editor) { editor.reset(); } },
        { "the display is hidden", [] (auto& editor) { EditorInternals::display (*editor).setVisible (false); } },
        { "the rear panel opens",
          [] (auto& editor)
          {
              const auto logo = EditorInternals::logoBounds (*editor);
              editortest::pressAt (*editor, logo.getCentreX(), logo.getCentreY());
          } },
        // No window holds the press (the framework never saw one here either).
        { "the editor's tick finds it on no screen", [] (auto& editor) { editor->tick(); } },
    };
    for (const auto& ending : endings)
    {
        OrvalenProcessor p;
        p.prepareToPlay (48000.0, 512);
        auto editor = std::make_unique<OrvalenEditor> (p);
        pressInThePlot (EditorInternals::display (*editor));
        ASSERT_TRUE (p.toneActive.load());
        ASSERT_GT (loudestSampleOfASilentBlock (p), 0.01f) << "no tone to end";

        ending.act (editor);
        EXPECT_FALSE (p.toneActive.load()) << ending.what;
        EXPECT_EQ (loudestSampleOnceFadedOut (p), 0.0f) << ending.what;
    }
}

TEST (ToneLifetime, DestroyingALoneDisplayMidPressEndsTheTone)
{
    OrvalenProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto display = std::make_unique<SpectrumDisplay> (p);
    display->setSize (752, 307);
    pressInThePlot (*display);
    ASSERT_TRUE (p.toneActive.load());
    display.reset();
    EXPECT_FALSE (p.toneActive.load());
    EXPECT_EQ (loudestSampleOnceFadedOut (p), 0.0f);
}

TEST (ToneLifetime, ADisplayThatHoldsNoToneLeavesAnotherOnesToneAlone)
{
    // Two editors of one processor: closing the idle one must not cut the tone
    // the other is playing.
    OrvalenProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto playing = std::make_unique<OrvalenEditor> (p);
    auto idle = std::make_unique<OrvalenEditor> (p);
    pressInThePlot (EditorInternals::display (*playing));
    EditorInternals::display (*idle).setVisible (false);
    idle.reset();
    EXPECT_TRUE (p.toneActive.load());
    EXPECT_GT (loudestSampleOfASilentBlock (p), 0.01f);
    EditorInternals::display (*playing).mouseUp (
        handMadeMouseEvent (EditorInternals::display (*playing), { 236.0f, 58.0f }, {}));
    EXPECT_FALSE (p.toneActive.load());
}

TEST (ToneLifetime, TheToneGoesOnWhenTheMouseLeavesTheDisplayAndStopsOnRelease)
{
    OrvalenProcessor p;
    SpectrumDisplay display (p);
    display.setSize (752, 307);
    pressInThePlot (display);
    display.mouseExit (handMadeMouseEvent (display, { -20.0f, -20.0f }));
    EXPECT_TRUE (p.toneActive.load());
    EXPECT_FALSE (display.hovering);
    display.mouseDrag (handMadeMouseEvent (display, { 900.0f, 400.0f }));
    EXPECT_TRUE (p.toneActive.load());
    display.mouseUp (handMadeMouseEvent (display, { 900.0f, 400.0f }, {}));
    EXPECT_FALSE (p.toneActive.load());
}
