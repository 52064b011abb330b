/*
 * Paints the spectrum display's lower layers and its hover read-out, and works out which curve
 * slots are drawn live and which as frozen peaks. paintBase clips to the rounded outline, fills
 * the background, recomputes ticks for the width it is given and draws the grid. paintLabels then
 * draws from that same ticks member, so paintBase must come first in a frame. paintHover and
 * hoverArea both go through hoverBox, so the region marked for repaint matches what is drawn.
 * collectSlots reads each processor curve slot under its lock and copies held peak curves into
 * frozenPeaks, which paintFrozen then draws without taking any slot lock. paintOverlay adds the
 * frame and the glass image.
 */
#include "editor/SpectrumDisplay.h"

#include "editor/EditorLook.h"
#include "editor/SpectrumCurveRenderer.h"
#include "processor/OrvalenProcessor.h"

#include <array>
#include <cmath>

// The display's picture: the steps its layers are drawn with.

namespace
{
using EditorLook::frameColour;
using EditorLook::glassOpacity;
using EditorLook::gridColour;
using EditorLook::labelColour;
// This is a reference to the shared panel colour, not a copy of it.
const juce::Colour& backgroundColour = EditorLook::panelColour;
const juce::Colour hoverLineColour (0x66ffffff);
const juce::Colour readoutFillColour (0xee090d14);
const juce::Colour readoutOutlineColour (0xff334155);
const juce::Colour readoutTextColour (0xffd0d8e0);

// There are nine labels, one for each 10 dB line below 0; the 0 dB line carries no label.
const std::array<juce::String, 9>& levelLabels()
{
    static const std::array<juce::String, 9> labels { "-10", "-20", "-30", "-40", "-50", "-60", "-70", "-80", "-90" };
    return labels;
}

// Level label i (0 for "-10" to 8 for "-90") on the left of the plot.
juce::Rectangle<float> levelLabelBox (int i, float ph)
{
    // Label i sits on the -(10 * (i + 1)) dB line; for example, i = 0 is at plotTop + 10 /
    // levelRangeDb * ph. The 12 px box starts 5 px above that line.
    const auto y = SpectrumDisplay::plotTop + (float) (10 * (i + 1)) / SpectrumDisplay::levelRangeDb * ph;
    return { 2.0f, y - 5.0f, 30.0f, 12.0f };
}
} // namespace

void SpectrumDisplay::paintGrid (juce::Graphics& g, float pw, float ph)
{
    g.setColour (gridColour);
    for (const auto& tick : ticks)
    {
        const auto x = xOfFrequency (tick.frequency);
        g.drawLine (x, plotTop, x, plotTop + ph, 0.5f);
    }
    // Draws ten lines, 0 down to -90 dB, using the same level-to-y mapping as yOfLevel.
    for (int level = 0; level >= -90; level -= 10)
    {
        const auto y = plotTop + (0.0f - (float) level) / levelRangeDb * ph;
        g.drawLine (plotLeft, y, plotLeft + pw, y, 0.5f);
    }
}

void SpectrumDisplay::paintLabels (juce::Graphics& g, float, float ph)
{
    g.setFont (labelFont);
    g.setColour (labelColour);
    // "-90" sits beside the frequency labels at the plot's bottom-left corner:
    // a tick at the left edge of a zoomed view would write its label over it.
    const auto lowestLevelBox = levelLabelBox ((int) levelLabels().size() - 1, ph);
    for (const auto& tick : ticks)
    {
        const auto w = labelFont.getStringWidthFloat (tick.label);
        // The box is the text width plus 6 px, centred on the tick and placed just below the plot.
        const juce::Rectangle<float> box (
            xOfFrequency (tick.frequency) - (w + 6.0f) / 2.0f, plotTop + ph + 2.0f, w + 6.0f, 14.0f);
        if (! box.intersects (lowestLevelBox))
            g.drawText (tick.label, box, juce::Justification::centred, true);
    }
    for (int i = 0; i < (int) levelLabels().size(); ++i)
        g.drawText (levelLabels()[(size_t) i], levelLabelBox (i, ph), juce::Justification::centredRight, true);
}

juce::Rectangle<float> SpectrumDisplay::hoverBox (const juce::String& text, float pw) const
{
    // The width is rounded up to whole pixels and gets 12 px of padding, so the 4 px trimmed from
    // each side in paintHover still leaves room for the text.
    const auto bw = (float) ((int) std::ceil (readoutFont.getStringWidthFloat (text)) + 12);
    // The box flips to the left of the line when it would cross the plot's right edge. Example:
    // with hoverX 500, bw 100 and a right edge of 560, 606 > 560, so boxX is 394.
    const auto boxX = hoverX + 6.0f + bw > plotLeft + pw ? hoverX - bw - 6.0f : hoverX + 6.0f;
    return { boxX, 12.0f, bw, 18.0f };
}

