#include "reading/SoundFileDecoder.h"

#include <sndfile.h>

#include "reading/FlacChannelMask.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
InputSource& sourceOf (void* user) { return *static_cast<InputSource*> (user); }

sf_count_t sourceLength (void* user) { return sourceOf (user).lengthForDecoder(); }
sf_count_t sourceSeek (sf_count_t offset, int whence, void* user) { return sourceOf (user).seek (offset, whence); }
sf_count_t sourceRead (void* destination, sf_count_t count, void* user)
{
    return sourceOf (user).read (destination, count);
}
sf_count_t sourceWrite (const void*, sf_count_t, void*) { return 0; }
sf_count_t sourceTell (void* user) { return sourceOf (user).tell(); }

SF_VIRTUAL_IO virtualIo { sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell };

constexpr const char* knownFormats = "WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3";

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

// The file's own map where libsndfile finds one (WAV extensible, CAF, AIFF),
// or FLAC's channel-mask tag, else the order the container implies.
ChannelLayout layoutOf (SNDFILE* file, Container container, int channels, const std::vector<std::uint8_t>& head)
{
    if (container == Container::flac)
        if (const auto mask = flacChannelMask (head.data(), head.size()))
            if (auto layout = ChannelLayout::fromWaveMask (*mask, channels))
                return *layout;
    std::vector<int> map ((std::size_t) channels, SF_CHANNEL_MAP_INVALID);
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
    return ChannelLayout::implied (container, channels);
}
} // namespace

SoundFileDecoder::~SoundFileDecoder()
{
    if (file != nullptr)
        sf_close (file);
}

namespace
{
std::uint64_t sizeField (Container kind, const std::uint8_t* p)
{
    return kind == Container::aiff
               ? ((std::uint64_t) p[0] << 24) | ((std::uint64_t) p[1] << 16) | ((std::uint64_t) p[2] << 8) | p[3]
               : ((std::uint64_t) p[3] << 24) | ((std::uint64_t) p[2] << 16) | ((std::uint64_t) p[1] << 8) | p[0];
}

// The length a RIFF or FORM container states, when a chunk in the head claims
// to run past it: told to the decoder of a stream, whose length is unknown, it
// keeps such a chunk (gigabytes claimed in a few bytes) from making the decoder
// allocate without bound. Nothing for a container whose chunks fit it.
std::optional<std::uint64_t> lengthOfOverrunContainer (Container kind, const std::uint8_t* head, std::size_t size)
{
    if (size < 12)
        return std::nullopt;
    // A size of 0 is a recorder's open header, not a claim.
    if (sizeField (kind, head + 4) == 0)
        return std::nullopt;
    const auto stated = sizeField (kind, head + 4) + 8;
    for (std::uint64_t at = 12; at + 8 <= size;)
    {
        const auto end = at + 8 + sizeField (kind, head + at + 4);
        if (end > stated)
            return stated;
        at = end + (end & 1);
    }
    return std::nullopt;
}

// A chunk before the sound data that would end past the largest container a
// 32-bit size can state (4 GiB and its 8-byte header) exists in no real file;
// a size just under 2^32 in some chunks sends the decoder into growing its
// memory without end, so such a file is refused before it is opened. Returns
// the chunk's name.
std::optional<std::string> chunkPastLargestContainer (Container kind, const std::uint8_t* head, std::size_t size)
{
    constexpr std::uint64_t largestContainer = (std::uint64_t { 1 } << 32) + 8;
    const char* soundChunk = kind == Container::aiff ? "SSND" : "data";
    for (std::uint64_t at = 12; at + 8 <= size;)
    {
        if (std::memcmp (head + at, soundChunk, 4) == 0)
            return std::nullopt;
        const auto end = at + 8 + sizeField (kind, head + at + 4);
        if (end > largestContainer)
            return std::string (reinterpret_cast<const char*> (head + at), 4);
        at = end + (end & 1);
    }
    return std::nullopt;
}
} // namespace

