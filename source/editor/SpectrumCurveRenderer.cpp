/*
 * Turns a per-bin dB spectrum into one plot row per pixel column and draws it. buildRows gives
 * each column the span from its pixelFrequencies entry to the next one. columnLevel reduces that
 * span to a level, taking the loudest drawn bin when the span is a bin or wider and a Catmull-Rom
 * value between bins when it is narrower. rowOf then maps that level to y. pathThroughRows joins
 * the rows into a polyline, and buildPath chains the two steps. drawSlot derives binHz from the
 * sample rate and curve size, fills and strokes the live curve of a selected slot, and strokes its
 * peak curve when held.
 */
#include "editor/SpectrumCurveRenderer.h"

#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float sharpenBelowHz = 1000.0f;
constexpr float sharpenAmount = 0.15f;
// A bin more than 4 dB above both neighbours is drawn unsharpened.
constexpr float distinctPeakDb = 4.0f;
// Bins under 10 Hz are tapered and, when weighted, floored by the analysis, and
// a bin at -149 dB or less is at the floor: a second difference spanning such
// a dip would lift its neighbour into a hump that is not in the signal.
constexpr float sharpenAboveHz = 10.0f;
constexpr float sharpenAboveDb = -149.0f;

// A NaN or infinity from the analysis must not reach the path: NaN and -inf
// count as the analysis floor, +inf as full scale.
inline float finiteDb (float x)
{
    if (std::isfinite (x))
        return x;
    return x > 0.0f ? 0.0f : SpectrumCurveRenderer::emptyDb;
}

// Limits a level to the plot's range, -90 to 0 dB.
inline float clampToPlot (float db) { return std::min (std::max (db, SpectrumCurveRenderer::floorDb), 0.0f); }

inline float rowOf (float db, float ph)
{
    // 0 dB maps to plotTop and -90 dB to plotTop + ph; with ph 180, -45 dB gives 8 + 0.5 * 180 =
    // 98.
    return SpectrumCurveRenderer::plotTop + (0.0f - db) / SpectrumCurveRenderer::levelRangeDb * ph;
}

// Cubic through y1 at t = 0 and y2 at t = 1 (a + b + c reduces to y2 - y1), shaped by y0 and y3.
inline float catmullRom (float y0, float y1, float y2, float y3, float t)
{
    const auto a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
    const auto b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const auto c = 0.5f * y2 - 0.5f * y0;
    return ((a * t + b) * t + c) * t + y1;
}
} // namespace

float SpectrumCurveRenderer::binValue (const float* v, int n, int j, float binHz)
{
    const auto c = finiteDb (v[j]);
    // The two bins at each end are drawn as they are.
    if (j < 2 || j >= n - 2)
        return c;

    const auto a = finiteDb (v[j - 1]);
    const auto b = finiteDb (v[j + 1]);
    if (c > a + distinctPeakDb && c > b + distinctPeakDb)
        return c;

    // With binHz 23.4, bin 42 (983 Hz) is sharpened and bin 43 (1006 Hz) is not.
    if ((float) j * binHz >= sharpenBelowHz || (float) (j - 1) * binHz < sharpenAboveHz || a <= sharpenAboveDb
        || b <= sharpenAboveDb)
        return c;
    // Deepens curvature: a -33, c -30, b -33 gives a second difference of -6, so c becomes -30 +
    // 0.9 = -29.1.
    return c - sharpenAmount * (a - 2.0f * c + b);
}

