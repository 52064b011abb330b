/*
 * Places each speaker by azimuth and elevation, names it, and maps channel-mask bits to speakers.
 * The place of the front pair and of the rear pair depends on which other speakers the layout
 * holds, so placeOf takes the whole layout. label and ofChannelBit look at one value only.
 */
#include "reading/SpeakerPositions.h"

#include <algorithm>

namespace
{
using S = Speaker;

bool has (const std::vector<Speaker>& speakers, Speaker s)
{
    return std::find (speakers.begin(), speakers.end(), s) != speakers.end();
}

// Counts as height every speaker whose enumerator lies between topCentre and topBackRight in
// Speaker's declaration order.
bool isHeight (Speaker s) { return s >= S::topCentre && s <= S::topBackRight; }
} // namespace

SpeakerPositions::Place SpeakerPositions::placeOf (Speaker s, const std::vector<Speaker>& layout)
{
    switch (s)
    {
        case S::mono:
        case S::centre:
        case S::other:
            // These sit straight ahead at ear height. other has no known place, so it is given the
            // same one.
            return { 0, 0, false };
        case S::left:
        case S::right:
        {
            // Left and right move out to 60 degrees only when the layout has Lc or Rc together
            // with some height speaker. For example, L R C Lc Rc Tc gives 60, while L R C Lc Rc
            // gives 30.
            const bool twentyTwo = (has (layout, S::leftOfCentre) || has (layout, S::rightOfCentre))
                                   && std::any_of (layout.begin(), layout.end(), isHeight);
            return { twentyTwo ? 60 : 30, 0, false };
        }
        case S::lfe:
        case S::lfe2:
            // Both LFEs are flagged as low frequency, placed 30 degrees below the ear.
            return { 0, -30, true };
        case S::leftSurround:
        case S::rightSurround:
            // The surround pair stands at 135 degrees if either side speaker is present, otherwise
            // at 110. So 5.1 gives 110, and 7.1 with Lss/Rss gives 135.
            return { has (layout, S::leftSide) || has (layout, S::rightSide) ? 135 : 110, 0, false };
        case S::leftSide:
        case S::rightSide:
            return { 90, 0, false };
        case S::backCentre:
            return { 180, 0, false };
        case S::leftOfCentre:
        case S::rightOfCentre:
            // The Lc/Rc pair stands 15 degrees off the front, in every layout.
            return { 15, 0, false };
        case S::leftWide:
        case S::rightWide:
            return { 60, 0, false };
        case S::topCentre:
            return { 0, 90, false };
        case S::topFrontLeft:
        case S::topFrontRight:
            return { 45, 30, false };
        case S::topFrontCentre:
            return { 0, 30, false };
        case S::topSideLeft:
        case S::topSideRight:
            return { 90, 30, false };
        case S::topBackLeft:
        case S::topBackRight:
            return { 135, 30, false };
        case S::topBackCentre:
            return { 180, 30, false };
        case S::bottomFrontCentre:
            return { 0, -30, false };
        case S::bottomFrontLeft:
        case S::bottomFrontRight:
            return { 45, -30, false };
    }
    // Reached only for a value outside the listed enumerators, which gets the front place.
    return { 0, 0, false };
}

// The left and right halves of a pair get different labels, unlike placeOf, which gives both the
// same azimuth.
std::string SpeakerPositions::label (Speaker s)
{
    switch (s)
    {
        case S::mono:
            return "M";
        case S::left:
            return "L";
        case S::right:
            return "R";
        case S::centre:
            return "C";
        case S::lfe:
            return "LFE";
        case S::lfe2:
            return "LFE2";
        case S::leftSurround:
            return "Ls";
        case S::rightSurround:
            return "Rs";
        case S::leftSide:
            return "Lss";
        case S::rightSide:
            return "Rss";
        case S::backCentre:
            return "Cs";
        case S::leftOfCentre:
            return "Lc";
        case S::rightOfCentre:
            return "Rc";
        case S::leftWide:
            return "Lw";
        case S::rightWide:
            return "Rw";
        case S::topCentre:
            return "Tc";
        case S::topFrontLeft:
            return "Ltf";
        case S::topFrontCentre:
            return "Ctf";
        case S::topFrontRight:
            return "Rtf";
        case S::topSideLeft:
            return "Ltm";
        case S::topSideRight:
            return "Rtm";
        case S::topBackLeft:
            return "Ltr";
        case S::topBackCentre:
            return "Ctr";
        case S::topBackRight:
            return "Rtr";
        case S::bottomFrontCentre:
            return "Bfc";
        case S::bottomFrontLeft:
            return "Bfl";
        case S::bottomFrontRight:
            return "Bfr";
        case S::other:
            // other has no short label and falls out of the switch to the word below.
            break;
    }
    return "other";
}

Speaker SpeakerPositions::ofChannelBit (int bit)
{
    // The table is indexed by bit number, from 0 to 17. For example, bit 4 gives leftSurround and
    // bit 11 gives topCentre.
    static const Speaker bits[] = { S::left,          S::right,          S::centre,        S::lfe,
                                    S::leftSurround,  S::rightSurround,  S::leftOfCentre,  S::rightOfCentre,
                                    S::backCentre,    S::leftSide,       S::rightSide,     S::topCentre,
                                    S::topFrontLeft,  S::topFrontCentre, S::topFrontRight, S::topBackLeft,
                                    S::topBackCentre, S::topBackRight };
    if (bit >= 0 && bit < (int) std::size (bits))
        return bits[bit];
    // Negative bits, bits 18 to 28 and bits above 40 give other.
    switch (bit)
    {
        case 29:
            return S::left; // a matrix-encoded downmix's Lt
        case 30:
            return S::right;
        case 31:
            return S::leftWide;
        case 32:
            return S::rightWide;
        case 33:
            return S::leftSide; // surround direct
        case 34:
            return S::rightSide;
        case 35:
            return S::lfe2;
        case 36:
            return S::topSideLeft;
        case 37:
            return S::topSideRight;
        case 38:
            return S::bottomFrontCentre;
        case 39:
            return S::bottomFrontLeft;
        case 40:
            return S::bottomFrontRight;
        default:
            return S::other;
    }
}
