#pragma once

#include "analysis/BandMeans.h"

// The analysis's work over whole arrays: exponentials and logarithms through
// SLEEF's vector functions (exp and atan2 within 1 ulp, log within 3.5 ulp, a
// few millionths of a dB), and the spectrum pass's own steps, picking the
// widest instruction set the CPU has when the library is loaded, so the same
// binary runs on any x86-64.
namespace VectorMath
{
// out[i] = exp (scale * in[i]); in and out may be the same array.
void scaledExp (const float* in, float scale, float* out, int n);

// out[i] = scale * log (in[i]); in and out may be the same array.
void scaledLog (const float* in, float scale, float* out, int n);

// out[i] = atan2 (y[i], x[i]), within 1 ulp; out may be y or x.
void atan2 (const float* y, const float* x, float* out, int n);

// The compensated prefix sums of power[j] and of j x power[j]: sums[j] holds
// those of power[0 .. j-1], so n + 1 of them. The bins are summed in four
// stretches side by side, each started from the totals before it. Both
// instruction sets give the same bits.
void prefixSums (const float* power, int n, BandMeans::PrefixSums* sums);

// The triangle-weighted mean power of the band of every bin k in
// [first, n) into out[k] from the prefix sums (n + 1 of them), floored at
// BandMeans::minimumPower; BandMeans::keepBin where lo >= hi and
// BandMeans::sumTermByTerm where the difference of the sums cancels (nearly
// all the band's power on its zero-weight edges). Returns how many bins got
// the latter. Both instruction sets give the same bits.
int bandMeans (const BandMeans::PrefixSums* sums, const BandMeans::BandTable& bands, int first, int n, float* out);

// The power of bins 0 .. half-1 of a real transform of 2 x half samples,
// scaled: power[k] = scale x |X[k]|^2, from the half-size complex transform
// z of the samples taken in pairs and the factors u[k] = -i e^(-pi i k / half),
// both interleaved (re, im). Both instruction sets give the same bits.
void realSpectrumPower (const float* z, const float* u, int half, float scale, float* power);

// out[i] = a[i] x b[i]; out may be a or b.
void multiply (const float* a, const float* b, float* out, int n);

// p[i] = min (max (low, p[i] x gain[i]), high), without the gain when it is
// null; a NaN becomes low. Both instruction sets give the same bits.
void clampProducts (float* p, const float* gain, float low, float high, int n);

// db[i] = 10 log10 (power[i]), at least floorDb, for powers above
// floorPower; floorDb for the rest and for NaN. Within 2 ulp of the
// logarithm, or SLEEF's 3.5 on the 4-wide path.
void powerToDb (const float* power, float floorPower, float floorDb, float* db, int n);

// For k in [2, n-2): powerToDb of the three-bin mean (power[k-1] + power[k]
// + power[k+1]) / 3 floored at floorPower. The means are the same bits on
// both instruction sets.
void averagedPowerToDb (const float* power, float floorPower, float floorDb, float* db, int n);

// A curve following x in "Peak": each bin jumps up to a higher x and
// otherwise falls towards it by the fraction r, c + (x - c) r, and the peak
// curve rises to the curve. Returns 1 when a bin of the curve moved by more
// than visibleStep or the peak rose by more than it. Both instruction sets
// give the same bits.
int followPeak (const float* x, float* curve, float* peak, int n, float r, float visibleStep);

// True when the 8-wide AVX2 kernels are in use.
bool usesAvx2();

// The 4-wide kernels every x86-64 runs, used when AVX2 is missing; named here
// so that tests reach them on machines that have it.
namespace Sse2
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
} // namespace Sse2
} // namespace VectorMath
