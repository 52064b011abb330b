/*
 * Static accessors hand tests the editor's children, fonts, logo rectangle and rear-panel flag
 * straight from an OrvalenEditor. They also recompute the read-out bar's geometry through
 * ReadoutBar from the same inputs the editor holds.
 */
#pragma once

#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/ParamStrip.h"
#include "editor/ReadoutBar.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include <array>

// The editor's parts as tests and benchmarks reach them; the product only
// needs them inside the editor.
struct EditorInternals
{
    static SpectrumDisplay& display (const OrvalenEditor& e) { return *e.spectrumDisplay; }
    static ResolutionSwitch& resolutionSwitch (const OrvalenEditor& e) { return *e.resolutionSwitch; }
    // The index is passed through unchecked; the tests use 0 to 3. A const editor still yields a
    // writable strip, since each strip is reached by dereferencing what the editor holds.
    static CurveStrip& curveStrip (const OrvalenEditor& e, int index) { return *e.curveStrips[(size_t) index]; }
    static ParamStrip& paramStrip (const OrvalenEditor& e, int index) { return *e.paramStrips[(size_t) index]; }
    static OrvalenEditor::ClickCatcher& clickCatcher (OrvalenEditor& e) { return e.clickCatcher; }
    static juce::Rectangle<float> logoBounds (const OrvalenEditor& e) { return e.logoBounds; }
    static bool rearPanelShown (const OrvalenEditor& e) { return e.rearPanelShown; }
    static const juce::Font& titleFont (const OrvalenEditor& e) { return e.titleFont; }

    // The result follows the processor's current readings, because the lines are rebuilt from
    // e.audioProcessor on each call. They are laid out with the editor's read-out font around the
    // scope's present bounds inside contentBox.
    static juce::Rectangle<float> readoutBarBounds (const OrvalenEditor& e)
    {
        return ReadoutBar::barBounds (
            ReadoutBar::readoutLines (e.audioProcessor), e.readoutFont, e.stereoScope->getBounds(), e.contentBox);
    }

    // Where the bar's four texts are drawn for the current readings.
    static std::array<juce::Rectangle<float>, 4> readoutTextSlots (const OrvalenEditor& e)
    {
        return ReadoutBar::textSlots (
            ReadoutBar::readoutLines (e.audioProcessor), e.readoutFont, e.stereoScope->getBounds(), e.contentBox);
    }
};
