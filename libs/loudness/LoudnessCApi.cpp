/*
 * Implements the lumaspan C API on top of ProgrammeLoudness. An opaque lumaspan_meter owns one
 * measurement, its channel weights, a copy of every reported step, a running frame count, a float
 * scratch buffer and the last error text. Opening checks rate, channels and weights before
 * allocating anything. Adds check their arguments, then pass float32 interleaved samples straight
 * to the measurement and convert every other format in pieces through the scratch buffer. Figures
 * come from the measurement or from the last copied step, reset rebuilds the measurement in place,
 * and allocation failures become status codes instead of exceptions crossing into C.
 */
#include "lumaspan/loudness.h"

#include "loudness/ProgrammeLoudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

struct lumaspan_meter
{
    double rate = 0.0;
    std::vector<double> weights;
    std::unique_ptr<ProgrammeLoudness> loudness;
    // Filled by the listener set in startMeasurement, one entry per reported step, and emptied
    // only by a reset.
    std::vector<lumaspan_step> steps;
    // Frames fed since open or the last reset; a piece counts only after the measurement has taken
    // it.
    unsigned long long frames = 0;
    // Room for pieceFrames interleaved frames of converted samples: 4,096 × channels floats.
    std::vector<float> scratch;
    // Written only by fail, so the last failure's text survives later successful calls and resets.
    std::string error;
};

