#pragma once

#include "reading/ContainerCheck.h"

#include <string>
#include <vector>

// Where each channel of a file plays, as far as loudness cares: BS.1770-4
// weights a channel by its angle from the front and leaves the LFE out.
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
    other // above the listener, ambisonic or unknown
};

struct ChannelLayout
{
    static constexpr int maxChannels = 8;

    enum class Origin
    {
        file, // the file's own channel map
        vorbisOrder, // Ogg Vorbis and Opus: the order their specifications fix
        flacOrder, // FLAC: its own order, the WAV one
        usualOrder // nothing said: the usual (WAV) order assumed
    };

    std::vector<Speaker> speakers;
    Origin origin = Origin::usualOrder;

    // The order a container implies for a number of channels (1 to 8).
    static ChannelLayout implied (Container container, int channels);

    // BS.1770-4 weight of each channel: 1.41 for the surrounds (and the 7.1
    // sides), 1.0 for the others including 7.1's rear pair, 0 for the LFE.
    std::vector<double> weights() const;

    // "L R C LFE Ls Rs"
    std::string names() const;
    // "from the file", "Vorbis order", "FLAC order", "usual order assumed"
    std::string originText() const;
};
