#include "analysis/RealFft.h"

#include "analysis/VectorMath.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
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
                        keepLoaded (reinterpret_cast<void*> (&fftwf_plan_dft_1d));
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
    inputBuffer = fftwf_alloc_real ((size_t) size);
    halves = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) half));
    // An estimated plan is chosen the same way in every run, so the same
    // input always gives the same bits; a measured one could vary.
    plan = fftwf_plan_dft_1d (half,
                              reinterpret_cast<fftwf_complex*> (inputBuffer),
                              reinterpret_cast<fftwf_complex*> (halves),
                              FFTW_FORWARD,
                              FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    twiddles.resize ((size_t) size);
    const double step = 2.0 * 3.14159265358979323846 / (double) size;
    for (int k = 0; k < half; ++k)
    {
        twiddles[(size_t) (2 * k)] = (float) -std::sin (step * k);
        twiddles[(size_t) (2 * k + 1)] = (float) -std::cos (step * k);
    }
}

RealFft::~RealFft()
{
    if (size == 1)
        return;
    if (plan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
    fftwf_free (inputBuffer);
    fftwf_free (halves);
}

bool RealFft::transformHalves() const noexcept
{
    if (plan == nullptr)
        return false;
    fftwf_execute (static_cast<fftwf_plan> (plan));
    return true;
}

void RealFft::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (size == 1)
    {
        data[1] = 0.0f;
        return;
    }
    std::memcpy (inputBuffer, data, sizeof (float) * (size_t) size);
    // FFTW could not allocate its plan: silence rather than a crash.
    if (! transformHalves())
    {
        std::fill (data, data + 2 * size, 0.0f);
        return;
    }

    // Bin k = (Z[k] + conj Z[half-k]) / 2 + u[k] (Z[k] - conj Z[half-k]) / 2,
    // with Z the half-size transform; bins 0 and half are real.
    const float* z = halves;
    data[0] = z[0] + z[1];
    data[1] = 0.0f;
    data[size] = z[0] - z[1];
    data[size + 1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * (half - k)], bi = -z[2 * (half - k) + 1];
        const float dr = ar - br, di = ai - bi;
        const float ur = twiddles[(size_t) (2 * k)], ui = twiddles[(size_t) (2 * k + 1)];
        data[2 * k] = 0.5f * ((ar + br) + (ur * dr - ui * di));
        data[2 * k + 1] = 0.5f * ((ai + bi) + (ur * di + ui * dr));
    }

    if (onlyCalculateNonNegativeFrequencies)
        return;

    // The upper bins mirror the lower ones as complex conjugates.
    for (int k = 1; k < half; ++k)
    {
        data[2 * (size - k)] = data[2 * k];
        data[2 * (size - k) + 1] = -data[2 * k + 1];
    }
}

void RealFft::powerSpectrum (float scale, float* power) const noexcept
{
    if (size == 1)
        return;
    if (! transformHalves())
    {
        std::fill (power, power + half, 0.0f);
        return;
    }
    VectorMath::realSpectrumPower (halves, twiddles.data(), half, scale, power);
}
