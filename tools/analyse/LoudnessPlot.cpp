/*
 * Paints a loudness report picture and encodes it as PNG. layoutOf fixes the axes: levelRange
 * gives the LUFS span and the time span is at least one second. render then paints the metal
 * background and the header bar, clips to the rounded panel for the grid, and clips again to the
 * curve area. Inside that area it layers the target band, the momentary fill, the integrated line,
 * the short-term line, the maxima and the over marks, in that order, so later layers sit on top.
 * The overs are computed once from overThreshold and shared by the strips and the legend, so both
 * describe the same stretches. All painting uses logical pixels under a scale transform, and
 * runsOf multiplies by scale to work in device columns.
 */
#include "LoudnessPlot.h"

#include "analysis/CurveSlot.h"
#include "editor/CurveStrip.h"
#include "editor/EmbeddedArt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The plot borrows the editor's materials: the metal plate behind, the
// spectrum display's dark glass panel with its grid and labels, the read-out
// bar's dark glass bar and orange LUFS, the curve keys' lit look for the
// verdict, and the slot colours for the lines.
namespace
{
const juce::Colour panelColour (0xff07080b);
const juce::Colour gridColour = juce::Colour (0xfff1f5f9).withAlpha (0.22f);
const juce::Colour labelColour = juce::Colour (0xffd0d8e0).withAlpha (0.6f);
const juce::Colour frameColour = juce::Colour (0xff6e6e6e).withAlpha (0.5f);
const juce::Colour captionColour (0xFF8892A0);
const juce::Colour barColour (0xFF080A0C);
const juce::Colour barOutlineColour (0x806E6E6E);
const juce::Colour valueColour (0xB2FFFFFF);
const juce::Colour lufsColour (0xE6FF9900);
const juce::Colour momentaryColour = slotColours[0];
const juce::Colour targetColour = slotColours[2];
const juce::Colour overColour = slotColours[3];
constexpr int passKey = 2, failKey = 3; // the curve keys lit green and red

constexpr float panelCorner = 6.0f;
constexpr float barCorner = 8.0f;
constexpr float glassOpacity = 0.5f;

juce::Font plain (float height) { return juce::Font (height, juce::Font::plain); }
juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

// The embedded typeface is fetched once, on the first call. A null typeface falls back to bold 20,
// and both cases get the same extra kerning.
juce::Font titleFont()
{
    static const juce::Typeface::Ptr typeface = EmbeddedArt::displayTypeface();
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (20.0f) : bold (20.0f);
    font.setExtraKerningFactor (0.08f);
    return font;
}

// Decoded once, on the first call, and kept for the process. Callers test isValid, so a picture
// that fails to load leads to a fallback instead of an empty draw.
const juce::Image& metalImage()
{
    static const juce::Image image = EmbeddedArt::picture (EmbeddedArt::background);
    return image;
}

const juce::Image& glassImage()
{
    static const juce::Image image = EmbeddedArt::picture (EmbeddedArt::glass);
    return image;
}

void drawGlass (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    if (! glassImage().isValid())
        return;
    juce::Graphics::ScopedSaveState state (g);
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);
    g.reduceClipRegion (shape);
    g.setOpacity (glassOpacity);
    g.drawImage (glassImage(), area, juce::RectanglePlacement::fillDestination);
}

bool finite (double v) { return std::isfinite (v); }

// Rounds to tenths, halves away from zero, before printing. Adding 0.0 turns negative zero into
// positive zero: -0.04 gives round(-0.4) = -0.0, and -0.0 + 0.0 = 0.0, so it prints "0.0" and not
// "-0.0".
std::string oneDecimal (double value)
{
    if (! finite (value))
        return "--";
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f", std::round (value * 10.0) / 10.0 + 0.0);
    return text;
}

// Always shows a sign and removes negative zero the same way: 3.04 gives "+3.0" and -0.04 gives
// "+0.0".
std::string signedDecimal (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%+.1f", std::round (value * 10.0) / 10.0 + 0.0);
    return text;
}

