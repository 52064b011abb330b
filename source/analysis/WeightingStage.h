#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One K-weighting biquad: the framework's filter, stepped inline with exactly
// the arithmetic of its processSingleSampleRaw, which the compiler cannot
// inline across the framework's translation unit.
struct WeightingStage : juce::IIRFilter
{
    float step (float in) noexcept { return stepWith (coefficients.coefficients, in, v1, v2); }

    // A copy of the coefficients and state for a loop over a block: kept in
    // locals they stay in registers, where the members would be stored and
    // reloaded around every store to an output array that might alias them.
    struct Local
    {
        float c[5];
        float v1, v2;

        float step (float in) noexcept { return stepWith (c, in, v1, v2); }
    };

    Local local() const noexcept
    {
        const float* k = coefficients.coefficients;
        return { { k[0], k[1], k[2], k[3], k[4] }, v1, v2 };
    }

    void keep (const Local& state) noexcept
    {
        v1 = state.v1;
        v2 = state.v2;
    }

private:
    static float stepWith (const float* c, float in, float& s1, float& s2) noexcept
    {
        float out = c[0] * in + s1;
        JUCE_SNAP_TO_ZERO (out);
        s1 = c[1] * in - c[3] * out + s2;
        s2 = c[2] * in - c[4] * out;
        return out;
    }
};
