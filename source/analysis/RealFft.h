#pragma once

#include <vector>

// Forward transform of real samples, with the data layout of the framework's
// performRealOnlyForwardTransform: the first getSize() floats hold the samples
// on entry; on return the 2 x getSize() floats hold bins 0 .. getSize()-1 as
// interleaved (re, im) pairs. The samples are taken as getSize()/2 complex
// values (even samples real, odd imaginary), transformed by FFTW (its SIMD
// kernels picked for the CPU at run time) and split into the real
// transform's bins: nearly twice as fast as FFTW's own real transform under an
// estimated plan, and the same plan, so the same bits, in every run. The plan
// is made when the object is built, never during a transform, so a transform
// neither allocates nor locks; one object serves one thread at a time.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies = false) const noexcept;

    // The transform's own input, getSize() floats: samples written here are
    // transformed by powerSpectrum without a copy.
    float* input() const noexcept { return inputBuffer; }

    // scale x |X[k]|^2 for k = 0 .. getSize()/2 - 1, the power of each bin of
    // the samples in input(), which the transform then leaves undefined.
    void powerSpectrum (float scale, float* power) const noexcept;

private:
    // Runs the half-size transform of input() into the work array; false when
    // FFTW could not make the plan.
    bool transformHalves() const noexcept;

    int size = 1, half = 0;
    // FFTW's aligned work arrays and plan, kept opaque here so that users of
    // this header need not see FFTW.
    float* inputBuffer = nullptr;
    float* halves = nullptr;
    void* plan = nullptr;
    // -i e^(-2 pi i k / size) for k = 0 .. half - 1, interleaved (re, im).
    std::vector<float> twiddles;
};
