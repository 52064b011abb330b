#include "editor/SpectrumDisplay.h"

#include "editor/SpectrumCurveRenderer.h"
#include "processor/OrvalenProcessor.h"

// The fast path of the display's paint: an opaque frame of its own, put
// together from cached pictures, with only the live curves and the read-out
// drawn and blended again.

bool SpectrumDisplay::tableFitsPlot (float pw) const
{
    return pw == std::floor (pw) && pixelFrequencies.size() == (size_t) pw + 1;
}

bool SpectrumDisplay::composesFromLayers (float pw) const
{
    return ! compositor.drawsDirectly() && getWidth() > 45 && getHeight() > 40 && tableFitsPlot (pw);
}

Compositor::Key SpectrumDisplay::rowsKey (const CurveSlot& slot, int liveSlot, float pw, float ph) const
{
    return Compositor::Key()
        .add (liveSlot)
        .add (pw)
        .add (ph)
        .add (tableGeneration)
        .add (minFrequency)
        .add (maxFrequency)
        .add (SpectrumCurveRenderer::sampleRateOf (processor))
        .add ((int) slot.curve.size())
        .add ((int) slot.peakCurve.size())
        .add (slot.hold.load() ? 1 : 0);
}

void SpectrumDisplay::buildRows (const CurveSlot& slot, float pw, float ph, CurveRows& rows) const
{
    const auto binHz = SpectrumCurveRenderer::sampleRateOf (processor) / (2.0f * (float) slot.curve.size());
    SpectrumCurveRenderer::buildRows (slot.curve, binHz, pw, ph, pixelFrequencies, maxFrequency, rows.live);
    rows.peak.clear();
    // The peak curve may lag the live one in size for a moment.
    if (slot.hold.load() && slot.peakCurve.size() >= 2)
        SpectrumCurveRenderer::buildRows (slot.peakCurve, binHz, pw, ph, pixelFrequencies, maxFrequency, rows.peak);
}

LiveCurveRegions::Geometry SpectrumDisplay::regionGeometry (float ph) const
{
    return { getWidth(), getHeight(), (int) plotLeft, (int) (plotTop + ph) };
}

// The rows the tick took, while they fit what is shown; else the slot's own.
void SpectrumDisplay::rowsForPaint (int liveSlot, float pw, float ph)
{
    shownRows.live.clear();
    shownRows.peak.clear();
    shownRows.key = Compositor::Key().add (liveSlot);
    shownRows.valid = true;
    if (liveSlot >= numCurveSlots)
        return;

    // The analysis thread waits on the slot only while the rows are read.
    const auto& slot = processor.curveSlots[(size_t) liveSlot];
    const juce::ScopedLock sl (slot.lock);
    shownRows.key = rowsKey (slot, liveSlot, pw, ph);
    if (takenRows.valid && takenRows.key == shownRows.key)
    {
        shownRows.live = takenRows.live;
        shownRows.peak = takenRows.peak;
        return;
    }
    buildRows (slot, pw, ph, shownRows);
    paintedUntaken = true;
}

juce::RectangleList<int> SpectrumDisplay::takeMovedCurves()
{
    const juce::RectangleList<int> whole (getLocalBounds());
    const auto pw = plotWidth();
    const auto ph = plotHeight();
    if (! composesFromLayers (pw))
    {
        dropTakenCurves();
        return whole;
    }

    int liveSlot = numCurveSlots, liveCount = 0;
    for (int i = 0; i < numCurveSlots; ++i)
    {
        const auto& slot = processor.curveSlots[(size_t) i];
        if (! slot.selected.load())
            continue;
        const juce::ScopedLock sl (slot.lock);
        if (SpectrumCurveRenderer::isDrawn (slot, ph))
        {
            liveSlot = i;
            ++liveCount;
        }
    }

    newRows.live.clear();
    newRows.peak.clear();
    newRows.key = Compositor::Key().add (liveSlot);
    if (liveSlot < numCurveSlots)
    {
        const auto& slot = processor.curveSlots[(size_t) liveSlot];
        const juce::ScopedLock sl (slot.lock);
        // A pending clear is carried out by the next paint, which reads the slot.
        if (liveCount > 1 || slot.clearRequest.load())
        {
            dropTakenCurves();
            return whole;
        }
        newRows.key = rowsKey (slot, liveSlot, pw, ph);
        buildRows (slot, pw, ph, newRows);
    }
    newRows.valid = true;

    const auto known = takenRows.valid && ! paintedUntaken && takenRows.key == newRows.key;
    const auto area = known ? LiveCurveRegions::fewerRectangles (
                          LiveCurveRegions::changedArea (
                              regionGeometry (ph), takenRows.live, takenRows.peak, newRows.live, newRows.peak),
                          movedCurveRectangles)
                            : whole;
    std::swap (takenRows, newRows);
    paintedUntaken = false;
    return area;
}

void SpectrumDisplay::dropTakenCurves() { takenRows.valid = false; }

void SpectrumDisplay::repaintForTick (bool onlyCurvesMoved)
{
    if (! onlyCurvesMoved)
    {
        dropTakenCurves();
        repaint();
        return;
    }
    for (const auto& area : takeMovedCurves())
        repaint (area);
}

juce::RectangleList<int> SpectrumDisplay::getOpaqueCover (Compositor::Grid) const
{
    return roundedCover (getLocalBounds(), (int) cornerSize, false);
}

