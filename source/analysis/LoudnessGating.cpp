/*
 * Turns mean squares of gated blocks into loudness figures: integrated loudness behind an absolute
 * and a relative gate, and loudness range from short-term blocks, each pooling every programme
 * passed in. Running keeps the integrated figure as blocks arrive, in a binary indexed tree over
 * 0.01 dB bins, so the relative gate's cut is a prefix sum instead of a pass over every block.
 */
#include "analysis/LoudnessGating.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;
constexpr double rangeGateLu = -20.0;

// 0.01 dB bins from the absolute gate over 100 dB, more than any programme
// spans above it; louder blocks share the top bin.
constexpr double binsPerDb = 100.0;
constexpr int binCount = 10000;

double powerRatio (double db) { return std::pow (10.0, db / 10.0); }
} // namespace

double LoudnessGating::lufsOf (double meanSquare)
{
    // Zero, a negative value and NaN all fail the test and yield none.
    return meanSquare > 0.0 ? loudnessOffset + 10.0 * std::log10 (meanSquare) : none;
}

double LoudnessGating::absoluteGate()
{
    // The mean square whose loudness is exactly -70 LUFS, 10^((-70 + 0.691) / 10).
    static const double gate = powerRatio (absoluteGateLufs - loudnessOffset);
    return gate;
}

double LoudnessGating::integratedLufs (const std::vector<const GatingBlocks*>& programmes)
{
    const double gate = absoluteGate();
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto* p : programmes)
        for (const auto z : p->momentary)
            if (z > gate)
            {
                sum += z;
                ++count;
            }
    if (count == 0)
        return none;

    // Ten LU below the mean of the blocks past the absolute gate, never below that gate.
    const double relativeGate = std::max (gate, sum / (double) count * powerRatio (relativeGateLu));
    sum = 0.0;
    count = 0;
    for (const auto* p : programmes)
        for (const auto z : p->momentary)
            if (z > relativeGate)
            {
                sum += z;
                ++count;
            }
    return count > 0 ? lufsOf (sum / (double) count) : none;
}

double LoudnessGating::loudnessRangeLu (const std::vector<const GatingBlocks*>& programmes)
{
    const double gate = absoluteGate();
    std::vector<double> kept;
    double sum = 0.0;
    for (const auto* p : programmes)
        for (const auto z : p->shortTerm)
            if (z > gate)
            {
                kept.push_back (z);
                sum += z;
            }
    if (kept.empty())
        return 0.0;

    const double relativeGate = sum / (double) kept.size() * powerRatio (rangeGateLu);
    kept.erase (std::remove_if (kept.begin(), kept.end(), [relativeGate] (double z) { return ! (z > relativeGate); }),
                kept.end());
    if (kept.empty())
        return 0.0;
    std::sort (kept.begin(), kept.end());
    // Nearest rank over the sorted values, as Tech 3342 computes it.
    const auto percentile = [&kept] (double fraction)
    { return kept[(std::size_t) std::lround (fraction * (double) (kept.size() - 1))]; };
    // With 11 kept values, 0.95 × 10 rounds to index 10 and 0.10 × 10 to index 1; their ratio of
    // mean squares, in dB, is the range in LU.
    return 10.0 * std::log10 (percentile (0.95) / percentile (0.10));
}

LoudnessGating::Running::Running()
    : tree ((std::size_t) binCount + 1)
{
}

int LoudnessGating::Running::binOf (double meanSquare) const
{
    // Hundredths of a dB above the absolute gate: a block 25.004 dB above it lands in bin 2500,
    // and anything beyond 100 dB in bin 9999.
    const double db = 10.0 * std::log10 (meanSquare / absoluteGate());
    return std::clamp ((int) std::floor (db * binsPerDb), 0, binCount - 1);
}

void LoudnessGating::Running::add (double meanSquare)
{
    if (! (meanSquare > absoluteGate()))
        return;
    count += 1.0;
    sum += meanSquare;
    for (int i = binOf (meanSquare) + 1; i <= binCount; i += i & -i)
    {
        tree[(std::size_t) i].count += 1.0;
        tree[(std::size_t) i].sum += meanSquare;
    }
}

double LoudnessGating::Running::integratedLufs() const
{
    if (count == 0.0)
        return none;
    const double relativeGate = sum / count * powerRatio (relativeGateLu);
    // Every stored block is already above the absolute gate, so here all of them pass both gates.
    if (! (relativeGate > absoluteGate()))
        return lufsOf (sum / count);

    // Everything from the gate's bin up: the total less the bins below it.
    double below = 0.0, belowSum = 0.0;
    // Prefix over tree indices 1 .. binOf(relativeGate), that is the bins strictly below the
    // gate's bin; blocks in that bin stay in even when slightly under the gate.
    for (int i = binOf (relativeGate); i > 0; i -= i & -i)
    {
        below += tree[(std::size_t) i].count;
        belowSum += tree[(std::size_t) i].sum;
    }
    const double kept = count - below;
    return kept > 0.0 ? lufsOf ((sum - belowSum) / kept) : none;
}