namespace
{
// Frames converted to float at a time, so the scratch stays small.
constexpr std::size_t pieceFrames = 4096;

// The usual (WAV) order's weights for 1 to 8 channels.
const std::vector<double> usualWeights[8] = {
    { 1.0 },
    { 1.0, 1.0 },
    { 1.0, 1.0, 1.0 },
    { 1.0, 1.0, 1.41, 1.41 },
    { 1.0, 1.0, 1.0, 1.41, 1.41 },
    { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 },
    { 1.0, 1.0, 1.0, 0.0, 1.0, 1.41, 1.41 },
    { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.41, 1.41 },
};

// Records what on the meter when there is one and passes status through, so callers can return
// fail(...) directly; a null meter gets the status alone.
lumaspan_status fail (lumaspan_meter* meter, lumaspan_status status, const char* what)
{
    if (meter != nullptr)
        meter->error = what;
    return status;
}

// NaN and infinities fail isfinite, and both bounds are inclusive.
bool validRate (double rate) { return std::isfinite (rate) && rate >= 1.0 && rate <= 1.0e7; }

void startMeasurement (lumaspan_meter& m)
{
    // If building the new measurement throws, nothing in m has been assigned yet, so the old
    // measurement, steps and count stay intact.
    m.loudness = std::make_unique<ProgrammeLoudness> (m.rate, m.weights);
    m.steps.clear();
    m.frames = 0;
    // The listener holds the meter by reference, and the meter keeps one heap address from
    // openWith until close; a reset drops the old listener together with the old measurement.
    m.loudness->setStepListener (
        [&m] (const LoudnessStep& s) {
            m.steps.push_back ({ s.timeSeconds, s.momentaryLufs, s.shortTermLufs, s.integratedLufs, s.truePeakDbtp });
        });
}

template <typename T>
float toFloat (T v);
template <>
float toFloat (float v)
{
    return v;
}
template <>
float toFloat (double v)
{
    return (float) v;
}
template <>
float toFloat (int16_t v)
{
    // -32768 maps exactly to -1.0, and 32767 to just under 1.0.
    return (float) v * (1.0f / 32768.0f);
}
template <>
float toFloat (int32_t v)
{
    // Scaled in double and rounded to float once.
    return (float) ((double) v * (1.0 / 2147483648.0));
}

struct Int24
{
    unsigned char b[3];
};
template <>
float toFloat (Int24 v)
{
    const auto u = (uint32_t) v.b[0] | ((uint32_t) v.b[1] << 8) | ((uint32_t) v.b[2] << 16);
    // The three bytes are read little-endian; shifting left 8 and then right 8 carries bit 23 into
    // the sign, so bytes 00 00 80 give 0x800000, then -8,388,608, then -1.0.
    return (float) ((int32_t) (u << 8) >> 8) * (1.0f / 8388608.0f);
}

// Calls body with a null pointer of the format's sample type.
template <typename Body>
void withSampleType (lumaspan_format format, Body&& body)
{
    // The null pointer only carries the type, and callers cast their real pointer with its
    // decltype; MAX_ENUM does nothing, but checkAdd has already turned it away.
    switch (format)
    {
        case LUMASPAN_FLOAT32:
            return body ((const float*) nullptr);
        case LUMASPAN_FLOAT64:
            return body ((const double*) nullptr);
        case LUMASPAN_INT16:
            return body ((const int16_t*) nullptr);
        case LUMASPAN_INT24:
            return body ((const Int24*) nullptr);
        case LUMASPAN_INT32:
            return body ((const int32_t*) nullptr);
        case LUMASPAN_FORMAT_MAX_ENUM:
            return;
    }
}

// Accepts only the values from FLOAT32 through INT32 inclusive, so MAX_ENUM and anything outside
// that run fail.
bool knownFormat (lumaspan_format format) { return format >= LUMASPAN_FLOAT32 && format <= LUMASPAN_INT32; }

lumaspan_status openWith (lumaspan_meter** meter, double rate, std::vector<double> weights)
{
    try
    {
        // The unique_ptr frees the half-built meter if the resize or startMeasurement throws; the
        // caller's pointer is set only after both succeed.
        auto m = std::make_unique<lumaspan_meter>();
        m->rate = rate;
        m->weights = std::move (weights);
        m->scratch.resize (pieceFrames * m->weights.size());
        startMeasurement (*m);
        *meter = m.release();
        return LUMASPAN_OK;
    }
    catch (const std::bad_alloc&)
    {
        return LUMASPAN_ERROR_MEMORY;
    }
}

// fill (first, n, out) writes frames [first, first + n) as interleaved floats.
template <typename Fill>
lumaspan_status addFrames (lumaspan_meter* meter, std::size_t frames, Fill fill)
{
    // Example: 10,000 frames go in as pieces of 4,096, 4,096 and 1,808.
    for (std::size_t done = 0; done < frames;)
    {
        const auto n = std::min (pieceFrames, frames - done);
        fill (done, n, meter->scratch.data());
        try
        {
            meter->loudness->add (meter->scratch.data(), n);
        }
        catch (const std::bad_alloc&)
        {
            // Pieces that were already measured stay measured and stay counted in frames.
            return fail (meter, LUMASPAN_ERROR_MEMORY, "out of memory while measuring");
        }
        done += n;
        meter->frames += n;
    }
    return LUMASPAN_OK;
}

lumaspan_status addFloats (lumaspan_meter* meter, const float* interleaved, std::size_t frames)
{
    try
    {
        // Float32 interleaved is already the measurement's input form, so the whole block goes in
        // at once with no copy.
        meter->loudness->add (interleaved, frames);
    }
    catch (const std::bad_alloc&)
    {
        return fail (meter, LUMASPAN_ERROR_MEMORY, "out of memory while measuring");
    }
    meter->frames += frames;
    return LUMASPAN_OK;
}
template <typename T>
lumaspan_status addInterleavedAs (lumaspan_meter* meter, const T* in, std::size_t frames)
{
    const auto channels = meter->weights.size();
    return addFrames (meter,
                      frames,
                      [&] (std::size_t first, std::size_t n, float* out)
                      {
                          // Frame first starts at sample index first × channels.
                          const auto* from = in + first * channels;
                          for (std::size_t i = 0; i < n * channels; ++i)
                              out[i] = toFloat (from[i]);
                      });
}

template <typename T>
lumaspan_status addPlanarAs (lumaspan_meter* meter, const void* const* channels, std::size_t frames)
{
    const auto count = meter->weights.size();
    return addFrames (meter,
                      frames,
                      [&] (std::size_t first, std::size_t n, float* out)
                      {
                          for (std::size_t c = 0; c < count; ++c)
                          {
                              // Each channel is read from its own buffer at offset first and
                              // written every count floats into the interleaved piece.
                              const auto* from = static_cast<const T*> (channels[c]) + first;
                              for (std::size_t f = 0; f < n; ++f)
                                  out[f * count + c] = toFloat (from[f]);
                          }
                      });
}

// What every add checks first; OK with frames == 0 means there is nothing to do.
lumaspan_status checkAdd (lumaspan_meter* meter, lumaspan_format format, const void* samples)
{
    // A null meter has nowhere to keep error text, so only the status comes back.
    if (meter == nullptr)
        return LUMASPAN_ERROR_NULL;
    if (! knownFormat (format))
        return fail (meter, LUMASPAN_ERROR_FORMAT, "unknown sample format");
    if (samples == nullptr)
        return fail (meter, LUMASPAN_ERROR_NULL, "the samples pointer is NULL");
    return LUMASPAN_OK;
}
} // namespace

