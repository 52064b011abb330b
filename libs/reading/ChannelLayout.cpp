/*
 * Maps channel counts, WAV channel masks and command-line text to speaker layouts, and turns a
 * layout into loudness weights and labels. implied picks a fixed order from the container and
 * count, and past 8 channels falls back to a named immersive layout or a WAV mask. fromWaveMask
 * walks a mask's set bits, and parse accepts a named layout or a list of labels. When surrounds
 * and sides are both present, labels names them apart as Lrs/Rrs and Lss/Rss, and parse likewise
 * reads Ls and Rs as the sides once a rear label appears.
 */
#include "reading/ChannelLayout.h"

#include "reading/SpeakerPositions.h"

#include <algorithm>
#include <cctype>

namespace
{
using S = Speaker;

// WAV's default channel masks for each count up to 8, FLAC's fixed order; past
// 8 the usual immersive layouts of that many channels.
const std::vector<Speaker> waveOrder[8] = {
    { S::mono },
    { S::left, S::right },
    { S::left, S::right, S::centre },
    { S::left, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround },
    { S::left, S::right, S::centre, S::lfe, S::backCentre, S::leftSide, S::rightSide },
    { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround, S::leftSide, S::rightSide },
};

// The centre sits between left and right and the LFE, where present, comes last, e.g. L C R Ls Rs
// LFE for six channels; the index is the count minus 1, as in waveOrder.
const std::vector<Speaker> vorbisOrder[8] = {
    { S::mono },
    { S::left, S::right },
    { S::left, S::centre, S::right },
    { S::left, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::centre, S::right, S::leftSurround, S::rightSurround },
    { S::left, S::centre, S::right, S::leftSurround, S::rightSurround, S::lfe },
    { S::left, S::centre, S::right, S::leftSide, S::rightSide, S::backCentre, S::lfe },
    { S::left, S::centre, S::right, S::leftSide, S::rightSide, S::leftSurround, S::rightSurround, S::lfe },
};

// This is copied from waveOrder, defined above it; namespace-scope objects of one file are built
// in that order, so the copy sees it filled.
const std::vector<Speaker> sevenOne = waveOrder[7];

// a is taken by value, so the result is a fresh copy of a followed by b, leaving the caller's
// vectors as they were.
std::vector<Speaker> joined (std::vector<Speaker> a, const std::vector<Speaker>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Speaker> fiveOne = waveOrder[5];
const std::vector<Speaker> topMiddle { S::topSideLeft, S::topSideRight };
const std::vector<Speaker> topFourCorners { S::topFrontLeft, S::topFrontRight, S::topBackLeft, S::topBackRight };

// The order of 22.2 in SMPTE ST 2036-2 (and in FFmpeg's layout of that name).
const std::vector<Speaker> twentyTwoTwo { S::left,
                                          S::right,
                                          S::centre,
                                          S::lfe,
                                          S::leftSurround,
                                          S::rightSurround,
                                          S::leftOfCentre,
                                          S::rightOfCentre,
                                          S::backCentre,
                                          S::lfe2,
                                          S::leftSide,
                                          S::rightSide,
                                          S::topFrontLeft,
                                          S::topFrontRight,
                                          S::topFrontCentre,
                                          S::topCentre,
                                          S::topBackLeft,
                                          S::topBackRight,
                                          S::topSideLeft,
                                          S::topSideRight,
                                          S::topBackCentre,
                                          S::bottomFrontCentre,
                                          S::bottomFrontLeft,
                                          S::bottomFrontRight };

struct NamedLayout
{
    const char* name;
    std::vector<Speaker> speakers;
};

// Names are compared lower-case, so every name here is lower-case; 7.1.4, for one, is 7.1's eight
// channels and the four top corners, twelve in all.
const std::vector<NamedLayout>& namedLayouts()
{
    static const std::vector<NamedLayout> layouts {
        { "mono", { S::mono } },
        { "stereo", { S::left, S::right } },
        { "5.1", fiveOne },
        { "5.1(side)", { S::left, S::right, S::centre, S::lfe, S::leftSide, S::rightSide } },
        { "7.1", sevenOne },
        { "5.1.2", joined (fiveOne, topMiddle) },
        { "5.1.4", joined (fiveOne, topFourCorners) },
        { "7.1.2", joined (sevenOne, topMiddle) },
        { "7.1.4", joined (sevenOne, topFourCorners) },
        { "9.1.6",
          joined (joined (sevenOne, { S::leftWide, S::rightWide }),
                  { S::topFrontLeft,
                    S::topFrontRight,
                    S::topSideLeft,
                    S::topSideRight,
                    S::topBackLeft,
                    S::topBackRight }) },
        { "22.2", twentyTwoTwo },
    };
    return layouts;
}

// The layouts past 8 channels that a count alone suggests.
std::optional<std::vector<Speaker>> usualImmersive (int channels)
{
    // Only these counts name a layout: 10 is 5.1.4, 12 is 7.1.4, 16 is 9.1.6 and 24 is 22.2; any
    // other count gets nothing.
    const char* name = channels == 10   ? "5.1.4"
                       : channels == 12 ? "7.1.4"
                       : channels == 16 ? "9.1.6"
                       : channels == 24 ? "22.2"
                                        : nullptr;
    for (const auto& l : namedLayouts())
        if (name != nullptr && std::string (l.name) == name)
            return l.speakers;
    return std::nullopt;
}

bool has (const std::vector<Speaker>& speakers, Speaker s)
{
    return std::find (speakers.begin(), speakers.end(), s) != speakers.end();
}

std::string lower (std::string s)
{
    // Each byte goes through unsigned char first, since std::tolower is undefined for negative
    // values other than EOF.
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

// Labels a list may use: the tool's own, BS.2051's and FFmpeg's. "Ls" and "Rs"
// are the surrounds, or the sides when the list also names rear surrounds.
std::optional<Speaker> speakerNamed (const std::string& label, bool rearsNamed)
{
    // Every label here is lower-case because the label is lowered before the lookup; Ls and Rs are
    // absent because they are handled before it.
    static const std::vector<std::pair<std::vector<const char*>, Speaker>> table {
        { { "m", "mono" }, S::mono },
        { { "l", "fl" }, S::left },
        { { "r", "fr" }, S::right },
        { { "c", "fc" }, S::centre },
        { { "lfe", "lfe1" }, S::lfe },
        { { "lfe2" }, S::lfe2 },
        { { "lrs", "bl", "lb" }, S::leftSurround },
        { { "rrs", "br", "rb" }, S::rightSurround },
        { { "lss", "sl", "sil" }, S::leftSide },
        { { "rss", "sr", "sir" }, S::rightSide },
        { { "cs", "bc" }, S::backCentre },
        { { "lc", "flc" }, S::leftOfCentre },
        { { "rc", "frc" }, S::rightOfCentre },
        { { "lw", "wl", "flw" }, S::leftWide },
        { { "rw", "wr", "frw" }, S::rightWide },
        { { "tc", "tpc" }, S::topCentre },
        { { "ltf", "tfl", "tpfl" }, S::topFrontLeft },
        { { "ctf", "tfc", "tpfc" }, S::topFrontCentre },
        { { "rtf", "tfr", "tpfr" }, S::topFrontRight },
        { { "ltm", "lts", "tsl", "tpsil" }, S::topSideLeft },
        { { "rtm", "rts", "tsr", "tpsir" }, S::topSideRight },
        { { "ltr", "ltb", "tbl", "tpbl" }, S::topBackLeft },
        { { "ctr", "tbc", "tpbc" }, S::topBackCentre },
        { { "rtr", "rtb", "tbr", "tpbr" }, S::topBackRight },
        { { "bfc", "btfc" }, S::bottomFrontCentre },
        { { "bfl", "btfl" }, S::bottomFrontLeft },
        { { "bfr", "btfr" }, S::bottomFrontRight },
    };
    const auto l = lower (label);
    // Ls is the side when the list also names a rear surround, else the surround: in
    // L,R,C,LFE,Ls,Rs it is the 5.1 surround, in L,R,C,LFE,Lrs,Rrs,Ls,Rs the 7.1 side.
    if (l == "ls")
        return rearsNamed ? S::leftSide : S::leftSurround;
    if (l == "rs")
        return rearsNamed ? S::rightSide : S::rightSurround;
    for (const auto& [names, speaker] : table)
        for (const auto* n : names)
            if (l == n)
                return speaker;
    return std::nullopt;
}
} // namespace

ChannelLayout ChannelLayout::implied (Container container, int channels)
{
    ChannelLayout layout;
    // Vorbis and Opus share one fixed order; FLAC keeps the WAV order under its own origin.
    const bool vorbis = container == Container::oggVorbis || container == Container::opus;
    layout.origin = vorbis                         ? Origin::vorbisOrder
                    : container == Container::flac ? Origin::flacOrder
                                                   : Origin::usualOrder;
    // Counts 1 to 8 index the tables directly as count minus 1; no table covers more.
    if (channels >= 1 && channels <= 8)
        layout.speakers = (vorbis ? vorbisOrder : waveOrder)[channels - 1];
    else if (const auto immersive = usualImmersive (channels))
    {
        layout.speakers = *immersive;
        // A named immersive layout is usual order even for Ogg or FLAC.
        layout.origin = Origin::usualOrder;
    }
    else if (channels > 8)
    {
        // Other counts past 8 take the first min(channels, 18) mask bits: 9 channels get nine
        // speakers in bit order, 20 get eighteen and two other. Counts below 1 leave the layout
        // empty.
        layout = *fromWaveMask ((std::uint64_t { 1 } << std::min (channels, 18)) - 1, channels);
        layout.origin = Origin::usualOrder;
    }
    return layout;
}

std::optional<ChannelLayout> ChannelLayout::fromWaveMask (std::uint64_t mask, int channels)
{
    if (mask == 0 || channels < 1)
        return std::nullopt;
    ChannelLayout layout;
    layout.origin = Origin::file;
    // The walk stops at 64 bits or once it has as many speakers as channels, so bits past the
    // count are ignored; a nonzero mask always yields at least one speaker.
    for (int bit = 0; bit < 64 && (int) layout.speakers.size() < channels; ++bit)
        if ((mask >> bit) & 1)
            layout.speakers.push_back (SpeakerPositions::ofChannelBit (bit));
    // A one-channel mask naming only the centre is a mono file.
    if (channels == 1 && layout.speakers[0] == S::centre)
        layout.speakers[0] = S::mono;
    // When there are fewer set bits than channels, the rest are padded with other: mask 0x3 with 4
    // channels gives the speakers of bits 0 and 1, then two other.
    layout.speakers.resize ((std::size_t) channels, S::other);
    return layout;
}

std::optional<ChannelLayout> ChannelLayout::parse (const std::string& text, std::string& error)
{
    // Named layouts match first, ignoring case: "7.1.4" or "5.1(SIDE)".
    for (const auto& l : namedLayouts())
        if (lower (text) == l.name)
            return ChannelLayout { l.speakers, Origin::given };

    std::vector<std::string> labels;
    std::string label;
    // The appended comma flushes the last label; commas and spaces both split and empty pieces are
    // dropped, so "L, R" gives L and R.
    for (const char c : text + ",")
    {
        if (c == ',' || c == ' ')
        {
            if (! label.empty())
                labels.push_back (label);
            label.clear();
        }
        else
            label += c;
    }
    // A rear-surround label in any case, wherever it stands, makes Ls and Rs mean the sides for
    // the whole list.
    const bool rearsNamed =
        std::any_of (labels.begin(),
                     labels.end(),
                     [] (const std::string& l)
                     {
                         const auto s = lower (l);
                         return s == "lrs" || s == "rrs" || s == "bl" || s == "br" || s == "lb" || s == "rb";
                     });
    ChannelLayout layout;
    layout.origin = Origin::given;
    for (const auto& l : labels)
    {
        const auto speaker = speakerNamed (l, rearsNamed);
        if (! speaker.has_value())
        {
            // A single unknown word is taken as a failed layout name and the message lists the
            // names; within a longer list only the bad label is named.
            error = labels.size() <= 1 ? "'" + text
                                             + "' is not a layout (5.1, 5.1(side), 7.1, 5.1.2, 5.1.4, 7.1.2, 7.1.4, "
                                               "9.1.6, 22.2, or a list such as L,R,C,LFE,Ls,Rs)"
                                       : "'" + l + "' in '" + text + "' is not a channel label";
            return std::nullopt;
        }
        layout.speakers.push_back (*speaker);
    }
    // Empty text, or only commas and spaces, reaches here with no labels and is refused as naming
    // 0 channels.
    if (layout.speakers.empty() || (int) layout.speakers.size() > maxChannels)
    {
        error = "'" + text + "' names " + std::to_string (layout.speakers.size()) + " channels; 1 to "
                + std::to_string (maxChannels) + " can be analysed";
        return std::nullopt;
    }
    return layout;
}

std::vector<double> ChannelLayout::weights() const
{
    std::vector<double> weights;
    for (const auto s : speakers)
    {
        const auto place = SpeakerPositions::placeOf (s, speakers);
        // The elevation bounds are open and the azimuth bounds closed: a speaker exactly 30
        // degrees up weighs 1.0, one exactly 120 degrees round weighs 1.41.
        if (place.lowFrequency)
            weights.push_back (0.0);
        else
            weights.push_back (
                place.elevation > -30 && place.elevation < 30 && place.azimuth >= 60 && place.azimuth <= 120 ? 1.41
                                                                                                             : 1.0);
    }
    return weights;
}

std::vector<std::string> ChannelLayout::labels() const
{
    // Ls and Rs alone would be ambiguous when both pairs are present, so surrounds become Lrs/Rrs
    // once a side exists and sides become Lss/Rss once a surround exists; with only one pair they
    // are plain Ls/Rs.
    const bool sides = has (speakers, S::leftSide) || has (speakers, S::rightSide);
    const bool surrounds = has (speakers, S::leftSurround) || has (speakers, S::rightSurround);
    std::vector<std::string> labels;
    for (const auto s : speakers)
    {
        if (s == S::leftSurround)
            labels.push_back (sides ? "Lrs" : "Ls");
        else if (s == S::rightSurround)
            labels.push_back (sides ? "Rrs" : "Rs");
        else if (s == S::leftSide)
            labels.push_back (surrounds ? "Lss" : "Ls");
        else if (s == S::rightSide)
            labels.push_back (surrounds ? "Rss" : "Rs");
        else
            labels.push_back (SpeakerPositions::label (s));
    }
    return labels;
}

std::string ChannelLayout::names() const
{
    std::string text;
    for (const auto& l : labels())
        text += (text.empty() ? "" : " ") + l;
    return text;
}

std::string ChannelLayout::originText() const
{
    // Every origin but usualOrder returns inside the switch; usualOrder, and any value outside the
    // enum, gives the text after it.
    switch (origin)
    {
        case Origin::file:
            return "from the file";
        case Origin::vorbisOrder:
            return "Vorbis order";
        case Origin::flacOrder:
            return "FLAC order";
        case Origin::given:
            return "given";
        case Origin::usualOrder:
            break;
    }
    return "usual order assumed";
}
