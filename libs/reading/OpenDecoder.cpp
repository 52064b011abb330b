/*
 * Picks a decoder for an input and wraps it for the requested tracks and layout. Input whose head
 * matches a known container goes to SoundFileDecoder, and everything else goes to FfmpegDecoder.
 * Requests are checked against the decoder's channel count once it is open, with 1-based numbers
 * in the messages. A ChannelSelection is added only when tracks or a layout are asked for.
 */
#include "reading/OpenDecoder.h"

#include "reading/ChannelSelection.h"
#include "reading/FfmpegDecoder.h"
#include "reading/SoundFileDecoder.h"

#include <algorithm>

namespace
{
std::string plural (std::size_t n, const char* word) { return std::to_string (n) + " " + word + (n == 1 ? "" : "s"); }

// The layout of the channels picked: the file's places where it states them,
// else the usual order for that many channels.
ChannelLayout pickedLayout (const ChannelLayout& all, const std::vector<int>& picked)
{
    // Speakers are copied by index only when the file states them; otherwise the usual layout for
    // the picked count is implied, with no container given.
    if (all.origin != ChannelLayout::Origin::file)
        return ChannelLayout::implied (Container::unknown, (int) picked.size());
    ChannelLayout layout;
    layout.origin = all.origin;
    for (const int c : picked)
        layout.speakers.push_back (all.speakers[(std::size_t) c]);
    return layout;
}
} // namespace

std::unique_ptr<AudioDecoder> openDecoder (InputSource& source, const ReadRequest& request, std::string& error)
{
    std::unique_ptr<AudioDecoder> decoder;
    const auto& head = source.head();
    // Only the head is inspected, so an ID3v2 tag that ends beyond it sends the input to FFmpeg.
    if (detectContainer (head.data(), head.size()) != Container::unknown)
    {
        auto sndfile = std::make_unique<SoundFileDecoder>();
        if (! sndfile->open (source, error))
            return nullptr;
        if (request.stream.value_or (0) != 0)
        {
            // A container libsndfile reads holds one stream, so only stream 0 or none is accepted;
            // asking for stream 1 gives "there is no stream 2".
            error = "has 1 audio stream; there is no stream " + std::to_string (*request.stream + 1);
            return nullptr;
        }
        decoder = std::move (sndfile);
    }
    else
    {
        auto ffmpeg = std::make_unique<FfmpegDecoder>();
        FfmpegDecoder::Choice choice;
        choice.stream = request.stream;
        // Tracks asked for without a stream are numbered across all audio streams together.
        choice.allStreams = ! request.tracks.empty() && ! request.stream.has_value();
        if (! ffmpeg->open (source, choice, error))
            return nullptr;
        decoder = std::move (ffmpeg);
    }

    if (request.tracks.empty() && ! request.layout.has_value())
        return decoder;
    const auto available = (std::size_t) decoder->channels();
    for (const int t : request.tracks)
        if (t < 0 || (std::size_t) t >= available)
        {
            error = "has " + plural (available, "track") + " (channels"
                    + (request.stream.has_value() ? std::string (" of the stream chosen")
                                                  : std::string (" of all its audio streams"))
                    + "); there is no track " + std::to_string (t + 1);
            return nullptr;
        }
    const auto count = request.tracks.empty() ? available : request.tracks.size();
    // With no tracks, a layout of 2 speakers for a 6-channel file fails, and the message suggests
    // picking the channels with --tracks.
    if (request.layout.has_value() && request.layout->speakers.size() != count)
    {
        error =
            "--layout names " + plural (request.layout->speakers.size(), "channel") + " but "
            + (request.tracks.empty() ? "the file has " : "--tracks picks ") + std::to_string (count)
            + (request.tracks.empty() && count > request.layout->speakers.size() ? " (pick them with --tracks)" : "");
        return nullptr;
    }
    std::vector<int> all ((std::size_t) available);
    for (std::size_t i = 0; i < available; ++i)
        all[i] = (int) i;
    auto layout = request.layout.has_value()
                      ? *request.layout
                      : pickedLayout (decoder->layout(), request.tracks.empty() ? all : request.tracks);
    return std::make_unique<ChannelSelection> (std::move (decoder), request.tracks, std::move (layout));
}
