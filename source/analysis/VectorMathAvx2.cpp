#include "analysis/VectorMathAvx2.h"

#include <immintrin.h>
#include <sleef.h>

namespace
{
constexpr int width = 8;

// Runs the kernel over full vectors, then over the tail through a padded copy.
template <typename Kernel>
inline void forEachVector (const float* in, float* out, int n, Kernel kernel)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (out + i, kernel (_mm256_loadu_ps (in + i)));

    if (i == n)
        return;
    float tail[width] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
        tail[j] = in[i + j];
    _mm256_storeu_ps (tail, kernel (_mm256_loadu_ps (tail)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tail[j];
}
} // namespace

void VectorMathAvx2::scaledExp (const float* in, float scale, float* out, int n)
{
    const __m256 s = _mm256_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m256 x) { return Sleef_expf8_u10avx2 (_mm256_mul_ps (x, s)); });
}

void VectorMathAvx2::scaledLog (const float* in, float scale, float* out, int n)
{
    const __m256 s = _mm256_set1_ps (scale);
    forEachVector (in, out, n, [s] (__m256 x) { return _mm256_mul_ps (s, Sleef_logf8_u35avx2 (x)); });
}

void VectorMathAvx2::atan2 (const float* y, const float* x, float* out, int n)
{
    int i = 0;
    for (; i + width <= n; i += width)
        _mm256_storeu_ps (out + i, Sleef_atan2f8_u10avx2 (_mm256_loadu_ps (y + i), _mm256_loadu_ps (x + i)));

    if (i == n)
        return;
    float tailY[width] = {}, tailX[width] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (int j = 0; i + j < n; ++j)
    {
        tailY[j] = y[i + j];
        tailX[j] = x[i + j];
    }
    _mm256_storeu_ps (tailY, Sleef_atan2f8_u10avx2 (_mm256_loadu_ps (tailY), _mm256_loadu_ps (tailX)));
    for (int j = 0; i + j < n; ++j)
        out[i + j] = tailY[j];
}