// The LUFS range shown: the loudest moment and the target on top with room
// to spare, down to the quietest short-term loudness, 30 to 60 LU in all.
std::pair<double, double> levelRange (const LoudnessPlotInput& in)
{
    // Both bounds start infinite. take lets every finite value raise the top, but only values
    // flagged forLow lower the bottom. So momentary readings and the maximum limits can lift the
    // top, while the bottom follows short-term loudness, the integrated value and the target band.
    double high = -HUGE_VAL, low = HUGE_VAL;
    const auto take = [&] (double v, bool forLow)
    {
        if (! finite (v))
            return;
        high = std::max (high, v);
        if (forLow)
            low = std::min (low, v);
    };
    for (const auto& step : in.steps)
    {
        take (step.momentaryLufs, false);
        take (step.shortTermLufs, true);
    }
    take (in.figures.integratedLufs, true);
    if (in.target.has_value())
    {
        const auto tolerance = in.target->toleranceLu.value_or (0.0);
        take (in.target->integratedLufs + tolerance, true);
        take (in.target->integratedLufs - tolerance, true);
        if (in.target->maxShortTermLufs.has_value())
            take (*in.target->maxShortTermLufs, false);
        if (in.target->maxMomentaryLufs.has_value())
            take (*in.target->maxMomentaryLufs, false);
    }
    // No finite reading at all centres the range on -23. If only momentary readings are finite,
    // low stays infinite, and the clamp below gives a 30 LU span.
    if (! finite (high))
        high = low = -23.0;
    // Top is high + 2 rounded up to a multiple of 5, clamped to -40..10. Bottom is low - 5 rounded
    // down to a multiple of 5, kept 30 to 60 LU below the top. Example: high -9.3 gives
    // ceil(-1.46)·5 = -5. Low -31.2 gives floor(-7.24)·5 = -40, which is inside -65..-35, so the
    // span is 35 LU.
    const double top = std::clamp (std::ceil ((high + 2.0) / 5.0) * 5.0, -40.0, 10.0);
    const double bottom = std::clamp (std::floor ((low - 5.0) / 5.0) * 5.0, top - 60.0, top - 30.0);
    return { top, bottom };
}

using Axes = LoudnessPlot::PlotLayout;

// Leaves 16 px at each side, 56 px above for the header and 36 px below for the legend, which
// render places at height - 28.
juce::Rectangle<float> panelOf (int width, int height)
{
    return { 16.0f, 56.0f, (float) width - 32.0f, (float) height - 56.0f - 36.0f };
}

// Returns the smallest tick interval whose ticks lie at least 80 logical pixels apart. Example:
// 205 s over 1000 px gives 15 s ticks 73 px apart, too close, so 30 s is chosen at 146 px. Past 12
// hours it keeps 12 hours.
double timeStep (double duration, float width)
{
    static const double steps[] = { 1,   2,   5,    10,   15,   30,   60,    120,   300,
                                    600, 900, 1200, 1800, 3600, 7200, 10800, 21600, 43200 };
    for (const auto step : steps)
        if (step / duration * width >= 80.0)
            return step;
    return steps[std::size (steps) - 1];
}

void paintGrid (juce::Graphics& g, const Axes& axes, juce::Rectangle<float> panel)
{
    const auto& a = axes.area;
    const double span = axes.topLufs - axes.bottomLufs;
    // Spans up to 40 LU get 5 LU lines, wider spans 10 LU lines. The -0.01 lets a line that falls
    // on the bottom edge survive floating-point drift.
    const double levelStep = span <= 40.0 ? 5.0 : 10.0;
    g.setFont (plain (12.0f));
    for (double level = axes.topLufs; level >= axes.bottomLufs - 0.01; level -= levelStep)
    {
        const auto y = axes.y (level);
        g.setColour (gridColour);
        g.drawLine (a.getX(), y, a.getRight(), y, 0.5f);
        g.setColour (labelColour);
        // Labels are right-aligned in the gutter between the panel's left edge and the curve area.
        g.drawText (juce::String ((int) std::lround (level)),
                    juce::Rectangle<float> (panel.getX() + 2.0f, y - 6.0f, a.getX() - panel.getX() - 8.0f, 12.0f),
                    juce::Justification::centredRight,
                    false);
    }
    g.setColour (labelColour);
    g.drawText (
        "LUFS",
        juce::Rectangle<float> (panel.getX() + 2.0f, panel.getY() + 3.0f, a.getX() - panel.getX() - 8.0f, 12.0f),
        juce::Justification::centredRight,
        false);

    // The hours form is chosen once for the whole axis, so every label has the same shape. The
    // 1e-9 keeps a tick that lands exactly on the end.
    const double step = timeStep (axes.seconds, a.getWidth());
    const bool hours = axes.seconds >= 3600.0;
    for (double t = 0.0; t <= axes.seconds + 1e-9; t += step)
    {
        const auto x = axes.x (t);
        g.setColour (gridColour);
        g.drawLine (x, a.getY(), x, a.getBottom(), 0.5f);
        const auto label = LoudnessPlot::timeLabel (t, hours);
        const auto w = plain (12.0f).getStringWidthFloat (label) + 8.0f;
        auto box = juce::Rectangle<float> (x - w / 2.0f, a.getBottom() + 3.0f, w, 14.0f);
        // The box may overhang the area by at most 6 px, so the first and last labels stay near
        // the ends instead of hanging half outside.
        box.setX (std::clamp (box.getX(), a.getX() - 6.0f, a.getRight() - w + 6.0f));
        g.setColour (labelColour);
        g.drawText (label, box, juce::Justification::centred, false);
    }
}

