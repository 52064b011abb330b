#include "analysis/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// FFTW's planner keeps global state: plans are made and destroyed one at a
// time, whichever thread or instance asks. Only fftwf_execute may run
// concurrently, and it never takes this lock.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFft::RealFft (int order)
{
    order = std::clamp (order, 0, 24);
    size = 1 << order;
    half = size / 2;
    if (size == 1)
        return;

    const std::lock_guard<std::mutex> lock (plannerLock());
    input = fftwf_alloc_real ((size_t) size);
    output = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) half + 1));
    // An estimated plan is chosen the same way in every run, so the same
    // input always gives the same bits; a measured one could vary.
    plan = fftwf_plan_dft_r2c_1d (
        size, input, reinterpret_cast<fftwf_complex*> (output), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

RealFft::~RealFft()
{
    if (size == 1)
        return;
    const std::lock_guard<std::mutex> lock (plannerLock());
    if (plan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
    fftwf_free (input);
    fftwf_free (output);
}

void RealFft::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (size == 1)
    {
        data[1] = 0.0f;
        return;
    }
    // FFTW could not allocate its plan: silence rather than a crash.
    if (plan == nullptr)
    {
        std::fill (data, data + 2 * size, 0.0f);
        return;
    }

    std::memcpy (input, data, sizeof (float) * (size_t) size);
    fftwf_execute (static_cast<fftwf_plan> (plan));
    std::memcpy (data, output, sizeof (float) * (size_t) (size + 2));

    if (onlyCalculateNonNegativeFrequencies)
        return;

    // The upper bins mirror the lower ones as complex conjugates.
    for (int k = 1; k < half; ++k)
    {
        data[2 * (size - k)] = data[2 * k];
        data[2 * (size - k) + 1] = -data[2 * k + 1];
    }
}
