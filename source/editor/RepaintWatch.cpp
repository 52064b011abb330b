#include "editor/RepaintWatch.h"

#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"

#include <tuple>

bool TickRepaints::any() const
{
    bool strips = false;
    for (auto strip : curveStrips)
        strips = strips || strip;
    return display || displayCurves || scope || readout || resolutionSwitch || strips;
}

bool TickRepaints::operator== (const TickRepaints& other) const
{
    return std::tie (display, displayCurves, scope, readout, resolutionSwitch, curveStrips)
           == std::tie (other.display,
                        other.displayCurves,
                        other.scope,
                        other.readout,
                        other.resolutionSwitch,
                        other.curveStrips);
}

bool RepaintWatch::SlotInputs::operator== (const SlotInputs& other) const
{
    return std::tie (generation, visible, selected, hold)
           == std::tie (other.generation, other.visible, other.selected, other.hold);
}

bool RepaintWatch::DisplayInputs::operator== (const DisplayInputs& other) const
{
    return std::tie (slots, sampleRate, minFrequency, maxFrequency, hovering, hoverX, hoverFrequency, hoverLevelDb)
           == std::tie (other.slots,
                        other.sampleRate,
                        other.minFrequency,
                        other.maxFrequency,
                        other.hovering,
                        other.hoverX,
                        other.hoverFrequency,
                        other.hoverLevelDb);
}

// Equal but for the curves of the slot that is drawn live.
bool RepaintWatch::DisplayInputs::differsInLiveCurvesOnly (const DisplayInputs& other) const
{
    auto withoutLive = *this;
    auto otherWithoutLive = other;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].selected && slots[i].visible)
            withoutLive.slots[i].generation = otherWithoutLive.slots[i].generation = 0;
    return withoutLive == otherWithoutLive;
}

bool RepaintWatch::ScopeInputs::operator== (const ScopeInputs& other) const
{
    return std::tie (selected, visible) == std::tie (other.selected, other.visible);
}

bool RepaintWatch::StripInputs::operator== (const StripInputs& other) const
{
    return std::tie (sel, on, hold) == std::tie (other.sel, other.on, other.hold);
}

bool RepaintWatch::DisplayInputs::clearPending() const
{
    bool pending = false;
    for (const auto& slot : slots)
        pending = pending || slot.clearPending;
    return pending;
}

bool RepaintWatch::ScopeInputs::clearPending() const
{
    bool pending = false;
    for (auto p : clearRequests)
        pending = pending || p;
    return pending;
}

RepaintWatch::RepaintWatch (const OrvalenProcessor& p, const SpectrumDisplay& d, const StereoScope& s)
    : processor (p)
    , display (d)
    , scope (s)
{
}

RepaintWatch::DisplayInputs RepaintWatch::displayInputs() const
{
    DisplayInputs now;
    for (size_t i = 0; i < now.slots.size(); ++i)
    {
        const auto& slot = processor.curveSlots[i];
        now.slots[i] = { slot.generation.load (std::memory_order_acquire),
                         slot.visible.load(),
                         slot.selected.load(),
                         slot.hold.load(),
                         slot.clearRequest.load() };
    }
    now.sampleRate = processor.getSampleRate();
    now.minFrequency = display.minFrequency;
    now.maxFrequency = display.maxFrequency;
    now.hovering = display.hovering;
    now.hoverX = display.hoverX;
    now.hoverFrequency = display.hoverFrequency;
    now.hoverLevelDb = display.hoverLevelDb;
    return now;
}

RepaintWatch::ScopeInputs RepaintWatch::scopeInputs() const
{
    ScopeInputs now;
    now.selected = processor.selectedSlot.load();
    for (size_t i = 0; i < now.visible.size(); ++i)
    {
        now.visible[i] = processor.curveSlots[i].visible.load();
        now.clearRequests[i] = processor.curveSlots[i].scopeClearRequest.load();
    }
    return now;
}

RepaintWatch::StripInputs RepaintWatch::stripInputs (int index) const
{
    const auto& slot = processor.curveSlots[(size_t) index];
    return { processor.selectedSlot.load() == index, slot.visible.load(), slot.hold.load() };
}

// New sectors only matter when they give other targets: silence rewrites the
// same zeros every capture.
bool RepaintWatch::scopeMoved (const ScopeInputs& now)
{
    const auto generation = processor.scopeGeneration.load (std::memory_order_acquire);
    const auto newSectors = generation != lastScopeGeneration;
    lastScopeGeneration = generation;
    return ! (now == lastScope) || now.clearPending() || ! scope.isSettled() || (newSectors && scope.targetsMoved());
}

TickRepaints RepaintWatch::poll (const std::array<juce::String, 4>& readoutLines)
{
    TickRepaints changes;

    const auto displayNow = displayInputs();
    const auto displayMoved = first || ! (displayNow == lastDisplay) || displayNow.clearPending();
    changes.displayCurves =
        displayMoved && ! first && ! displayNow.clearPending() && displayNow.differsInLiveCurvesOnly (lastDisplay);
    changes.display = displayMoved && ! changes.displayCurves;
    lastDisplay = displayNow;

    const auto scopeNow = scopeInputs();
    changes.scope = scopeMoved (scopeNow) || first;
    lastScope = scopeNow;

    changes.readout = first || readoutLines != lastReadout;
    lastReadout = readoutLines;

    const auto fftOrder = processor.requestedFftOrder.load();
    changes.resolutionSwitch = first || fftOrder != lastFftOrder;
    lastFftOrder = fftOrder;

    for (int i = 0; i < numCurveSlots; ++i)
    {
        const auto stripNow = stripInputs (i);
        changes.curveStrips[(size_t) i] = first || ! (stripNow == lastStrips[(size_t) i]);
        lastStrips[(size_t) i] = stripNow;
    }

    first = false;
    return changes;
}
