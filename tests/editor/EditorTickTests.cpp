/*
 * Drives the editor's tick directly and checks both what it reports and where it asks to be
 * repainted. The fixture builds an editor over a processor with slot 0 selected and installs a
 * RepaintRecorder as its cached image. It then ticks and paints until later ticks start from a
 * quiet state. Each case changes one input on the processor or the display, ticks, and compares
 * the returned TickRepaints with an expected set built by parts(). It also compares the recorded
 * areas with the rectangles areasOf derives from that set. Two further tests follow the scope's
 * smoothing until it stops and check that the rear panel view repaints nothing.
 */
#include "EditorInternals.h"
#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/ReadoutBar.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// The editor's 16 ms timer: each tick repaints exactly the parts whose inputs
// moved since the previous tick. Without a window, the paint a repaint would
// cause is run by rendering the editor after the tick.
namespace
{
// One name per flag of TickRepaints, so an expected set can be written as a list; strip0 to strip3
// stand for curveStrips indices 0 to 3.
enum class Part
{
    display,
    displayCurves,
    scope,
    readout,
    resolutionSwitch,
    strip0,
    strip1,
    strip2,
    strip3
};

// Sets only the listed flags; an empty list leaves every flag false, and a part listed twice just
// sets its flag again.
TickRepaints parts (std::initializer_list<Part> list)
{
    TickRepaints r;
    for (auto p : list)
        switch (p)
        {
            case Part::display:
                r.display = true;
                break;
            case Part::displayCurves:
                r.displayCurves = true;
                break;
            case Part::scope:
                r.scope = true;
                break;
            case Part::readout:
                r.readout = true;
                break;
            case Part::resolutionSwitch:
                r.resolutionSwitch = true;
                break;
            case Part::strip0:
                r.curveStrips[0] = true;
                break;
            case Part::strip1:
                r.curveStrips[1] = true;
                break;
            case Part::strip2:
                r.curveStrips[2] = true;
                break;
            case Part::strip3:
                r.curveStrips[3] = true;
                break;
        }
    return r;
}

// Joins the names of the set flags, each followed by a space, so display and strip1 give "display
// strip1 "; with none set it gives "nothing".
std::string describe (const TickRepaints& r)
{
    std::string s;
    const auto add = [&s] (bool on, const char* name) { s += on ? std::string (name) + " " : std::string(); };
    add (r.display, "display");
    add (r.displayCurves, "display-curves");
    add (r.scope, "scope");
    add (r.readout, "readout");
    add (r.resolutionSwitch, "switch");
    for (size_t i = 0; i < r.curveStrips.size(); ++i)
        add (r.curveStrips[i], ("strip" + std::to_string (i)).c_str());
    return s.empty() ? "nothing" : s;
}

// Raises a generation counter by one, which the editor reads as new data in that slot or in the
// scope.
void bump (std::atomic<juce::uint32>& generation) { generation.store (generation.load() + 1); }

// Keeps selectedSlot and every slot's selected flag in agreement, with exactly the given slot
// selected.
void select (OrvalenProcessor& p, int slot)
{
    p.selectedSlot = slot;
    for (int j = 0; j < numCurveSlots; ++j)
        p.curveSlots[(size_t) j].selected = j == slot;
}

// The read-out bar as the window shows it before a tick.
struct ReadoutBefore
{
    juce::Rectangle<int> bar;
    std::array<juce::String, 4> lines;
    std::array<juce::Rectangle<float>, 4> slots;
};

// Tests share one processor and editor, so each case in a table starts from the state the previous
// case left.
class EditorTickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        select (processor, 0);
        editor = std::make_unique<OrvalenEditor> (processor);
        editor->setVisible (true);
        // Installing the recorder marks the whole editor, which is why tickAndPaint clears it
        // before each tick.
        recorder = new editortest::RepaintRecorder();
        editor->setCachedComponentImage (recorder); // owned by the editor from here on
        // Ticks with their paints until the editor's first changes have been shown, so the first
        // case starts from a tick that repaints nothing.
        for (int i = 0; i < 3; ++i)
            tickAndPaint();
    }

    // Destroying the editor also deletes the recorder it owns.
    void TearDown() override { editor = nullptr; }

    TickRepaints tickAndPaint()
    {
        // Cleared first so the recorder holds only what this tick asks for.
        recorder->clear();
        const auto r = editor->tick();
        editortest::render (*editor);
        return r;
    }

    // All sectors get the same energy, and the new scope generation lets the editor see it.
    void setSectors (float energy)
    {
        for (auto& sector : processor.scopeSectors)
            sector.store (energy, std::memory_order_relaxed);
        bump (processor.scopeGeneration);
    }

    // Ticks (each followed by its paint) until one repaints nothing.
    int ticksUntilQuiet (int limit)
    {
        // Counts the ticks that repainted something before the first quiet one, or stops at limit:
        // two busy ticks and then a quiet one give 2.
        int n = 0;
        while (n < limit && tickAndPaint().any())
            ++n;
        return n;
    }

    // Where the editor is asked to repaint for these parts; the read-out
    // bar's old and new extent both. Moved curves repaint some of the
    // display, which `whole` leaves out; while the bar keeps its extent, only
    // the texts that changed must repaint, and `whole` takes just those.
    juce::RectangleList<int> areasOf (const TickRepaints& r, const ReadoutBefore& before, bool whole) const
    {
        juce::RectangleList<int> areas;
        // Moved curves repaint only part of the display, so only the looser list admits the
        // display's full bounds for them.
        if (r.display || (r.displayCurves && ! whole))
            areas.add (EditorInternals::display (*editor).getBounds());
        if (r.scope)
        {
            // liveArea is in the scope's own coordinates; offsetting by its position puts it in
            // the editor's, like the other bounds here.
            auto live = editor->getStereoScope().liveArea();
            live.offsetAll (editor->getStereoScope().getPosition());
            areas.add (whole ? live : juce::RectangleList<int> (editor->getStereoScope().getBounds()));
        }
        if (r.resolutionSwitch)
            areas.add (EditorInternals::resolutionSwitch (*editor).getBounds());
        // Each strip's glow reaches past its bounds by glowMargin on every side, and that band
        // must repaint too.
        for (int i = 0; i < numCurveSlots; ++i)
            if (r.curveStrips[(size_t) i])
                areas.add (EditorInternals::curveStrip (*editor, i).getBounds().expanded (CurveStrip::glowMargin));
        // With the bar's extent unchanged, each changed line needs the union of its old and new
        // text slot; if only the true-peak line changed, that is one rectangle.
        if (r.readout && whole && before.bar == barArea())
        {
            const auto lines = ReadoutBar::readoutLines (processor);
            const auto slots = EditorInternals::readoutTextSlots (*editor);
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i] != before.lines[i])
                    areas.add (slots[i].getUnion (before.slots[i]).getSmallestIntegerContainer());
        }
        else if (r.readout)
        {
            // The bar moved or resized, or this is the looser list: its old and new extents
            // together.
            areas.add (before.bar.getUnion (barArea()));
        }
        return areas;
    }

    ReadoutBefore readoutNow() const
    {
        return { barArea(), ReadoutBar::readoutLines (processor), EditorInternals::readoutTextSlots (*editor) };
    }

    juce::Rectangle<int> barArea() const
    {
        // The bar's float bounds rounded outward, then grown by 2 pixels on each side.
        return EditorInternals::readoutBarBounds (*editor).getSmallestIntegerContainer().expanded (2);
    }

    OrvalenProcessor processor;
    std::unique_ptr<OrvalenEditor> editor;
    editortest::RepaintRecorder* recorder = nullptr;
};
} // namespace

