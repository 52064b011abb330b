/*
 * Finds which parts of a plot need repainting for curves given as one row per pixel column.
 * forEachTile cuts the columns into tiles with a stroke's reach of margin at each end, and bandOf
 * gives the rows a stroke can touch in a tile. compute stores those bands, the solid area under
 * the live band and each tile's floor for closeFill; changedArea compares two sets of rows, and
 * fewerRectangles merges a region down to a count.
 */
#include "editor/LiveCurveRegions.h"

#include <algorithm>
#include <cmath>

template <typename TileFunction>
void LiveCurveRegions::forEachTile (const Geometry& geometry, int columns, TileFunction&& tile)
{
    if (columns <= 0)
        return;
    // Tiles are clamped to the plot's width, and tiles left empty are skipped.
    const auto visit = [&] (int x0, int x1, bool insideFill)
    {
        x0 = std::max (x0, 0);
        x1 = std::min (x1, geometry.width);
        if (x1 > x0)
            tile (x0, x1, insideFill);
    };
    // The pixel column of the last point lies right of the fill.
    const auto lastX = geometry.plotLeft + columns - 1;
    // Example with plotLeft 10 and 5 columns: lastX is 14, giving a margin tile [10 - strokeReach,
    // 10), fill tiles from 10 up to 14 in tileWidth steps, and [14, 15 + strokeReach), which holds
    // the last column itself.
    visit (geometry.plotLeft - strokeReach, geometry.plotLeft, false);
    for (int x = geometry.plotLeft; x < lastX; x += tileWidth)
        visit (x, std::min (x + tileWidth, lastX), true);
    visit (lastX, lastX + strokeReach + 1, false);
}

void LiveCurveRegions::compute (const Geometry& geometry,
                                const std::vector<float>& liveRows,
                                const std::vector<float>& peakRows,
                                const juce::RectangleList<int>& extra)
{
    geo = geometry;
    redrawn.clear();
    filled.clear();
    floors.clear();

    // The longer of the two curves sets the tiles; bandOf clamps each lookup to its own curve's
    // length.
    const auto columns = (int) std::max (liveRows.size(), peakRows.size());
    forEachTile (
        geo, columns, [&] (int x0, int x1, bool insideFill) { addTile (x0, x1, insideFill, liveRows, peakRows); });

    const juce::Rectangle<int> bounds (geo.width, geo.height);
    // The caller's extra rectangles join the redraw region before both lists are clipped to the
    // plot.
    redrawn.add (extra);
    redrawn.clipTo (bounds);
    filled.clipTo (bounds);
}

void LiveCurveRegions::closeFill (juce::Path& livePath, float plotRight) const
{
    if (floors.empty())
        return;
    // From the path's end, the outline drops to the last floor at plotRight, then runs right to
    // left along each tile's floor, so the path's fill stops where the solid rectangles begin.
    livePath.lineTo (plotRight, (float) floors.back().y);
    for (auto it = floors.rbegin(); it != floors.rend(); ++it)
    {
        livePath.lineTo ((float) it->x1, (float) it->y);
        livePath.lineTo ((float) it->x0, (float) it->y);
    }
    livePath.closeSubPath();
}

// The rows a tile's pixels can show: strokes reach into the neighbouring tiles.
juce::Range<int> LiveCurveRegions::bandOf (const Geometry& geometry, const std::vector<float>& rows, int x0, int x1)
{
    const auto firstColumn = std::max (x0 - geometry.plotLeft - strokeReach, 0);
    // Columns are widened by strokeReach on each side and clamped to the rows that exist; a tile
    // beyond the last row gives an empty band.
    const auto lastColumn = std::min (x1 - 1 - geometry.plotLeft + strokeReach, (int) rows.size() - 1);
    if (lastColumn < firstColumn)
        return {};

    const auto [lo, hi] = std::minmax_element (rows.begin() + firstColumn, rows.begin() + lastColumn + 1);
    // Example with strokeReach r: rows from 100.2 to 120.7 give floor(100.2) - r = 100 - r to
    // ceil(120.7) + r = 121 + r, clamped to the plot's height.
    const auto top = (int) std::floor (*lo) - strokeReach;
    const auto bottom = (int) std::ceil (*hi) + strokeReach;
    return { std::clamp (top, 0, geometry.height), std::clamp (bottom, 0, geometry.height) };
}