bool SoundFileDecoder::open (InputSource& source, std::string& error)
{
    input = &source;
    const auto& head = source.head();
    kind = detectContainer (head.data(), head.size());
    if (kind == Container::unknown)
    {
        error = std::string ("not a ") + knownFormats + " file";
        return false;
    }
    if (kind == Container::wav || kind == Container::aiff)
        if (const auto name = chunkPastLargestContainer (kind, head.data(), head.size()))
        {
            error = std::string ("cannot decode this ") + containerName (kind) + " file: its '" + *name
                    + "' chunk runs past the largest file its container can hold";
            return false;
        }
    chunk = checkDataChunk (kind, head.data(), head.size());
    if (chunk.has_value())
        source.ignoreFrom (chunk->dataStart + chunk->declaredBytes);
    if (kind == Container::mp3 && ! source.knownLength().has_value())
        if (const auto bytes = mp3StreamBytes (head.data(), head.size()))
            source.assumeLength (*bytes);
    if ((kind == Container::wav || kind == Container::aiff) && ! source.knownLength().has_value())
        if (const auto stated = lengthOfOverrunContainer (kind, head.data(), head.size()))
            source.assumeLength (*stated);

    SF_INFO info {};
    // Raw MPEG has no container header to guess from.
    if (kind == Container::mp3)
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    file = sf_open_virtual (&virtualIo, SFM_READ, &info, &source);
    if (file == nullptr)
    {
        error = std::string ("cannot decode this ") + containerName (kind) + " file: " + sf_strerror (nullptr);
        return false;
    }

    numChannels = info.channels;
    rate = (double) info.samplerate;
    if (source.knownLength().has_value())
        numFrames = info.frames;
    if (numChannels < 1 || numChannels > maxChannels)
    {
        error = "has " + std::to_string (numChannels) + " channels; files of 1 to " + std::to_string (maxChannels)
                + " channels can be analysed";
        return false;
    }
    if (! (rate >= 8000.0 && rate <= 768000.0))
    {
        error = "has an unsupported sample rate of " + std::to_string (info.samplerate) + " Hz";
        return false;
    }
    channelLayout = layoutOf (file, kind, numChannels, source.head());
    return true;
}

std::size_t SoundFileDecoder::read (float* interleaved, std::size_t maxFrames)
{
    if (file == nullptr || maxFrames == 0)
        return 0;
    const auto got = sf_readf_float (file, interleaved, (sf_count_t) maxFrames);
    return got > 0 ? (std::size_t) got : 0;
}

std::optional<DataChunkSize> SoundFileDecoder::dataChunkAtEnd()
{
    if (! chunk.has_value() || input == nullptr)
        return std::nullopt;
    auto measured = *chunk;
    measured.measure (input->lengthAtEnd());
    return measured;
}

std::optional<std::int64_t> SoundFileDecoder::exactFrames() const
{
    const bool exactLength = kind == Container::wav || kind == Container::rf64 || kind == Container::w64
                             || kind == Container::aiff || kind == Container::caf || kind == Container::flac;
    if (! exactLength || ! numFrames.has_value() || *numFrames <= 0)
        return std::nullopt;
    return numFrames;
}

std::optional<Truncation> SoundFileDecoder::truncationAtEnd (std::int64_t framesDecoded)
{
    const auto measured = dataChunkAtEnd();
    if (! measured.has_value() || ! measured->truncated())
        return std::nullopt;
    if (measured->bytesPerSecond > 0.0)
        return Truncation { (double) measured->declaredBytes / measured->bytesPerSecond,
                            (double) measured->presentBytes / measured->bytesPerSecond };
    const double data = (double) framesDecoded / rate;
    const double header = measured->presentBytes > 0
                              ? data * (double) measured->declaredBytes / (double) measured->presentBytes
                              : std::numeric_limits<double>::quiet_NaN();
    return Truncation { header, data };
}
