#include "analysis/RealFft.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
void keepLoaded (void* function)
{
    Dl_info info {};
    if (dladdr (function, &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// libfftw3f is one library per process, shared with every other plug-in that
// uses it, and only its execute calls are thread-safe. Its own planner lock
// serialises every plan made or destroyed in the process, ours and theirs.
// That lock's hooks live in libfftw3f_threads, and the planner in libfftw3f:
// both stay loaded for the life of the process, so that no other user is left
// with hooks into an unloaded library when our module goes, and so that a
// module loaded again reuses the planner instead of leaking a new one each time.
void makePlanningThreadSafe()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        keepLoaded (reinterpret_cast<void*> (&fftwf_make_planner_thread_safe));
                        keepLoaded (reinterpret_cast<void*> (&fftwf_plan_dft_r2c_1d));
                        fftwf_make_planner_thread_safe();
                    });
}
} // namespace

RealFft::RealFft (int order)
{
    order = std::clamp (order, 0, 24);
    size = 1 << order;
    half = size / 2;
    if (size == 1)
        return;

    makePlanningThreadSafe();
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
