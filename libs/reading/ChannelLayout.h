#pragma once

#include "reading/InputFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where each channel of a file plays, as far as loudness cares: BS.1770-5
// weights a channel by its place (azimuth and elevation) and leaves the LFE out.
enum class Speaker
{
    mono,
    left,
    right,
    centre,
    lfe,
    leftSurround, // behind the side, about 110 degrees (5.1 surrounds; 7.1 rears)
    rightSurround,
    leftSide, // at 90 degrees (7.1 sides)
    rightSide,
    backCentre,
    leftOfCentre,
    rightOfCentre,
    leftWide, // at 60 degrees (9.1.6 wides)
    rightWide,
    lfe2,
    topCentre, // straight above
    topFrontLeft, // the heights, 30 to 45 degrees up
    topFrontCentre,
    topFrontRight,
    topSideLeft,
    topSideRight,
    topBackLeft,
    topBackCentre,
    topBackRight,
    bottomFrontCentre, // below the ear, 22.2's lowest row
    bottomFrontLeft,
    bottomFrontRight,
    other // ambisonic or unknown
};

struct ChannelLayout
{
    static constexpr int maxChannels = 24;

    enum class Origin
    {
        file, // the file's own channel map
        vorbisOrder, // Ogg Vorbis and Opus: the order their formats fix
        flacOrder, // FLAC: its own order, the WAV one
        usualOrder, // nothing said: the usual (WAV) order assumed
        given // named on the command line (--layout)
    };

    std::vector<Speaker> speakers;
    Origin origin = Origin::usualOrder;

    // The order a container implies for a number of channels (1 to 24).
    static ChannelLayout implied (Container container, int channels);

    // The channels of a WAVE_FORMAT_EXTENSIBLE mask in their bit order, as
    // many as the mask has bits; the rest of `channels` are "other". Nothing
    // for an empty mask.
    static std::optional<ChannelLayout> fromWaveMask (std::uint64_t mask, int channels);

    // A name (5.1, 5.1(side), 7.1, 5.1.2, 5.1.4, 7.1.2, 7.1.4, 9.1.6, 22.2) or
    // a list of labels ("L,R,C,LFE,Ls,Rs"; FFmpeg's FL, FR, SL, TFL... too).
    // Nothing, with the reason in error, when it is neither.
    static std::optional<ChannelLayout> parse (const std::string& text, std::string& error);

    // BS.1770-5 weight of each channel: 1.41 where the loudspeaker stands 60
    // to 120 degrees from the front and less than 30 degrees up or down, 1.0
    // for every other, 0 for the LFE.
    std::vector<double> weights() const;

    // "L R C LFE Ls Rs"
    std::string names() const;
    std::vector<std::string> labels() const;
    // "from the file", "Vorbis order", "FLAC order", "usual order assumed", "given"
    std::string originText() const;
};
