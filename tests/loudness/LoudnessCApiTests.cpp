/*
 * Checks the C loudness API against the C++ ProgrammeLoudness it wraps. The figures must match
 * exactly for every sample format, whether interleaved or planar. The 100 ms timeline must grow
 * with the input and be emptied by reset. Bad arguments must return statuses and leave the meter
 * untouched, and the usual channel order must weigh the channels. Each meter handle lives in a
 * unique_ptr whose deleter closes it, so every test frees its meters even when an assertion stops
 * it early.
 */
#include "common/LoudnessTestSignals.h"
#include "loudness/ProgrammeLoudness.h"
#include "lumaspan/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace loudnesstest;

namespace
{
struct MeterCloser
{
    void operator() (lumaspan_meter* m) const { lumaspan_meter_close (m); }
};
using Meter = std::unique_ptr<lumaspan_meter, MeterCloser>;

// A failed open records a test failure but still returns the wrapper, holding whatever pointer the
// call left behind.
Meter openMeter (double rate, unsigned channels)
{
    lumaspan_meter* m = nullptr;
    EXPECT_EQ (lumaspan_meter_open (&m, rate, channels), LUMASPAN_OK);
    return Meter (m);
}

// A failed query records a failure and yields 0.0.
double figure (const lumaspan_meter* m, lumaspan_figure f)
{
    double v = 0.0;
    EXPECT_EQ (lumaspan_meter_figure (m, f, &v), LUMASPAN_OK);
    return v;
}

const lumaspan_figure allFigures[] = { LUMASPAN_INTEGRATED,     LUMASPAN_LOUDNESS_RANGE, LUMASPAN_MAX_MOMENTARY,
                                       LUMASPAN_MAX_SHORT_TERM, LUMASPAN_TRUE_PEAK,      LUMASPAN_SAMPLE_PEAK,
                                       LUMASPAN_MOMENTARY,      LUMASPAN_SHORT_TERM };

// Samples quantised to 16 bits, so every format carries exactly the same values.
std::vector<float> quantisedProgramme (int channels)
{
    // The clamp keeps the scaled value within int16, so 1.0 becomes 32767/32768 and then 32767.
    // Every result is an exact float, so each integer format below can carry the same value.
    auto x = programme (Envelope::bursts, 12.0, 48000.0, channels, 7);
    for (auto& v : x)
        v = std::round (std::clamp (v, -1.0f, 32767.0f / 32768.0f) * 32768.0f) / 32768.0f;
    return x;
}
} // namespace

