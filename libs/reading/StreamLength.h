#pragma once

#include "reading/InputFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mp3
{
struct FrameHeader
{
    int bytes = 0; // 0 for a free-format frame, whose length the header does not give
    int samples = 0; // per channel
    int rate = 0;
    int sideInfoBytes = 0;
};

// An MPEG layer III frame header at the start of the bytes; nothing otherwise.
std::optional<FrameHeader> frameAt (const std::uint8_t* data, std::size_t size);

// What the first frame's Xing, Info or VBRI tag says: the audio frames that
// follow it, and the encoder's delay and padding a gapless decoder leaves out.
struct DeclaredLength
{
    std::uint64_t frames = 0;
    std::optional<std::uint64_t> bytes; // the stream's length with the tag frame
    int delay = 0, padding = 0;
    FrameHeader header;

    double seconds() const;
};
std::optional<DeclaredLength> declaredLength (const std::uint8_t* first, std::size_t size);
} // namespace mp3

// Follows a compressed stream as its bytes pass, once each and in order, to
// tell at its end how long it says it is and whether it ends whole: FLAC's
// STREAMINFO sample count, an Ogg stream's last page (its granule position
// and end-of-stream flag), an MP3's tag frame count and its last frame.
class StreamLength
{
public:
    virtual ~StreamLength() = default;

    // Nothing for containers whose header the container scan checks.
    static std::unique_ptr<StreamLength> forContainer (Container container);

    virtual void feed (const std::uint8_t* data, std::size_t size) = 0;

    struct Verdict
    {
        std::optional<double> declaredSeconds; // nothing when the stream does not say
        std::string cut; // why the stream is not whole; empty when it is
        // How far the decoded length may fall short of the declared one: an
        // encoder's rounding, never a whole frame of a cut.
        double toleranceSeconds = 0.0;
    };
    // Once all of the input has been fed.
    virtual Verdict finish() = 0;
};
