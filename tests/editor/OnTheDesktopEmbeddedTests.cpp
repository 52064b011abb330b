#include "EditorInternals.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// After every other header: Xlib's macros clash with other code's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The editor embedded in a window of another X client, as a host embeds it,
// and handled with the X server's own pointer (XTEST). That client, the host,
// unmaps, minimises or reparents its window mid-press, or leaves it as it is
// when the editor's corner asks for another size. Runs on the virtual
// display; skips without one.
namespace
{
float loudestSampleOnceFadedOut (OrvalenProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const int ramp = AuditionTone::rampSamples (p.toneFrequencyHz.load(), 48000.0);
    for (int faded = 0; faded <= ramp; faded += 512)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    buffer.clear();
    p.processBlock (buffer, midi);
    return juce::jmax (buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512));
}

// Every host's toolkit installs an X error handler; without one, Xlib's
// default ends the process on the BadWindow the framework meets when its
// connection still reports on a window this test's connection has destroyed.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// Public: the cases' actions take the fixture as an argument.
class OnTheDesktopEmbedded : public ::testing::Test
{
public:
    void SetUp() override
    {
        previousErrorHandler = XSetErrorHandler (ignoreXError);
        x = XOpenDisplay (nullptr);
        if (x == nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no X display";
        int event = 0, error = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (x, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST";
        p.prepareToPlay (48000.0, 512);
        openHostWithEditor();
    }

    void TearDown() override
    {
        if (x != nullptr)
        {
            closeHostWithEditor();
            XCloseDisplay (x);
        }
        XSetErrorHandler (previousErrorHandler);
    }

    // The host's window, a plain X window of this test's own connection, with
    // the editor embedded as a host's wrapper embeds it.
    void openHostWithEditor()
    {
        hostWindow = XCreateSimpleWindow (x, DefaultRootWindow (x), 40, 40, 800, 580, 0, 0, 0);
        XStoreName (x, hostWindow, "host");
        XMapWindow (x, hostWindow);
        ASSERT_TRUE (waitUntilViewable (hostWindow)) << "the window manager did not show the host's window";

        editor = std::make_unique<OrvalenEditor> (p);
        editor->addToDesktop (0, (void*) (juce::pointer_sized_uint) hostWindow);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        editorWindow = (Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
        ASSERT_TRUE (waitUntilViewable (editorWindow)) << "the editor's window did not show";
        editortest::pumpMessagesFor (100);
    }

    void closeHostWithEditor()
    {
        if (buttonDown)
            releaseButton();
        editor.reset();
        editortest::pumpMessagesFor (20);
        if (hostWindow != 0)
            XDestroyWindow (x, hostWindow);
        if (otherWindow != 0)
            XDestroyWindow (x, otherWindow);
        hostWindow = otherWindow = 0;
        XSync (x, False);
    }

    bool waitUntilViewable (Window w)
    {
        for (int i = 0; i < 200; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (x, w, &attributes) != 0 && attributes.map_state == IsViewable)
                return true;
            editortest::pumpMessagesFor (10);
        }
        return false;
    }

    // Moves the server's pointer to a point of the display, in the display's coordinates.
    void pointerTo (juce::Point<int> inDisplay) { pointerToEditor (editor->getLocalPoint (&display(), inDisplay)); }
    void pointerToEditor (juce::Point<int> inEditor)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (x, editorWindow, DefaultRootWindow (x), inEditor.x, inEditor.y, &rootX, &rootY, &child);
        // A motion the window sees first, as a hand makes one before it presses.
        pointerToScreen (rootX + 1, rootY + 1);
        editortest::pumpMessagesFor (20);
        pointerToScreen (rootX, rootY);
    }
    void pointerToScreen (int screenX, int screenY)
    {
        XTestFakeMotionEvent (x, -1, screenX, screenY, CurrentTime);
        XSync (x, False);
    }
    void pressButton()
    {
        XTestFakeButtonEvent (x, 1, True, CurrentTime);
        XSync (x, False);
        buttonDown = true;
    }
    void releaseButton()
    {
        XTestFakeButtonEvent (x, 1, False, CurrentTime);
        XSync (x, False);
        buttonDown = false;
    }

    // A press in the plot, delivered by the server and taken by the framework.
    void pressInThePlot()
    {
        pointerTo ({ 36 + 200, 8 + 60 });
        editortest::pumpMessagesFor (50);
        pressButton();
        for (int i = 0; i < 100 && ! p.toneActive.load(); ++i)
            editortest::pumpMessagesFor (10);
    }

    SpectrumDisplay& display() { return EditorInternals::display (*editor); }

    OrvalenProcessor p;
    Display* x = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    Window hostWindow = 0;
    Window editorWindow = 0;
    Window otherWindow = 0; // a window the host moves its own into
    bool buttonDown = false;
    std::unique_ptr<OrvalenEditor> editor;
};
} // namespace

