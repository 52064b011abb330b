#pragma once

#include "loudness/KWeighting.h"
#include "loudness/TruePeakFilter.h"

// The per-sample work of the programme loudness measurement: K-weighting with
// sums of squares, and the true-peak interpolation. The 4-wide AVX2 kernels
// are used when the CPU has AVX2 and FMA; the 2-wide SSE2 ones, which every
// x86-64 runs, otherwise. Both filter in double precision.
namespace LoudnessKernels
{
// One channel's two K-weighting stages (direct form I): the last two inputs,
// the last two outputs of the shelf (which are the high-pass's inputs) and the
// last two outputs of the high-pass.
struct FilterState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;
};

// The filter states and running sums of up to four channels as lanes: row r
// holds one quantity (x1, x2, y1, y2, z1, z2, then the sum) of every channel,
// the lanes past the channels zero.
struct Lanes
{
    alignas (32) double rows[7][4] = {};
};
Lanes toLanes (const FilterState* states, const double* sums, int lanes);
void fromLanes (const Lanes& lanes, FilterState* states, double* sums, int count);

// Frames a kernel filters at a time, part by part.
constexpr int stretchFrames = 256;

struct Coefficients
{
    KWeighting::Biquad shelf, highPass;
};

// K-weights `frames` frames of `lanes` adjacent channels (at most laneWidth)
// of an interleaved buffer whose frames are `stride` floats apart, starting at
// `in`, and adds each channel's sum of squared outputs to sums[0..lanes).
// Samples beyond largestMeasuredSample, infinite or NaN count as silence.
using KWeightFunction = void (*) (const float* in,
                                  int stride,
                                  int lanes,
                                  int frames,
                                  const Coefficients& coefficients,
                                  FilterState* states,
                                  double* sums);

// The largest magnitude of phases 1 to 7 of TruePeakFilter at inputs
// x[0..n), reading x[-taps + 1 .. n).
using TruePeakFunction = float (*) (const float* x, int n, const TruePeakFilter& filter);

struct Set
{
    KWeightFunction kWeight;
    TruePeakFunction truePeak;
    int laneWidth;
};

// The widest set this CPU runs, and the one every x86-64 runs.
Set fastest();
Set portable();
} // namespace LoudnessKernels
