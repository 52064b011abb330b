#pragma once

#include "editor/Compositor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvalenProcessor;

// A meter value as the read-out bar shows it: one decimal, "--" at -90 dB or
// below, left-padded to six characters.
juce::String formatReadout (float value);

// The dark glass-covered bar under the stereo scope with the four meter
// readings. It has no component of its own: the editor paints it last.
class ReadoutBar
{
public:
    explicit ReadoutBar (Drawing drawing = Drawing::cached)
        : compositor (drawing)
    {
    }

    // "TP: ", "RMS: ", "M: ", "I: " lines for the processor's current readings.
    static std::array<juce::String, 4> readoutLines (const OrvalenProcessor& processor);

    // The bar's rectangle for these lines, centred in the editor's content box.
    static juce::Rectangle<float> barBounds (const std::array<juce::String, 4>& lines,
                                             const juce::Font& font,
                                             juce::Rectangle<int> scopeBounds,
                                             juce::Rectangle<int> content);

    // Where each of the four lines is drawn inside the bar.
    static std::array<juce::Rectangle<float>, 4> textSlots (const std::array<juce::String, 4>& lines,
                                                            const juce::Font& font,
                                                            juce::Rectangle<int> scopeBounds,
                                                            juce::Rectangle<int> content);

    void paint (juce::Graphics& g,
                const OrvalenProcessor& processor,
                const juce::Font& font,
                const juce::Image& glassImage,
                juce::Rectangle<int> scopeBounds,
                juce::Rectangle<int> content);

private:
    static void paintGlass (juce::Graphics& g, const juce::Image& glassImage, juce::Rectangle<float> bar, float corner);

    // Holds the glass as last drawn over the bar, clipped and faded: drawn
    // again only when the bar or the picture changes, so a steady bar blits it.
    Compositor compositor;
};
