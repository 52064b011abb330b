#include "editor/LiveCurveRegions.h"

#include <gtest/gtest.h>

namespace
{
juce::int64 areaOf (const juce::RectangleList<int>& list)
{
    juce::int64 total = 0;
    for (const auto& r : list)
        total += (juce::int64) r.getWidth() * r.getHeight();
    return total;
}

// 32-column strips following a curve, with a second band (a peak line) in
// some strips, as a moving curve's changed area looks.
juce::RectangleList<int> stripsAlong (int x0, int strips, int y0, int slope)
{
    juce::RectangleList<int> list;
    for (int i = 0; i < strips; ++i)
    {
        list.add ({ x0 + 32 * i, y0 + slope * i, 32, 20 });
        if (i % 3 == 0)
            list.add ({ x0 + 32 * i, y0 + slope * i + 60, 32, 6 });
    }
    return list;
}
} // namespace

TEST (FewerRectangles, CoverTheSamePixelsInAtMostTheCountAsked)
{
    struct Case
    {
        const char* name;
        juce::RectangleList<int> area;
        int most;
    };
    juce::RectangleList<int> twoCurves = stripsAlong (0, 10, 40, 3);
    twoCurves.add (stripsAlong (500, 8, 200, -4));
    const Case cases[] = { { "rising curve", stripsAlong (0, 24, 10, 5), 8 },
                           { "falling curve", stripsAlong (40, 24, 250, -6), 4 },
                           { "two curves apart", twoCurves, 8 },
                           { "down to one", stripsAlong (0, 12, 0, 2), 1 },
                           { "already few", stripsAlong (0, 3, 0, 2), 8 } };
    for (const auto& c : cases)
    {
        const auto fewer = LiveCurveRegions::fewerRectangles (c.area, c.most);
        EXPECT_LE (fewer.getNumRectangles(), std::max (c.most, 1)) << c.name;
        for (const auto& r : c.area)
            EXPECT_TRUE (fewer.containsRectangle (r)) << c.name;
        EXPECT_LE (areaOf (fewer), areaOf (juce::RectangleList<int> (c.area.getBounds()))) << c.name;
    }
}

// Merging picks the neighbours that add the fewest pixels: two groups of
// strips far apart stay two boxes rather than one box spanning the gap.
TEST (FewerRectangles, KeepsDistantGroupsApart)
{
    juce::RectangleList<int> area;
    for (int i = 0; i < 6; ++i)
    {
        area.add ({ 32 * i, 10, 32, 20 });
        area.add ({ 600 + 32 * i, 200, 32, 20 });
    }
    const auto fewer = LiveCurveRegions::fewerRectangles (area, 2);
    ASSERT_EQ (fewer.getNumRectangles(), 2);
    EXPECT_EQ (areaOf (fewer), areaOf (area));
}
