#include "reading/ChannelLayout.h"

#include <algorithm>

namespace
{
using S = Speaker;

// WAV's default channel masks for each count; FLAC fixes the same order.
const std::vector<Speaker> waveOrder[ChannelLayout::maxChannels] = {
    { S::mono },
    { S::left, S::right },
    { S::left, S::right, S::centre },
    { S::left, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::lfe, S::backCentre, S::leftSide, S::rightSide },
    { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround, S::leftSide, S::rightSide },
};

const std::vector<Speaker> vorbisOrder[ChannelLayout::maxChannels] = {
    { S::mono },
    { S::left, S::right },
    { S::left, S::centre, S::right },
    { S::left, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::centre, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::centre, S::right, S::leftSurround, S::rightSurround, S::lfe },
    { S::left, S::centre, S::right, S::leftSide, S::rightSide, S::backCentre, S::lfe },
    { S::left, S::centre, S::right, S::leftSide, S::rightSide, S::leftSurround, S::rightSurround, S::lfe },
};

bool has (const std::vector<Speaker>& speakers, Speaker s)
{
    return std::find (speakers.begin(), speakers.end(), s) != speakers.end();
}
} // namespace

ChannelLayout ChannelLayout::implied (Container container, int channels)
{
    ChannelLayout layout;
    const bool vorbis = container == Container::oggVorbis || container == Container::opus;
    layout.origin = vorbis                         ? Origin::vorbisOrder
                    : container == Container::flac ? Origin::flacOrder
                                                   : Origin::usualOrder;
    if (channels >= 1 && channels <= maxChannels)
        layout.speakers = (vorbis ? vorbisOrder : waveOrder)[channels - 1];
    return layout;
}

std::vector<double> ChannelLayout::weights() const
{
    // With sides present the surround pair is 7.1's rear pair, at 135 to 150
    // degrees; alone it is 5.1's, at 110.
    const bool sides = has (speakers, S::leftSide) || has (speakers, S::rightSide);
    std::vector<double> weights;
    for (const auto s : speakers)
    {
        if (s == S::lfe)
            weights.push_back (0.0);
        else if (s == S::leftSide || s == S::rightSide)
            weights.push_back (1.41);
        else if (s == S::leftSurround || s == S::rightSurround)
            weights.push_back (sides ? 1.0 : 1.41);
        else
            weights.push_back (1.0);
    }
    return weights;
}

std::string ChannelLayout::names() const
{
    const bool sides = has (speakers, S::leftSide) || has (speakers, S::rightSide);
    const bool surrounds = has (speakers, S::leftSurround) || has (speakers, S::rightSurround);
    std::string text;
    for (const auto s : speakers)
    {
        if (! text.empty())
            text += " ";
        switch (s)
        {
            case S::mono:
                text += "M";
                break;
            case S::left:
                text += "L";
                break;
            case S::right:
                text += "R";
                break;
            case S::centre:
                text += "C";
                break;
            case S::lfe:
                text += "LFE";
                break;
            case S::leftSurround:
                text += sides ? "Lrs" : "Ls";
                break;
            case S::rightSurround:
                text += sides ? "Rrs" : "Rs";
                break;
            case S::leftSide:
                text += surrounds ? "Lss" : "Ls";
                break;
            case S::rightSide:
                text += surrounds ? "Rss" : "Rs";
                break;
            case S::backCentre:
                text += "Cs";
                break;
            case S::leftOfCentre:
                text += "Lc";
                break;
            case S::rightOfCentre:
                text += "Rc";
                break;
            case S::other:
                text += "other";
                break;
        }
    }
    return text;
}

std::string ChannelLayout::originText() const
{
    switch (origin)
    {
        case Origin::file:
            return "from the file";
        case Origin::vorbisOrder:
            return "Vorbis order";
        case Origin::flacOrder:
            return "FLAC order";
        case Origin::usualOrder:
            break;
    }
    return "usual order assumed";
}
