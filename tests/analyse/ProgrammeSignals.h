#pragma once

#include "ToolRunner.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Stereo material of a few kinds, made from seeded noise so that every run
// writes the same files: what a delivery check meets in practice.
namespace ProgrammeSignals
{
constexpr int rate = 48000;

struct Stereo
{
    std::vector<float> samples; // interleaved left, right

    long frames() const { return (long) samples.size() / 2; }
    void append (const Stereo& other) { samples.insert (samples.end(), other.samples.begin(), other.samples.end()); }
    bool write (const juce::File& file, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24) const
    {
        return writeAudio (file,
                           format,
                           rate,
                           2,
                           (double) frames() / rate,
                           [this] (long i, int ch) { return samples[(size_t) (2 * i + ch)]; });
    }
};

// Noise of unit RMS, gently low-passed so that it sounds less hissy; its
// level in dB over time comes from `levelDb`, a function of seconds (-inf: silence).
template <typename Level>
Stereo shapedNoise (double seconds, std::uint32_t seed, Level levelDb)
{
    Stereo out;
    const auto frames = (long) std::lround (seconds * rate);
    out.samples.resize ((size_t) frames * 2);
    std::uint32_t state = seed * 2654435761u + 1u;
    const auto uniform = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    };
    double low[2] {};
    for (long i = 0; i < frames; ++i)
    {
        const double db = levelDb ((double) i / rate);
        const double gain = std::isfinite (db) ? std::pow (10.0, db / 20.0) : 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            low[ch] += 0.35 * (uniform() * 1.732 - low[ch]);
            out.samples[(size_t) (2 * i + ch)] = (float) (gain * low[ch] * 2.2);
        }
    }
    return out;
}

// A song-like programme: sections a few dB apart and a beat.
inline Stereo music (double seconds, std::uint32_t seed, double baseDb)
{
    return shapedNoise (seconds,
                        seed,
                        [=] (double t)
                        {
                            static const double sections[] = { -5.0, 0.0, -8.0, 1.5, -2.0, 2.0 };
                            const auto section = sections[(size_t) (t / 14.0 + seed) % std::size (sections)];
                            const double beat = std::fmod (t * 2.0, 1.0);
                            return baseDb + section - 6.0 * beat + 2.0 * std::sin (t * 0.9 + seed);
                        });
}

// Speech-like: syllables at about 4 a second in phrases of 2 to 3.5 s, with
// pauses of digital silence between them.
inline Stereo speech (double seconds, std::uint32_t seed, double baseDb)
{
    return shapedNoise (seconds,
                        seed,
                        [=] (double t)
                        {
                            const double phrase = 4.2;
                            const double within = std::fmod (t, phrase);
                            const double length =
                                2.0 + 1.5 * (0.5 + 0.5 * std::sin (std::floor (t / phrase) * 2.1 + seed));
                            if (within > length)
                                return -HUGE_VAL;
                            const double syllable =
                                std::sin (juce::MathConstants<double>::pi * std::fmod (within * 4.3, 1.0));
                            return baseDb + 20.0 * std::log10 (std::max (syllable, 0.03)) * 0.6;
                        });
}

// A 1 kHz stereo sine (997 Hz, as the loudness test signals use) of peak
// level `db` dBFS, which reads `db` LUFS; -inf is digital silence.
inline Stereo sine (double seconds, double db, double startSeconds = 0.0)
{
    Stereo out;
    const auto frames = (long) std::lround (seconds * rate);
    const auto first = (long) std::lround (startSeconds * rate);
    const double amplitude = std::isfinite (db) ? std::pow (10.0, db / 20.0) : 0.0;
    for (long i = 0; i < frames; ++i)
    {
        const auto v =
            (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) (first + i) / rate));
        out.samples.push_back (v);
        out.samples.push_back (v);
    }
    return out;
}

// Every sample limited to +/- `ceiling`, as a master pushed into a clipper:
// the reconstructed wave then peaks between the samples, above the ceiling.
inline Stereo clipped (Stereo in, float ceiling)
{
    for (auto& v : in.samples)
        v = std::clamp (v, -ceiling, ceiling);
    return in;
}
} // namespace ProgrammeSignals
