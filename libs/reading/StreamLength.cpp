/*
 * Works out a compressed stream's declared length and checks whether it ends whole, from bytes fed
 * once in order without decoding audio. Gather buffers a fixed-size header across split feeds.
 * FlacLength reads STREAMINFO. OggLength walks page headers, skipping page bodies, and Mp3Length
 * hops from frame header to frame header, while the mp3 helpers parse a frame header and the
 * Xing/Info/VBRI tag in the first frame. Each walker's finish turns what it saw into a Verdict.
 */
#include "reading/StreamLength.h"

#include "reading/ByteOrder.h"

#include <algorithm>
#include <vector>

using namespace bytes;

namespace mp3
{
std::optional<FrameHeader> frameAt (const std::uint8_t* p, std::size_t size)
{
    // The first eleven bits must all be set, which is the frame sync.
    if (size < 4 || p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Version 1 and bit-rate index 15 are rejected, as is rate index 3. Layer field value 1 is
    // layer III, so any other layer is refused.
    if (version == 1 || layer != 1 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int mpeg1Rates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int mpeg2Rates[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int sampleRates[] = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    const bool mono = (p[3] >> 6) == 3;
    FrameHeader h;
    // The rate halves for MPEG-2 and quarters for MPEG-2.5. For example, index 0 gives 44100,
    // 22050 or 11025.
    h.rate = sampleRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.samples = mpeg1 ? 1152 : 576;
    // The side information's size decides where a Xing or Info tag starts.
    h.sideInfoBytes = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int kbps = (mpeg1 ? mpeg1Rates : mpeg2Rates)[bitrateIndex];
    const int padding = (p[2] >> 1) & 1;
    // For example, MPEG-1 at 128 kbps and 44100 Hz without padding gives 144 * 128000 / 44100 =
    // 417 bytes after integer division. Bit-rate index 0 (free format) gives 0.
    h.bytes = kbps == 0 ? 0 : (mpeg1 ? 144 : 72) * kbps * 1000 / h.rate + padding;
    return h;
}

double DeclaredLength::seconds() const
{
    // For example, 100 frames of 1152 samples with a delay of 576 give 114624 / 44100 ≈ 2.60 s. A
    // total below zero counts as 0.
    const auto total = (double) frames * header.samples - delay - padding;
    return std::max (0.0, total) / header.rate;
}

std::optional<DeclaredLength> declaredLength (const std::uint8_t* first, std::size_t size)
{
    const auto header = frameAt (first, size);
    if (! header.has_value())
        return std::nullopt;
    DeclaredLength declared;
    declared.header = *header;
    // The tag follows the header and side info, for example at 4 + 32 = 36 for MPEG-1 stereo.
    const auto xing = (std::size_t) (4 + header->sideInfoBytes);
    if (startsWith (first, size, xing, "Xing", 4) || startsWith (first, size, xing, "Info", 4))
    {
        // Too few bytes to hold the flags means no declared length.
        if (xing + 8 > size)
            return std::nullopt;
        const auto flags = be32 (first + xing + 4);
        std::size_t at = xing + 8;
        // Flag bit 0 says a frame count is present. Without it, the tag declares no length.
        if ((flags & 1u) == 0 || at + 4 > size)
            return std::nullopt;
        declared.frames = be32 (first + at);
        at += 4;
        if ((flags & 2u) != 0 && at + 4 <= size)
        {
            // A stored byte count of zero is treated as absent.
            if (be32 (first + at) != 0)
                declared.bytes = be32 (first + at);
            at += 4;
        }
        // The table of contents (flag 4, 100 bytes) and the quality field (flag 8, 4 bytes) are
        // skipped.
        at += ((flags & 4u) != 0 ? 100u : 0u) + ((flags & 8u) != 0 ? 4u : 0u);
        // The LAME tag (also written by FFmpeg's encoder) after it: the delay
        // and padding, twelve bits each, 21 bytes in.
        if (at + 24 <= size)
        {
            const auto* lame = first + at + 21;
            // The delay is lame[0] with the top nibble of lame[1]. The padding is the low nibble
            // of lame[1] with lame[2].
            declared.delay = lame[0] << 4 | lame[1] >> 4;
            declared.padding = (lame[1] & 0x0f) << 8 | lame[2];
        }
        return declared;
    }
    // VBRI always sits 36 bytes into the frame, and its fields need 18 bytes from there.
    if (startsWith (first, size, 36, "VBRI", 4) && 36 + 18 <= size)
    {
        declared.delay = be16 (first + 36 + 6);
        declared.bytes = be32 (first + 36 + 10);
        declared.frames = be32 (first + 36 + 14);
        return declared;
    }
    return std::nullopt;
}
} // namespace mp3

namespace
{
// Collects a few bytes of a header that may arrive split between feeds.
struct Gather
{
    std::vector<std::uint8_t> bytes;
    std::size_t wanted = 0;

    // Takes what it still needs from data; true once it has it all.
    bool take (const std::uint8_t*& data, std::size_t& size)
    {
        // Once full, n is 0, so extra bytes pass through untouched and stay in data for the
        // caller.
        const auto n = std::min (size, wanted - bytes.size());
        bytes.insert (bytes.end(), data, data + n);
        data += n;
        size -= n;
        return bytes.size() == wanted;
    }
};

class FlacLength final : public StreamLength
{
public:
    // The 42 bytes are the "fLaC" marker (4), the first metadata block header (4) and STREAMINFO's
    // 34 bytes.
    FlacLength() { head.wanted = 42; }

    // Bytes after the first 42 are ignored.
    void feed (const std::uint8_t* data, std::size_t size) override { head.take (data, size); }

    Verdict finish() override
    {
        Verdict v;
        // A stream shorter than its STREAMINFO declares nothing and reports no cut.
        if (head.bytes.size() < 42)
            return v;
        const auto* info = head.bytes.data() + 8;
        // The sample rate is 20 bits across STREAMINFO bytes 10 to 12, and the sample count is 36
        // bits from the low nibble of byte 13 through byte 17.
        const auto rate = (std::uint32_t) info[10] << 12 | (std::uint32_t) info[11] << 4 | info[12] >> 4;
        const auto samples = (std::uint64_t) (info[13] & 0x0f) << 32 | be32 (info + 14);
        // A count of 0 is an encoder's "not known" (a stream written live).
        if (rate > 0 && samples > 0)
            v.declaredSeconds = (double) samples / rate;
        return v;
    }

private:
    Gather head;
};

// Walks the pages of the first logical stream.
class OggLength final : public StreamLength
{
public:
    explicit OggLength (bool opusStream)
        : opus (opusStream)
    {
        page.wanted = 27;
    }

    // Each page alternates between gathering its 27-byte header plus lacing table and skipping its
    // body. bodyLeft above zero means the walk is inside a body.
    void feed (const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0)
        {
            if (bodyLeft > 0)
            {
                const auto n = (std::size_t) std::min<std::uint64_t> (bodyLeft, size);
                // Only the first 64 body bytes of the stream are kept, enough for the OpusHead or
                // Vorbis identification header that the first page carries.
                if (firstBody.size() < 64)
                    firstBody.insert (firstBody.end(), data, data + std::min<std::size_t> (n, 64 - firstBody.size()));
                data += n;
                size -= n;
                bodyLeft -= n;
                if (bodyLeft == 0)
                    pageEnded();
                continue;
            }
            if (! page.take (data, size))
                return;
            if (! haveSegmentTable)
            {
                if (std::memcmp (page.bytes.data(), "OggS", 4) != 0)
                {
                    // With bodyLeft at its maximum, every remaining byte is swallowed as body, so
                    // no later page is parsed or counted.
                    broken = true; // not a page where one must begin
                    bodyLeft = ~(std::uint64_t) 0;
                    continue;
                }
                // Byte 26 holds the segment count, so the header grows to include the lacing
                // table. A page with no segments goes straight on.
                page.wanted = 27 + page.bytes[26];
                haveSegmentTable = true;
                if (page.wanted > 27)
                    continue;
            }
            // A page's body length is the sum of its lacing values.
            bodyLeft = 0;
            for (std::size_t i = 27; i < page.bytes.size(); ++i)
                bodyLeft += page.bytes[i];
            inPage = true;
            // A page with an empty body ends at once, because no body bytes will arrive to end it.
            if (bodyLeft == 0)
                pageEnded();
        }
    }

    Verdict finish() override
    {
        Verdict v;
        // This allows 0.03 s between the decoded and declared length for any Ogg stream.
        v.toleranceSeconds = 0.03;
        // A partial header counts as being mid-page too.
        const bool midPage = inPage || ! page.bytes.empty();
        if (sawEnd && lastGranule >= 0)
        {
            // Opus granule positions always count at 48 kHz, less the pre-skip. Vorbis uses the
            // rate from its identification header, and a rate of 0 declares nothing.
            const double rate = opus ? 48000.0 : (double) vorbisRate;
            const double frames = (double) lastGranule - (opus ? (double) preSkip : 0.0);
            if (rate > 0.0)
                v.declaredSeconds = std::max (0.0, frames) / rate;
        }
        // The first reason that applies wins: broken pages, then a page cut short, then a missing
        // end flag.
        if (broken)
            v.cut = "its pages break off";
        else if (midPage)
            v.cut = "it ends inside a page";
        else if (! sawEnd)
            v.cut = "its last page is not marked as the end of the stream";
        return v;
    }

private:
    void pageEnded()
    {
        const auto* h = page.bytes.data();
        // Within the page header, the serial number is at byte 14, the granule position at 6 and
        // the header-type flags at 5, where bit value 4 marks the end of the stream.
        const auto serial = le32 (h + 14);
        if (pages++ == 0)
        {
            firstSerial = serial;
            // The Opus pre-skip is the 16-bit field at byte 10 of OpusHead. The Vorbis rate is the
            // 32-bit field at byte 12 of the identification header.
            if (opus && firstBody.size() >= 12)
                preSkip = le16 (firstBody.data() + 10);
            if (! opus && firstBody.size() >= 16)
                vorbisRate = le32 (firstBody.data() + 12);
        }
        if (serial == firstSerial)
        {
            const auto granule = (std::int64_t) le64 (h + 6);
            // A granule of -1 means no packet ends on this page, so the last good position is
            // kept.
            if (granule >= 0)
                lastGranule = granule;
            // The flag follows the latest page of the first stream only, so a page after an
            // end-marked one clears it again.
            sawEnd = (h[5] & 4) != 0;
        }
        page.bytes.clear();
        page.wanted = 27;
        haveSegmentTable = false;
        inPage = false;
    }

    const bool opus;
    Gather page;
    std::uint64_t bodyLeft = 0;
    bool haveSegmentTable = false, inPage = false, broken = false, sawEnd = false;
    std::uint64_t pages = 0;
    std::uint32_t firstSerial = 0;
    std::int64_t lastGranule = -1;
    std::vector<std::uint8_t> firstBody;
    int preSkip = 0;
    std::uint32_t vorbisRate = 0;
};

// Walks the frames from frame header to frame header.
class Mp3Length final : public StreamLength
{
public:
    Mp3Length() { header.wanted = 4; }

    void feed (const std::uint8_t* data, std::size_t size) override
    {
        // The first 4096 bytes are kept so that finish can read the Xing, Info or VBRI tag from
        // them.
        if (first.size() < firstBytes)
            first.insert (first.end(), data, data + std::min (size, firstBytes - first.size()));
        // Once a trailing tag is seen, the rest of the input is ignored.
        while (size > 0 && ! trailer)
        {
            if (skip > 0)
            {
                const auto n = (std::size_t) std::min<std::uint64_t> (skip, size);
                data += n;
                size -= n;
                skip -= n;
                continue;
            }
            if (! header.take (data, size))
                return;
            const auto frame = mp3::frameAt (header.bytes.data(), 4);
            if (frame.has_value() && frame->bytes > 0)
            {
                ++frames;
                // The rest of the frame is skipped, so the next header is looked for exactly where
                // this frame ends.
                skip = (std::uint64_t) frame->bytes - 4;
                header.bytes.clear();
                continue;
            }
            // Tags an encoder or a tagger appends after the last frame.
            const auto* b = header.bytes.data();
            if (std::memcmp (b, "TAG", 3) == 0 || std::memcmp (b, "APET", 4) == 0 || std::memcmp (b, "ID3", 3) == 0
                || std::memcmp (b, "LYRI", 4) == 0 || (frame.has_value() && frame->bytes == 0))
            {
                trailer = true;
                return;
            }
            // Damage between frames: look for the next header one byte on.
            header.bytes.erase (header.bytes.begin());
        }
    }

    Verdict finish() override
    {
        Verdict v;
        const auto declared = mp3::declaredLength (first.data(), first.size());
        if (declared.has_value() && declared->frames > 0)
        {
            v.declaredSeconds = declared->seconds();
            // The tolerance is one frame's duration, for example 1152 / 44100 ≈ 0.026 s.
            v.toleranceSeconds = (double) declared->header.samples / declared->header.rate;
            // The tag's own frame is not one of those it counts.
            const auto audioFrames = frames > 0 ? frames - 1 : 0;
            if (! trailer && audioFrames < declared->frames)
                v.cut = "it ends after " + std::to_string (audioFrames) + " of the " + std::to_string (declared->frames)
                        + " frames its header counts";
        }
        // An unfinished skip at the end means the last frame was cut. This reason replaces the
        // frame-count reason.
        if (skip > 0)
            v.cut = "its last frame ends " + std::to_string (skip) + " bytes before its header's length";
        return v;
    }

private:
    static constexpr std::size_t firstBytes = 4096;
    std::vector<std::uint8_t> first;
    Gather header;
    std::uint64_t skip = 0;
    std::uint64_t frames = 0;
    bool trailer = false;
};
} // namespace

// Every other container, FLAC, Ogg Vorbis, Opus and MP3 aside, gets null, so callers must allow
// for no walker.
std::unique_ptr<StreamLength> StreamLength::forContainer (Container container)
{
    // Formats whose length only their decoder knows get no walk.
    if (container == Container::flac)
        return std::make_unique<FlacLength>();
    if (container == Container::oggVorbis || container == Container::opus)
        return std::make_unique<OggLength> (container == Container::opus);
    if (container == Container::mp3)
        return std::make_unique<Mp3Length>();
    return nullptr;
}