// The target's band, its line and its name at the left.
void paintTarget (juce::Graphics& g, const Axes& axes, const DeliveryTarget& target)
{
    // A larger LUFS value maps to a smaller y, so the band's top edge comes from integrated +
    // tolerance.
    const auto& a = axes.area;
    const auto y = axes.y (target.integratedLufs);
    if (target.toleranceLu.has_value())
    {
        const auto top = axes.y (target.integratedLufs + *target.toleranceLu);
        const auto bottom = axes.y (target.integratedLufs - *target.toleranceLu);
        g.setColour (targetColour.withAlpha (0.16f));
        g.fillRect (juce::Rectangle<float> (a.getX(), top, a.getWidth(), bottom - top));
        g.setColour (targetColour.withAlpha (0.45f));
        g.drawLine (a.getX(), top, a.getRight(), top, 0.6f);
        g.drawLine (a.getX(), bottom, a.getRight(), bottom, 0.6f);
    }
    g.setColour (targetColour.withAlpha (0.9f));
    g.drawLine (a.getX(), y, a.getRight(), y, 1.0f);
}

// One series as runs of points between the gaps where it has no reading.
// When the steps outnumber the pixel columns, each column keeps its lowest
// and highest value, so that a long programme keeps its peaks.
struct Column
{
    // x is in logical pixels. low and high are the range of values merged into the column, and
    // they are equal when nothing was merged.
    float x;
    double low, high;
};

// The member pointer picks the series, so one routine serves both momentary and short-term. A
// non-finite value ends the current run, and the next finite one starts a new run, even in the
// same column. columns counts device pixels (area width × scale). In a dense plot, x snaps to the
// column centre. Example: width 1000, scale 2, 3600 s gives 2000 columns. A step at 1.0 s is drawn
// at 0.95 s, which is column floor(0.527) = 0, and x = area.x + 0.25.
std::vector<std::vector<Column>>
    runsOf (const std::vector<LoudnessStep>& steps, double LoudnessStep::*member, const Axes& axes)
{
    std::vector<std::vector<Column>> runs;
    const auto columns = (double) axes.area.getWidth() * LoudnessPlot::scale;
    const bool dense = (double) steps.size() > columns;
    bool inRun = false;
    long lastColumn = -1;
    for (const auto& step : steps)
    {
        const double value = step.*member;
        if (! finite (value))
        {
            inRun = false;
            continue;
        }
        // A step is drawn at the middle of the 100 ms it closes.
        const double t = step.timeSeconds - 0.05;
        const long column = (long) std::floor (t / axes.seconds * columns);
        if (! inRun)
            runs.emplace_back();
        // Only consecutive readings in one run merge. A gap always opens a fresh Column.
        if (dense && inRun && column == lastColumn)
        {
            auto& c = runs.back().back();
            c.low = std::min (c.low, value);
            c.high = std::max (c.high, value);
        }
        else
            runs.back().push_back (
                { dense ? axes.area.getX() + (float) ((double) column + 0.5) / LoudnessPlot::scale : axes.x (t),
                  value,
                  value });
        inRun = true;
        lastColumn = column;
    }
    return runs;
}

// Draws one sub-path through each column's high or low. A run of a single column gets a 0.5 px
// stub so a lone reading still strokes visibly.
juce::Path lineThrough (const std::vector<Column>& run, const Axes& axes, bool high)
{
    juce::Path path;
    for (size_t i = 0; i < run.size(); ++i)
    {
        const auto y = axes.y (high ? run[i].high : run[i].low);
        if (i == 0)
            path.startNewSubPath (run[i].x, y);
        else
            path.lineTo (run[i].x, y);
    }
    if (run.size() == 1)
        path.lineTo (run[0].x + 0.5f, axes.y (high ? run[0].high : run[0].low));
    return path;
}

