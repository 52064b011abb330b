#pragma once

// Forward transform of real samples, with the data layout of the framework's
// performRealOnlyForwardTransform: the first getSize() floats hold the samples
// on entry; on return the 2 x getSize() floats hold bins 0 .. getSize()-1 as
// interleaved (re, im) pairs. FFTW does the work (its SIMD kernels are picked
// for the CPU at run time), several times faster than the framework's
// fallback. The plan is made when the object is built, never during a
// transform, so a transform neither allocates nor locks; one object serves
// one thread at a time.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies = false) const noexcept;

private:
    int size = 1, half = 0;
    // FFTW's aligned work arrays and plan, kept opaque here so that users of
    // this header need not see FFTW.
    float* input = nullptr;
    float* output = nullptr;
    void* plan = nullptr;
};
