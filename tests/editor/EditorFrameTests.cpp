#include "EditorInternals.h"
#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include "EditorTestSupport.h"
#include "TransportPlayHead.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Delivers messages (the editor's timer among them) until the condition holds.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        editortest::pumpMessagesFor (1);
    }
    return true;
}

void playSine (OrvalenProcessor& p, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto s = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (start + i) / 48000.0);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.3f * s);
        }
        p.processBlock (buffer, midi);
    }
}

float loudestLiveBin (OrvalenProcessor& p)
{
    auto& slot = p.curveSlots[(size_t) p.selectedSlot.load()];
    const juce::ScopedLock guard (slot.lock);
    float loudest = -150.0f;
    for (auto v : slot.curve)
        loudest = juce::jmax (loudest, v);
    return loudest;
}
} // namespace

TEST (EditorTimer, EachTickRepaintsWhatChangedSinceTheLastOne)
{
    OrvalenProcessor p;
    TransportPlayHead head (true);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    OrvalenEditor editor (p);
    editor.setVisible (true);
    auto* recorder = new editortest::RepaintRecorder();
    editor.setCachedComponentImage (recorder); // owned by the editor from here on
    editortest::pumpMessagesFor (40);

    // Audio moves the read-outs, the scope's sectors and the live curve. No
    // message is delivered meanwhile, so no tick runs before the checks below.
    const auto barBefore = EditorInternals::readoutBarBounds (editor).getSmallestIntegerContainer();
    recorder->clear();
    playSine (p, 24000);
    const auto curveDeadline = juce::Time::getMillisecondCounter() + 10000;
    while (loudestLiveBin (p) < -100.0f && juce::Time::getMillisecondCounter() < curveDeadline)
        juce::Thread::sleep (2);
    ASSERT_GT (loudestLiveBin (p), -100.0f) << "the analysis thread drew no curve";
    EXPECT_TRUE (recorder->isEmpty()) << "something other than the tick repainted";

    const auto bar = barBefore.getUnion (EditorInternals::readoutBarBounds (editor).getSmallestIntegerContainer());
    // The scope's corner squares hold nothing live and stay as they are.
    auto changed = editor.getStereoScope().liveArea();
    changed.offsetAll (editor.getStereoScope().getPosition());
    changed.add (EditorInternals::display (editor).getBounds());
    changed.add (bar);
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            for (auto area : changed)
                if (! recorder->covers (area))
                    return false;
            return true;
        },
        2000));

    // "SEL" on strip 2 lights at once; the strip that loses the selection goes
    // dark at the next tick.
    auto& strip2 = EditorInternals::curveStrip (editor, 2);
    editortest::pressAt (strip2, strip2.selBounds.getCentreX(), strip2.selBounds.getCentreY());
    editortest::releaseAt (strip2, strip2.selBounds.getCentreX(), strip2.selBounds.getCentreY());
    ASSERT_EQ (p.selectedSlot.load(), 2);
    recorder->clear();
    EXPECT_TRUE (
        pumpUntil ([&] { return recorder->covers (EditorInternals::curveStrip (editor, 0).getBounds()); }, 2000));
}

TEST (EditorFrame, WithoutTheBackgroundPictureTheFrameIsFilledFlat)
{
    const juce::Colour fallback (0xFF0C0E14);
    for (const int width : { 800, 1200 })
    {
        const float s = (float) width / 800.0f;
        // Bare frame: left of the title, left of the display, under the strips.
        const juce::Rectangle<int> bare[] = { (juce::Rectangle<float> (0, 0, 20, 38) * s).toNearestInt(),
                                              (juce::Rectangle<float> (0, 45, 20, 290) * s).toNearestInt(),
                                              (juce::Rectangle<float> (0, 560, 200, 20) * s).toNearestInt() };

        OrvalenProcessor p;
        OrvalenEditor editor (p, Drawing::cached, editortest::withoutPicture ("fondo_placa_metalica_jpg"));
        editor.setSize (width, juce::roundToInt (580.0f * s));
        const auto image = editortest::render (editor);
        for (auto area : bare)
            EXPECT_EQ (editortest::countNear (image, area, fallback, 0), area.getWidth() * area.getHeight())
                << width << ": " << area.toString();
    }

    // With the picture the same areas show its texture.
    OrvalenProcessor p;
    OrvalenEditor editor (p);
    const auto image = editortest::render (editor);
    const juce::Rectangle<int> area (0, 45, 20, 290);
    EXPECT_LT (editortest::countNear (image, area, fallback, 0), area.getWidth() * area.getHeight() / 2);
}
