#pragma once

#include "analysis/CurveSlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvalenProcessor;
class SpectrumDisplay;
class StereoScope;

// The parts of the editor that one tick of its timer found changed.
struct TickRepaints
{
    // The whole display, or (displayCurves) only where its live curves moved.
    bool display = false;
    bool displayCurves = false;
    bool scope = false;
    bool readout = false;
    bool resolutionSwitch = false;
    std::array<bool, numCurveSlots> curveStrips {};

    bool any() const;
    bool operator== (const TickRepaints& other) const;
};

// Remembers what each part of the editor showed at the previous tick, so a
// tick repaints only the parts whose inputs moved: the display on curve
// updates (only where the live curves moved, when nothing else did), flags,
// clear requests and its own view; the scope on new sectors
// and until its smoothing settles; the read-out bar when one of its texts
// changes; the switch and the curve strips when their lit state does. The
// parameter strips' buttons repaint themselves when toggled.
class RepaintWatch
{
public:
    RepaintWatch (const OrvalenProcessor& processor, const SpectrumDisplay& display, const StereoScope& scope);

    // Compares with the previous call and remembers what it saw.
    TickRepaints poll (const std::array<juce::String, 4>& readoutLines);

private:
    // A pending clear request asks for a paint, which consumes it; the
    // request going away is no reason to paint again.
    struct SlotInputs
    {
        juce::uint32 generation = 0;
        bool visible = false, selected = false, hold = false, clearPending = false;
        bool operator== (const SlotInputs& other) const;
    };

    struct DisplayInputs
    {
        std::array<SlotInputs, numCurveSlots> slots {};
        double sampleRate = 0.0;
        float minFrequency = 0.0f, maxFrequency = 0.0f;
        bool hovering = false;
        float hoverX = 0.0f, hoverFrequency = 0.0f, hoverLevelDb = 0.0f;
        bool operator== (const DisplayInputs& other) const;
        bool differsInLiveCurvesOnly (const DisplayInputs& other) const;
        bool clearPending() const;
    };

    struct ScopeInputs
    {
        int selected = -1;
        std::array<bool, numCurveSlots> visible {};
        std::array<bool, numCurveSlots> clearRequests {};
        bool operator== (const ScopeInputs& other) const;
        bool clearPending() const;
    };

    struct StripInputs
    {
        bool sel = false, on = false, hold = false;
        bool operator== (const StripInputs& other) const;
    };

    DisplayInputs displayInputs() const;
    ScopeInputs scopeInputs() const;
    StripInputs stripInputs (int slot) const;
    bool scopeMoved (const ScopeInputs& now);

    const OrvalenProcessor& processor;
    const SpectrumDisplay& display;
    const StereoScope& scope;
    bool first = true;
    DisplayInputs lastDisplay;
    ScopeInputs lastScope;
    juce::uint32 lastScopeGeneration = 0;
    std::array<juce::String, 4> lastReadout;
    int lastFftOrder = 0;
    std::array<StripInputs, numCurveSlots> lastStrips {};
};
