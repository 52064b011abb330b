#pragma once

#include "editor/Compositor.h"
#include "editor/EngravedKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrvalenProcessor;

// One row of the left-hand column: the keys "SEL", "ON", "HOLD" and "CLR" of
// one curve slot, painted by the strip itself in the slot's colours, and the
// caption "Curva n". Presses write the slot flags of the processor directly.
class CurveStrip : public juce::Component
{
public:
    CurveStrip (OrvalenProcessor& processor, int slotIndex, Drawing drawing = Drawing::cached);
    ~CurveStrip() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // Lit-key colours of a slot: a fixed blue for slot 0, derived from the
    // slot colour for the others.
    static EngravedKey keyFor (int slotIndex);

    // A lit key's outermost glow ring reaches 3.5 pixels past the key, which
    // fills the strip's height: the strip paints unclipped, and a repaint
    // covers this margin around it so a key that goes dark leaves no ring.
    static constexpr int glowMargin = 4;
    void repaintWithGlow();

    OrvalenProcessor& processor;
    const int slotIndex;
    bool clrPressed = false;
    float scaleFactor = 1.0f;
    juce::Font captionFont { 12.0f, juce::Font::bold };
    juce::Font buttonFont { 10.3f, juce::Font::bold };
    juce::Rectangle<float> selBounds, onBounds, holdBounds, clrBounds;

private:
    void drawKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit);
    void blitKey (juce::Graphics& g, int key, bool lit);
    void pressSel();
    void pressOn();
    void pressHold();

    EngravedKey litKey;

    // Each key drawn once per size, scale, font and lit state: a strip
    // repaints after each press and whenever the editor's tick finds a lit
    // state changed, and the glow and text copies are costly to redraw.
    Compositor compositor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveStrip)
};
