/*
 * Writes a copy of an audio file scaled by one gain, then measures the copy. write refuses before
 * opening anything when there is no gain or the gained true peak would pass the ceiling. It then
 * picks an output format libsndfile accepts and streams the samples through copyIntegers or
 * copyReals inside OutputFile::writeThrough. Finally, measure reads the written file back through
 * the analysis reader. Integer formats are scaled and rounded at their own bit depth with TPDF
 * dither below 32 bits; other formats are scaled as doubles.
 */
#include "Normaliser.h"

#include "OutputFile.h"
#include "reading/ChannelLayout.h"
#include "reading/InputSource.h"
#include "reading/AudioReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Frames per read and write; each buffer holds piece times the channel count.
constexpr sf_count_t piece = 8192;

std::string fixed (double value, int places)
{
    char text[48];
    std::snprintf (text, sizeof (text), "%.*f", places, value + 0.0);
    return text;
}

// The format the output's extension names, with the input's sample format
// where that format takes it.
int formatForExtension (const std::string& path, int inputFormat)
{
    const auto dot = path.find_last_of ('.');
    auto extension = dot == std::string::npos ? std::string() : path.substr (dot + 1);
    std::transform (extension.begin(),
                    extension.end(),
                    extension.begin(),
                    [] (unsigned char c) { return (char) std::tolower (c); });
    const struct
    {
        const char* extension;
        int major, fallbackSubtype;
    } table[] = {
        { "wav", SF_FORMAT_WAV, SF_FORMAT_PCM_24 },   { "rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_24 },
        { "w64", SF_FORMAT_W64, SF_FORMAT_PCM_24 },   { "aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_24 },
        { "aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24 }, { "aifc", SF_FORMAT_AIFF, SF_FORMAT_PCM_24 },
        { "caf", SF_FORMAT_CAF, SF_FORMAT_PCM_24 },   { "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24 },
        { "ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS },   { "oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS },
        { "opus", SF_FORMAT_OGG, SF_FORMAT_OPUS },    { "mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III },
    };
    for (const auto& entry : table)
        if (extension == entry.extension)
        {
            // The probe asks only whether the container takes the input's subtype; the channel
            // count and rate just complete the description, and the real ones are checked again in
            // write.
            SF_INFO probe {};
            probe.channels = 2;
            probe.samplerate = 48000;
            probe.format = entry.major | (inputFormat & SF_FORMAT_SUBMASK);
            // Example: a 16-bit input named .wav keeps PCM 16; a subtype the container rejects
            // falls back to the table's own subtype.
            return sf_format_check (&probe) ? probe.format : entry.major | entry.fallbackSubtype;
        }
    // An unknown or missing extension gives 0, which write reports as no format it can write.
    return 0;
}

std::string formatName (int format)
{
    SF_FORMAT_INFO major {}, subtype {};
    major.format = format & SF_FORMAT_TYPEMASK;
    subtype.format = format & SF_FORMAT_SUBMASK;
    // The zeroed structs keep a null name where the lookup sets none, and that name is shown as
    // "?".
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &major, sizeof (major));
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof (subtype));
    return std::string (major.name != nullptr ? major.name : "?") + ", "
           + (subtype.name != nullptr ? subtype.name : "?");
}

struct FileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SoundFile = std::unique_ptr<SNDFILE, FileCloser>;

// Triangular dither of one step peak to peak on each side, from a fixed seed
// so that the same input gives the same file.
class Tpdf
{
public:
    // The sum of two uniforms in [-0.5, 0.5) is triangular over (-1, 1), one integer step on each
    // side.
    double next() { return uniform() + uniform(); }

private:
    double uniform()
    {
        // Shift-xor steps over 64 bits of state; the fixed start repeats the same noise on every
        // run.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits are scaled into [0, 1), then moved down to [-0.5, 0.5).
        return (double) (state >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

// Integer samples: read as left-justified 32-bit words, which libsndfile
// gives exactly for every integer format, scaled at their own bit depth.
bool copyIntegers (SNDFILE* in, SNDFILE* out, int channels, int bits, double gain, bool dither, NormalisedCopy& copy)
{
    // Shifting the left-justified word right by 32 - bits gives the sample in steps of its own
    // depth: for 16 bits, 0x40000000 becomes 16384.
    const int shift = 32 - bits;
    const double high = std::ldexp (1.0, bits - 1) - 1.0, low = -std::ldexp (1.0, bits - 1);
    std::vector<int> buffer ((size_t) (piece * channels));
    Tpdf noise;
    for (;;)
    {
        const auto frames = sf_readf_int (in, buffer.data(), piece);
        // A read of no frames ends the copy.
        if (frames <= 0)
            return true;
        for (sf_count_t i = 0; i < frames * channels; ++i)
        {
            const double scaled = (double) (buffer[(size_t) i] >> shift) * gain + (dither ? noise.next() : 0.0);
            // Continuing the example, gain 0.5 turns 16384 into 8192 plus dither, rounded to a
            // whole step.
            double value = std::nearbyint (scaled);
            if (value > high || value < low)
            {
                // For 16 bits the range is -32768 to 32767; each sample held at an edge is counted
                // for the report.
                value = std::clamp (value, low, high);
                ++copy.clippedSamples;
            }
            // Multiplying in 64 bits instead of shifting keeps negative samples well defined on
            // the way back to a left-justified word.
            buffer[(size_t) i] = (int) ((std::int64_t) value * ((std::int64_t) 1 << shift));
        }
        // A short write fails the copy; the caller then takes libsndfile's error for the output.
        if (sf_writef_int (out, buffer.data(), frames) != frames)
            return false;
    }
}

// Float, double, lossy and companded formats take the scaled values as they are.
bool copyReals (SNDFILE* in, SNDFILE* out, int channels, double gain)
{
    std::vector<double> buffer ((size_t) (piece * channels));
    for (;;)
    {
        const auto frames = sf_readf_double (in, buffer.data(), piece);
        if (frames <= 0)
            return true;
        for (sf_count_t i = 0; i < frames * channels; ++i)
            buffer[(size_t) i] *= gain;
        if (sf_writef_double (out, buffer.data(), frames) != frames)
            return false;
    }
}

// Measures through the same reader as the analysis. On failure error is set and empty figures come
// back; seconds gathers the decoded length.
StandardFigures measure (const std::string& path, bool dualMono, double& seconds, std::string& error)
{
    auto source = InputSource::open (path, error);
    if (source == nullptr)
        return {};
    AudioReader decoder;
    if (! decoder.open (*source, error))
        return {};
    // Only a file that is mono and asked for as dual mono is fed as two identical channels, each
    // weighted 1.0.
    const bool doubled = dualMono && decoder.channels() == 1;
    StandardLoudness meter (decoder.sampleRate(),
                            doubled ? std::vector<double> { 1.0, 1.0 } : decoder.layout().weights());
    std::vector<float> samples ((size_t) (piece * decoder.channels())), pairs;
    for (;;)
    {
        const auto got = decoder.read (samples.data(), (std::size_t) piece);
        if (got == 0)
            break;
        if (doubled)
        {
            pairs.resize (2 * got);
            for (std::size_t i = 0; i < got; ++i)
                pairs[2 * i] = pairs[2 * i + 1] = samples[i];
            meter.add (pairs.data(), got);
        }
        else
            meter.add (samples.data(), got);
        seconds += (double) got / decoder.sampleRate();
    }
    return meter.finish();
}
} // namespace

std::optional<int> Normaliser::integerBits (int format)
{
    // Only the subtype bits decide, whatever the container.
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ALAC_16:
            return 16;
        case SF_FORMAT_ALAC_20:
            return 20;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_ALAC_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return 32;
        default:
            return std::nullopt;
    }
}

NormalisedCopy Normaliser::write (const std::string& input,
                                  const std::string& output,
                                  const DeliveryTarget& target,
                                  const TargetVerdict& verdict,
                                  bool allowPeakOver,
                                  bool dualMono)
{
    NormalisedCopy copy;
    copy.path = output;
    // Without an integrated reading there is no gain, so nothing is opened.
    if (! verdict.gainDb.has_value())
    {
        copy.refused = "no integrated loudness to bring to the target; nothing written";
        return copy;
    }
    copy.gainDb = *verdict.gainDb;
    // Converts dB to a linear factor: -6 dB gives about 0.501 and +3 dB about 1.413.
    copy.linearGain = std::pow (10.0, copy.gainDb / 20.0);
    if (verdict.overAfterGain && ! allowPeakOver)
    {
        // Example: -0.2 dBTP after gain against a ceiling of -1.0 gives 0.80 dB over.
        const double over = *verdict.truePeakAfterGainDbtp - target.maxTruePeakDbtp;
        copy.refused = "the gain of " + std::string (copy.gainDb >= 0.0 ? "+" : "") + fixed (copy.gainDb, 2)
                       + " dB would put the true peak at " + fixed (*verdict.truePeakAfterGainDbtp, 2) + " dBTP, "
                       + fixed (over, 2) + " dB over the ceiling of " + fixed (target.maxTruePeakDbtp, 1)
                       + " dBTP; nothing written (--allow-peak-over writes it anyway)";
        return copy;
    }

    SF_INFO inInfo {};
    // The copy loops read from this libsndfile handle, not from the analysis reader.
    SoundFile in (sf_open (input.c_str(), SFM_READ, &inInfo));
    if (in == nullptr)
    {
        copy.error = std::string ("cannot read it again: ") + sf_strerror (nullptr);
        return copy;
    }
    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = inInfo.format;
    // The input's own format is tried first; the extension decides only when libsndfile cannot
    // write that format.
    if (! sf_format_check (&outInfo))
    {
        outInfo.format = formatForExtension (output, inInfo.format);
        if (outInfo.format == 0 || ! sf_format_check (&outInfo))
        {
            copy.error = "libsndfile cannot write this file's format (" + formatName (inInfo.format)
                         + "), and the output's extension names none it can";
            return copy;
        }
    }
    copy.format = formatName (outInfo.format);
    const auto bits = integerBits (outInfo.format);
    // 32-bit integers and non-integer formats get no dither.
    copy.dithered = bits.has_value() && *bits < 32;

    std::string error;
    const bool written = OutputFile::writeThrough (
        output,
        [&] (int fd, std::string& problem)
        {
            // SF_FALSE leaves the descriptor open for writeThrough, which closes it and renames
            // the temporary file.
            SoundFile out (sf_open_fd (fd, SFM_WRITE, &outInfo, SF_FALSE));
            if (out == nullptr)
            {
                problem = sf_strerror (nullptr);
                return false;
            }
            // Lossy encoders judge their own quality; keep it high.
            double quality = 0.9;
            sf_command (out.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
            const bool copied =
                bits.has_value()
                    ? copyIntegers (in.get(), out.get(), inInfo.channels, *bits, copy.linearGain, copy.dithered, copy)
                    : copyReals (in.get(), out.get(), inInfo.channels, copy.linearGain);
            if (! copied)
                problem = sf_strerror (out.get());
            // Closing here lets libsndfile finish the file while the descriptor is still open. A
            // close error replaces the reason only when the copy succeeded, so the first failure's
            // reason is the one kept.
            const int closed = sf_close (out.release());
            if (copied && closed != 0)
                problem = sf_error_number (closed);
            return copied && closed == 0;
        },
        error);
    if (! written)
    {
        copy.error = error;
        return copy;
    }
    // From here the file is in place, even if measuring it fails.
    copy.onDisk = true;
    double seconds = 0.0;
    // error is still empty after a successful writeThrough, so a non-empty value can only come
    // from measure.
    copy.figures = measure (output, dualMono, seconds, error);
    if (! error.empty())
        copy.error = "written, but cannot be measured again: " + error;
    else
        copy.verdict = judgeTarget (target, copy.figures, seconds);
    return copy;
}
