/*
 * Drives the editor through a real window: each test opens OrvalenEditor on the desktop, feeds
 * synthetic mouse events to its peer, and then checks the processor's atomics and the editor's
 * internals through EditorInternals. The fixture keeps a running event time, the last position
 * sent and whether a button is held. TearDown uses these to release a held button before it
 * destroys the editor, and then it resets the global scale. Helpers turn points local to a child
 * component into editor coordinates, and send turns those into window pixels. openEditor must run
 * before any send, because the peer comes from it.
 */
#include "EditorInternals.h"
#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/ParamStrip.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

// The editor in a real window, with mouse events handed to the window's peer
// as the system delivers them: the framework then decides which component
// each event reaches, in its own order. These tests need an X display (ctest
// runs them on a virtual one) and skip without it.
namespace
{
// Adding a window to the desktop without an X display crashes the framework.
bool haveDisplay()
{
    // An unset or empty DISPLAY means there is no server to reach; the primary-display check also
    // skips when the framework found no screen at all.
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0'
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Records the kind and the target component of each press, release and double click in arrival
// order. The two vectors stay index-aligned because add pushes to both.
struct EventLog : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent& e) override { add ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { add ("up", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { add ("double-click", e); }
    void add (const char* kind, const juce::MouseEvent& e)
    {
        kinds.push_back (kind);
        targets.push_back (e.eventComponent);
    }
    void clear()
    {
        kinds.clear();
        targets.clear();
    }
    std::vector<juce::String> kinds;
    std::vector<juce::Component*> targets;
};

class OnTheDesktop : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from SetUp only, and gtest still runs TearDown, so TearDown must cope
    // with a null editor.
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no X display";
        // Rate and block size are given before openEditor, so the editor is built against a
        // processor that already has them.
        p.setRateAndBufferSizeDetails (48000.0, 512);
        openEditor();
    }

    void TearDown() override
    {
        // A test that stops mid-press gets its release at the last position sent, so the peer sees
        // the press completed before the editor goes.
        if (editor != nullptr && buttonDown)
            up (last);
        editor.reset();
        // Restores the scale so a test that raised it, like the 1.5 one below, does not carry it
        // into the next test.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        editortest::pumpMessagesFor (20);
    }

    void openEditor()
    {
        editor = std::make_unique<OrvalenEditor> (p);
        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The pump lets the window map and its peer come into being before getPeer is read.
        editortest::pumpMessagesFor (200);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
    }

    // Positions are in the editor's coordinates; the window's are those times
    // the desktop's scale.
    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Each event is 30 ms after the previous one, so times strictly increase and a quick
        // down-up-down-up pairs into a double click.
        time += 30;
        last = at;
        // For example, at a desktop scale of 1.5 the editor point (100, 40) is sent as window
        // pixel (150, 60).
        at *= juce::Desktop::getInstance().getGlobalScaleFactor();
        // TearDown reads this to know whether a release is still owed.
        buttonDown = mods.isAnyMouseButtonDown();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                at,
                                mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                time);
    }
    void moveTo (juce::Point<float> at) { send (at, {}); }
    void down (juce::Point<float> at) { send (at, juce::ModifierKeys::leftButtonModifier); }
    // These send the same event as down; the peer treats it as a drag because the button is
    // already down.
    void dragTo (juce::Point<float> at) { send (at, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<float> at) { send (at, {}); }

    // A separate click: long enough after the last one not to make a double click.
    void click (juce::Point<float> at)
    {
        // The 1000 ms jump comes before the three 30 ms steps, so this click never pairs with an
        // earlier one.
        time += 1000;
        moveTo (at);
        down (at);
        up (at);
    }

    // Maps a point in c's own coordinates to the editor's, which is what send expects.
    juce::Point<float> at (juce::Component& c, juce::Point<float> local) const
    {
        return editor->getLocalPoint (&c, local);
    }
    juce::Point<float> centreOf (juce::Component& c, juce::Rectangle<float> area) const
    {
        return at (c, area.getCentre());
    }

    // Members are destroyed in reverse order, so declaring the log before editor makes the editor
    // go first.
    EventLog log; // outlives the editor it listens to
    OrvalenProcessor p;
    std::unique_ptr<OrvalenEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    // The clock starts at wall time and only increases from here.
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::Point<float> last;
    bool buttonDown = false;
};
} // namespace

