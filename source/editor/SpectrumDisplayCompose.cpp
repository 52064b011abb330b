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
    plainBase = stacked (juce::Image (juce::Image::RGB, getWidth(), getHeight(), true), baseLayer);
    plainComposite = stacked (plainBase, overlayAboveLayer);
    filledBase = {};
    filledComposite = {};
    if (liveSlot >= numCurveSlots)
        return;

    const auto ph = plotHeight();
    filledBase = plainBase.createCopy();
    {
        juce::Graphics g (filledBase);
        g.setGradientFill (SpectrumCurveRenderer::fillGradient (slotColours[(size_t) liveSlot], ph));
        g.fillRect (juce::Rectangle<float> (plotLeft, plotTop, plotWidth(), ph));
    }
    filledComposite = stacked (filledBase, overlayAboveLayer);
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

// Everything drawn over the curves, blended again only where they changed.
// Away from the read-out the layers above the live slot blend as one.
void SpectrumDisplay::layerAbove (juce::Graphics& canvas, float pw, float ph)
{
    if (! hovering)
    {
        PixelSpans::blendRects (overlayAboveLayer, composed, regions.redrawn);
        return;
    }
    auto readout = hoverRects;
    readout.clipTo (composed.getBounds());
    auto rest = regions.redrawn;
    rest.subtract (readout);
    PixelSpans::blendRects (overlayAboveLayer, composed, rest);

    if (hasAboveLayer)
        PixelSpans::blendRects (aboveLayer, composed, readout);
    {
        const juce::Graphics::ScopedSaveState saved (canvas);
        if (canvas.reduceClipRegion (readout))
            paintHover (canvas, pw, ph);
    }
    PixelSpans::blendRects (overlayLayer, composed, readout);
}

// The rows of the rounded corners keep their transparency: they are blended
// layer by layer, as the direct paint draws them.
void SpectrumDisplay::paintCornerRows (juce::Graphics& g, juce::Rectangle<int> rows, int liveSlot, float ph) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    if (! g.reduceClipRegion (rows))
        return;
    g.setOpacity (1.0f);
    g.drawImageAt (baseLayer, 0, 0);
    if (liveSlot < numCurveSlots && regions.redrawn.intersects (rows))
        drawLivePaths (g, liveSlot, ph);
    g.setOpacity (1.0f);
    g.drawImageAt (overlayAboveLayer, 0, 0);
}

// Between the corner rows the frame is put together in an opaque picture of
// our own: cached pictures are copied in, and only the pixels the live curves
// and the read-out touch are drawn and blended again.
void SpectrumDisplay::composeFrame (juce::Graphics& g, int liveSlot, float pw, float ph)
{
    const auto w = getWidth();
    const auto h = getHeight();
    regions.compute ({ w, h, (int) plotLeft, (int) (plotTop + ph) }, liveRows, peakRows, hoverRects);
    buildLivePaths (pw);

    if (composed.getWidth() != w || composed.getHeight() != h)
        composed = juce::Image (juce::Image::RGB, w, h, false);
    PixelSpans::copyRects (plainComposite, composed, juce::RectangleList<int> (composed.getBounds()));
    if (filledComposite.isValid())
    {
        PixelSpans::copyRects (filledComposite, composed, regions.filled);
        PixelSpans::copyRects (filledBase, composed, regions.redrawnFilled);
    }
    auto plain = regions.redrawn;
    plain.subtract (regions.redrawnFilled);
    PixelSpans::copyRects (plainBase, composed, plain);
    {
        juce::Graphics canvas (composed);
        if (liveSlot < numCurveSlots)
            drawLivePaths (canvas, liveSlot, ph);
        layerAbove (canvas, pw, ph);
    }

    const auto edge = (int) cornerSize;
    g.setOpacity (1.0f);
    g.drawImage (composed, 0, edge, w, h - 2 * edge, 0, edge, w, h - 2 * edge);
    paintCornerRows (g, { 0, 0, w, edge }, liveSlot, ph);
    paintCornerRows (g, { 0, h - edge, w, edge }, liveSlot, ph);
}