TEST (LoudnessCApi, EveryFormatInterleavedOrPlanarGivesTheLibrarysFigures)
{
    const int channels = 2;
    const auto x = quantisedProgramme (channels);
    const auto frames = x.size() / channels;

    // The reference takes the whole float programme in one call, as a fixed point for every case.
    ProgrammeLoudness reference (48000.0, { 1.0, 1.0 });
    reference.add (x.data(), frames);

    std::vector<double> f64 (x.begin(), x.end());
    std::vector<int16_t> i16;
    std::vector<int32_t> i32;
    std::vector<unsigned char> i24;
    for (auto v : x)
    {
        // q is the 16-bit sample. The 32-bit form shifts it up 16 bits and the 24-bit form 8 bits,
        // so all three formats scale back to the same fraction.
        const auto q = (int32_t) std::lround (v * 32768.0f);
        i16.push_back ((int16_t) q);
        i32.push_back (q * 65536);
        // The low three bytes of the two's complement value, least significant first. For example,
        // q = -1 gives s24 = 0xFFFFFF00 and the bytes 00 FF FF.
        const auto s24 = (uint32_t) (q * 256);
        i24.insert (i24.end(), { (unsigned char) s24, (unsigned char) (s24 >> 8), (unsigned char) (s24 >> 16) });
    }
    struct Case
    {
        lumaspan_format format;
        const void* data;
        std::size_t bytesPerSample;
    };
    const Case cases[] = { { LUMASPAN_FLOAT32, x.data(), 4 },
                           { LUMASPAN_FLOAT64, f64.data(), 8 },
                           { LUMASPAN_INT16, i16.data(), 2 },
                           { LUMASPAN_INT24, i24.data(), 3 },
                           { LUMASPAN_INT32, i32.data(), 4 } };

    for (const auto& c : cases)
    {
        for (const bool planar : { false, true })
        {
            SCOPED_TRACE (std::to_string ((int) c.format) + (planar ? " planar" : " interleaved"));
            auto m = openMeter (48000.0, channels);
            // Odd block sizes, so pieces never line up with the library's own.
            std::vector<std::vector<unsigned char>> planes (channels);
            // Planar input is first split into one byte plane per channel, copying bytesPerSample
            // bytes per frame.
            if (planar)
                for (int ch = 0; ch < channels; ++ch)
                    for (std::size_t f = 0; f < frames; ++f)
                    {
                        const auto* p =
                            static_cast<const unsigned char*> (c.data) + (f * channels + ch) * c.bytesPerSample;
                        planes[ch].insert (planes[ch].end(), p, p + c.bytesPerSample);
                    }
            for (std::size_t done = 0; done < frames;)
            {
                // Calls take 1237 frames each and the last takes the remainder, so blocks end at
                // varying points within the library's own windows.
                const auto n = std::min<std::size_t> (1237, frames - done);
                if (planar)
                {
                    // Two plane pointers, because channels is 2.
                    const void* ptrs[2] = { planes[0].data() + done * c.bytesPerSample,
                                            planes[1].data() + done * c.bytesPerSample };
                    ASSERT_EQ (lumaspan_meter_add_planar (m.get(), ptrs, n, c.format), LUMASPAN_OK);
                }
                else
                {
                    const auto* p = static_cast<const unsigned char*> (c.data) + done * channels * c.bytesPerSample;
                    ASSERT_EQ (lumaspan_meter_add_interleaved (m.get(), p, n, c.format), LUMASPAN_OK);
                }
                done += n;
            }
            // Exact equality of doubles is intended: identical input values must give
            // bit-identical figures, whatever the format or layout.
            EXPECT_EQ (figure (m.get(), LUMASPAN_INTEGRATED), reference.integratedLufs());
            EXPECT_EQ (figure (m.get(), LUMASPAN_LOUDNESS_RANGE), reference.loudnessRangeLu());
            EXPECT_EQ (figure (m.get(), LUMASPAN_MAX_MOMENTARY), reference.maxMomentaryLufs());
            EXPECT_EQ (figure (m.get(), LUMASPAN_MAX_SHORT_TERM), reference.maxShortTermLufs());
            EXPECT_EQ (figure (m.get(), LUMASPAN_TRUE_PEAK), reference.truePeakDbtp());
            EXPECT_EQ (figure (m.get(), LUMASPAN_SAMPLE_PEAK), reference.samplePeakDbfs());
            unsigned long long counted = 0;
            ASSERT_EQ (lumaspan_meter_frames (m.get(), &counted), LUMASPAN_OK);
            EXPECT_EQ (counted, frames);
        }
    }
}

