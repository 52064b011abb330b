#pragma once

// The audition sine of the spectrum display, on the audio thread. Its
// amplitude never jumps: a press fades it in, a release fades it out and a new
// level glides to, each along a raised cosine that lasts at least 5 ms and at
// least half a period of the tone. So no output step is larger than the sine's
// own largest step at the louder of the two levels, and no click reaches the
// track. Allocates nothing and never waits.
class AuditionTone
{
public:
    // Adds n samples of the tone to `first` and, unless null, to `second`.
    // `on`: the user holds the tone at `levelDb` (silent at -100 and below)
    // and `frequencyHz`. After a release the fade-out goes on over the next
    // blocks; once silent the phase returns to 0, so each press starts there.
    void addTo (float* first,
                float* second,
                int n,
                bool on,
                float levelDb,
                float frequencyHz,
                double sampleRate) noexcept;

    // Audible, or fading.
    bool sounding() const noexcept { return amplitude != 0.0 || target != 0.0; }
    double phase() const noexcept { return phaseRadians; }

    // The amplitude a press at `levelDb` asks for.
    static double gainFor (float levelDb) noexcept;
    // Length of a fade or glide, in samples.
    static int rampSamples (double frequencyHz, double sampleRate) noexcept;

    static constexpr double shortestRampSeconds = 0.005;
    // Only a tone below 0.5 Hz would want longer.
    static constexpr double longestRampSeconds = 1.0;

private:
    double phaseRadians = 0.0, step = 0.0;
    double amplitude = 0.0, from = 0.0, target = 0.0;
    int rampPosition = 0, rampLength = 0;
};