TEST_F (OnTheDesktop, APressOnTheLogoReachesTheEditorAndTheNextPressTheCatcher)
{
    // With true, the listener also hears events aimed at children, so the first target shows which
    // component took the press.
    editor->addMouseListener (&log, true);
    const auto logo = EditorInternals::logoBounds (*editor).getCentre();
    click (logo);
    ASSERT_FALSE (log.targets.empty());
    EXPECT_EQ (log.targets.front(), editor.get()) << "a child took the press on the logo";
    EXPECT_TRUE (EditorInternals::rearPanelShown (*editor));

    log.clear();
    // While the rear panel is shown, a press over the display must land on the catcher instead.
    click (EditorInternals::display (*editor).getBounds().getCentre().toFloat());
    ASSERT_FALSE (log.targets.empty());
    EXPECT_EQ (log.targets.front(), &EditorInternals::clickCatcher (*editor));
    EXPECT_FALSE (EditorInternals::rearPanelShown (*editor));
    editor->removeMouseListener (&log);
}

TEST_F (OnTheDesktop, TheToneHoldsWhileTheMouseLeavesTheDisplayAndStopsOnRelease)
{
    auto& display = EditorInternals::display (*editor);
    // The x offset past 36 picks pixel column 300 of the plot, whose frequency
    // pixelFrequencies[300] gives for the tone.
    const auto inPlot = at (display, { 36.0f + 300.0f, 8.0f + 100.0f });
    moveTo (inPlot);
    down (inPlot);
    ASSERT_TRUE (p.toneActive.load());
    EXPECT_FLOAT_EQ (p.toneFrequencyHz.load(), display.pixelFrequencies[300]);

    // Over the title, then out of the window altogether: the tone goes on.
    for (auto away : { juce::Point<float> (400.0f, 10.0f), juce::Point<float> (-30.0f, -30.0f) })
    {
        dragTo (away);
        EXPECT_TRUE (p.toneActive.load()) << away.toString();
        EXPECT_TRUE (display.toneHeld);
    }
    // The release comes outside the window, yet it still reaches the display that took the press.
    up ({ -30.0f, -30.0f });
    EXPECT_FALSE (p.toneActive.load());
    EXPECT_FALSE (display.toneHeld);
}

TEST_F (OnTheDesktop, ADoubleClickInTheZoomBandArrivesAsTheFrameworkSendsItAndRestoresTheView)
{
    auto& display = EditorInternals::display (*editor);
    // The grab point sits 9 px below the plot's bottom, in the zoom band; dragging it 130 px up
    // narrows the view.
    const float bandY = 8.0f + display.plotHeight() + 9.0f;
    const auto grab = at (display, { 36.0f + 350.0f, bandY });
    moveTo (grab);
    down (grab);
    dragTo (grab.translated (0.0f, -130.0f));
    up (grab.translated (0.0f, -130.0f));
    // These bounds show the drag narrowed the view, which the double click must restore to 10 to
    // 22000 Hz.
    ASSERT_GT (display.minFrequency, 10.5f);
    ASSERT_LT (display.maxFrequency, 21000.0f);

    display.addMouseListener (&log, false);
    // The gap keeps the drag's release from pairing with the clicks that follow.
    time += 1000;
    moveTo (grab);
    down (grab);
    up (grab);
    down (grab);
    up (grab);
    // The framework reports the second down and up before the double click.
    const std::vector<juce::String> expected { "down", "up", "down", "up", "double-click" };
    EXPECT_EQ (log.kinds, expected);
    EXPECT_FLOAT_EQ (display.minFrequency, 10.0f);
    EXPECT_FLOAT_EQ (display.maxFrequency, 22000.0f);
    EXPECT_FALSE (display.zoomDragging);
    EXPECT_FALSE (p.toneActive.load());
    display.removeMouseListener (&log);
}

TEST_F (OnTheDesktop, CurveStripKeysTakeTheirPressesAndClrClearsOnAReleaseOutside)
{
    auto& strip2 = EditorInternals::curveStrip (*editor, 2);
    click (centreOf (strip2, strip2.selBounds));
    EXPECT_EQ (p.selectedSlot.load(), 2);

    auto& strip1 = EditorInternals::curveStrip (*editor, 1);
    click (centreOf (strip1, strip1.onBounds));
    EXPECT_FALSE (p.curveSlots[1].visible.load());

    auto& strip3 = EditorInternals::curveStrip (*editor, 3);
    // Sent step by step instead of through click, so the release can be moved off the key.
    time += 1000;
    moveTo (centreOf (strip3, strip3.clrBounds));
    down (centreOf (strip3, strip3.clrBounds));
    EXPECT_TRUE (strip3.clrPressed);
    // A press on Clr only arms the key; the clear requests are made on release, even when the
    // release is outside it.
    EXPECT_FALSE (p.curveSlots[3].clearRequest.load());
    const auto outside = EditorInternals::display (*editor).getBounds().getCentre().toFloat();
    dragTo (outside);
    up (outside);
    EXPECT_FALSE (strip3.clrPressed);
    EXPECT_TRUE (p.curveSlots[3].clearRequest.load());
    EXPECT_TRUE (p.curveSlots[3].scopeClearRequest.load());
}

