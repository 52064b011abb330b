#include "editor/SpectrumDisplay.h"

#include "editor/PhysicalPress.h"

#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <cmath>

// Hover read-out, audition tone while pressed, and pan/zoom in the band under
// the plot.

namespace
{
constexpr float toneHeadroomDb = 3.0f;
constexpr float zoomTravelPx = 260.0f;
constexpr float narrowestOctaves = 2.0f;

// Unlike jlimit this tolerates hi < lo (degenerate plots) without asserting.
inline float clampTo (float v, float lo, float hi) { return std::min (std::max (v, lo), hi); }
} // namespace

void SpectrumDisplay::setOverZoomBar (bool over)
{
    if (over == overZoomBar)
        return;
    overZoomBar = over;
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& e)
{
    const auto ph = plotHeight();
    hovering = isOverColumns (e.x);
    if (hovering)
    {
        hoverX = (float) e.x;
        hoverFrequency = frequencyAtColumn ((float) e.x - plotLeft);
        // A plot without height collapses onto its top line.
        const auto level = ph > 0.0f ? -(clampTo ((float) e.y - plotTop, 0.0f, ph) / ph * levelRangeDb) : 0.0f;
        hoverLevelDb = clampTo (level, -levelRangeDb, 0.0f) + 0.0f;
    }
    setOverZoomBar (isInZoomBand (e.x, e.y));
    repaint();
}

void SpectrumDisplay::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    setOverZoomBar (false);
    repaint();
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    const auto pw = plotWidth();
    const auto ph = plotHeight();
    if (isInZoomBand (e.x, e.y))
    {
        zoomDragging = true;
        const auto c = clampTo ((float) e.x - plotLeft, 0.0f, pw);
        dragStartX = (float) e.x;
        dragStartY = (float) e.y;
        dragStartFrequency = frequencyAtColumn (c);
        dragAnchor = pw > 0.0f ? c / pw : 0.5f;
        dragStartOctaves = std::log2 (maxFrequency / minFrequency);
        return;
    }

    // Without plot height the level under the mouse is undefined: no tone.
    if (! isOverColumns (e.x) || ! (ph > 0.0f))
        return;

    const auto f = frequencyAtColumn ((float) e.x - plotLeft);
    toneHeld = true;
    processor.toneFrequencyHz.exchange (f);
    processor.toneLevelDb.exchange (0.0f - ((float) e.y - plotTop) / ph * levelRangeDb + toneHeadroomDb);
    processor.toneActive.exchange (true);
}

void SpectrumDisplay::panAndZoom (const juce::MouseEvent& e)
{
    const auto pw = plotWidth();
    const auto dx = (float) e.x - dragStartX;
    const auto dy = (float) e.y - dragStartY;

    const auto widest = std::log2 (fullMaxFrequency / fullMinFrequency);
    const auto target = dy <= 0.0f ? narrowestOctaves : widest;
    const auto progress = clampTo (std::abs (dy) / zoomTravelPx, 0.0f, 1.0f);
    const auto octaves = dragStartOctaves + (target - dragStartOctaves) * progress;
    const auto decades = octaves * std::log10 (2.0f);

    auto lo = dragStartFrequency / std::pow (10.0f, (dx / pw + dragAnchor) * decades);
    auto hi = std::pow (10.0f, decades) * lo;
    if (lo < fullMinFrequency)
    {
        hi = hi * fullMinFrequency / lo;
        lo = fullMinFrequency;
    }
    if (hi > fullMaxFrequency)
    {
        lo = lo * fullMaxFrequency / hi;
        hi = fullMaxFrequency;
    }
    minFrequency = std::max (lo, fullMinFrequency);
    maxFrequency = hi;
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto pw = plotWidth();
    const auto ph = plotHeight();
    if (zoomDragging)
    {
        if (! (pw > 0.0f))
            return;
        panAndZoom (e);
        rebuildPixelFrequencies();
        repaint();
        return;
    }

    mouseMove (e);
    if (! e.mods.isLeftButtonDown() || ! toneHeld || pixelFrequencies.empty() || ! (pw >= 0.0f) || ! (ph > 0.0f))
        return;

    const auto c = clampTo ((float) e.x - plotLeft, 0.0f, pw);
    const auto r = clampTo ((float) e.y - plotTop, 0.0f, ph);
    processor.toneFrequencyHz.exchange (frequencyAtColumn (c));
    processor.toneLevelDb.exchange (0.0f - r / ph * levelRangeDb + toneHeadroomDb);
}

void SpectrumDisplay::mouseUp (const juce::MouseEvent&)
{
    if (zoomDragging)
    {
        zoomDragging = false;
        return;
    }
    toneHeld = false;
    processor.toneActive.exchange (false);
}

// A hidden display gets no release, so the tone it holds ends with it. Only
// its own tone: another editor of the same processor may be playing one.
void SpectrumDisplay::visibilityChanged()
{
    if (! isVisible())
        endTone();
}

// The button released outside a window the host unmapped, or the release
// lost by the host, never reaches mouseUp.
void SpectrumDisplay::endToneUnlessStillPressed()
{
    if (toneHeld && ! PhysicalPress::stillHeldOn (*this))
        endTone();
}

void SpectrumDisplay::endTone()
{
    if (! toneHeld)
        return;
    toneHeld = false;
    processor.toneActive.exchange (false);
}

void SpectrumDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || ! isInZoomBand (e.x, e.y))
        return;
    minFrequency = fullMinFrequency;
    maxFrequency = fullMaxFrequency;
    rebuildPixelFrequencies();
    repaint();
}