// C linkage comes from the declarations in the header.

const char* lumaspan_version (void) { return LUMASPAN_VERSION; }

const char* lumaspan_status_text (lumaspan_status status)
{
    // MAX_ENUM and any value not listed fall through to "unknown status".
    switch (status)
    {
        case LUMASPAN_OK:
            return "no error";
        case LUMASPAN_ERROR_NULL:
            return "a required pointer was NULL";
        case LUMASPAN_ERROR_RATE:
            return "the sample rate must be finite and between 1 Hz and 10 MHz";
        case LUMASPAN_ERROR_CHANNELS:
            return "the channel count must be between 1 and 64";
        case LUMASPAN_ERROR_WEIGHT:
            return "each channel weight must be finite and between 0 and 10";
        case LUMASPAN_ERROR_FORMAT:
            return "unknown sample format";
        case LUMASPAN_ERROR_FIGURE:
            return "unknown figure";
        case LUMASPAN_ERROR_MEMORY:
            return "out of memory";
        case LUMASPAN_STATUS_MAX_ENUM:
            break;
    }
    return "unknown status";
}

lumaspan_status lumaspan_meter_open (lumaspan_meter** meter, double sampleRate, unsigned channels)
{
    if (meter == nullptr)
        return LUMASPAN_ERROR_NULL;
    // Checked here as well, so channels - 1 stays a valid index into usualWeights.
    if (channels == 0 || channels > LUMASPAN_MAX_CHANNELS)
        return LUMASPAN_ERROR_CHANNELS;
    std::vector<double> weights (channels, 1.0);
    // Up to 8 channels take the usual weights, and from 9 up to the maximum every channel weighs
    // 1.0; with 6 channels, for example, the fourth gets 0 and the last two get 1.41.
    if (channels <= 8)
        weights = usualWeights[channels - 1];
    return lumaspan_meter_open_weighted (meter, sampleRate, channels, weights.data());
}

lumaspan_status
    lumaspan_meter_open_weighted (lumaspan_meter** meter, double sampleRate, unsigned channels, const double* weights)
{
    // After this check *meter is set to null, so every later failure leaves the caller holding
    // null; weights may equal 0 or 10.
    if (meter == nullptr || weights == nullptr)
        return LUMASPAN_ERROR_NULL;
    *meter = nullptr;
    if (! validRate (sampleRate))
        return LUMASPAN_ERROR_RATE;
    if (channels == 0 || channels > LUMASPAN_MAX_CHANNELS)
        return LUMASPAN_ERROR_CHANNELS;
    for (unsigned c = 0; c < channels; ++c)
        if (! std::isfinite (weights[c]) || weights[c] < 0.0 || weights[c] > 10.0)
            return LUMASPAN_ERROR_WEIGHT;
    return openWith (meter, sampleRate, std::vector<double> (weights, weights + channels));
}

// Deleting a null pointer does nothing, so closing null is allowed.
void lumaspan_meter_close (lumaspan_meter* meter) { delete meter; }

lumaspan_status
    lumaspan_meter_add_interleaved (lumaspan_meter* meter, const void* samples, size_t frames, lumaspan_format format)
{
    // Zero frames succeed on any non-null meter before format and samples are checked, so an
    // unknown format or a null samples pointer is accepted when there is nothing to add.
    if (frames == 0)
        return meter == nullptr ? LUMASPAN_ERROR_NULL : LUMASPAN_OK;
    if (const auto status = checkAdd (meter, format, samples); status != LUMASPAN_OK)
        return status;
    if (format == LUMASPAN_FLOAT32)
        return addFloats (meter, static_cast<const float*> (samples), frames);
    auto status = LUMASPAN_OK;
    // decltype(type)(samples) turns the void pointer into the format's sample pointer type.
    withSampleType (format, [&] (auto type) { status = addInterleavedAs (meter, decltype (type) (samples), frames); });
    return status;
}