TEST_F (EditorTickTest, EachInputRepaintsExactlyThePartsThatShowIt)
{
    struct Case
    {
        const char* name;
        std::function<void (OrvalenProcessor&, OrvalenEditor&)> change;
        TickRepaints expected;
    };
    // Later cases rely on earlier ones: -23.04 only keeps the readout quiet because the case
    // before set -23.0, which shows the same decimal.
    const Case cases[] = {
        { "nothing changed", [] (auto&, auto&) {}, parts ({}) },
        { "the analysis thread updated the live curve",
          [] (auto& p, auto&) { bump (p.curveSlots[0].generation); },
          parts ({ Part::displayCurves }) },
        { "a clear request for the display",
          [] (auto& p, auto&) { p.curveSlots[2].clearRequest = true; },
          parts ({ Part::display }) },
        { "a clear request for the scope",
          [] (auto& p, auto&) { p.curveSlots[1].scopeClearRequest = true; },
          parts ({ Part::scope }) },
        { "HOLD on", [] (auto& p, auto&) { p.curveSlots[1].hold = true; }, parts ({ Part::display, Part::strip1 }) },
        { "ON off",
          [] (auto& p, auto&) { p.curveSlots[3].visible = false; },
          parts ({ Part::display, Part::scope, Part::strip3 }) },
        { "the selection moves",
          [] (auto& p, auto&) { select (p, 1); },
          parts ({ Part::display, Part::scope, Part::strip0, Part::strip1 }) },
        { "a new true-peak reading", [] (auto& p, auto&) { p.truePeakDb = -3.0f; }, parts ({ Part::readout }) },
        { "a new integrated reading", [] (auto& p, auto&) { p.integratedLufs = -23.0f; }, parts ({ Part::readout }) },
        { "a reading that still shows \"--\"", [] (auto& p, auto&) { p.rmsDb = -120.0f; }, parts ({}) },
        { "a reading that still shows the same decimal",
          [] (auto& p, auto&) { p.integratedLufs = -23.04f; },
          parts ({}) },
        { "the resolution switched",
          [] (auto& p, auto&) { p.requestedFftOrder = 12; },
          parts ({ Part::resolutionSwitch }) },
        { "the mouse hovers over the plot",
          [] (auto&, auto& e)
          {
              EditorInternals::display (e).hovering = true;
              EditorInternals::display (e).hoverX = 200.0f;
          },
          parts ({ Part::display }) },
        { "the hover moves",
          [] (auto&, auto& e) { EditorInternals::display (e).hoverX = 201.0f; },
          parts ({ Part::display }) },
        { "a zoom",
          [] (auto&, auto& e) { EditorInternals::display (e).minFrequency = 20.0f; },
          parts ({ Part::display }) },
        { "a new sample rate",
          [] (auto& p, auto&) { p.setRateAndBufferSizeDetails (96000.0, 512); },
          parts ({ Part::display }) },
        { "silence rewrites the same sectors", [] (auto& p, auto&) { bump (p.scopeGeneration); }, parts ({}) },
        { "an unselected slot's curve fades",
          [] (auto& p, auto&) { bump (p.curveSlots[3].generation); },
          parts ({ Part::display }) },
    };

    for (const auto& c : cases)
    {
        // Taken before the change, since areasOf compares the bar and its texts as they were
        // shown.
        const auto barBefore = readoutNow();
        c.change (processor, *editor);
        recorder->clear();
        const auto got = editor->tick();
        EXPECT_EQ (got, c.expected) << c.name << ": repainted " << describe (got) << "instead of "
                                    << describe (c.expected);

        // The repaints the tick asked the window for: each expected part
        // whole, and nothing outside them.
        const auto wholeAreas = areasOf (c.expected, barBefore, true);
        const auto expectedAreas = areasOf (c.expected, barBefore, false);
        // A whole-window repaint would cover every area and make the checks below pass whatever
        // the tick did.
        EXPECT_FALSE (recorder->everything) << c.name << ": the whole window was repainted";
        // Every required area must be asked for, and every area asked for must lie within the
        // looser list.
        for (const auto& area : wholeAreas)
            EXPECT_TRUE (recorder->areas.containsRectangle (area)) << c.name << ": " << area.toString();
        for (const auto& area : recorder->areas)
            EXPECT_TRUE (expectedAreas.containsRectangle (area)) << c.name << ": also " << area.toString();
        editortest::render (*editor);

        // Once the paint has run, nothing moved, so a second tick must find nothing to do.
        const auto after = tickAndPaint();
        EXPECT_FALSE (after.any()) << c.name << ": the next tick repainted " << describe (after);
    }
}

