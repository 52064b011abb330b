#pragma once

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Interleaved programmes for the loudness measurement's tests and benchmarks,
// and the references it is checked against: libebur128 read every 100 ms, a
// plain Tech 3342 range and a long-sinc true peak.
namespace loudnesstest
{
constexpr double none = -std::numeric_limits<double>::infinity();
constexpr double twoPi = 6.283185307179586476925;

struct Segment
{
    double dbfs; // peak level of the sine in every channel
    double seconds;
};

// A sine (1 kHz by default) in every channel, its level changing from segment
// to segment; `channelDb` adds a level per channel where given.
inline std::vector<float> steppedSine (const std::vector<Segment>& segments,
                                       double rate,
                                       int channels,
                                       const std::vector<double>& channelDb = {},
                                       double frequency = 1000.0)
{
    std::vector<float> out;
    long i = 0;
    for (const auto& s : segments)
    {
        std::vector<double> amplitude ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            amplitude[(size_t) c] =
                std::pow (10.0, (s.dbfs + (c < (int) channelDb.size() ? channelDb[(size_t) c] : 0.0)) / 20.0);
        const long end = i + std::lround (s.seconds * rate);
        out.reserve ((size_t) (end * channels));
        for (; i < end; ++i)
        {
            const double wave = std::sin (twoPi * frequency * (double) i / rate);
            for (int c = 0; c < channels; ++c)
                out.push_back ((float) (amplitude[(size_t) c] * wave));
        }
    }
    return out;
}

enum class Envelope
{
    slowWaves, // two slow swells together, over about 17 dB
    fadeIn, // from -50 to -10 dB over the programme
    bursts, // speech-like phrases with pauses, some of them digital silence
    steps // a new level every 2.3 s
};

// Noise with a programme's tilted spectrum (a low-passed part shared by the
// channels, a full-band part of their own), each channel a little quieter than
// the one before, under a moving envelope.
inline std::vector<float> programme (Envelope shape, double seconds, double rate, int channels, unsigned seed)
{
    const long n = std::lround (seconds * rate);
    std::mt19937 rng (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    // The bursts' and steps' levels, drawn in advance: (start time, dB).
    std::vector<std::pair<double, double>> changes;
    if (shape == Envelope::bursts)
        for (double t = 0.0; t < seconds;)
        {
            const bool pause = changes.size() % 2 == 1;
            const bool silent = pause && uniform (rng) < 0.5;
            changes.emplace_back (t, pause ? (silent ? -400.0 : -60.0) : -22.0 + 8.0 * uniform (rng));
            t += pause ? 0.15 + 0.6 * uniform (rng) : 0.3 + 1.5 * uniform (rng);
        }
    if (shape == Envelope::steps)
        for (double t = 0.0; t < seconds; t += 2.3)
            changes.emplace_back (t, -40.0 + 30.0 * uniform (rng));

    const auto levelDb = [&] (double t)
    {
        switch (shape)
        {
            case Envelope::slowWaves:
                return -28.0 + 10.0 * std::sin (twoPi * t / 7.3) + 5.0 * std::sin (twoPi * t / 1.9);
            case Envelope::fadeIn:
                return -50.0 + 40.0 * t / seconds;
            case Envelope::bursts:
            case Envelope::steps:
                break;
        }
        auto next = std::upper_bound (changes.begin(),
                                      changes.end(),
                                      t,
                                      [] (double time, const std::pair<double, double>& c) { return time < c.first; });
        return std::prev (next)->second;
    };

    std::vector<float> out ((size_t) (n * channels));
    double shared = 0.0;
    // 20 ms of smoothing on the level, so that bursts start as sounds do.
    const double smoothing = std::exp (-1.0 / (0.02 * rate));
    double gain = 0.0;
    std::vector<double> channelGain ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        channelGain[(size_t) c] = std::pow (10.0, -2.0 * c / 20.0);
    double target = 0.0;
    for (long i = 0; i < n; ++i)
    {
        shared = 0.97 * shared + 0.25 * white (rng);
        // The level moves slowly: a new target every millisecond is plenty.
        if (i % (long) (rate / 1000.0) == 0)
            target = std::pow (10.0, levelDb ((double) i / rate) / 20.0);
        gain = target + smoothing * (gain - target);
        for (int c = 0; c < channels; ++c)
            out[(size_t) (i * channels + c)] = (float) (gain * channelGain[(size_t) c] * (shared + 0.5 * white (rng)));
    }
    return out;
}

// libebur128's channel kinds for BS.1770 weights.
inline int channelKind (double weight)
{
    if (weight <= 0.0)
        return EBUR128_UNUSED;
    return weight > 1.2 ? EBUR128_LEFT_SURROUND : EBUR128_CENTER;
}

// What libebur128 reads, taking 100 ms at a time: momentary loudness from
// 0.4 s on, short-term from 3 s on (none where it reads -inf), the integrated
// loudness so far when asked, and the figures of the whole.
struct Reference
{
    std::vector<double> momentary, shortTerm, integratedSoFar;
    double integrated = none, maxMomentary = none, maxShortTerm = none, samplePeak = 0.0;
};

inline Reference libebur128Reference (const std::vector<float>& interleaved,
                                      double rate,
                                      const std::vector<double>& weights,
                                      bool integratedEveryStep = false)
{
    const auto channels = (unsigned) weights.size();
    auto* state = ebur128_init (
        channels, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel (state, c, channelKind (weights[c]));

    Reference r;
    const auto step = (size_t) std::lround (rate / 10.0);
    const size_t frames = interleaved.size() / channels;
    // -inf (no reading) where libebur128 fails.
    const auto reading = [state] (auto read)
    {
        double value = 0.0;
        return read (state, &value) == EBUR128_SUCCESS ? value : none;
    };
    for (size_t done = 0, k = 1; done + step <= frames; done += step, ++k)
    {
        ebur128_add_frames_float (state, interleaved.data() + done * channels, step);
        if (k >= 4)
        {
            r.momentary.push_back (reading (ebur128_loudness_momentary));
            r.maxMomentary = std::max (r.maxMomentary, r.momentary.back());
        }
        if (k >= 30)
        {
            r.shortTerm.push_back (reading (ebur128_loudness_shortterm));
            r.maxShortTerm = std::max (r.maxShortTerm, r.shortTerm.back());
        }
        if (integratedEveryStep)
            r.integratedSoFar.push_back (reading (ebur128_loudness_global));
    }
    const size_t rest = frames % step;
    ebur128_add_frames_float (state, interleaved.data() + (frames - rest) * channels, rest);

    r.integrated = reading (ebur128_loudness_global);
    double value = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        if (ebur128_sample_peak (state, c, &value) == EBUR128_SUCCESS)
            r.samplePeak = std::max (r.samplePeak, value);
    ebur128_destroy (&state);
    return r;
}

// EBU Tech 3342 from short-term loudness values (LUFS, every 100 ms): gated
// at -70 LUFS, then at 20 LU under the power mean of what passed, and the
// 10th to 95th percentile of the rest.
inline double tech3342Range (const std::vector<double>& shortTermLufs)
{
    std::vector<double> passed;
    for (const double l : shortTermLufs)
        if (l > -70.0)
            passed.push_back (l);
    if (passed.empty())
        return 0.0;
    double power = 0.0;
    for (const double l : passed)
        power += std::pow (10.0, l / 10.0);
    const double relativeGate = 10.0 * std::log10 (power / (double) passed.size()) - 20.0;
    std::vector<double> kept;
    std::copy_if (passed.begin(), passed.end(), std::back_inserter (kept), [=] (double l) { return l > relativeGate; });
    if (kept.empty())
        return 0.0;
    const auto percentile = [&kept] (double p)
    {
        auto copy = kept;
        const auto rank = (size_t) std::lround (p * (double) (copy.size() - 1));
        std::nth_element (copy.begin(), copy.begin() + (long) rank, copy.end());
        return copy[rank];
    };
    return percentile (0.95) - percentile (0.10);
}

// The true peak of one channel between instants `from` and `to` (in samples):
// the band-limited signal rebuilt 32 times per sample in double precision by a
// 512-tap Kaiser-windowed sinc, the samples outside the input being zero. A
// signal without steep edges may take a shorter sinc.
inline double referenceTruePeak (const std::vector<float>& interleaved,
                                 int channels,
                                 int channel,
                                 long from,
                                 long to,
                                 int reach = 256)
{
    constexpr int oversampling = 32;
    constexpr double beta = 12.0;
    const auto besselI0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 80; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const long frames = (long) interleaved.size() / channels;
    const auto sample = [&] (long m)
    { return m >= 0 && m < frames ? (double) interleaved[(size_t) (m * channels + channel)] : 0.0; };

    // The kernel at each of the 32 offsets, tabled once.
    std::vector<double> kernel ((size_t) (oversampling * 2 * reach));
    for (int k = 0; k < oversampling; ++k)
        for (int m = -reach + 1; m <= reach; ++m)
        {
            const double t = (double) k / oversampling - m;
            const double sinc = t == 0.0 ? 1.0 : std::sin (t * twoPi / 2.0) / (t * twoPi / 2.0);
            const double r = t / (reach + 1);
            kernel[(size_t) (k * 2 * reach + m + reach - 1)] =
                sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        }

    double peak = 0.0;
    for (long n = from; n < to; ++n)
    {
        peak = std::max (peak, std::abs (sample (n)));
        for (int k = 1; k < oversampling; ++k)
        {
            double y = 0.0;
            const double* h = kernel.data() + k * 2 * reach;
            for (int m = -reach + 1; m <= reach; ++m)
                y += h[m + reach - 1] * sample (n + m);
            peak = std::max (peak, std::abs (y));
        }
    }
    return peak;
}

inline double decibels (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : none; }
} // namespace loudnesstest
