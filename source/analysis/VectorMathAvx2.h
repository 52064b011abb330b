#pragma once

#include "analysis/BandMeans.h"

// The 8-wide kernels; compiled with AVX2 and FMA enabled and called only
// after a CPU check, so nothing else may live in their translation unit.
namespace VectorMathAvx2
{
void scaledExp (const float* in, float scale, float* out, int n);
void scaledLog (const float* in, float scale, float* out, int n);
void atan2 (const float* y, const float* x, float* out, int n);
int bandMeans (const BandMeans::PrefixSums* sums, const BandMeans::BandTable& bands, int first, int n, float* out);
void realSpectrumPower (const float* z, const float* u, int half, float scale, float* power);
void prefixSums (const float* power, int n, BandMeans::PrefixSums* sums);
void multiply (const float* a, const float* b, float* out, int n);
void clampProducts (float* p, const float* gain, float low, float high, int n);
void powerToDb (const float* power, float floorPower, float floorDb, float* db, int n);
void averagedPowerToDb (const float* power, float floorPower, float floorDb, float* db, int n);
int followPeak (const float* x, float* curve, float* peak, int n, float r, float visibleStep);
} // namespace VectorMathAvx2

// Levels in dB are this times the natural logarithm of the power.
namespace VectorMathConstants
{
constexpr float tenOverLn10 = 4.34294482f;
} // namespace VectorMathConstants

// One bin of realSpectrumPower in the portable unit, which the 8-wide kernel
// calls for the bins its vectors do not cover.
namespace VectorMathKernels
{
float spectrumPowerOf (const float* z, const float* u, int half, int k, float quarterScale);

// The sums each of the four stretches starts from, given their own totals.
void stretchStarts (const BandMeans::RunningSums* totals, BandMeans::RunningSums* starts);
// sums[j + 1] for j in [from, n), carried on from `running`.
void sumOn (const float* power, int from, int n, BandMeans::RunningSums& running, BandMeans::PrefixSums* sums);
} // namespace VectorMathKernels
