/*
 * Opens an input for analysis and hands out its frames. open recognises the format from the first
 * bytes, scans a known container's header into sound, and wraps the source in a DecoderInput that
 * may feed a StreamLength watcher. It then makes the decoder and checks its stream, channels and
 * rate before pick applies the requested tracks and layout. read yields only the picked channels,
 * and finish, after the last read, weighs the length the input declares against what decoded.
 */
#include "reading/AudioReader.h"

#include "reading/FfmpegDecoder.h"
#include "reading/SoundFileDecoder.h"

#include <cmath>
#include <limits>

namespace
{
// The decoder for each format: libsndfile for those it reads exactly, FFmpeg's
// libraries for everything else. A format read by another decoder is added here.
std::unique_ptr<Decoder> decoderFor (Container container, const ReadRequest& request)
{
    if (container != Container::unknown)
        return std::make_unique<SoundFileDecoder>();
    FfmpegDecoder::Choice choice;
    choice.stream = request.stream;
    // When tracks are given with no stream chosen, they count channels across every audio stream,
    // so FFmpeg's decoder is asked for all streams side by side.
    choice.allStreams = ! request.tracks.empty() && ! request.stream.has_value();
    return std::make_unique<FfmpegDecoder> (choice);
}

std::string plural (std::size_t n, const char* word) { return std::to_string (n) + " " + word + (n == 1 ? "" : "s"); }

// The layout of the channels picked: the file's places where it states them,
// else the usual order for that many channels.
ChannelLayout pickedLayout (const ChannelLayout& all, const std::vector<int>& picked)
{
    // An assumed order says nothing of particular channels, so the picked ones get the usual order
    // for their count.
    if (all.origin != ChannelLayout::Origin::file)
        return ChannelLayout::implied (Container::unknown, (int) picked.size());
    ChannelLayout layout;
    layout.origin = all.origin;
    // Each picked index takes the file's speaker at that place, or other past the end of its map:
    // picking {2} from a file's L R C LFE Ls Rs gives C.
    for (const int c : picked)
        layout.speakers.push_back ((std::size_t) c < all.speakers.size() ? all.speakers[(std::size_t) c]
                                                                         : Speaker::other);
    return layout;
}
} // namespace

bool AudioReader::open (InputSource& from, const ReadRequest& request, std::string& error)
{
    source = &from;
    const auto recognised = recogniseInput (from);
    kind = recognised.container;
    // What the first bytes do not name goes to FFmpeg's libraries whole.
    if (kind != Container::unknown && ! scanContainer (from, recognised, sound, error))
    {
        error = std::string ("cannot decode this ") + containerName (kind) + " file: " + error;
        return false;
    }
    input = std::make_unique<DecoderInput> (from, sound);
    streamLength = StreamLength::forContainer (kind);
    if (streamLength != nullptr)
        input->watch ([this] (const std::uint8_t* data, std::size_t size) { streamLength->feed (data, size); });

    decoder = decoderFor (kind, request);
    if (! decoder->open (*input, kind, error))
        return false;
    // Known containers go to libsndfile with one audio stream, so any stream but the first is
    // refused; messages count from 1, so stream 1 reads "there is no stream 2".
    if (kind != Container::unknown && request.stream.value_or (0) != 0)
    {
        error = "has 1 audio stream; there is no stream " + std::to_string (*request.stream + 1);
        return false;
    }
    const int numChannels = decoder->channels();
    if (numChannels < 1 || numChannels > maxChannels)
    {
        error = "has " + std::to_string (numChannels) + " channels; files of 1 to " + std::to_string (maxChannels)
                + " channels can be analysed";
        return false;
    }
    const double rate = decoder->sampleRate();
    // The negated range also refuses a NaN rate, for which both comparisons are false.
    if (! (rate >= lowestRate && rate <= highestRate))
    {
        error = "has a sample rate of " + std::to_string ((long long) rate) + " Hz; files of "
                + std::to_string ((long long) lowestRate) + " to " + std::to_string ((long long) highestRate)
                + " Hz can be analysed";
        return false;
    }
    channelLayout = decoder->layout();
    return pick (request, error);
}