float SpectrumCurveRenderer::columnLevel (const float* v, int n, float binHz, float f0, float f1)
{
    // Column edges in bin units: binHz 10 and 1000..1250 Hz give a = 100 and b = 125.
    const auto a = f0 / binHz;
    const auto b = f1 / binHz;
    const auto j0 = (int) std::floor (a);

    // A span of at least one bin takes the loudest of bins floor(a)..ceil(b), so a one-bin peak
    // inside it still sets the column.
    if (b - a >= 1.0f)
    {
        const auto first = std::max (j0, 0);
        const auto last = std::min ((int) std::ceil (b), n - 1);
        // Starting at the floor means a span lying wholly past the last bin yields -90 dB, the
        // plot's bottom.
        auto e = floorDb;
        for (int j = first; j <= last; ++j)
            e = std::max (e, clampToPlot (binValue (v, n, j, binHz)));
        return e;
    }

    // The four spline points are clamped into the curve, so at the edges they repeat: j0 = 0 gives
    // bins 0, 0, 1, 2.
    const auto p1 = std::min (std::max (j0, 0), n - 1);
    const auto p0 = std::max (p1 - 1, 0);
    const auto p2 = std::min (p1 + 1, n - 1);
    const auto p3 = std::min (p1 + 2, n - 1);
    const auto y0 = clampToPlot (binValue (v, n, p0, binHz));
    const auto y1 = clampToPlot (binValue (v, n, p1, binHz));
    const auto y2 = clampToPlot (binValue (v, n, p2, binHz));
    const auto y3 = clampToPlot (binValue (v, n, p3, binHz));

    // t is the fraction past bin j0: 1005 Hz at binHz 10 gives t = 0.5.
    const auto e = catmullRom (y0, y1, y2, y3, a - (float) j0);
    // Holding the spline between y1 and y2 keeps it from overshooting above or below the two bins
    // it lies between.
    return clampToPlot (std::min (std::max (e, std::min (y1, y2)), std::max (y1, y2)));
}

void SpectrumCurveRenderer::buildRows (const std::vector<float>& curve,
                                       float binHz,
                                       float pw,
                                       float ph,
                                       const std::vector<float>& pixelFrequencies,
                                       float upperEdgeHz,
                                       std::vector<float>& rows)
{
    rows.clear();
    const auto n = (int) curve.size();
    // Empty rows for an empty curve or table, a binHz that is zero, negative or NaN, or a
    // non-finite height.
    if (n < 1 || pixelFrequencies.empty() || ! (binHz > 0.0f) || ! std::isfinite (ph))
        return;

    auto loudest = floorDb;
    for (auto x : curve)
        loudest = std::max (loudest, finiteDb (x));
    // Written as a negation so a NaN result also counts as too quiet; the curve must exceed -88 dB
    // somewhere.
    if (! (loudest > drawThresholdDb))
        return;

    // A negative or NaN width draws nothing.
    if (! (pw >= 0.0f))
        return;
    // A table left over from another width must not be read past its end.
    const auto cw = std::min ((int) std::min (pw, 1.0e6f), (int) pixelFrequencies.size() - 1);

    rows.resize ((size_t) cw + 1);
    const auto* v = curve.data();
    for (int c = 0; c <= cw; ++c)
    {
        const auto f0 = pixelFrequencies[(size_t) c];
        // Column c spans its table entry to the next; the last column ends at upperEdgeHz.
        const auto f1 = c + 1 <= cw ? pixelFrequencies[(size_t) c + 1] : upperEdgeHz;
        rows[(size_t) c] = rowOf (columnLevel (v, n, binHz, f0, f1), ph);
    }
}

void SpectrumCurveRenderer::pathThroughRows (const std::vector<float>& rows, juce::Path& path)
{
    path.clear();
    if (rows.empty())
        return;
    // Room for the points up front, so the loop below need not grow the path.
    path.preallocateSpace (3 * (int) rows.size() + 16);
    // One point per whole pixel, starting at the plot's left edge.
    path.startNewSubPath (plotLeft, rows.front());
    for (size_t c = 1; c < rows.size(); ++c)
        path.lineTo (plotLeft + (float) c, rows[c]);
}

juce::Path SpectrumCurveRenderer::buildPath (const std::vector<float>& curve,
                                             float binHz,
                                             float pw,
                                             float ph,
                                             const std::vector<float>& pixelFrequencies,
                                             float upperEdgeHz)
{
    std::vector<float> rows;
    buildRows (curve, binHz, pw, ph, pixelFrequencies, upperEdgeHz, rows);
    juce::Path path;
    pathThroughRows (rows, path);
    return path;
}

