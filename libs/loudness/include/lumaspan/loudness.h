/* KLV Lumaspan loudness measurement: ITU-R BS.1770 / EBU R 128 / EBU Tech 3342.
 *
 * Plain C. Open a meter for a sample rate and a channel count, feed it frames
 * of any supported sample format in blocks of any size, read the figures at
 * any moment, close it. Every call returns a status; a call given a bad
 * argument changes nothing and never aborts. lumaspan_status_text() says what
 * a status means; lumaspan_meter_error() says what the last failed call on a
 * meter was given.
 *
 * Figures with no reading (silence, or less input than the measurement needs)
 * are -INFINITY, except the loudness range, which is 0. Loudness is in LUFS,
 * ranges in LU, peaks in dBFS (sample peak) and dBTP (true peak, 8x
 * oversampled).
 *
 * A meter is not shared between threads without a lock of the caller's;
 * different meters may be used on different threads at once.
 */
#ifndef LUMASPAN_LOUDNESS_H
#define LUMASPAN_LOUDNESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMASPAN_LOUDNESS_VERSION_MAJOR 1
#define LUMASPAN_LOUDNESS_VERSION_MINOR 0

typedef struct lumaspan_meter lumaspan_meter;

typedef enum lumaspan_status
{
    LUMASPAN_OK = 0,
    LUMASPAN_ERROR_NULL = 1, /* a required pointer was NULL */
    LUMASPAN_ERROR_RATE = 2, /* sample rate not finite, or outside 1 Hz to 10 MHz */
    LUMASPAN_ERROR_CHANNELS = 3, /* channel count 0 or above LUMASPAN_MAX_CHANNELS */
    LUMASPAN_ERROR_WEIGHT = 4, /* a channel weight that is not finite, or outside 0 to 10 */
    LUMASPAN_ERROR_FORMAT = 5, /* an unknown sample format */
    LUMASPAN_ERROR_FIGURE = 6, /* an unknown figure */
    LUMASPAN_ERROR_MEMORY = 7, /* out of memory */
    /* Not a status: makes the type as wide as an int, so any value a caller
     * passes is one the library may look at. */
    LUMASPAN_STATUS_MAX_ENUM = 0x7fffffff
} lumaspan_status;

#define LUMASPAN_MAX_CHANNELS 64

typedef enum lumaspan_format
{
    LUMASPAN_FLOAT32 = 0, /* full scale at +-1.0 */
    LUMASPAN_FLOAT64 = 1,
    LUMASPAN_INT16 = 2, /* native-endian int16_t */
    LUMASPAN_INT24 = 3, /* 3 bytes each, little-endian, as in WAV files */
    LUMASPAN_INT32 = 4, /* native-endian int32_t */
    LUMASPAN_FORMAT_MAX_ENUM = 0x7fffffff /* not a format: as wide as an int */
} lumaspan_format;

typedef enum lumaspan_figure
{
    LUMASPAN_INTEGRATED = 0, /* gated integrated loudness, LUFS */
    LUMASPAN_LOUDNESS_RANGE = 1, /* LU */
    LUMASPAN_MAX_MOMENTARY = 2, /* largest 400 ms loudness, LUFS */
    LUMASPAN_MAX_SHORT_TERM = 3, /* largest 3 s loudness, LUFS */
    LUMASPAN_TRUE_PEAK = 4, /* dBTP */
    LUMASPAN_SAMPLE_PEAK = 5, /* dBFS */
    LUMASPAN_MOMENTARY = 6, /* the last 400 ms, LUFS */
    LUMASPAN_SHORT_TERM = 7, /* the last 3 s, LUFS */
    LUMASPAN_FIGURE_MAX_ENUM = 0x7fffffff /* not a figure: as wide as an int */
} lumaspan_figure;

/* One point of the timeline, every 100 ms of input. */
typedef struct lumaspan_step
{
    double time_seconds; /* the end of the 100 ms it closes */
    double momentary_lufs;
    double short_term_lufs;
    double integrated_lufs; /* integrated loudness so far */
    double true_peak_dbtp; /* largest true peak within these 100 ms */
} lumaspan_step;

/* "1.0.0" */
const char* lumaspan_version(void);
/* What a status means, in English; never NULL. */
const char* lumaspan_status_text(lumaspan_status status);

/* A meter whose channels are in the usual (WAV) order for their count:
 * 1 mono, 2 L R, 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs, 6 L R C LFE Ls Rs,
 * 7 L R C LFE Bc Sl Sr, 8 L R C LFE Bl Br Sl Sr; above 8 every channel
 * weighs 1.0. Surround channels at 60 to 120 degrees weigh 1.41 (the 5.1
 * surrounds, the 7.1 sides), the LFE 0, the others 1.0. */
lumaspan_status lumaspan_meter_open(lumaspan_meter** meter, double sample_rate, unsigned channels);
/* A meter with one weight per channel: 0 leaves a channel out of the loudness
 * (the LFE) but not out of the peaks; weights must be finite and 0 to 10. */
lumaspan_status lumaspan_meter_open_weighted(lumaspan_meter** meter,
                                             double sample_rate,
                                             unsigned channels,
                                             const double* weights);
/* Frees the meter; NULL is allowed. */
void lumaspan_meter_close(lumaspan_meter* meter);

/* Frames of every channel, one after another (L R L R ...). */
lumaspan_status lumaspan_meter_add_interleaved(lumaspan_meter* meter,
                                               const void* samples,
                                               size_t frames,
                                               lumaspan_format format);
/* One buffer per channel, each `frames` samples long. */
lumaspan_status lumaspan_meter_add_planar(lumaspan_meter* meter,
                                          const void* const* channels,
                                          size_t frames,
                                          lumaspan_format format);
/* Forgets all input, as if the meter were new. */
lumaspan_status lumaspan_meter_reset(lumaspan_meter* meter);

lumaspan_status lumaspan_meter_figure(const lumaspan_meter* meter, lumaspan_figure figure, double* value);
/* The channel count and the frames added since opening or the last reset. */
lumaspan_status lumaspan_meter_channels(const lumaspan_meter* meter, unsigned* channels);
lumaspan_status lumaspan_meter_frames(const lumaspan_meter* meter, unsigned long long* frames);

/* The timeline so far. Each step's true peak needs a few samples after it,
 * so the newest step appears once they have come. `*count` receives the
 * number of steps the meter holds; up to `capacity` of them from `first` on
 * are copied to `steps` (which may be NULL when capacity is 0). */
lumaspan_status lumaspan_meter_steps(const lumaspan_meter* meter,
                                     size_t first,
                                     lumaspan_step* steps,
                                     size_t capacity,
                                     size_t* count);

/* The message of the last call on this meter that failed ("" if none). */
const char* lumaspan_meter_error(const lumaspan_meter* meter);

#ifdef __cplusplus
}
#endif

#endif