TEST_F (OnTheDesktop, AParameterButtonClickStoresOnlyItsOwnIndex)
{
    auto& strip = EditorInternals::paramStrip (*editor, 2);
    auto& third = *strip.buttons[3];
    ASSERT_EQ (p.smoothing.load(), 1);

    // What the setting holds when the framework reports the click, just
    // before the clicked button's own onClick runs.
    struct Watch : juce::Button::Listener
    {
        explicit Watch (std::atomic<int>& s)
            : setting (s)
        {
        }
        void buttonClicked (juce::Button*) override { seen.push_back (setting.load()); }
        std::atomic<int>& setting;
        std::vector<int> seen;
    } watch (p.smoothing);
    third.addListener (&watch);

    // The new clicked index is 3, so a 42 still seen by the listener means nothing was stored
    // before the button's own onClick.
    p.smoothing = 42; // shown by no button, so any store shows
    click (at (strip, third.getBounds().getCentre().toFloat()));
    third.removeListener (&watch);
    EXPECT_EQ (watch.seen, std::vector<int> { 42 });
    EXPECT_EQ (p.smoothing.load(), 3);
    EXPECT_TRUE (third.getToggleState());
    EXPECT_FALSE (strip.buttons[1]->getToggleState());
}

TEST_F (OnTheDesktop, TheResolutionSwitchFlipsOnEachPress)
{
    auto& sw = EditorInternals::resolutionSwitch (*editor);
    const auto centre = sw.getBounds().getCentre().toFloat();
    // Guards that the centre hits the switch itself and not a component lying over it.
    ASSERT_EQ (editor->getComponentAt (centre.toInt()), &sw);
    click (centre);
    // Each press toggles between order 12 and order 13.
    EXPECT_EQ (p.requestedFftOrder.load(), 12);
    click (centre);
    EXPECT_EQ (p.requestedFftOrder.load(), 13);
}

TEST_F (OnTheDesktop, ClosingTheWindowMidPressEndsTheTone)
{
    // Prepares the processor so that processBlock below runs on a prepared processor.
    p.prepareToPlay (48000.0, 512);
    auto& display = EditorInternals::display (*editor);
    const auto inPlot = at (display, { 36.0f + 120.0f, 8.0f + 60.0f });
    moveTo (inPlot);
    down (inPlot);
    ASSERT_TRUE (p.toneActive.load());

    editor.reset(); // the host closes the window; the release never comes
    // Destroying the editor ended the tone without any mouse-up.
    EXPECT_FALSE (p.toneActive.load());
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock (silence, midi);
    // A zero magnitude means no tone reached the block after the editor closed.
    EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
}

TEST_F (OnTheDesktop, AtADesktopScaleOfOneAndAHalfPressesReachTheSameTargets)
{
    editor.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    openEditor();
    // The 800-wide editor becomes 1200 window pixels at scale 1.5; the tolerance of 1 allows for
    // rounding.
    ASSERT_NEAR (peer->getBounds().getWidth(), 1200, 1);

    auto& display = EditorInternals::display (*editor);
    const auto inPlot = at (display, { 36.0f + 250.0f, 8.0f + 90.0f });
    moveTo (inPlot);
    down (inPlot);
    EXPECT_TRUE (p.toneActive.load());
    EXPECT_FLOAT_EQ (p.toneFrequencyHz.load(), display.pixelFrequencies[250]);
    up (inPlot);
    EXPECT_FALSE (p.toneActive.load());

    editor->addMouseListener (&log, true);
    click (EditorInternals::logoBounds (*editor).getCentre());
    ASSERT_FALSE (log.targets.empty());
    EXPECT_EQ (log.targets.front(), editor.get());
    EXPECT_TRUE (EditorInternals::rearPanelShown (*editor));
    click ({ 790.0f, 570.0f }); // where the resize corner would be
    EXPECT_FALSE (EditorInternals::rearPanelShown (*editor));
    editor->removeMouseListener (&log);
}