bool AudioReader::pick (const ReadRequest& request, std::string& error)
{
    const auto available = (std::size_t) decoder->channels();
    // Tracks are checked against all the decoder's channels, which span every audio stream when
    // none was chosen; messages number them from 1.
    for (const int t : request.tracks)
        if (t < 0 || (std::size_t) t >= available)
        {
            error = "has " + plural (available, "track") + " (channels"
                    + (request.stream.has_value() ? " of the stream chosen" : " of all its audio streams")
                    + "); there is no track " + std::to_string (t + 1);
            return false;
        }
    const auto count = request.tracks.empty() ? available : request.tracks.size();
    if (request.layout.has_value() && request.layout->speakers.size() != count)
    {
        error =
            "--layout names " + plural (request.layout->speakers.size(), "channel") + " but "
            + (request.tracks.empty() ? "the file has " : "--tracks picks ") + std::to_string (count)
            + (request.tracks.empty() && count > request.layout->speakers.size() ? " (pick them with --tracks)" : "");
        return false;
    }
    picked = request.tracks;
    // The picked channels' layout is derived first, so a given --layout then replaces it outright.
    if (! picked.empty())
        channelLayout = pickedLayout (channelLayout, picked);
    if (request.layout.has_value())
        channelLayout = *request.layout;
    return true;
}

std::string AudioReader::format() const
{
    const auto named = decoder->format();
    return named.empty() ? containerName (kind) : named;
}

std::size_t AudioReader::read (float* interleaved, std::size_t maxFrames)
{
    if (decoder == nullptr)
        return 0;
    if (picked.empty())
        return decoder->read (interleaved, maxFrames);
    const auto all = (std::size_t) decoder->channels();
    // unpicked, reused across calls, holds a whole block of every channel, since the caller's
    // buffer only fits the picked ones.
    unpicked.resize (maxFrames * all);
    const auto n = decoder->read (unpicked.data(), maxFrames);
    const auto count = picked.size();
    // With 6 channels and picked {2,0}, output i*2 is unpicked[i*6+2] and i*2+1 is unpicked[i*6];
    // a track picked twice is copied twice.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < count; ++c)
            interleaved[i * count + c] = unpicked[i * all + (std::size_t) picked[c]];
    return n;
}

AudioReader::Length AudioReader::finish (std::int64_t framesDecoded)
{
    Length length;
    const double rate = decoder->sampleRate();
    // 441000 frames at 44100 Hz is 10 s.
    length.decodedSeconds = (double) framesDecoded / rate;
    length.dataSeconds = length.decodedSeconds;
    const auto inputBytes = input->finish();

    // Declared lengths come from the stream watcher's verdict, else a header's data size in bytes,
    // else the decoder's own duration.
    if (streamLength != nullptr)
    {
        const auto verdict = streamLength->finish();
        length.declaredSeconds = verdict.declaredSeconds;
        length.why = verdict.cut;
        if (length.why.empty() && verdict.declaredSeconds.has_value()
            && length.decodedSeconds + verdict.toleranceSeconds < *verdict.declaredSeconds)
            length.why = "it decodes to less than its header's length";
    }
    else if (sound.declaredBytes.has_value())
    {
        const auto declared = *sound.declaredBytes;
        const auto present = sound.presentBytes (inputBytes);
        if (sound.bytesPerSecond > 0.0)
        {
            // 1,764,000 declared bytes at 176,400 bytes per second is 10 s; if only 882,000
            // arrived, dataSeconds drops to 5 s.
            length.declaredSeconds = (double) declared / sound.bytesPerSecond;
            if (present < declared)
                length.dataSeconds = (double) present / sound.bytesPerSecond;
        }
        else if (present < declared)
            // A compressed encoding: its length is told in proportion to what decoded.
            length.declaredSeconds = present > 0 ? length.decodedSeconds * (double) declared / (double) present
                                                 : std::numeric_limits<double>::quiet_NaN();
        else
            length.declaredSeconds = length.decodedSeconds;
        // In the compressed case, 4 s decoded from half the declared bytes claims 8 s, and no
        // bytes present gives NaN; short data counts as truncation either way.
        if (present < declared)
            length.why = "its sound data ends before its header's size";
    }
    else if (const auto declared = decoder->declaredSeconds())
    {
        // Encoders' delay and padding move a compressed stream's end by a few
        // milliseconds; a truncation loses far more.
        length.declaredSeconds = declared;
        // For a declared 600 s the slack is 0.16 s, so 599.9 s decoded passes and 599.8 s is
        // truncated.
        if (length.decodedSeconds + 0.1 + 1e-4 * *declared < *declared)
            length.why = "it decodes to less than its container's length";
    }
    // A decoder's failure becomes the reason only when no length check gave one.
    if (length.why.empty() && ! decoder->failure().empty())
        length.why = decoder->failure();
    length.truncated = ! length.why.empty();
    length.headerSeconds = length.declaredSeconds.value_or (std::numeric_limits<double>::quiet_NaN());
    // A header that claims less than decoded (a damaged or made-up tag) says
    // nothing about how much is missing.
    if (length.truncated && length.headerSeconds < length.dataSeconds)
        length.headerSeconds = std::numeric_limits<double>::quiet_NaN();
    return length;
}
