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

// Another live slot than the one whose rows this paint took (only while a
// selection change is in progress): drawn from its curves.
void SpectrumDisplay::drawSlotCurves (juce::Graphics& g, int index, float pw, float ph) const
{
    const auto& slot = processor.curveSlots[(size_t) index];
    const juce::ScopedLock sl (slot.lock);
    SpectrumCurveRenderer::drawSlot (
        g, slot, index, SpectrumCurveRenderer::sampleRateOf (processor), pw, ph, pixelFrequencies, maxFrequency);
}

// Under the live slot: background, grid, frozen peaks of lower slots and
// labels (they lie outside the plot, so drawing them under the curves gives
// the same picture). Inside its fill, below the band its curves can reach,
// the live slot is one gradient. Over it: frozen peaks of higher slots, the
// read-out, then frame and glass as one layer (blending the pair equals
// blending each). While two slots are live, each has the frozen peaks up to
// the next one over it.
void SpectrumDisplay::describeLayers (const LiveSlots& live, float pw, float ph)
{
    const auto liveSlot = live.first();
    auto key = Compositor::Key()
                   .add (minFrequency)
                   .add (maxFrequency)
                   .add (SpectrumCurveRenderer::sampleRateOf (processor))
                   .add (tableGeneration)
                   .add (liveSlot)
                   .add (frozenGeneration)
                   .add (labelFont);
    for (int k = 1; k < live.count; ++k)
        key.add (live.index[(size_t) k]);
    compositor.clear();
    compositor.cached (0,
                       key,
                       [this, liveSlot, pw, ph] (juce::Graphics& g)
                       {
                           paintBase (g, pw, ph);
                           paintFrozen (g, 0, liveSlot, pw, ph);
                           paintLabels (g, pw, ph);
                       });
    for (int k = 0; k < std::max (live.count, 1); ++k)
    {
        const auto slot = k < live.count ? live.index[(size_t) k] : numCurveSlots;
        const auto next = k + 1 < live.count ? live.index[(size_t) k + 1] : numCurveSlots;
        if (k == 0)
            compositor.live ([this, slot, ph] (juce::Graphics& g) { drawLivePaths (g, slot, ph); }, &regions.redrawn);
        else
            compositor.live ([this, slot, pw, ph] (juce::Graphics& g) { drawSlotCurves (g, slot, pw, ph); });
        if (k == 0 && slot < numCurveSlots)
            compositor.solid (
                Compositor::Key().add (slot).add (pw).add (ph),
                [slot, pw, ph] (juce::Graphics& g)
                {
                    g.setGradientFill (SpectrumCurveRenderer::fillGradient (slotColours[(size_t) slot], ph));
                    g.fillRect (juce::Rectangle<float> (plotLeft, plotTop, pw, ph));
                },
                &regions.filled);

        auto frozenAbove = false;
        for (int i = slot + 1; i < next; ++i)
            frozenAbove = frozenAbove || frozenPeaks[(size_t) i].frozen;
        if (frozenAbove)
            compositor.cached (1 + k,
                               key,
                               [this, slot, next, pw, ph] (juce::Graphics& g)
                               { paintFrozen (g, slot + 1, next, pw, ph); });
    }
    if (hovering)
        compositor.live ([this, pw, ph] (juce::Graphics& g) { paintHover (g, pw, ph); }, &hoverRects);
    compositor.cached (1 + numCurveSlots,
                       Compositor::Key().add (glassImage),
                       clippedToRoundedOutline (
                           getLocalBounds().toFloat(), cornerSize, [this] (juce::Graphics& g) { paintOverlay (g); }));
}

// Too small a display, a frequency table that does not fit the plot, or two
// slots live at once: the layers are painted directly, every step anew.
void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto pw = plotWidth();
    const auto ph = plotHeight();
    LiveSlots live;
    bool frozenChanged = false, cleared = false;
    collectSlots (ph, live, frozenChanged, cleared);
    const auto composes = composesFromLayers (pw);
    if (cleared && composes)
    {
        // A clear that came after the tick: this paint may cover only part of
        // the display, so the cleared picture is shown whole by the next.
        dropTakenCurves();
        repaint();
    }
    if (frozenChanged)
        ++frozenGeneration;
    describeLayers (live, pw, ph);
    const auto liveSlot = live.first();
    if (! composes || live.count > 1)
    {
        rowsForPaint (liveSlot, pw, ph);
        buildLivePaths (pw, ph, false);
        compositor.paintDirectly (g);
        paintedUntaken = true;
        return;
    }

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
