/* A program built against the installed library through pkg-config, as a
 * user's would be: it measures the EBU Tech 3341 cases 1 to 5, writes each as
 * a WAV file for the analyse tool to measure too, and prints its figures. */
#include <lumaspan/loudness.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RATE 48000
/* pi, which strict C99 leaves out of math.h */
#define PI 3.14159265358979323846

/* One stretch of the 1 kHz test sine: its level in dBFS and its length in seconds. */
struct segment
{
    double dbfs, seconds;
};

/* Rows with fewer than five segments are padded with zeroed entries, and their 0.0 seconds end
   both loops over a case's segments. */
static const struct segment cases[5][5] = {
    { { -23.0, 20.0 } },
    { { -33.0, 20.0 } },
    { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } },
    { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
    { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } },
};

/* Writes least significant byte first, as WAV headers need, whatever the host's byte order. */
static void put32 (FILE* f, uint32_t v)
{
    unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
    fwrite (b, 1, 4, f);
}

static void put16 (FILE* f, uint16_t v)
{
    unsigned char b[2] = { (unsigned char) v, (unsigned char) (v >> 8) };
    fwrite (b, 1, 2, f);
}

static int writeWav (const char* path, const float* x, size_t frames)
{
    FILE* f = fopen (path, "wb");
    if (f == NULL)
        return 0;
    /* Data chunk size: two 4-byte floats per frame, so case 1's 960000 frames give 7680000 bytes. */
    const uint32_t bytes = (uint32_t) (frames * 2 * sizeof (float));
    fwrite ("RIFF", 1, 4, f);
    /* RIFF size counts "WAVE" (4), the fmt chunk (8 + 16) and the data header (8) on top of the
       samples. */
    put32 (f, 36 + bytes);
    fwrite ("WAVEfmt ", 1, 8, f);
    put32 (f, 16);
    put16 (f, 3); /* IEEE float */
    put16 (f, 2);
    put32 (f, RATE);
    /* Byte rate is RATE times the block alignment of 8, which is two channels of 32 bits. */
    put32 (f, RATE * 8);
    put16 (f, 8);
    put16 (f, 32);
    fwrite ("data", 1, 4, f);
    put32 (f, bytes);
    fwrite (x, sizeof (float), frames * 2, f);
    /* Success comes from fclose, which also flushes the buffered writes. */
    return fclose (f) == 0;
}

static void printFigure (const lumaspan_meter* m, lumaspan_figure which)
{
    double v = 0.0;
    /* A failed query ends the program; a finite value is printed, while no reading (infinite or
       NaN) prints null. */
    if (lumaspan_meter_figure (m, which, &v) != LUMASPAN_OK)
        exit (1);
    if (isfinite (v))
        printf (" %.2f", v);
    else
        printf (" null");
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s <folder for the WAV files>\n", argv[0]);
        return 2;
    }
    lumaspan_meter* m = NULL;
    /* A zero rate must be refused with LUMASPAN_ERROR_RATE and leave m NULL; anything else fails
       the program. */
    if (lumaspan_meter_open (&m, 0.0, 2) != LUMASPAN_ERROR_RATE || m != NULL)
        return 1;
    for (int c = 0; c < 5; ++c)
    {
        size_t frames = 0;
        /* Uses the same rounding as the generating loop so n ends exactly at frames; case 5 gives
           960000 + 964800 + 960000. */
        for (int s = 0; s < 5 && cases[c][s].seconds > 0.0; ++s)
            frames += (size_t) lround (cases[c][s].seconds * RATE);
        float* x = malloc (frames * 2 * sizeof (float));
        if (x == NULL)
            return 1;
        size_t n = 0;
        for (int s = 0; s < 5 && cases[c][s].seconds > 0.0; ++s)
        {
            const double a = pow (10.0, cases[c][s].dbfs / 20.0);
            /* n carries on across segments, so the sine's phase runs unbroken through each level
               step. */
            for (long i = 0; i < lround (cases[c][s].seconds * RATE); ++i, ++n)
                x[2 * n] = x[2 * n + 1] = (float) (a * sin (2.0 * PI * 1000.0 * (double) n / RATE));
        }
        int status = lumaspan_meter_open (&m, RATE, 2);
        if (status != LUMASPAN_OK)
        {
            fprintf (stderr, "%s\n", lumaspan_status_text (status));
            return 1;
        }
        /* Blocks of an awkward size, as audio arrives. */
        for (size_t done = 0; done < frames; done += 1000)
            if (lumaspan_meter_add_interleaved (m, x + 2 * done, frames - done < 1000 ? frames - done : 1000, LUMASPAN_FLOAT32)
                != LUMASPAN_OK)
                return 1;
        char path[4096];
        snprintf (path, sizeof (path), "%s/case%d.wav", argv[1], c + 1);
        if (! writeWav (path, x, frames))
            return 1;
        printf ("%s", path);
        printFigure (m, LUMASPAN_INTEGRATED);
        printFigure (m, LUMASPAN_LOUDNESS_RANGE);
        printFigure (m, LUMASPAN_MAX_MOMENTARY);
        printFigure (m, LUMASPAN_MAX_SHORT_TERM);
        printFigure (m, LUMASPAN_TRUE_PEAK);
        printFigure (m, LUMASPAN_SAMPLE_PEAK);
        printf ("\n");
        /* The meter is reopened for each case, so every case is measured from a fresh state. */
        lumaspan_meter_close (m);
        free (x);
    }
    return 0;
}