void LiveCurveRegions::addTile (int x0,
                                int x1,
                                bool insideFill,
                                const std::vector<float>& liveRows,
                                const std::vector<float>& peakRows)
{
    const auto live = bandOf (geo, liveRows, x0, x1);
    const auto peak = bandOf (geo, peakRows, x0, x1);
    for (const auto band : { live, peak })
        if (! band.isEmpty())
            redrawn.add ({ x0, band.getStart(), x1 - x0, band.getLength() });

    if (! insideFill || liveRows.empty())
        return;
    // The floor is the live band's bottom edge, capped at plotBottom; with no band in reach, the
    // floor is plotBottom and no solid rectangle is added.
    const auto y = live.isEmpty() ? geo.plotBottom : std::min (live.getEnd(), geo.plotBottom);
    floors.push_back ({ x0, x1, y });
    if (y < geo.plotBottom)
        filled.add ({ x0, y, x1 - x0, geo.plotBottom - y });
}

juce::RectangleList<int> LiveCurveRegions::changedArea (const Geometry& geometry,
                                                        const std::vector<float>& liveBefore,
                                                        const std::vector<float>& peakBefore,
                                                        const std::vector<float>& liveAfter,
                                                        const std::vector<float>& peakAfter)
{
    const juce::Rectangle<int> bounds (geometry.width, geometry.height);
    juce::RectangleList<int> area;
    // A live curve that appears, vanishes or changes length repaints the whole plot.
    if (liveBefore.empty() != liveAfter.empty() || (! liveBefore.empty() && liveBefore.size() != liveAfter.size()))
    {
        area.add (bounds);
        return area;
    }

    // Equal rows within a stroke's reach of the tile draw the same pixels in it.
    const auto sameNear = [&] (const std::vector<float>& a, const std::vector<float>& b, int x0, int x1)
    {
        if (a.size() != b.size())
            return false;
        const auto first = std::max (x0 - geometry.plotLeft - strokeReach, 0);
        const auto end = std::min (x1 - geometry.plotLeft + strokeReach, (int) a.size());
        return first >= end || std::equal (a.begin() + first, a.begin() + end, b.begin() + first);
    };
    const auto columns = (int) std::max ({ liveBefore.size(), liveAfter.size(), peakBefore.size(), peakAfter.size() });
    forEachTile (geometry,
                 columns,
                 [&] (int x0, int x1, bool)
                 {
                     const auto add = [&] (juce::Range<int> band)
                     {
                         if (! band.isEmpty())
                             area.add ({ x0, band.getStart(), x1 - x0, band.getLength() });
                     };
                     if (! sameNear (liveBefore, liveAfter, x0, x1))
                     {
                         const auto before = bandOf (geometry, liveBefore, x0, x1);
                         const auto after = bandOf (geometry, liveAfter, x0, x1);
                         // For the live curve, one rectangle spans both bands and covers the rows
                         // between them; the peak's old and new bands are added separately.
                         add (before.isEmpty() ? after : after.isEmpty() ? before : before.getUnionWith (after));
                     }
                     if (! sameNear (peakBefore, peakAfter, x0, x1))
                     {
                         add (bandOf (geometry, peakBefore, x0, x1));
                         add (bandOf (geometry, peakAfter, x0, x1));
                     }
                 });
    area.clipTo (bounds);
    return area;
}

juce::RectangleList<int> LiveCurveRegions::fewerRectangles (const juce::RectangleList<int>& area, int most)
{
    if (area.getNumRectangles() <= most)
        return area;
    std::vector<juce::Rectangle<int>> boxes (area.begin(), area.end());
    // Sorting by left edge lets boxes whose columns overlap be joined in one pass; boxes that only
    // touch stay apart.
    std::sort (boxes.begin(), boxes.end(), [] (auto& a, auto& b) { return a.getX() < b.getX(); });
    // Boxes that share columns become one first, so no two overlap.
    std::vector<juce::Rectangle<int>> strips;
    for (const auto& box : boxes)
        if (! strips.empty() && strips.back().getRight() > box.getX())
            strips.back() = strips.back().getUnion (box);
        else
            strips.push_back (box);
    boxes.swap (strips);
    const auto added = [] (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
    {
        const auto u = a.getUnion (b);
        return (juce::int64) u.getWidth() * u.getHeight() - (juce::int64) a.getWidth() * a.getHeight()
               - (juce::int64) b.getWidth() * b.getHeight();
    };
    // Each round joins the neighbouring pair whose union adds the least uncovered area; for
    // example, (0,0,10,10) and (10,0,10,10) add 0. A limit below 1 is treated as 1.
    while ((int) boxes.size() > std::max (1, most))
    {
        size_t best = 0;
        for (size_t i = 1; i + 1 < boxes.size(); ++i)
            if (added (boxes[i], boxes[i + 1]) < added (boxes[best], boxes[best + 1]))
                best = i;
        boxes[best] = boxes[best].getUnion (boxes[best + 1]);
        boxes.erase (boxes.begin() + (std::ptrdiff_t) best + 1);
    }
    juce::RectangleList<int> fewer;
    for (const auto& box : boxes)
        fewer.add (box);
    return fewer;
}