lumaspan_status lumaspan_meter_add_planar (lumaspan_meter* meter,
                                           const void* const* channels,
                                           size_t frames,
                                           lumaspan_format format)
{
    if (frames == 0)
        return meter == nullptr ? LUMASPAN_ERROR_NULL : LUMASPAN_OK;
    if (const auto status = checkAdd (meter, format, channels); status != LUMASPAN_OK)
        return status;
    // One buffer per channel the meter was opened with is checked before any conversion starts.
    for (std::size_t c = 0; c < meter->weights.size(); ++c)
        if (channels[c] == nullptr)
            return fail (meter, LUMASPAN_ERROR_NULL, "a channel's buffer is NULL");
    auto status = LUMASPAN_OK;
    withSampleType (format,
                    [&] (auto type)
                    {
                        using T = std::remove_const_t<std::remove_pointer_t<decltype (type)>>;
                        // T is the bare sample type, because addPlanarAs casts each channel's void
                        // pointer itself.
                        status = addPlanarAs<T> (meter, channels, frames);
                    });
    return status;
}

lumaspan_status lumaspan_meter_reset (lumaspan_meter* meter)
{
    if (meter == nullptr)
        return LUMASPAN_ERROR_NULL;
    try
    {
        // On failure the previous measurement remains, as startMeasurement assigns nothing until
        // construction succeeds.
        startMeasurement (*meter);
    }
    catch (const std::bad_alloc&)
    {
        return fail (meter, LUMASPAN_ERROR_MEMORY, "out of memory");
    }
    return LUMASPAN_OK;
}

lumaspan_status lumaspan_meter_figure (const lumaspan_meter* meter, lumaspan_figure figure, double* value)
{
    if (meter == nullptr || value == nullptr)
        return LUMASPAN_ERROR_NULL;
    // loudness is non-null for any meter that a successful open returned.
    const auto& l = *meter->loudness;
    // Momentary and short-term come from the last copied step and are ProgrammeLoudness::none
    // until the first step arrives.
    const auto* last = meter->steps.empty() ? nullptr : &meter->steps.back();
    switch (figure)
    {
        case LUMASPAN_INTEGRATED:
            *value = l.integratedLufs();
            return LUMASPAN_OK;
        case LUMASPAN_LOUDNESS_RANGE:
            *value = l.loudnessRangeLu();
            return LUMASPAN_OK;
        case LUMASPAN_MAX_MOMENTARY:
            *value = l.maxMomentaryLufs();
            return LUMASPAN_OK;
        case LUMASPAN_MAX_SHORT_TERM:
            *value = l.maxShortTermLufs();
            return LUMASPAN_OK;
        case LUMASPAN_TRUE_PEAK:
            *value = l.truePeakDbtp();
            return LUMASPAN_OK;
        case LUMASPAN_SAMPLE_PEAK:
            *value = l.samplePeakDbfs();
            return LUMASPAN_OK;
        case LUMASPAN_MOMENTARY:
            *value = last != nullptr ? last->momentary_lufs : ProgrammeLoudness::none;
            return LUMASPAN_OK;
        case LUMASPAN_SHORT_TERM:
            *value = last != nullptr ? last->short_term_lufs : ProgrammeLoudness::none;
            return LUMASPAN_OK;
        case LUMASPAN_FIGURE_MAX_ENUM:
            break;
    }
    // Reached for MAX_ENUM and any unlisted value, with value left untouched.
    return LUMASPAN_ERROR_FIGURE;
}

lumaspan_status lumaspan_meter_channels (const lumaspan_meter* meter, unsigned* channels)
{
    if (meter == nullptr || channels == nullptr)
        return LUMASPAN_ERROR_NULL;
    *channels = (unsigned) meter->weights.size();
    return LUMASPAN_OK;
}

lumaspan_status lumaspan_meter_frames (const lumaspan_meter* meter, unsigned long long* frames)
{
    if (meter == nullptr || frames == nullptr)
        return LUMASPAN_ERROR_NULL;
    *frames = meter->frames;
    return LUMASPAN_OK;
}

lumaspan_status lumaspan_meter_steps (const lumaspan_meter* meter,
                                      size_t first,
                                      lumaspan_step* steps,
                                      size_t capacity,
                                      size_t* count)
{
    // steps may be null only with capacity 0, which lets a caller ask for the count alone.
    if (meter == nullptr || count == nullptr || (steps == nullptr && capacity > 0))
        return LUMASPAN_ERROR_NULL;
    const auto& held = meter->steps;
    *count = held.size();
    for (std::size_t i = first, k = 0; i < held.size() && k < capacity; ++i, ++k)
        steps[k] = held[i];
    return LUMASPAN_OK;
}

// The returned text stays valid until the next failure on this meter or its close.
const char* lumaspan_meter_error (const lumaspan_meter* meter) { return meter != nullptr ? meter->error.c_str() : ""; }