TEST_F (EditorTickTest, TheScopeRepaintsUntilItsSmoothingSettlesThenStops)
{
    setSectors (0.05f);
    const auto first = tickAndPaint();
    EXPECT_EQ (first, parts ({ Part::scope })) << describe (first);

    // Rising takes 35 % of the distance per paint, so it needs a few dozen
    // paints; each tick in between repaints the scope alone.
    int rising = 0;
    // The 1000 limit ends the loop if the smoothing never settles, and the assertion stops at the
    // first tick that repaints more than the scope.
    for (; rising < 1000; ++rising)
    {
        const auto r = tickAndPaint();
        if (! r.any())
            break;
        ASSERT_EQ (r, parts ({ Part::scope })) << describe (r);
    }
    EXPECT_GT (rising, 10);
    EXPECT_LT (rising, 100);
    const auto& scope = editor->getStereoScope();
    // Compared exactly: once settled, each sector must hold its target, not just lie close to it.
    for (int v = 0; v < StereoScope::numSectors; ++v)
        ASSERT_EQ (scope.smoothedSectors[v], StereoScope::sectorTarget (0.05f, v)) << v;

    // Silence: the curve falls by 2 % per paint until it is out of sight and
    // the balance bar is back at +1, then the scope stops repainting.
    setSectors (0.0f);
    // Falling at 2 % per paint takes far more ticks than rising, hence the larger limit and range.
    const auto falling = ticksUntilQuiet (2000);
    EXPECT_GT (falling, 300);
    EXPECT_LT (falling, 1000);
    for (float s : scope.smoothedSectors)
        ASSERT_EQ (s, 0.0f);
    EXPECT_EQ (scope.lastBalance, 1.0f);
    EXPECT_FALSE (tickAndPaint().any());
}

TEST_F (EditorTickTest, TheRearPanelViewRepaintsNothing)
{
    // A press on the logo's centre turns the editor to its rear panel.
    editor->mouseDown (editortest::mouseEventAt (*editor, EditorInternals::logoBounds (*editor).getCentre()));
    ASSERT_TRUE (EditorInternals::rearPanelShown (*editor));
    // Each of these would repaint the readout, the display curves or the scope on the front view.
    processor.truePeakDb = -1.0f;
    bump (processor.curveSlots[0].generation);
    setSectors (0.05f);
    EXPECT_FALSE (tickAndPaint().any());
}