TEST (LoudnessCApi, TimelineGrowsEvery100MsAndResetForgetsEverything)
{
    // 5 s of a steady 997 Hz tone at amplitude 0.1, mono, at 44.1 kHz.
    auto m = openMeter (44100.0, 1);
    std::vector<float> tone (44100 * 5);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * (float) std::sin (2.0 * M_PI * 997.0 * (double) i / 44100.0);
    ASSERT_EQ (lumaspan_meter_add_interleaved (m.get(), tone.data(), tone.size(), LUMASPAN_FLOAT32), LUMASPAN_OK);

    std::size_t count = 0;
    ASSERT_EQ (lumaspan_meter_steps (m.get(), 0, nullptr, 0, &count), LUMASPAN_OK);
    // 5 s at one step per 100 ms gives 50 steps; one fewer is also accepted.
    EXPECT_GE (count, 49u);
    EXPECT_LE (count, 50u);
    std::vector<lumaspan_step> steps (count);
    ASSERT_EQ (lumaspan_meter_steps (m.get(), 0, steps.data(), steps.size(), &count), LUMASPAN_OK);
    EXPECT_NEAR (steps[0].time_seconds, 0.1, 1e-9);
    // Step 2 ends at 0.3 s, before the 400 ms momentary window is full, so its loudness is
    // infinite.
    EXPECT_TRUE (std::isinf (steps[2].momentary_lufs)); // under 400 ms of input
    // By 1.1 s the steady tone has settled the momentary value, so it agrees with the current
    // figure to 0.01 LU.
    EXPECT_NEAR (steps[10].momentary_lufs, figure (m.get(), LUMASPAN_MOMENTARY), 0.01);
    EXPECT_NEAR (steps.back().short_term_lufs, figure (m.get(), LUMASPAN_SHORT_TERM), 1e-9);
    EXPECT_NEAR (steps.back().integrated_lufs, figure (m.get(), LUMASPAN_INTEGRATED), 0.01);

    ASSERT_EQ (lumaspan_meter_reset (m.get()), LUMASPAN_OK);
    ASSERT_EQ (lumaspan_meter_steps (m.get(), 0, nullptr, 0, &count), LUMASPAN_OK);
    // After reset the timeline is empty and every figure is infinite, except loudness range, which
    // is 0.
    EXPECT_EQ (count, 0u);
    for (const auto f : allFigures)
        if (f != LUMASPAN_LOUDNESS_RANGE)
            EXPECT_TRUE (std::isinf (figure (m.get(), f))) << f;
    EXPECT_EQ (figure (m.get(), LUMASPAN_LOUDNESS_RANGE), 0.0);
}

TEST (LoudnessCApi, BadArgumentsAreStatusesThatChangeNothing)
{
    lumaspan_meter* m = nullptr;
    const double goodWeights[2] = { 1.0, 1.0 };
    const double nanWeight[2] = { 1.0, NAN };
    const double negativeWeight[2] = { -1.0, 1.0 };
    EXPECT_EQ (lumaspan_meter_open (nullptr, 48000.0, 2), LUMASPAN_ERROR_NULL);
    EXPECT_EQ (lumaspan_meter_open (&m, 48000.0, 0), LUMASPAN_ERROR_CHANNELS);
    EXPECT_EQ (lumaspan_meter_open (&m, 48000.0, LUMASPAN_MAX_CHANNELS + 1), LUMASPAN_ERROR_CHANNELS);
    // The rejected rates are zero, negative, NaN, infinite and 2.0e7.
    for (const double rate : { 0.0, -48000.0, (double) NAN, (double) INFINITY, 2.0e7 })
        EXPECT_EQ (lumaspan_meter_open (&m, rate, 2), LUMASPAN_ERROR_RATE) << rate;
    EXPECT_EQ (lumaspan_meter_open_weighted (&m, 48000.0, 2, nullptr), LUMASPAN_ERROR_NULL);
    EXPECT_EQ (lumaspan_meter_open_weighted (&m, 48000.0, 2, nanWeight), LUMASPAN_ERROR_WEIGHT);
    EXPECT_EQ (lumaspan_meter_open_weighted (&m, 48000.0, 2, negativeWeight), LUMASPAN_ERROR_WEIGHT);
    EXPECT_EQ (m, nullptr);

    ASSERT_EQ (lumaspan_meter_open_weighted (&m, 48000.0, 2, goodWeights), LUMASPAN_OK);
    Meter meter (m);
    const float frame[2] = { 0.5f, -0.5f };
    // An unknown format is refused and leaves a non-empty error text on the meter.
    EXPECT_EQ (lumaspan_meter_add_interleaved (m, frame, 1, (lumaspan_format) 99), LUMASPAN_ERROR_FORMAT);
    EXPECT_STRNE (lumaspan_meter_error (m), "");
    EXPECT_EQ (lumaspan_meter_add_interleaved (m, nullptr, 1, LUMASPAN_FLOAT32), LUMASPAN_ERROR_NULL);
    const void* oneMissing[2] = { frame, nullptr };
    EXPECT_EQ (lumaspan_meter_add_planar (m, oneMissing, 1, LUMASPAN_FLOAT32), LUMASPAN_ERROR_NULL);
    // Zero frames with null data is accepted as a no-op.
    EXPECT_EQ (lumaspan_meter_add_interleaved (m, nullptr, 0, LUMASPAN_FLOAT32), LUMASPAN_OK);
    double v = 0.0;
    EXPECT_EQ (lumaspan_meter_figure (m, (lumaspan_figure) 42, &v), LUMASPAN_ERROR_FIGURE);
    EXPECT_EQ (lumaspan_meter_figure (m, LUMASPAN_INTEGRATED, nullptr), LUMASPAN_ERROR_NULL);
    EXPECT_EQ (lumaspan_meter_figure (nullptr, LUMASPAN_INTEGRATED, &v), LUMASPAN_ERROR_NULL);
    std::size_t count = 0;
    // A null buffer is refused here because the capacity is 5; with capacity 0 it only asks for
    // the count.
    EXPECT_EQ (lumaspan_meter_steps (m, 0, nullptr, 5, &count), LUMASPAN_ERROR_NULL);

    // frames starts at 1, so reading 0 shows the call really wrote it.
    unsigned long long frames = 1;
    ASSERT_EQ (lumaspan_meter_frames (m, &frames), LUMASPAN_OK);
    EXPECT_EQ (frames, 0u); // nothing was taken from the failed calls
    // Every status from OK to ERROR_MEMORY must have its own text.
    for (int s = LUMASPAN_OK; s <= LUMASPAN_ERROR_MEMORY; ++s)
        EXPECT_STRNE (lumaspan_status_text ((lumaspan_status) s), "unknown status");
    // Closing a null meter must be harmless.
    lumaspan_meter_close (nullptr);
}

