/*
 * Decodes audio through libsndfile, which reads the input only through the virtual I/O callbacks
 * that forward to a DecoderInput. open must succeed before read or layout give anything: it
 * records the container kind, channel count, sample rate, the FLAC channel mask from the head
 * bytes and, when the input's length is known, the frame count. Damage found while reading is kept
 * as a single sentence for failure(). A replacement for mpg123_new, defined here, silences every
 * mpg123 handle that libsndfile creates for MP3.
 */
#include "reading/SoundFileDecoder.h"

#include "reading/FlacChannelMask.h"

#include <dlfcn.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

// libsndfile's MP3 decoder lets mpg123 print its notes on damaged frames to
// standard error, where they would interleave with the tool's own lines. Its
// handles are made here, through the real function, and told to keep quiet;
// damage is told in the tool's words instead.
extern "C" mpg123_handle* mpg123_new (const char* decoder, int* error)
{
    using Make = mpg123_handle* (*) (const char*, int*);
    // RTLD_NEXT finds the next mpg123_new in the library search order after this one. The static
    // resolves it once, on the first call.
    static const auto real = reinterpret_cast<Make> (::dlsym (RTLD_NEXT, "mpg123_new"));
    // With no real function to call, creation fails the way mpg123 reports it: MPG123_ERR through
    // error, when given, and a null handle.
    if (real == nullptr)
    {
        if (error != nullptr)
            *error = MPG123_ERR;
        return nullptr;
    }
    auto* handle = real (decoder, error);
    // MPG123_ADD_FLAGS adds QUIET to the handle's flags and keeps the ones already set.
    if (handle != nullptr)
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

namespace
{
// The user pointer is the DecoderInput handed to sf_open_virtual in open, so that input must
// outlive the open SNDFILE.
DecoderInput& inputOf (void* user) { return *static_cast<DecoderInput*> (user); }

sf_count_t inputLength (void* user) { return inputOf (user).length(); }
sf_count_t inputSeek (sf_count_t offset, int whence, void* user) { return inputOf (user).seek (offset, whence); }
sf_count_t inputRead (void* destination, sf_count_t count, void* user)
{
    return inputOf (user).read (destination, count);
}
// Writes report zero bytes taken, since the file is only ever opened for reading.
sf_count_t inputWrite (const void*, sf_count_t, void*) { return 0; }
sf_count_t inputTell (void* user) { return inputOf (user).tell(); }

// A single table serves every decoder; only the user pointer tells their inputs apart.
SF_VIRTUAL_IO virtualIo { inputLength, inputSeek, inputRead, inputWrite, inputTell };

// Several libsndfile positions fold into one speaker, for example LEFT and FRONT_LEFT both give
// left. Positions not listed here give other.
Speaker speakerOf (int position)
{
    switch (position)
    {
        case SF_CHANNEL_MAP_MONO:
            return Speaker::mono;
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            return Speaker::left;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            return Speaker::right;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
            return Speaker::centre;
        case SF_CHANNEL_MAP_LFE:
            return Speaker::lfe;
        case SF_CHANNEL_MAP_REAR_LEFT:
            return Speaker::leftSurround;
        case SF_CHANNEL_MAP_REAR_RIGHT:
            return Speaker::rightSurround;
        case SF_CHANNEL_MAP_SIDE_LEFT:
            return Speaker::leftSide;
        case SF_CHANNEL_MAP_SIDE_RIGHT:
            return Speaker::rightSide;
        case SF_CHANNEL_MAP_REAR_CENTER:
            return Speaker::backCentre;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return Speaker::leftOfCentre;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return Speaker::rightOfCentre;
        case SF_CHANNEL_MAP_TOP_CENTER:
            return Speaker::topCentre;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
            return Speaker::topFrontLeft;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
            return Speaker::topFrontRight;
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
            return Speaker::topFrontCentre;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return Speaker::topBackLeft;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return Speaker::topBackRight;
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
            return Speaker::topBackCentre;
        default:
            return Speaker::other;
    }
}

// FLAC's channel-mask tag, the file's own map where libsndfile finds one (WAV
// extensible, CAF, AIFF),
// else the order the container implies.
ChannelLayout layoutOf (SNDFILE* file, Container container, int channels, const std::optional<std::uint64_t>& flacMask)
{
    // When fromWaveMask yields no layout for the mask, the lookup falls through to the file's own
    // map.
    if (flacMask.has_value())
        if (auto layout = ChannelLayout::fromWaveMask (*flacMask, channels))
            return *layout;
    // Pre-filled with INVALID, so any slot that libsndfile leaves unwritten fails the range check
    // below.
    std::vector<int> map ((std::size_t) channels, SF_CHANNEL_MAP_INVALID);
    // The map is used only if the command returns SF_TRUE and every position lies strictly between
    // INVALID and MAX. A single bad entry rejects the whole map.
    if (sf_command (file, SFC_GET_CHANNEL_MAP_INFO, map.data(), (int) (map.size() * sizeof (int))) == SF_TRUE
        && std::none_of (
            map.begin(), map.end(), [] (int p) { return p <= SF_CHANNEL_MAP_INVALID || p >= SF_CHANNEL_MAP_MAX; }))
    {
        ChannelLayout layout;
        layout.origin = ChannelLayout::Origin::file;
        for (const int p : map)
            layout.speakers.push_back (speakerOf (p));
        return layout;
    }
    // No usable mask and no map: the container's default order for this many channels.
    return ChannelLayout::implied (container, channels);
}
} // namespace

// file stays null when open fails, so only a successful open is closed.
SoundFileDecoder::~SoundFileDecoder()
{
    if (file != nullptr)
        sf_close (file);
}

bool SoundFileDecoder::open (DecoderInput& input, Container container, std::string& error)
{
    // Set first so that the error text and a later layout() both know the container even when
    // opening fails.
    kind = container;
    // Zeroed, so that libsndfile detects the format from the header, except for MP3 just below.
    SF_INFO info {};
    // Raw MPEG has no container header to guess from.
    if (kind == Container::mp3)
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    // The callbacks receive &input, so input is borrowed for the decoder's whole life.
    file = sf_open_virtual (&virtualIo, SFM_READ, &info, &input);
    if (file == nullptr)
    {
        // libsndfile's own text speaks of files on disk ("File does not
        // exist...") even for bytes it was handed; say what is wrong instead.
        const std::string name = containerName (kind);
        // The frame-based formats (MP3, FLAC, Ogg Vorbis, Opus) are blamed on their first frames.
        // The others are blamed on their header or encoding.
        error = "cannot decode this " + name + " file: "
                + (kind == Container::mp3 || kind == Container::flac || kind == Container::oggVorbis
                           || kind == Container::opus
                       ? "its first frames are damaged, no sound decodes from them"
                       : "its header is damaged or names an encoding this build cannot decode");
        return false;
    }
    numChannels = info.channels;
    rate = (double) info.samplerate;
    // flacChannelMask may find no tag, which leaves flacMask empty, so layoutOf goes on to the map
    // or the implied order.
    if (kind == Container::flac)
        flacMask = flacChannelMask (input.input().head().data(), input.input().head().size());
    // With an unknown input length, numFrames stays empty and frames() reports nothing.
    if (input.lengthKnown())
        numFrames = info.frames;
    return true;
}

std::size_t SoundFileDecoder::read (float* interleaved, std::size_t maxFrames)
{
    // Before a successful open, or for a zero-frame request, 0 is returned without calling
    // libsndfile.
    if (file == nullptr || maxFrames == 0)
        return 0;
    const auto got = sf_readf_float (file, interleaved, (sf_count_t) maxFrames);
    // Zero frames with no sf_error is a plain end of stream. Only the first error is recorded, and
    // later ones leave the text unchanged.
    if (got <= 0 && failed.empty() && sf_error (file) != SF_ERR_NO_ERROR)
        failed = "the decoder stopped on damaged data";
    // A negative count from libsndfile is reported as no frames.
    return got > 0 ? (std::size_t) got : 0;
}

// Recomputed on each call, querying libsndfile's channel map again.
ChannelLayout SoundFileDecoder::layout() const { return layoutOf (file, kind, numChannels, flacMask); }
