#pragma once

// The interpolator of the true-peak measurement: eight values per sample
// period (8x oversampling at every rate), from a Kaiser-windowed sinc designed
// here. Phase 0 is the sample itself; phases 1 to 7 lie between samples.
// Within 0.07 dB over and 0.16 dB under the peak of any sine up to 0.4535 of
// the sample rate (20 kHz at 44.1 kHz), the step between values included.
struct TruePeakFilter
{
    static constexpr int factor = 8;
    static constexpr int taps = 32;
    // Value p of input n lies at n - latency + p / factor.
    static constexpr int latency = taps / 2;

    // y_p[n] = sum over j of coefficients[p - 1][j] * x[n - j].
    alignas (32) float coefficients[factor - 1][taps];
    // Each coefficient four times over, for kernels without a broadcast load.
    alignas (16) float splatted[factor - 1][taps][4];
    // Phase factor - p is phase p reversed, so the two share their products:
    // for p = 1 .. 3, y_p + y_(8-p) weighs x[n - j] + x[n - 31 + j] by
    // mirroredSum[p - 1][j] = c[j] + c[31 - j], and y_p - y_(8-p) weighs
    // x[n - j] - x[n - 31 + j] by mirroredDifference; phase 4, its own mirror,
    // weighs the sums by its first half.
    static constexpr int mirroredPairs = factor / 2 - 1;
    alignas (32) float mirroredSum[mirroredPairs][taps / 2];
    alignas (32) float mirroredDifference[mirroredPairs][taps / 2];
    alignas (32) float middlePhase[taps / 2];
    // The largest sum of |coefficients| of a phase: no value exceeds the
    // largest |x| of its window times this.
    float gainBound;

    static const TruePeakFilter& instance();

private:
    TruePeakFilter();
};