TEST_F (OnTheDesktopEmbedded, APressHeldOnTheShownEditorKeepsTheToneOverManyTicks)
{
    pressInThePlot();
    ASSERT_TRUE (p.toneActive.load()) << "the server's press did not reach the display";
    editortest::pumpMessagesFor (200); // about a dozen ticks of the editor's timer
    EXPECT_TRUE (p.toneActive.load());
    editor->tick();
    EXPECT_TRUE (p.toneActive.load());

    releaseButton();
    editortest::pumpMessagesFor (50);
    EXPECT_FALSE (p.toneActive.load());
}

// Whatever the host does with its window mid-press, the next tick ends the
// tone: without the release the editor never gets, and without its timer
// firing on its own (the tick is called directly, once).
TEST_F (OnTheDesktopEmbedded, WhateverTheHostDoesWithItsWindowMidPressTheNextTickEndsTheTone)
{
    struct Case
    {
        const char* what;
        std::function<void (OnTheDesktopEmbedded&)> act;
    };
    const Case cases[] = {
        { "the host's window unmapped, the button still held",
          [] (OnTheDesktopEmbedded& t) { XUnmapWindow (t.x, t.hostWindow); } },
        { "the host's window unmapped, the button released outside it",
          [] (OnTheDesktopEmbedded& t)
          {
              XUnmapWindow (t.x, t.hostWindow);
              t.pointerToScreen (1500, 1100);
              t.releaseButton();
          } },
        { "the host's window moved under another window, released outside",
          [] (OnTheDesktopEmbedded& t)
          {
              t.otherWindow = XCreateSimpleWindow (t.x, DefaultRootWindow (t.x), 0, 0, 1000, 800, 0, 0, 0);
              XMapWindow (t.x, t.otherWindow);
              XReparentWindow (t.x, t.hostWindow, t.otherWindow, 0, 0);
              XMapWindow (t.x, t.hostWindow);
              t.waitUntilViewable (t.editorWindow);
              t.pointerToScreen (1500, 1100);
              t.releaseButton();
          } },
        { "the host's window minimised, released outside it",
          [] (OnTheDesktopEmbedded& t)
          {
              XIconifyWindow (t.x, t.hostWindow, DefaultScreen (t.x));
              t.pointerToScreen (1500, 1100);
              t.releaseButton();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (editor == nullptr)
            openHostWithEditor();
        pressInThePlot();
        ASSERT_TRUE (p.toneActive.load()) << "the server's press did not reach the display";

        c.act (*this);
        XSync (x, False);
        editor->tick();
        EXPECT_FALSE (p.toneActive.load());
        EXPECT_EQ (loudestSampleOnceFadedOut (p), 0.0f);
        closeHostWithEditor();
    }
}

// The framework took a press whose release the host kept for itself: the
// button is up at the server, and no mouseUp comes.
TEST_F (OnTheDesktopEmbedded, APressWhoseReleaseNeverArrivesEndsAtTheNextTick)
{
    auto* peer = editor->getPeer();
    const auto at = editor->getLocalPoint (&display(), juce::Point<float> (36.0f + 150.0f, 8.0f + 40.0f));
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            at,
                            {},
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            at,
                            juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            time + 30);
    ASSERT_TRUE (p.toneActive.load());

    editor->tick();
    EXPECT_FALSE (p.toneActive.load());
    EXPECT_EQ (loudestSampleOnceFadedOut (p), 0.0f);

    // The framework's mouse source still thinks the button down: a release
    // for it, or the next tests' presses would reach it as drags.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            at,
                            {},
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            time + 60);
}

TEST_F (OnTheDesktopEmbedded, TheCornerLeavesTheEditorNoLargerThanAHostWindowThatDoesNotFollowIt)
{
    for (const bool hostFollows : { false, true })
    {
        SCOPED_TRACE (hostFollows ? "the host follows" : "the host leaves its window as it is");
        if (editor == nullptr)
            openHostWithEditor();
        ASSERT_EQ (editor->getWidth(), 800);

        // The user drags the editor's own corner 200 pixels right and 145 down.
        const juce::Point<int> corner (editor->getWidth() - 5, editor->getHeight() - 5);
        pointerToEditor (corner);
        editortest::pumpMessagesFor (30);
        pressButton();
        for (int step = 1; step <= 10; ++step)
        {
            pointerToEditor (corner + juce::Point<int> (20 * step, 14 * step + step / 2));
            editortest::pumpMessagesFor (15);
        }
        releaseButton();
        editortest::pumpMessagesFor (30);
        const auto asked = editor->getBounds();
        ASSERT_GT (asked.getWidth(), 900) << "the drag did not resize the editor";

        if (hostFollows)
        {
            XResizeWindow (x, hostWindow, (unsigned) asked.getWidth(), (unsigned) asked.getHeight());
            XSync (x, False);
        }
        editortest::pumpMessagesFor (800); // longer than a host gets to follow

        XWindowAttributes host {}, own {};
        XGetWindowAttributes (x, hostWindow, &host);
        XGetWindowAttributes (x, editorWindow, &own);
        EXPECT_EQ (own.width, host.width);
        EXPECT_EQ (own.height, host.height);
        EXPECT_EQ (editor->getWidth(), hostFollows ? asked.getWidth() : 800);
        EXPECT_EQ (editor->getHeight(), hostFollows ? asked.getHeight() : 580);
        closeHostWithEditor();
    }
}