// Momentary loudness as the display draws its live curve: a fill fading
// downwards under a thin line; in a dense plot the spread of each column too.
void paintMomentary (juce::Graphics& g, const Axes& axes, const std::vector<LoudnessStep>& steps)
{
    const auto& a = axes.area;
    for (const auto& run : runsOf (steps, &LoudnessStep::momentaryLufs, axes))
    {
        const auto upper = lineThrough (run, axes, true);
        // The fill closes each run down to the area's bottom. The gradient spans the whole area
        // rather than each run, so every run fades alike.
        auto below = upper;
        below.lineTo (run.back().x, a.getBottom());
        below.lineTo (run.front().x, a.getBottom());
        below.closeSubPath();
        g.setGradientFill (juce::ColourGradient (momentaryColour.withAlpha (0.35f),
                                                 a.getX(),
                                                 a.getY(),
                                                 momentaryColour.withAlpha (0.08f),
                                                 a.getX(),
                                                 a.getBottom(),
                                                 false));
        g.fillPath (below);
        g.setColour (momentaryColour.withAlpha (0.55f));
        // Only merged columns spread over more than 0.05 LU get a bar, so a plot that is not dense
        // draws none. Each bar is at least 0.5 px tall.
        for (const auto& c : run)
            if (c.high - c.low > 0.05)
                g.fillRect (juce::Rectangle<float> (
                    c.x - 0.25f, axes.y (c.high), 0.5f, std::max (0.5f, axes.y (c.low) - axes.y (c.high))));
        g.setColour (momentaryColour.withAlpha (0.95f));
        g.strokePath (upper, juce::PathStrokeType (0.8f));
    }
}

