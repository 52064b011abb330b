#pragma once

#include "loudness/LoudnessKernels.h"

// The 4-wide kernels; compiled with AVX2 and FMA enabled and called only
// after a CPU check, so nothing else may live in their translation unit.
namespace LoudnessKernelsAvx2
{
constexpr int laneWidth = 4;

void kWeight (const float* in,
              int stride,
              int lanes,
              int frames,
              const LoudnessKernels::Coefficients& coefficients,
              LoudnessKernels::FilterState* states,
              double* sums);

float truePeak (const float* x, int n, const TruePeakFilter& filter);
} // namespace LoudnessKernelsAvx2
