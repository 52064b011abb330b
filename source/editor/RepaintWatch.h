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
// tick repaints only the parts whose inputs moved: the display and the scope
// say so themselves (they know what their pictures are drawn from); the
// read-out bar repaints when one of its texts changes, the switch and the
// curve strips when their lit state does. The parameter strips' buttons
// repaint themselves when toggled.
class RepaintWatch
{
public:
    RepaintWatch (const OrvalenProcessor& processor, SpectrumDisplay& display, StereoScope& scope);

    // Compares with the previous call and remembers what it saw.
    TickRepaints poll (const std::array<juce::String, 4>& readoutLines);

private:
    struct StripInputs
    {
        bool sel = false, on = false, hold = false;
        bool operator== (const StripInputs& other) const;
    };

    StripInputs stripInputs (int slot) const;

    const OrvalenProcessor& processor;
    SpectrumDisplay& display;
    StereoScope& scope;
    bool first = true;
    std::array<juce::String, 4> lastReadout;
    int lastFftOrder = 0;
    std::array<StripInputs, numCurveSlots> lastStrips {};
};