void SpectrumDisplay::paintHover (juce::Graphics& g, float pw, float ph)
{
    g.setColour (hoverLineColour);
    g.drawLine (hoverX, plotTop, hoverX, plotTop + ph, 0.8f);

    const auto text = hoverText();
    const auto box = hoverBox (text, pw);
    g.setColour (readoutFillColour);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (readoutOutlineColour);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setFont (readoutFont);
    g.setColour (readoutTextColour);
    g.drawText (text, box.withTrimmedLeft (4.0f).withTrimmedRight (4.0f), juce::Justification::centredLeft, true);
}

// Pixels the read-out can touch, with a pixel to spare for anti-aliasing.
juce::RectangleList<int> SpectrumDisplay::hoverArea (float pw, float ph) const
{
    juce::RectangleList<int> area;
    if (! hovering)
        return area;
    const auto x = (int) std::floor (hoverX);
    // A 5 px column starting at x - 2 covers the 0.8 px line and its anti-aliased edges.
    area.add ({ x - 2, (int) plotTop, 5, (int) std::ceil (ph) + 1 });
    // The text is rebuilt here, so this area matches the box paintHover draws only while
    // hoverFrequency and hoverLevelDb are unchanged in between.
    area.add (hoverBox (hoverText(), pw).getSmallestIntegerContainer().expanded (2));
    return area;
}

void SpectrumDisplay::paintBase (juce::Graphics& g, float pw, float ph)
{
    // The clip leaves the rounded corners unpainted.
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
    g.reduceClipRegion (clip);
    g.fillAll (backgroundColour);
    // Ticks are refreshed on every paint for the width passed in; paintLabels relies on this.
    buildTicks (ticks, pw);
    paintGrid (g, pw, ph);
}

void SpectrumDisplay::paintOverlay (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (frameColour);
    // A 0.5 px inset keeps the 1 px stroke inside the bounds, and max() keeps the size
    // non-negative on a tiny component.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), cornerSize, 1.0f);

    if (! glassImage.isValid())
        return;
    // Opacity is restored afterwards so that later drawing isn't faded.
    g.setOpacity (glassOpacity);
    g.drawImage (glassImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    g.setOpacity (1.0f);
}

// Consumes the clear requests and notes which slots are drawn live and which
// frozen peak curves changed.
void SpectrumDisplay::collectSlots (float ph, LiveSlots& live, bool& frozenChanged, bool& cleared)
{
    live.count = 0;
    frozenChanged = false;
    cleared = false;
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock sl (slot.lock);
        // The consume call comes first so that every slot's request is consumed; with cleared
        // first, || would skip it once cleared became true.
        cleared = SpectrumCurveRenderer::consumeClearRequest (slot) || cleared;

        const auto drawn = SpectrumCurveRenderer::isDrawn (slot, ph);
        const auto isLive = drawn && slot.selected.load();
        if (isLive)
            live.index[(size_t) live.count++] = i;

        auto& frozen = frozenPeaks[(size_t) i];
        // A slot counts as frozen only when it is drawn, not live, on hold, and has a peak curve
        // of at least two points.
        const auto frozenNow = drawn && ! isLive && slot.hold.load() && slot.peakCurve.size() >= 2;
        // The peak is copied only when it is newly frozen or its contents or size changed, so
        // frozenChanged reports only real changes.
        if (frozenNow && (! frozen.frozen || frozen.curveSize != slot.curve.size() || frozen.peak != slot.peakCurve))
        {
            frozen.peak = slot.peakCurve;
            frozen.curveSize = slot.curve.size();
            frozenChanged = true;
        }
        // A slot that stops being frozen also counts as a change, because its drawn peak has to
        // disappear.
        frozenChanged = frozenChanged || (frozen.frozen && ! frozenNow);
        frozen.frozen = frozenNow;
    }
}

void SpectrumDisplay::paintFrozen (juce::Graphics& g, int first, int end, float pw, float ph)
{
    const auto fs = SpectrumCurveRenderer::sampleRateOf (processor);
    for (int i = first; i < end; ++i)
    {
        const auto& frozen = frozenPeaks[(size_t) i];
        if (! frozen.frozen)
            continue;
        // Bin spacing comes from the curve size stored at freeze time. Example: fs 48000 with
        // curveSize 1024 gives 23.4375 Hz per bin.
        const auto binHz = fs / (2.0f * (float) frozen.curveSize);
        SpectrumCurveRenderer::drawPeak (
            g, frozen.peak, binHz, slotColours[(size_t) i], pw, ph, pixelFrequencies, maxFrequency);
    }
}
