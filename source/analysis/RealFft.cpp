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

// The plan FFTW measures on AVX for the order-13 analysis transform (4096
// complex points: radix 64 twice), a quarter faster than the one it
// estimates. Given as wisdom, it is the plan of every run, so the same input
// still gives the same bits; a build of FFTW that does not know these solvers
// rejects the text and estimates as before. It stays in the process's
// wisdom, where any other user planning that same transform gets it too.
constexpr const char* measuredPlans =
    "(fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf\n"
    "  (fftwf_codelet_t2fv_64_avx 0 #x10bdd #x10bdd #x0 #x21c528b9 #x63c201bc #xa3c09b11 #xc2b338e6)\n"
    "  (fftwf_codelet_n2fv_64_avx 0 #x10bdd #x10bdd #x0 #x27df1dad #x2c21af60 #x212f0751 #x93d6078b)\n"
    ")\n";

// Without AVX the solvers would not apply, and FFTW would then drop all the
// process's wisdom, other users' too.
void useMeasuredPlans()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx"))
        fftwf_import_wisdom_from_string (measuredPlans);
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
                        useMeasuredPlans();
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
    // An estimated plan, or the measured one above, is chosen the same way
    // in every run, so the same input always gives the same bits; measuring
    // here could choose differently from run to run.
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
