#include "reading/ChannelLayout.h"
#include "reading/FlacChannelMask.h"

#include <gtest/gtest.h>

#include <cstring>

// Each channel is weighted by where its loudspeaker stands (BS.1770-5): 1.41
// from 60 to 120 degrees round and less than 30 degrees up, 0 for the LFE, 1.0
// for every other. The layouts come from a name, a list of labels, a WAV mask
// or a FLAC tag.
namespace
{
struct NamedCase
{
    const char* given;
    const char* labels;
    std::vector<double> weights;
};

TEST (ChannelLayout, NamedLayoutsAndListsGetTheirPlacesAndWeights)
{
    const NamedCase cases[] = {
        { "5.1", "L R C LFE Ls Rs", { 1, 1, 1, 0, 1.41, 1.41 } },
        { "5.1(side)", "L R C LFE Ls Rs", { 1, 1, 1, 0, 1.41, 1.41 } },
        { "7.1", "L R C LFE Lrs Rrs Lss Rss", { 1, 1, 1, 0, 1, 1, 1.41, 1.41 } },
        { "5.1.2", "L R C LFE Ls Rs Ltm Rtm", { 1, 1, 1, 0, 1.41, 1.41, 1, 1 } },
        { "5.1.4", "L R C LFE Ls Rs Ltf Rtf Ltr Rtr", { 1, 1, 1, 0, 1.41, 1.41, 1, 1, 1, 1 } },
        { "7.1.2", "L R C LFE Lrs Rrs Lss Rss Ltm Rtm", { 1, 1, 1, 0, 1, 1, 1.41, 1.41, 1, 1 } },
        { "7.1.4", "L R C LFE Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr", { 1, 1, 1, 0, 1, 1, 1.41, 1.41, 1, 1, 1, 1 } },
        { "9.1.6",
          "L R C LFE Lrs Rrs Lss Rss Lw Rw Ltf Rtf Ltm Rtm Ltr Rtr",
          { 1, 1, 1, 0, 1, 1, 1.41, 1.41, 1.41, 1.41, 1, 1, 1, 1, 1, 1 } },
        // 22.2: left and right at 60 degrees (Lc and Rc take 30), the sides at
        // 90, the rears at 135, two LFEs, the upper and lower rows.
        { "22.2",
          "L R C LFE Lrs Rrs Lc Rc Cs LFE2 Lss Rss Ltf Rtf Ctf Tc Ltr Rtr Ltm Rtm Ctr Bfc Bfl Bfr",
          { 1.41, 1.41, 1, 0, 1, 1, 1, 1, 1, 0, 1.41, 1.41, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        // A list: Ls and Rs are the surrounds, or the sides beside named rears.
        { "L,R,C,LFE,Ls,Rs", "L R C LFE Ls Rs", { 1, 1, 1, 0, 1.41, 1.41 } },
        { "L R C LFE Ls Rs Lrs Rrs", "L R C LFE Lss Rss Lrs Rrs", { 1, 1, 1, 0, 1.41, 1.41, 1, 1 } },
        { "FL,FR,FC,LFE,SL,SR,TFL,TFR", "L R C LFE Ls Rs Ltf Rtf", { 1, 1, 1, 0, 1.41, 1.41, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        std::string error;
        const auto layout = ChannelLayout::parse (c.given, error);
        ASSERT_TRUE (layout.has_value()) << c.given << ": " << error;
        EXPECT_EQ (layout->names(), c.labels) << c.given;
        EXPECT_EQ (layout->weights(), c.weights) << c.given;
        EXPECT_EQ (layout->originText(), "given");
    }
}

TEST (ChannelLayout, WhatIsNotALayoutIsRefusedWithItsReason)
{
    const std::pair<const char*, const char*> cases[] = {
        { "6.1.9", "'6.1.9' is not a layout" },
        { "L,R,Q", "'Q' in 'L,R,Q' is not a channel label" },
        { "", "names 0 channels" },
    };
    for (const auto& [given, reason] : cases)
    {
        std::string error;
        EXPECT_FALSE (ChannelLayout::parse (given, error).has_value()) << given;
        EXPECT_NE (error.find (reason), std::string::npos) << error;
    }
}

TEST (ChannelLayout, WaveMasksIncludingTheTopPositions)
{
    // 7.1.4: FL FR FC LFE BL BR SL SR TFL TFR TBL TBR.
    const auto layout = ChannelLayout::fromWaveMask (0x3F | 0x600 | 0x1000 | 0x4000 | 0x8000 | 0x20000, 12);
    ASSERT_TRUE (layout.has_value());
    EXPECT_EQ (layout->names(), "L R C LFE Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr");
    // A mask naming fewer channels than the file has leaves the rest unplaced.
    EXPECT_EQ (ChannelLayout::fromWaveMask (0x3, 3)->names(), "L R other");
    EXPECT_FALSE (ChannelLayout::fromWaveMask (0, 2).has_value());
    // A count with no mask: the usual immersive layout of that many channels.
    EXPECT_EQ (ChannelLayout::implied (Container::wav, 12).names(), "L R C LFE Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr");
    EXPECT_EQ (ChannelLayout::implied (Container::wav, 24).speakers.size(), 24u);
}

std::vector<std::uint8_t> flacWithComment (const std::string& comment)
{
    std::vector<std::uint8_t> bytes { 'f', 'L', 'a', 'C', 0x00, 0, 0, 34 };
    bytes.resize (bytes.size() + 34, 0); // STREAMINFO
    std::vector<std::uint8_t> block { 3, 0, 0, 0, 'l', 'i', 'b', 1, 0, 0, 0 };
    const auto n = (std::uint32_t) comment.size();
    for (int i = 0; i < 4; ++i)
        block.push_back ((std::uint8_t) (n >> (8 * i)));
    block.insert (block.end(), comment.begin(), comment.end());
    bytes.push_back (0x84); // the last block: a Vorbis comment
    bytes.push_back ((std::uint8_t) (block.size() >> 16));
    bytes.push_back ((std::uint8_t) (block.size() >> 8));
    bytes.push_back ((std::uint8_t) block.size());
    bytes.insert (bytes.end(), block.begin(), block.end());
    return bytes;
}

TEST (ChannelLayout, FlacKeepsItsMaskInATag)
{
    const auto tagged = flacWithComment ("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x60F");
    EXPECT_EQ (flacChannelMask (tagged.data(), tagged.size()), 0x60Fu);
    const auto other = flacWithComment ("TITLE=song");
    EXPECT_FALSE (flacChannelMask (other.data(), other.size()).has_value());
    const auto junk = flacWithComment ("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=lots");
    EXPECT_FALSE (flacChannelMask (junk.data(), junk.size()).has_value());
    // Cut anywhere, it is read no further than it goes.
    for (std::size_t size = 0; size < tagged.size(); ++size)
        EXPECT_FALSE (flacChannelMask (tagged.data(), size).has_value()) << size;
}
} // namespace