// The tested weight appears as an offset of 10·log10(weight) dB from the same noise on a
// single-channel meter. For example, 1.41 gives about +1.49 LU, and weight 0 (the LFE at index 3
// of 6) gives infinite loudness.
TEST (LoudnessCApi, UsualOrderWeighsTheSurroundsAndLeavesOutTheLfe)
{
    // One channel at a time carries the same noise; its weight shows in the loudness.
    const auto mono = programme (Envelope::slowWaves, 5.0, 48000.0, 1, 3);
    struct Case
    {
        unsigned channels;
        unsigned index;
        double weight;
    };
    // Each case gives the channel count, the channel that carries the noise, and the weight
    // expected for that channel.
    const Case cases[] = {
        { 6, 0, 1.0 }, { 6, 3, 0.0 }, { 6, 4, 1.41 }, { 8, 4, 1.0 }, { 8, 6, 1.41 }, { 12, 11, 1.0 }
    };
    auto single = openMeter (48000.0, 1);
    lumaspan_meter_add_interleaved (single.get(), mono.data(), mono.size(), LUMASPAN_FLOAT32);
    const double alone = figure (single.get(), LUMASPAN_INTEGRATED);
    for (const auto& c : cases)
    {
        // The noise goes on one channel and every other channel is zero, so the loudness depends
        // on that channel's weight alone.
        std::vector<float> x (mono.size() * c.channels, 0.0f);
        for (std::size_t f = 0; f < mono.size(); ++f)
            x[f * c.channels + c.index] = mono[f];
        auto m = openMeter (48000.0, c.channels);
        lumaspan_meter_add_interleaved (m.get(), x.data(), mono.size(), LUMASPAN_FLOAT32);
        const double measured = figure (m.get(), LUMASPAN_INTEGRATED);
        if (c.weight == 0.0)
            EXPECT_TRUE (std::isinf (measured)) << c.channels << "/" << c.index;
        else
            EXPECT_NEAR (measured, alone + 10.0 * std::log10 (c.weight), 0.01) << c.channels << "/" << c.index;
    }
}
