/*
 * A two-position switch that flips the processor's requested FFT order between its high and low
 * value on each press and draws itself from that atomic value. mouseDown writes the new order,
 * wakes the analysis thread and repaints; paint reads the order again, so the picture always
 * follows the stored value, including one changed elsewhere. paint draws a pill-shaped track
 * tinted by position, a label on the side away from the thumb, and the thumb drawn last, on top.
 */
#include "editor/ResolutionSwitch.h"

#include "processor/OrvalenProcessor.h"

ResolutionSwitch::ResolutionSwitch (OrvalenProcessor& p)
    : processor (p)
{
    setSize (46, 28);
}

ResolutionSwitch::~ResolutionSwitch() = default;

void ResolutionSwitch::mouseDown (const juce::MouseEvent&)
{
    const int current = processor.requestedFftOrder.load();
    // Any value other than the high order, including one from neither position, switches to the
    // high order.
    processor.requestedFftOrder.exchange (current == AnalysisSettings::highFftOrder ? AnalysisSettings::lowFftOrder
                                                                                    : AnalysisSettings::highFftOrder);
    // Woken here so that the analysis picks up the new order without waiting for its next pass.
    processor.wakeAnalysisThread();
    repaint();
}

void ResolutionSwitch::paint (juce::Graphics& g)
{
    const bool hi = processor.requestedFftOrder.load() == AnalysisSettings::highFftOrder;
    const float w = (float) getWidth(), h = (float) getHeight();

    const float inset = 0.06f * h;
    const float e = juce::jmax (0.0f, h - 2.0f * inset);
    const float trackH = e / 1.5f;
    // Worked for the default 46 x 28: inset 1.68, e 24.64, a track 16.43 high starting at y 5.79
    // and centred in the height.
    const float y = inset + (e - trackH) / 2.0f;

    const juce::Colour base (hi ? hiColour : loColour);
    g.setGradientFill (
        juce::ColourGradient (base.brighter (0.15f), w / 2.0f, y, base.darker (0.55f), w / 2.0f, y + trackH, false));
    // A radius of half the track height gives fully round ends.
    g.fillRoundedRectangle (0.0f, y, w, trackH, trackH / 2.0f);

    g.setColour (juce::Colour (0xFF111216));
    g.drawRoundedRectangle (
        0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, trackH - 1.0f), trackH / 2.0f - 0.5f, 1.0f);

    // The label leaves room for the thumb: on Hi it starts at 0 with the thumb on the right; on Lo
    // it starts past the thumb at x 16, and is 28 px wide for the default size either way.
    const juce::Rectangle<int> labelArea (juce::roundToInt (hi ? 0.0f : trackH),
                                          juce::roundToInt (inset),
                                          juce::roundToInt (juce::jmax (0.0f, w - trackH - 2.0f)),
                                          juce::roundToInt (e));
    g.setFont (switchFont);
    g.setColour (juce::Colour (0xE6FFFFFF));
    // At most one line; the text may be squeezed to half its width before it is cut.
    g.drawFittedText (hi ? "Hi" : "Lo", labelArea, juce::Justification::centred, 1, 0.5f);

    // The thumb is a circle as high as the track, 1 px in from the end on its side: x 1 on Lo, x
    // 28.57 on Hi at the default size.
    paintThumb (g, hi ? w - trackH - 1.0f : 1.0f, y, trackH);
}

void ResolutionSwitch::paintThumb (juce::Graphics& g, float x, float y, float h)
{
    g.setColour (juce::Colour (0x59000000));
    // A dark circle 1 px lower, painted first, shows under the thumb as its shadow.
    g.fillEllipse (x, y + 1.0f, h, h);

    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xFFE8E8EC), x + h / 2.0f, y, juce::Colour (0xFF9AA0AA), x + h / 2.0f, y + h, false));
    g.fillEllipse (x, y, h, h);

    g.setColour (juce::Colour (0xFF2A2D33));
    g.drawEllipse (x + 0.5f, y + 0.5f, juce::jmax (0.0f, h - 1.0f), juce::jmax (0.0f, h - 1.0f), 1.0f);
}
