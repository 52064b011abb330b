#pragma once

#include "reading/ChannelLayout.h"

#include <string>
#include <vector>

// Where each speaker of a layout stands, for its loudness weight, and its label.
namespace SpeakerPositions
{
struct Place
{
    int azimuth; // degrees from the front, either side (0 to 180)
    int elevation; // degrees above the ear (negative below)
    bool lowFrequency;
};

// A speaker's place within its layout: the rear pair stands at 110 degrees in
// 5.1 and at 135 when sides are present; left and right stand at 60 degrees
// in 22.2, whose Lc and Rc take 30.
Place placeOf (Speaker speaker, const std::vector<Speaker>& layout);

// "L", "LFE", "Ltf"...; the surround pair is named by ChannelLayout::labels.
std::string label (Speaker speaker);

// A bit of a WAVE_FORMAT_EXTENSIBLE channel mask, or one of FFmpeg's channel
// numbers, which share the first 18 and add their own above.
Speaker ofChannelBit (int bit);
} // namespace SpeakerPositions