// The live slot's paths: its fill closed down to the plot's bottom or, when
// the frame is composed, down to where the opaque copies show it filled.
void SpectrumDisplay::buildLivePaths (float pw, float ph, bool composing)
{
    fillArea.clear();
    livePath.clear();
    if (! shownRows.live.empty())
    {
        SpectrumCurveRenderer::pathThroughRows (shownRows.live, livePath);
        if (composing)
        {
            SpectrumCurveRenderer::pathThroughRows (shownRows.live, fillArea);
            regions.closeFill (fillArea, plotLeft + pw);
        }
        else
        {
            fillArea = SpectrumCurveRenderer::fillBelow (livePath, pw, ph);
        }
    }
    SpectrumCurveRenderer::pathThroughRows (shownRows.peak, peakPath);
}

void SpectrumDisplay::drawLivePaths (juce::Graphics& g, int liveSlot, float ph) const
{
    if (liveSlot >= numCurveSlots)
        return;
    const auto colour = slotColours[(size_t) liveSlot];
    if (! fillArea.isEmpty())
    {
        g.setGradientFill (SpectrumCurveRenderer::fillGradient (colour, ph));
        g.fillPath (fillArea);
        SpectrumCurveRenderer::strokeLive (g, livePath, colour);
    }
    if (! peakPath.isEmpty())
        SpectrumCurveRenderer::strokePeak (g, peakPath, colour);
}

// Under the live slot: background, grid, frozen peaks of lower slots and
// labels (they lie outside the plot, so drawing them under the curves gives
// the same picture). Inside its fill, below the band its curves can reach,
// the live slot is one gradient. Over it: frozen peaks of higher slots, the
// read-out, then frame and glass as one layer (blending the pair equals
// blending each).
void SpectrumDisplay::describeLayers (int liveSlot, float pw, float ph)
{
    const auto key = Compositor::Key()
                         .add (minFrequency)
                         .add (maxFrequency)
                         .add (SpectrumCurveRenderer::sampleRateOf (processor))
                         .add (tableGeneration)
                         .add (liveSlot)
                         .add (frozenGeneration)
                         .add (labelFont);
    compositor.clear();
    compositor.cached (0,
                       key,
                       [this, liveSlot, pw, ph] (juce::Graphics& g)
                       {
                           paintBase (g, pw, ph);
                           paintFrozen (g, 0, liveSlot, pw, ph);
                           paintLabels (g, pw, ph);
                       });
    compositor.live ([this, liveSlot, ph] (juce::Graphics& g) { drawLivePaths (g, liveSlot, ph); }, &regions.redrawn);
    if (liveSlot < numCurveSlots)
        compositor.solid (
            Compositor::Key().add (liveSlot).add (pw).add (ph),
            [liveSlot, pw, ph] (juce::Graphics& g)
            {
                g.setGradientFill (SpectrumCurveRenderer::fillGradient (slotColours[(size_t) liveSlot], ph));
                g.fillRect (juce::Rectangle<float> (plotLeft, plotTop, pw, ph));
            },
            &regions.filled);

    auto frozenAbove = false;
    for (int i = liveSlot + 1; i < numCurveSlots; ++i)
        frozenAbove = frozenAbove || frozenPeaks[(size_t) i].frozen;
    if (frozenAbove)
        compositor.cached (1,
                           key,
                           [this, liveSlot, pw, ph] (juce::Graphics& g)
                           { paintFrozen (g, liveSlot + 1, numCurveSlots, pw, ph); });
    if (hovering)
        compositor.live ([this, pw, ph] (juce::Graphics& g) { paintHover (g, pw, ph); }, &hoverRects);
    compositor.cached (2,
                       Compositor::Key().add (glassImage),
                       clippedToRoundedOutline (
                           getLocalBounds().toFloat(), cornerSize, [this] (juce::Graphics& g) { paintOverlay (g); }));
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto pw = plotWidth();
    const auto ph = plotHeight();
    int liveSlot = numCurveSlots;
    bool frozenChanged = false, cleared = false;
    const auto cached = composesFromLayers (pw) && collectSlots (ph, liveSlot, frozenChanged, cleared);
    if (cleared)
    {
        // A clear that came after the tick: this paint may cover only part of
        // the display, so the cleared picture is shown whole by the next.
        dropTakenCurves();
        repaint();
    }
    if (! cached)
    {
        paintDirect (g);
        paintedUntaken = true;
        return;
    }

    if (frozenChanged)
        ++frozenGeneration;
    describeLayers (liveSlot, pw, ph);
    // Between the rounded corners' rows the display covers every pixel. While
    // the layers change from one paint to the next (a zoom drag), the opaque
    // copies would cost more than they save.
    const auto composing = compositor.prepare (
        g, getLocalBounds(), juce::RectangleList<int> (getLocalBounds().reduced (0, (int) cornerSize)), true);
    rowsForPaint (liveSlot, pw, ph);
    if (composing)
    {
        hoverRects = hoverArea (pw, ph);
        regions.compute (regionGeometry (ph), shownRows.live, shownRows.peak, hoverRects);
    }
    buildLivePaths (pw, ph, composing);

    // The composed frame is kept: a paint puts together again only the pixels
    // where the rows moved since the last one, and the screen needs no more
    // than those (see takeMovedCurves).
    const auto frameKey = Compositor::Key()
                              .add (liveSlot)
                              .add (hovering ? 1 : 0)
                              .add (hoverX)
                              .add (hoverFrequency)
                              .add (hoverLevelDb)
                              .add (shownRows.key);
    compositor.paint (
        g,
        frameKey,
        [this, ph]
        {
            return LiveCurveRegions::changedArea (
                regionGeometry (ph), composedRows.live, composedRows.peak, shownRows.live, shownRows.peak);
        });
    if (composing)
        composedRows = shownRows;
}
