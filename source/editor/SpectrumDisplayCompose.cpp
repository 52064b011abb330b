#include "editor/SpectrumDisplay.h"

#include "editor/PixelSpans.h"
#include "editor/SpectrumCurveRenderer.h"
#include "processor/OrvalenProcessor.h"

// The fast path of the display's paint: an opaque frame of its own, put
// together from cached pictures, with only the live curves and the read-out
// drawn and blended again.

// An opaque copy is drawn by plain copying instead of blending. It is only
// used between the rounded corners, where the background covers every pixel.
void SpectrumDisplay::refreshOpaqueCopies (int liveSlot)
{
    opaqueCopiesStale = false;
    ++opaqueCopiesGeneration;
    const auto stacked = [] (const juce::Image& under, const juce::Image& over)
    {
        auto image = under.createCopy();
        juce::Graphics g (image);
        g.drawImageAt (over, 0, 0);
        return image;
    };
    plainBase = baseLayer.opaquePicture();
    plainComposite = stacked (plainBase, overlayAbove().getPicture());
    filledBase = {};
    filledComposite = {};
    if (liveSlot >= numCurveSlots)
        return;

    const auto ph = plotHeight();
    filledBase = plainBase.createCopy();
    {
        juce::Graphics g (filledBase);
        g.addTransform (baseLayer.toPicture());
        g.setGradientFill (SpectrumCurveRenderer::fillGradient (slotColours[(size_t) liveSlot], ph));
        g.fillRect (juce::Rectangle<float> (plotLeft, plotTop, plotWidth(), ph));
    }
    filledComposite = stacked (filledBase, overlayAbove().getPicture());
}

bool SpectrumDisplay::tableFitsPlot (float pw) const
{
    return pw == std::floor (pw) && pixelFrequencies.size() == (size_t) pw + 1;
}

bool SpectrumDisplay::composesFromLayers (float pw) const
{
    return ! compositor.drawsDirectly() && getWidth() > 45 && getHeight() > 40 && tableFitsPlot (pw);
}

