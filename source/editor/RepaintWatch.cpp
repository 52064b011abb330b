/*
 * Compares what the editor's parts are drawn from against the previous timer tick and reports
 * which parts need repainting. poll asks the spectrum display and the stereo scope to judge their
 * own inputs, and for the read-out texts, the requested FFT order and each curve slot's selected,
 * visible and hold flags it compares against stored copies and then stores the new values. On the
 * first call every part it compares itself reports changed, so the first tick paints them all.
 */
#include "editor/RepaintWatch.h"

#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"

#include <tuple>

bool TickRepaints::any() const
{
    bool strips = false;
    // Any lit curve strip makes the tick count as changed.
    for (auto strip : curveStrips)
        strips = strips || strip;
    return display || displayCurves || scope || readout || resolutionSwitch || strips;
}

bool TickRepaints::operator== (const TickRepaints& other) const
{
    // std::tie compares the fields in order, the array of strip flags element by element.
    return std::tie (display, displayCurves, scope, readout, resolutionSwitch, curveStrips)
           == std::tie (other.display,
                        other.displayCurves,
                        other.scope,
                        other.readout,
                        other.resolutionSwitch,
                        other.curveStrips);
}

bool RepaintWatch::StripInputs::operator== (const StripInputs& other) const
{
    return std::tie (sel, on, hold) == std::tie (other.sel, other.on, other.hold);
}

RepaintWatch::RepaintWatch (const OrvalenProcessor& p, SpectrumDisplay& d, StereoScope& s)
    : processor (p)
    , display (d)
    , scope (s)
{
}

RepaintWatch::StripInputs RepaintWatch::stripInputs (int index) const
{
    const auto& slot = processor.curveSlots[(size_t) index];
    // A strip counts as selected when the processor's selected slot equals its index, so a change
    // of selection lights up two strips: the old one and the new one.
    return { processor.selectedSlot.load() == index, slot.visible.load(), slot.hold.load() };
}

TickRepaints RepaintWatch::poll (const std::array<juce::String, 4>& readoutLines)
{
    TickRepaints changes;

    const auto displayMoved = display.pollInputs();
    // Both flags come from a single result, so at most one of them is set: the curves alone, or
    // the whole display.
    changes.displayCurves = displayMoved == SpectrumDisplay::InputsMoved::liveCurves;
    changes.display = displayMoved == SpectrumDisplay::InputsMoved::more;
    changes.scope = scope.pollInputs();

    changes.readout = first || readoutLines != lastReadout;
    lastReadout = readoutLines;

    const auto fftOrder = processor.requestedFftOrder.load();
    // On the first call lastFftOrder has never been set, so first forces the switch to paint.
    changes.resolutionSwitch = first || fftOrder != lastFftOrder;
    lastFftOrder = fftOrder;

    for (int i = 0; i < numCurveSlots; ++i)
    {
        const auto stripNow = stripInputs (i);
        // Written as the negation of == since StripInputs defines no other comparison.
        changes.curveStrips[(size_t) i] = first || ! (stripNow == lastStrips[(size_t) i]);
        lastStrips[(size_t) i] = stripNow;
    }

    first = false;
    return changes;
}
