#pragma once

// The two K-weighting stages of BS.1770 (a +4 dB high shelf, then a high-pass
// near 38 Hz), designed for any sample rate from their analogue prototypes; at
// 48 kHz they give the standard's published coefficients.
struct KWeighting
{
    // Normalised (a0 = 1): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    static Biquad shelf (double sampleRate);
    // Its numerator is always 1, -2, 1.
    static Biquad highPass (double sampleRate);
};