LayerCache::Key SpectrumDisplay::rowsKey (const CurveSlot& slot, int liveSlot, float pw, float ph) const
{
    return LayerCache::Key()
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
    shownRows.key = LayerCache::Key().add (liveSlot);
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
    newRows.key = LayerCache::Key().add (liveSlot);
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

juce::RectangleList<int> SpectrumDisplay::getOpaqueCover (LayerCache::DeviceGrid) const
{
    return roundedCover (getLocalBounds(), (int) cornerSize, false);
}

void SpectrumDisplay::buildLivePaths (float pw)
{
    fillArea.clear();
    livePath.clear();
    peakPath.clear();
    if (! shownRows.live.empty())
    {
        SpectrumCurveRenderer::pathThroughRows (shownRows.live, fillArea);
        regions.closeFill (fillArea, plotLeft + pw);
        SpectrumCurveRenderer::pathThroughRows (shownRows.live, livePath);
    }
    SpectrumCurveRenderer::pathThroughRows (shownRows.peak, peakPath);
}

// The live slot as the direct paint draws it, filled down to the plot's bottom.
void SpectrumDisplay::drawRows (juce::Graphics& g, int liveSlot, float pw, float ph)
{
    fillArea.clear();
    livePath.clear();
    if (! shownRows.live.empty())
    {
        SpectrumCurveRenderer::pathThroughRows (shownRows.live, livePath);
        fillArea = SpectrumCurveRenderer::fillBelow (livePath, pw, ph);
    }
    SpectrumCurveRenderer::pathThroughRows (shownRows.peak, peakPath);
    drawLivePaths (g, liveSlot, ph);
}

void SpectrumDisplay::drawLivePaths (juce::Graphics& g, int liveSlot, float ph) const
{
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

// Everything drawn over the curves, blended again only where they changed
// (`redrawn`, in the layers' pixels, inside `area`). Away from the read-out
// the layers above the live slot blend as one.
void SpectrumDisplay::layerAbove (juce::Graphics& canvas,
                                  const juce::RectangleList<int>& redrawn,
                                  const juce::RectangleList<int>& area,
                                  float pw,
                                  float ph)
{
    if (! hovering)
    {
        PixelSpans::blendRects (overlayAbove().getPicture(), composed, redrawn);
        return;
    }
    auto shownReadout = hoverRects;
    shownReadout.clipTo (getLocalBounds());
    auto readout = baseLayer.pictureRects (shownReadout);
    readout.clipTo (area);
    auto rest = redrawn;
    rest.subtract (readout);
    PixelSpans::blendRects (overlayAbove().getPicture(), composed, rest);

    if (hasAboveLayer)
        PixelSpans::blendRects (aboveLayer.getPicture(), composed, readout);
    {
        const juce::Graphics::ScopedSaveState saved (canvas);
        if (canvas.reduceClipRegion (shownReadout))
            paintHover (canvas, pw, ph);
    }
    PixelSpans::blendRects (overlayLayer.getPicture(), composed, readout);
}

// The rows of the rounded corners keep their transparency: they are blended
// layer by layer, as the direct paint draws them.
void SpectrumDisplay::paintCornerRows (juce::Graphics& g, juce::Rectangle<int> rows, int liveSlot, float ph) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    if (! g.reduceClipRegion (rows))
        return;
    baseLayer.draw (g);
    if (liveSlot < numCurveSlots && regions.redrawn.intersects (rows))
        drawLivePaths (g, liveSlot, ph);
    overlayAbove().draw (g);
}

// Puts `composed` together again inside `area` (the component's pixels),
// which holds every pixel the live curves touch: cached pictures are copied
// in, and only the pixels the live curves and the read-out touch are drawn
// and blended again.
void SpectrumDisplay::recompose (int liveSlot, float pw, float ph, const juce::RectangleList<int>& area)
{
    const auto areaPixels = baseLayer.pictureRects (area);
    const auto inArea = [&areaPixels] (juce::RectangleList<int> rects)
    {
        rects.clipTo (areaPixels);
        return rects;
    };
    const auto redrawn = inArea (baseLayer.pictureRects (regions.redrawn));
    const auto redrawnFilled = inArea (baseLayer.pictureRects (regions.redrawnFilled));
    PixelSpans::copyRects (plainComposite, composed, areaPixels);
    if (filledComposite.isValid())
    {
        PixelSpans::copyRects (filledComposite, composed, inArea (baseLayer.pictureRects (regions.filled)));
        PixelSpans::copyRects (filledBase, composed, redrawnFilled);
    }
    auto plain = redrawn;
    plain.subtract (redrawnFilled);
    PixelSpans::copyRects (plainBase, composed, plain);

    juce::Graphics canvas (composed);
    canvas.addTransform (baseLayer.toPicture());
    if (! canvas.reduceClipRegion (area.getBounds()))
        return;
    if (liveSlot < numCurveSlots)
        drawLivePaths (canvas, liveSlot, ph);
    layerAbove (canvas, redrawn, areaPixels, pw, ph);
}

// Between the corner rows the frame is put together in an opaque picture of
// our own, pixel for pixel with the layers. The picture is kept: a paint puts
// together again only the pixels where the rows moved since the last one,
// and the screen needs no more than those (see takeMovedCurves).
void SpectrumDisplay::composeFrame (juce::Graphics& g, int liveSlot, float pw, float ph)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto geometry = regionGeometry (ph);
    regions.compute (geometry, shownRows.live, shownRows.peak, hoverRects);
    buildLivePaths (pw);

    const auto& base = baseLayer.getPicture();
    const auto key = LayerCache::Key()
                         .add (opaqueCopiesGeneration)
                         .add (liveSlot)
                         .add (hovering ? 1 : 0)
                         .add (hoverX)
                         .add (hoverFrequency)
                         .add (hoverLevelDb)
                         .add (getLocalBounds().toFloat());
    auto known = key == composedKey && composedRows.valid && composedRows.key == shownRows.key;
    if (composed.getWidth() != base.getWidth() || composed.getHeight() != base.getHeight())
    {
        composed = juce::Image (juce::Image::RGB, base.getWidth(), base.getHeight(), false);
        known = false;
    }
    auto area = known ? LiveCurveRegions::changedArea (
                    geometry, composedRows.live, composedRows.peak, shownRows.live, shownRows.peak)
                      : juce::RectangleList<int> (getLocalBounds());
    // Everything the curves touch is put together again with the changed
    // pixels: the curves are then drawn without a clip of many rectangles,
    // which costs the renderer more than the few extra pixels.
    if (! area.isEmpty())
        area.add (regions.redrawn);
    composedKey = key;
    composedRows.live = shownRows.live;
    composedRows.peak = shownRows.peak;
    composedRows.key = shownRows.key;
    composedRows.valid = true;
    if (! area.isEmpty())
        recompose (liveSlot, pw, ph, area);

    const auto edge = (int) cornerSize;
    {
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (0, edge, w, h - 2 * edge))
        {
            g.setOpacity (1.0f);
            LayerCache::drawWithinClip (g, composed, baseLayer.fromPicture());
        }
    }
    paintCornerRows (g, { 0, 0, w, edge }, liveSlot, ph);
    paintCornerRows (g, { 0, h - edge, w, edge }, liveSlot, ph);
}