void paintShortTerm (juce::Graphics& g, const Axes& axes, const std::vector<LoudnessStep>& steps)
{
    for (const auto& run : runsOf (steps, &LoudnessStep::shortTermLufs, axes))
    {
        // A dark edge keeps the line apart from the momentary fill under it.
        const auto path = lineThrough (run, axes, true);
        // The 3.2 px dark stroke under the 1.8 px orange one leaves a 0.7 px dark edge on each
        // side.
        g.setColour (juce::Colour (0x99000000));
        g.strokePath (path, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (lufsColour);
        g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void paintIntegrated (juce::Graphics& g, const Axes& axes, double integrated)
{
    // Without a finite integrated value, no line is drawn.
    if (! finite (integrated))
        return;
    const auto& a = axes.area;
    const auto y = axes.y (integrated);
    const float dashes[] = { 6.0f, 4.0f };
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawDashedLine (juce::Line<float> (a.getX(), y, a.getRight(), y), dashes, 2, 1.2f);
}

struct Over
{
    // from and to are in seconds. highest is the worst reading in the stretch, in dBTP or LUFS
    // depending on the row.
    double from, to, highest;
    int row = 0; // the strip it is marked on: one per kind of limit
};

// Without a target, true-peak overs of a default ceiling; with one, every
// stretch that breaks one of its limits.
std::vector<Over> oversOf (const LoudnessPlotInput& in, double threshold)
{
    std::vector<Over> overs;
    // The fallback runs unless both a target and a verdict are present. Each step covers the 100
    // ms before its time, and stretches that touch (within 1e-6 s) merge. Example: overs at 1.0,
    // 1.1 and 1.2 s become one stretch from 0.9 to 1.2 s.
    if (! in.target.has_value() || ! in.verdict.has_value())
    {
        for (const auto& step : in.steps)
        {
            if (! (finite (step.truePeakDbtp) && step.truePeakDbtp > threshold))
                continue;
            const double from = step.timeSeconds - 0.1;
            if (! overs.empty() && overs.back().to >= from - 1e-6)
            {
                overs.back().to = step.timeSeconds;
                overs.back().highest = std::max (overs.back().highest, step.truePeakDbtp);
            }
            else
                overs.push_back ({ from, step.timeSeconds, step.truePeakDbtp });
        }
        return overs;
    }
    // Rows follow the limit's name: "true-peak" is 0, "short-term" is 1, and any other name is 2.
    for (const auto& v : findViolations (stepLimitsOf (*in.target, *in.verdict), in.steps))
        overs.push_back ({ v.startSeconds,
                           v.endSeconds,
                           v.worst,
                           v.limit == "true-peak"    ? 0
                           : v.limit == "short-term" ? 1
                                                     : 2 });
    return overs;
}

// Each strip takes the colour of the curve its limit concerns: overs red, short-term orange,
// momentary in the momentary colour.
const juce::Colour& rowColour (int row) { return row == 0 ? overColour : row == 1 ? lufsColour : momentaryColour; }

// What the width can show: short overs are snapped to columns a few pixels
// wide, one mark per column, so that a long programme's hundreds of overs
// stay apart instead of merging into stripes; a stretch longer than a column
// keeps its length.
constexpr float markColumnPixels = 3.0f;

// overs is taken by value, so the sort and snapping leave the caller's vector, which the legend
// counts, untouched. column is 3 px in seconds: 1000 px over 3600 s gives 10.8 s.
std::vector<Over> thinnedToWidth (std::vector<Over> overs, const Axes& axes)
{
    const double column = markColumnPixels / axes.area.getWidth() * axes.seconds;
    std::stable_sort (overs.begin(),
                      overs.end(),
                      [] (const Over& a, const Over& b) { return a.row != b.row ? a.row < b.row : a.from < b.from; });
    std::vector<Over> thinned;
    for (auto over : overs)
    {
        if (over.to - over.from < column)
        {
            // A short over becomes the middle half of its column. Example: one starting at 100 s
            // lands in column 9 and becomes 99.9–105.3 s.
            const double at = std::floor (over.from / column);
            over.from = at * column + column / 4.0;
            over.to = over.from + column / 2.0;
        }
        // Marks in one column are identical and merge. A mark ends a quarter column before the
        // next column's mark starts, so neighbouring columns stay apart; only a long stretch can
        // swallow later marks.
        if (! thinned.empty() && thinned.back().row == over.row && over.from <= thinned.back().to)
        {
            thinned.back().to = std::max (thinned.back().to, over.to);
            thinned.back().highest = std::max (thinned.back().highest, over.highest);
        }
        else
            thinned.push_back (over);
    }
    return thinned;
}

// Overs as marks on strips along the plot's top edge (true peak, then
// short-term, then momentary); the few that there are in a programme also
// get a faint band down through the plot so that the moment can be found on
// the curves.
void paintOvers (juce::Graphics& g, const Axes& axes, const std::vector<Over>& overs)
{
    // Strips stack 7 px apart (6 px tall plus a 1 px gap) from the area's top, in row order. Bands
    // down the plot are drawn only when thinning leaves 40 marks or fewer. Each mark is at least
    // 1.5 px wide.
    constexpr float stripHeight = 6.0f;
    constexpr size_t bandsUpTo = 40;
    const auto& a = axes.area;
    const auto marks = thinnedToWidth (overs, axes);
    for (const auto& over : marks)
    {
        const auto x0 = axes.x (over.from);
        const auto w = std::max (1.5f, axes.x (over.to) - x0);
        if (marks.size() <= bandsUpTo)
        {
            g.setColour (rowColour (over.row).withAlpha (0.12f));
            g.fillRect (juce::Rectangle<float> (x0, a.getY(), w, a.getHeight()));
        }
        g.setColour (rowColour (over.row));
        g.fillRect (juce::Rectangle<float> (x0, a.getY() + (float) over.row * (stripHeight + 1.0f), w, stripHeight));
    }
}

// The highest short-term and momentary loudness a target allows, as dashed lines.
void paintMaxima (juce::Graphics& g, const Axes& axes, const DeliveryTarget& target)
{
    // Painted after the short-term line so the limits stay visible where the curve crosses them.
    const auto& a = axes.area;
    const float dashes[] = { 3.0f, 3.0f };
    if (target.maxShortTermLufs.has_value())
    {
        g.setColour (lufsColour.withAlpha (0.9f));
        const auto y = axes.y (*target.maxShortTermLufs);
        g.drawDashedLine (juce::Line<float> (a.getX(), y, a.getRight(), y), dashes, 2, 1.4f);
    }
    if (target.maxMomentaryLufs.has_value())
    {
        g.setColour (momentaryColour.withAlpha (0.9f));
        const auto y = axes.y (*target.maxMomentaryLufs);
        g.drawDashedLine (juce::Line<float> (a.getX(), y, a.getRight(), y), dashes, 2, 1.4f);
    }
}

void paintHeader (juce::Graphics& g, const LoudnessPlotInput& in, float width)
{
    constexpr float left = 18.0f;
    const auto& f = in.figures;
    struct Item
    {
        std::string text;
        juce::Colour colour;
    };
    const std::vector<Item> items { { "I: " + oneDecimal (f.integratedLufs) + " LUFS", lufsColour },
                                    { "LRA: " + oneDecimal (f.loudnessRangeLu) + " LU", valueColour },
                                    { "S max: " + oneDecimal (f.maxShortTermLufs) + " LUFS", lufsColour },
                                    { "M max: " + oneDecimal (f.maxMomentaryLufs) + " LUFS", lufsColour },
                                    { "TP: " + oneDecimal (f.truePeakDbtp) + " dBTP", valueColour } };
    const auto font = bold (13.0f);
    constexpr float margin = 10.0f, gap = 16.0f;
    // The width is both margins plus each text and the gap that follows it, minus one trailing
    // gap. Example: texts of 100 and 80 px give 20 - 16 + 116 + 96 = 216 = 10 + 100 + 16 + 80 +
    // 10.
    float barWidth = margin * 2.0f - gap;
    for (const auto& item : items)
        barWidth += font.getStringWidthFloat (item.text) + gap;

    // The same condition as in oversOf: the verdict key shows only when both a target and a
    // verdict exist. The bar then moves left to leave room for the key.
    const bool hasVerdict = in.target.has_value() && in.verdict.has_value();
    constexpr float keyWidth = 64.0f;
    const float right = width - 18.0f - (hasVerdict ? keyWidth + 12.0f : 0.0f);
    const juce::Rectangle<float> bar (right - barWidth, 16.0f, barWidth, 26.0f);

    g.setColour (juce::Colours::white);
    g.setFont (titleFont());
    // Title and subtitle take the space left of the bar and are cut with an ellipsis when too
    // long.
    g.drawText (in.title,
                juce::Rectangle<float> (left, 8.0f, bar.getX() - left - 12.0f, 26.0f),
                juce::Justification::centredLeft,
                true);
    g.setColour (captionColour);
    g.setFont (bold (12.0f));
    g.drawText (in.subtitle,
                juce::Rectangle<float> (left, 33.0f, bar.getX() - left - 12.0f, 16.0f),
                juce::Justification::centredLeft,
                true);

    g.setColour (barColour);
    g.fillRoundedRectangle (bar, barCorner);
    g.setColour (barOutlineColour);
    g.drawRoundedRectangle (bar, barCorner, 1.0f);
    g.setFont (font);
    float x = bar.getX() + margin;
    for (const auto& item : items)
    {
        const auto w = font.getStringWidthFloat (item.text);
        g.setColour (item.colour);
        g.drawText (item.text,
                    juce::Rectangle<float> (x, bar.getY(), w + 2.0f, bar.getHeight()),
                    juce::Justification::centredLeft,
                    false);
        x += w + gap;
    }
    // The glass goes on after the text so it lies over it.
    drawGlass (g, bar, barCorner);

    if (hasVerdict)
    {
        const auto key = CurveStrip::keyFor (in.verdict->pass ? passKey : failKey);
        const juce::Rectangle<float> body (width - 18.0f - keyWidth, bar.getY(), keyWidth, bar.getHeight());
        key.drawLitBody (g, body);
        g.setFont (bold (13.0f));
        key.drawText (g, in.verdict->pass ? "PASS" : "FAIL", body, true);

        // Why, under the bar: what a report reader asks next.
        std::string why;
        // Reasons are joined with "; " and the gain is appended. On a pass, the text is in the
        // caption colour; on a fail, in the brightened over colour. It ends at the key's right
        // edge.
        for (const auto& reason : in.verdict->reasons)
            why += (why.empty() ? "" : "; ") + reason;
        if (in.verdict->gainDb.has_value())
            why +=
                (why.empty() ? "gain to target " : "; gain to target ") + signedDecimal (*in.verdict->gainDb) + " dB";
        g.setColour (in.verdict->pass ? captionColour : overColour.brighter (0.4f));
        g.setFont (bold (11.0f));
        g.drawText (why,
                    juce::Rectangle<float> (left, bar.getBottom() + 1.0f, body.getRight() - left, 13.0f),
                    juce::Justification::centredRight,
                    true);
    }
}

// kind picks the swatch that matches how the item appears in the plot.
struct LegendItem
{
    enum Kind
    {
        line,
        dashed,
        band,
        mark
    } kind;
    juce::Colour colour;
    std::string text;
};

void paintLegend (juce::Graphics& g, const std::vector<LegendItem>& items, float left, float y, float width)
{
    // A target with many limits has a long legend: smaller letters rather than cut off.
    auto font = bold (12.0f);
    // Tries sizes from 12 down to 9 in half steps until the row fits. Each item takes 28 px of
    // swatch and gap, its text, and 22 px of spacing, with the last spacing not counted. If
    // nothing fits, the font stays at 9.
    for (float height = 12.0f; height >= 9.0f; height -= 0.5f)
    {
        font = bold (height);
        float total = 0.0f;
        for (const auto& item : items)
            total += 28.0f + font.getStringWidthFloat (item.text) + 22.0f;
        if (total - 22.0f <= width)
            break;
    }
    g.setFont (font);
    float x = left;
    for (const auto& item : items)
    {
        const juce::Rectangle<float> swatch (x, y + 4.0f, 22.0f, 10.0f);
        switch (item.kind)
        {
            case LegendItem::line:
                g.setColour (item.colour);
                g.fillRect (swatch.withSizeKeepingCentre (22.0f, 2.0f));
                break;
            case LegendItem::dashed:
            {
                const float dashes[] = { 6.0f, 4.0f };
                g.setColour (item.colour);
                g.drawDashedLine (
                    juce::Line<float> (swatch.getX(), swatch.getCentreY(), swatch.getRight(), swatch.getCentreY()),
                    dashes,
                    2,
                    1.2f);
                break;
            }
            case LegendItem::band:
                g.setColour (item.colour.withAlpha (0.3f));
                g.fillRect (swatch);
                g.setColour (item.colour);
                g.fillRect (swatch.withSizeKeepingCentre (22.0f, 1.0f));
                break;
            case LegendItem::mark:
                g.setColour (item.colour);
                g.fillRect (swatch.withSizeKeepingCentre (6.0f, 10.0f));
                break;
        }
        g.setColour (captionColour);
        const auto w = font.getStringWidthFloat (item.text);
        g.drawText (
            item.text, juce::Rectangle<float> (x + 28.0f, y, w + 2.0f, 18.0f), juce::Justification::centredLeft, false);
        x += 28.0f + w + 22.0f;
    }
}

// The counts come from the overs before thinning, so they count merged stretches, not marks.
// True-peak stretches are counted with their highest value, and all loudness rows together.
// Example: "True peak over -1.0 dBTP: 2 times, highest 0.3".
std::vector<LegendItem> legendOf (const LoudnessPlotInput& in, const std::vector<Over>& overs, double threshold)
{
    std::vector<LegendItem> items { { LegendItem::line, momentaryColour, "Momentary (400 ms)" },
                                    { LegendItem::line, lufsColour, "Short-term (3 s)" } };
    if (finite (in.figures.integratedLufs))
        items.push_back ({ LegendItem::dashed,
                           juce::Colours::white.withAlpha (0.85f),
                           "Integrated " + oneDecimal (in.figures.integratedLufs) + " LUFS" });
    if (in.target.has_value())
    {
        auto text = "Target " + in.target->name + " " + oneDecimal (in.target->integratedLufs);
        if (in.target->toleranceLu.has_value())
            text += " +/- " + oneDecimal (*in.target->toleranceLu);
        items.push_back ({ LegendItem::band, targetColour, text + " LUFS" });
    }
    if (in.target.has_value() && in.target->maxShortTermLufs.has_value())
        items.push_back (
            { LegendItem::dashed, lufsColour, "Max short-term " + oneDecimal (*in.target->maxShortTermLufs) });
    if (in.target.has_value() && in.target->maxMomentaryLufs.has_value())
        items.push_back (
            { LegendItem::dashed, momentaryColour, "Max momentary " + oneDecimal (*in.target->maxMomentaryLufs) });
    auto overText = "True peak over " + oneDecimal (threshold) + " dBTP";
    int truePeakOvers = 0, loudnessOvers = 0;
    double highest = -HUGE_VAL;
    for (const auto& over : overs)
    {
        if (over.row != 0)
        {
            ++loudnessOvers;
            continue;
        }
        ++truePeakOvers;
        highest = std::max (highest, over.highest);
    }
    if (truePeakOvers == 0)
        overText += ": none";
    else
        overText += ": " + std::to_string (truePeakOvers) + (truePeakOvers == 1 ? " time" : " times") + ", highest "
                    + oneDecimal (highest);
    if (loudnessOvers > 0)
        overText += "; over a loudness maximum: " + std::to_string (loudnessOvers);
    items.push_back ({ LegendItem::mark, overColour, overText });
    return items;
}
} // namespace

LoudnessPlot::PlotLayout LoudnessPlot::layoutOf (const LoudnessPlotInput& in, int width, int height)
{
    const auto [top, bottom] = levelRange (in);
    // seconds is the largest of the stated length, the last step's time and 1 s. So x never
    // divides by zero, and a step past the stated end still falls inside.
    const double seconds = std::max ({ in.seconds, in.steps.empty() ? 0.0 : in.steps.back().timeSeconds, 1.0 });
    // The insets leave 46 px on the left for level labels, 22 px at the bottom for time labels,
    // and 20 px at the top and 16 px on the right as margin.
    const auto area = panelOf (width, height)
                          .withTrimmedLeft (46.0f)
                          .withTrimmedRight (16.0f)
                          .withTrimmedTop (20.0f)
                          .withTrimmedBottom (22.0f);
    return { area, top, bottom, seconds };
}

double LoudnessPlot::overThreshold (const LoudnessPlotInput& in)
{
    if (! in.target.has_value())
        return defaultOverDbtp;
    // With peakAfterGain, the ceiling is moved down by the gain. Example: a -1 dBTP ceiling and +3
    // dB of gain give -4, since a -4 dBTP peak reaches -1 once the gain is applied.
    if (in.target->peakAfterGain && in.verdict.has_value() && in.verdict->gainDb.has_value())
        return in.target->maxTruePeakDbtp - *in.verdict->gainDb;
    return in.target->maxTruePeakDbtp;
}

std::string LoudnessPlot::subtitle (const std::string& format, int sampleRate, int channels, double seconds)
{
    // Rounding to tenths once lets the fields carry: 59.96 s becomes 600 tenths, giving "1:00.0",
    // not "0:60.0". At 36000 tenths (one hour) and above, an hours field is added. Example: 205.4
    // s gives "3:25.4".
    const auto tenths = (long) std::lround (seconds * 10.0);
    char length[48];
    if (tenths >= 36000)
        std::snprintf (length,
                       sizeof (length),
                       "%ld:%02ld:%02ld.%ld",
                       tenths / 36000,
                       tenths / 600 % 60,
                       tenths / 10 % 60,
                       tenths % 10);
    else
        std::snprintf (length, sizeof (length), "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    const auto layout = channels == 1   ? std::string ("mono")
                        : channels == 2 ? std::string ("stereo")
                                        : std::to_string (channels) + " channels";
    return format + ", " + std::to_string (sampleRate) + " Hz, " + layout + ", " + length;
}

std::string LoudnessPlot::timeLabel (double seconds, bool withHours)
{
    // Rounds to whole seconds. Without hours, minutes do not wrap: 3900 s gives "65:00", or
    // "1:05:00" with hours.
    const auto total = (long) std::lround (seconds);
    char text[32];
    if (withHours)
        std::snprintf (text, sizeof (text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf (text, sizeof (text), "%ld:%02ld", total / 60, total % 60);
    return text;
}

juce::Image LoudnessPlot::render (const LoudnessPlotInput& in, int width, int height)
{
    // The image is width·scale by height·scale pixels and cleared. The transform lets everything
    // below paint in logical pixels.
    juce::Image image (juce::Image::RGB, width * scale, height * scale, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));

    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    if (metalImage().isValid())
        g.drawImage (metalImage(), bounds, juce::RectanglePlacement::fillDestination);
    else
        g.fillAll (juce::Colour (0xFF0C0E14));

    paintHeader (g, in, (float) width);

    const auto panel = panelOf (width, height);
    const auto axes = layoutOf (in, width, height);
    const auto threshold = overThreshold (in);
    const auto overs = oversOf (in, threshold);
    {
        // The save state scopes both clips. The grid and its gutter labels are painted before the
        // second clip, since the labels lie outside the curve area.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (panel, panelCorner);
        g.reduceClipRegion (clip);
        g.setColour (panelColour);
        g.fillRect (panel);
        paintGrid (g, axes, panel);
        g.reduceClipRegion (axes.area.toNearestIntEdges());
        if (in.target.has_value())
            paintTarget (g, axes, *in.target);
        paintMomentary (g, axes, in.steps);
        paintIntegrated (g, axes, in.figures.integratedLufs);
        paintShortTerm (g, axes, in.steps);
        if (in.target.has_value())
            paintMaxima (g, axes, *in.target);
        paintOvers (g, axes, overs);
    }
    // Frame and glass come after the clip is restored, so the glass covers the curves and the
    // frame is not cut.
    g.setColour (frameColour);
    g.drawRoundedRectangle (panel.reduced (0.5f), panelCorner, 1.0f);
    drawGlass (g, panel, panelCorner);

    paintLegend (
        g, legendOf (in, overs, threshold), panel.getX() + 4.0f, (float) height - 28.0f, panel.getWidth() - 8.0f);
    return image;
}

// Returns an empty vector when encoding fails. Otherwise it copies the stream's bytes.
std::vector<std::uint8_t> LoudnessPlot::png (const LoudnessPlotInput& in, int width, int height)
{
    const auto image = render (in, width, height);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, out))
        return {};
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return std::vector<std::uint8_t> (data, data + out.getDataSize());
}
