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
    const auto stacked = [] (const juce::Image& under, const juce::Image& over)
    {
        auto image = under.createCopy();
        juce::Graphics g (image);
        g.drawImageAt (over, 0, 0);
        return image;
    };
    const auto& base = baseLayer.getPicture();
    plainBase = stacked (juce::Image (juce::Image::RGB, base.getWidth(), base.getHeight(), true), base);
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

void SpectrumDisplay::buildLiveRows (const CurveSlot& slot, float pw, float ph)
{
    const auto binHz = SpectrumCurveRenderer::sampleRateOf (processor) / (2.0f * (float) slot.curve.size());
    SpectrumCurveRenderer::buildRows (slot.curve, binHz, pw, ph, pixelFrequencies, maxFrequency, liveRows);
    peakRows.clear();
    // The peak curve may lag the live one in size for a moment.
    if (slot.hold.load() && slot.peakCurve.size() >= 2)
        SpectrumCurveRenderer::buildRows (slot.peakCurve, binHz, pw, ph, pixelFrequencies, maxFrequency, peakRows);
}

void SpectrumDisplay::buildLivePaths (float pw)
{
    fillArea.clear();
    livePath.clear();
    peakPath.clear();
    if (! liveRows.empty())
    {
        SpectrumCurveRenderer::pathThroughRows (liveRows, fillArea);
        regions.closeFill (fillArea, plotLeft + pw);
        SpectrumCurveRenderer::pathThroughRows (liveRows, livePath);
    }
    SpectrumCurveRenderer::pathThroughRows (peakRows, peakPath);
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
// (`redrawn`, in the layers' pixels). Away from the read-out the layers above
// the live slot blend as one.
void SpectrumDisplay::layerAbove (juce::Graphics& canvas, const juce::RectangleList<int>& redrawn, float pw, float ph)
{
    if (! hovering)
    {
        PixelSpans::blendRects (overlayAbove().getPicture(), composed, redrawn);
        return;
    }
    auto shownReadout = hoverRects;
    shownReadout.clipTo (getLocalBounds());
    const auto readout = baseLayer.pictureRects (shownReadout);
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

// Between the corner rows the frame is put together in an opaque picture of
// our own, pixel for pixel with the layers: cached pictures are copied in, and
// only the pixels the live curves and the read-out touch are drawn and
// blended again.
void SpectrumDisplay::composeFrame (juce::Graphics& g, int liveSlot, float pw, float ph)
{
    const auto w = getWidth();
    const auto h = getHeight();
    regions.compute ({ w, h, (int) plotLeft, (int) (plotTop + ph) }, liveRows, peakRows, hoverRects);
    buildLivePaths (pw);

    const auto& base = baseLayer.getPicture();
    if (composed.getWidth() != base.getWidth() || composed.getHeight() != base.getHeight())
        composed = juce::Image (juce::Image::RGB, base.getWidth(), base.getHeight(), false);
    const auto redrawn = baseLayer.pictureRects (regions.redrawn);
    const auto redrawnFilled = baseLayer.pictureRects (regions.redrawnFilled);
    PixelSpans::copyRects (plainComposite, composed, juce::RectangleList<int> (composed.getBounds()));
    if (filledComposite.isValid())
    {
        PixelSpans::copyRects (filledComposite, composed, baseLayer.pictureRects (regions.filled));
        PixelSpans::copyRects (filledBase, composed, redrawnFilled);
    }
    auto plain = redrawn;
    plain.subtract (redrawnFilled);
    PixelSpans::copyRects (plainBase, composed, plain);
    {
        juce::Graphics canvas (composed);
        canvas.addTransform (baseLayer.toPicture());
        if (liveSlot < numCurveSlots)
            drawLivePaths (canvas, liveSlot, ph);
        layerAbove (canvas, redrawn, pw, ph);
    }

    const auto edge = (int) cornerSize;
    {
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (0, edge, w, h - 2 * edge))
        {
            g.setOpacity (1.0f);
            g.drawImageTransformed (composed, baseLayer.fromPicture());
        }
    }
    paintCornerRows (g, { 0, 0, w, edge }, liveSlot, ph);
    paintCornerRows (g, { 0, h - edge, w, edge }, liveSlot, ph);
}
