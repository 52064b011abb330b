/*
 * Computes integrated loudness and loudness range from stored weighted mean squares, pooling one
 * or more programmes, and a running integrated loudness that can be read after every block. All
 * gating compares mean squares and converts to LUFS only at the end. Each batch function gates
 * twice: once against the absolute gate, then against a relative gate taken from the mean of what
 * passed. Running files each block above the absolute gate into a histogram bin and a Fenwick
 * tree, so the blocks above the relative gate are summed in a fixed number of steps.
 */
#include "loudness/LoudnessGating.h"

#include "loudness/LoudnessConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double loudnessOffset = LoudnessConstants::offsetDb;
constexpr double absoluteGateLufs = LoudnessConstants::absoluteGateLufs;
constexpr double relativeGateLu = -10.0;
constexpr double rangeGateLu = -20.0;

// 0.01 dB bins from the absolute gate over 100 dB, more than any programme
// spans above it; louder blocks share the top bin.
constexpr double binsPerDb = 100.0;
constexpr int binCount = 10000;

// Decibels to a power ratio; -10 gives 0.1.
double powerRatio (double db) { return std::pow (10.0, db / 10.0); }
} // namespace

double LoudnessGating::lufsOf (double meanSquare)
{
    // Non-positive input gives none, so log10 never sees zero.
    return meanSquare > 0.0 ? loudnessOffset + 10.0 * std::log10 (meanSquare) : none;
}

double LoudnessGating::absoluteGate()
{
    // Computed on first call as 10^((-70 + 0.691) / 10), about 1.17e-7.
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

    // A tenth of the passing mean. The max keeps it from dropping under the absolute gate: blocks
    // all at -65 LUFS give -75 LUFS, so -70 stays in force.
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
    // No window above the absolute gate gives a range of 0, not none.
    if (kept.empty())
        return 0.0;

    // A hundredth of the mean, 20 LU under it. No max is needed, because every kept value is
    // already above the absolute gate.
    const double relativeGate = sum / (double) kept.size() * powerRatio (rangeGateLu);
    kept.erase (std::remove_if (kept.begin(), kept.end(), [relativeGate] (double z) { return ! (z > relativeGate); }),
                kept.end());
    if (kept.empty())
        return 0.0;
    std::sort (kept.begin(), kept.end());
    // Nearest rank over the sorted values, as Tech 3342 computes it.
    const auto percentile = [&kept] (double fraction)
    { return kept[(std::size_t) std::lround (fraction * (double) (kept.size() - 1))]; };
    // A ratio of mean squares in dB is a difference of LUFS; the offset cancels.
    return 10.0 * std::log10 (percentile (0.95) / percentile (0.10));
}

// The tree has one more entry than there are bins because it is 1-based.
LoudnessGating::Running::Running()
    : bins ((std::size_t) binCount)
    , tree ((std::size_t) binCount + 1)
{
}

int LoudnessGating::Running::binOf (double meanSquare) const
{
    // Hundredths of a dB above the absolute gate, floored. A block 12.345 dB above it lands in bin
    // 1234. Anything 100 dB or more above it shares the top bin.
    const double db = 10.0 * std::log10 (meanSquare / absoluteGate());
    return std::clamp ((int) std::floor (db * binsPerDb), 0, binCount - 1);
}

void LoudnessGating::Running::add (double meanSquare)
{
    // The negated test also turns away NaN.
    if (! (meanSquare > absoluteGate()))
        return;
    total.count += 1.0;
    total.sum += meanSquare;
    const int b = binOf (meanSquare);
    auto& bin = bins[(std::size_t) b];
    // The first block in a bin sets both extremes, so the default zeros never take part.
    bin.lowest = bin.sums.count > 0.0 ? std::min (bin.lowest, meanSquare) : meanSquare;
    bin.highest = bin.sums.count > 0.0 ? std::max (bin.highest, meanSquare) : meanSquare;
    bin.sums.count += 1.0;
    bin.sums.sum += meanSquare;
    // Updates the tree at the 1-based position b + 1.
    for (int i = b + 1; i <= binCount; i += i & -i)
    {
        tree[(std::size_t) i].count += 1.0;
        tree[(std::size_t) i].sum += meanSquare;
    }
}

double LoudnessGating::Running::integratedLufs() const
{
    if (total.count == 0.0)
        return none;
    const double relativeGate = total.sum / total.count * powerRatio (relativeGateLu);
    // When the relative gate does not exceed the absolute gate, every stored block passes, so the
    // plain mean is the answer.
    if (! (relativeGate > absoluteGate()))
        return lufsOf (total.sum / total.count);

    // The bins above the gate's: the total less the bins up to it.
    const int gateBin = binOf (relativeGate);
    const auto& bin = bins[(std::size_t) gateBin];
    Sums below = bin.sums;
    // The prefix up to 1-based index gateBin covers bins 0 to gateBin - 1; with the gate bin's own
    // sums, below covers bins 0 to gateBin.
    for (int i = gateBin; i > 0; i -= i & -i)
    {
        below.count += tree[(std::size_t) i].count;
        below.sum += tree[(std::size_t) i].sum;
    }
    double count = total.count - below.count, sum = total.sum - below.sum;
    // The gate's own bin: whole when the gate is under all of it, and in
    // proportion to where the gate falls between its extremes otherwise.
    if (bin.sums.count > 0.0 && bin.highest > relativeGate)
    {
        // Linear share, for example lowest 1.0, highest 2.0 and gate 1.5 give 0.5. A bin holding
        // one value, or equal values, that are above the gate takes the first branch, so the
        // division never meets a zero width.
        const double share =
            bin.lowest > relativeGate ? 1.0 : (bin.highest - relativeGate) / (bin.highest - bin.lowest);
        count += share * bin.sums.count;
        sum += share * bin.sums.sum;
    }
    return count > 0.0 ? lufsOf (sum / count) : none;
}