juce::ColourGradient SpectrumCurveRenderer::fillGradient (juce::Colour colour, float ph)
{
    // Vertical gradient: both points share x and run from the plot's top to its bottom.
    return juce::ColourGradient (
        colour.withAlpha (0.35f), plotLeft, plotTop, colour.withAlpha (0.1f), plotLeft, plotTop + ph, false);
}

void SpectrumCurveRenderer::strokeLive (juce::Graphics& g, const juce::Path& live, juce::Colour colour)
{
    g.setColour (colour.withAlpha (0.95f));
    g.strokePath (live, juce::PathStrokeType (0.8f));
}

void SpectrumCurveRenderer::strokePeak (juce::Graphics& g, const juce::Path& peak, juce::Colour colour)
{
    g.setColour (colour.withAlpha (0.95f));
    g.strokePath (peak, juce::PathStrokeType (1.2f));
}

float SpectrumCurveRenderer::sampleRateOf (OrvalenProcessor& processor)
{
    const auto fs = processor.getSampleRate();
    // A rate of zero, below zero, NaN or infinite falls back to the construction rate.
    return (float) (fs > 0.0 && std::isfinite (fs) ? fs : fallbackSampleRate);
}

bool SpectrumCurveRenderer::consumeClearRequest (CurveSlot& slot)
{
    // The exchange reads and resets the flag in one step, so only one caller sees each request.
    if (! slot.clearRequest.exchange (false))
        return false;
    std::fill (slot.curve.begin(), slot.curve.end(), emptyDb);
    std::fill (slot.peakCurve.begin(), slot.peakCurve.end(), emptyDb);
    return true;
}

// A plot without height has nothing to draw into, and its gradient would have
// coincident end points.
bool SpectrumCurveRenderer::isDrawn (const CurveSlot& slot, float ph)
{
    return slot.visible.load() && slot.curve.size() >= 2 && ph > 0.0f;
}

void SpectrumCurveRenderer::drawPeak (juce::Graphics& g,
                                      const std::vector<float>& peakCurve,
                                      float binHz,
                                      juce::Colour colour,
                                      float pw,
                                      float ph,
                                      const std::vector<float>& pixelFrequencies,
                                      float upperEdgeHz)
{
    // The peak curve may lag the live one in size for a moment; one value is
    // not a curve.
    if (peakCurve.size() < 2)
        return;
    const auto peak = buildPath (peakCurve, binHz, pw, ph, pixelFrequencies, upperEdgeHz);
    if (! peak.isEmpty())
        strokePeak (g, peak, colour);
}

juce::Path SpectrumCurveRenderer::fillBelow (const juce::Path& live, float pw, float ph)
{
    auto area = live;
    // From the curve's last point down to the bottom right, along the bottom to the left edge,
    // then closed back to the first point.
    area.lineTo (plotLeft + pw, plotTop + ph);
    area.lineTo (plotLeft, plotTop + ph);
    area.closeSubPath();
    return area;
}

void SpectrumCurveRenderer::drawSlot (juce::Graphics& g,
                                      const CurveSlot& slot,
                                      int index,
                                      float fs,
                                      float pw,
                                      float ph,
                                      const std::vector<float>& pixelFrequencies,
                                      float upperEdgeHz)
{
    if (! isDrawn (slot, ph))
        return;

    const auto colour = slotColours[(size_t) index];
    // The bins cover 0 to fs / 2: 48000 Hz over 1024 bins gives 23.4375 Hz per bin.
    const auto binHz = fs / (2.0f * (float) slot.curve.size());
    if (slot.selected.load())
    {
        const auto live = buildPath (slot.curve, binHz, pw, ph, pixelFrequencies, upperEdgeHz);
        if (! live.isEmpty())
        {
            g.setGradientFill (fillGradient (colour, ph));
            g.fillPath (fillBelow (live, pw, ph));
            strokeLive (g, live, colour);
        }
    }
    // The peak curve is drawn whenever hold is set, whether or not the slot is selected.
    if (slot.hold.load())
        drawPeak (g, slot.peakCurve, binHz, colour, pw, ph, pixelFrequencies, upperEdgeHz);
}
