#pragma once

#include <cstdint>
#include <limits>
#include <vector>

// What a programme keeps so that several programmes' figures can be pooled:
// the weighted mean square (sum over channels of G_i * mean(z_i^2)) of every
// 400 ms block and of every 3 s window, both every 100 ms, in time order.
struct GatingBlocks
{
    std::vector<double> momentary;
    std::vector<double> shortTerm;
};

// The gates of BS.1770 and EBU Tech 3342 over weighted mean squares.
struct LoudnessGating
{
    static constexpr double none = -std::numeric_limits<double>::infinity();

    // -0.691 + 10 log10 (meanSquare); none for zero.
    static double lufsOf (double meanSquare);
    // The mean square of the absolute gate, -70 LUFS.
    static double absoluteGate();

    // Integrated loudness: the 400 ms blocks above -70 LUFS and above 10 LU
    // under their mean, of all programmes together; none when no block passes.
    static double integratedLufs (const std::vector<const GatingBlocks*>& programmes);
    // Loudness range: the 3 s windows above -70 LUFS and above 20 LU under
    // their mean, from the 10th to the 95th percentile; 0 when none passes.
    static double loudnessRangeLu (const std::vector<const GatingBlocks*>& programmes);

    // The integrated loudness of the blocks so far, at any moment and in
    // constant time and memory: a histogram of 0.01 dB bins holds each bin's
    // count, exact sum and extremes, with a Fenwick tree of the counts and
    // sums. Only the bin of the relative gate is split by estimate, and only
    // when the gate falls between its extremes (never for a steady tone).
    class Running
    {
    public:
        Running();
        void add (double meanSquare);
        double integratedLufs() const;

    private:
        struct Sums
        {
            double count = 0.0, sum = 0.0;
        };
        struct Bin
        {
            Sums sums;
            double lowest = 0.0, highest = 0.0;
        };
        int binOf (double meanSquare) const;

        std::vector<Bin> bins;
        std::vector<Sums> tree; // 1-based Fenwick tree over the bins
        Sums total;
    };
};
