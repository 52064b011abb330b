/*
 * Decodes audio with FFmpeg's demuxers and decoders, which get their bytes from a DecoderInput
 * through custom I/O callbacks. open probes the container from the source's head, opens the
 * demuxer, keeps one audio stream or all of them, opens a decoder for each, then pumps packets
 * until every kept track knows its channel count. read places the tracks' pending frames side by
 * side, so each output frame holds totalChannels samples. It pumps one packet at a time whenever a
 * playing track runs dry and pads with silence any track that ended early. State owns every FFmpeg
 * object and frees them all when the decoder is destroyed.
 */
#include "reading/FfmpegDecoder.h"

#include "reading/FfmpegNames.h"
#include "reading/SpeakerPositions.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace
{
// 64 KiB. ~State frees the buffer through io->buffer, not through the pointer that open allocated.
constexpr int ioBufferBytes = 1 << 16;

void ignoreLog (void*, int, const char*, std::va_list) {}

// FFmpeg writes its warnings to the terminal unless told otherwise; the tool
// says what matters in its own words. A demuxer sizes some tables from what a
// header claims: no single block it asks for may pass this bound, which the
// index of a day of audio stays well within.
void setUpFfmpeg()
{
    // The library-wide settings are applied once per process, even when several decoders open on
    // different threads.
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        av_log_set_level (AV_LOG_QUIET);
                        av_log_set_callback (ignoreLog);
                        // 256 << 20 is 268,435,456 bytes.
                        av_max_alloc ((std::size_t) 256 << 20);
                    });
}

// DecoderInput::read returns 0 at the end, but FFmpeg's custom I/O needs AVERROR_EOF to see the
// end.
int readInput (void* user, std::uint8_t* destination, int size)
{
    const auto n = static_cast<DecoderInput*> (user)->read (destination, size);
    return n > 0 ? (int) n : AVERROR_EOF;
}

std::int64_t seekInput (void* user, std::int64_t offset, int whence)
{
    auto& input = *static_cast<DecoderInput*> (user);
    const bool known = input.lengthKnown();
    // AVSEEK_SIZE asks for the total size without moving; it is answered only when the length is
    // known.
    if ((whence & AVSEEK_SIZE) != 0)
        return known ? input.length() : -1;
    // A stream's end is not known; the made-up length would send the demuxer
    // looking for an index there.
    if (! known && (whence & ~AVSEEK_FORCE) == SEEK_END)
        return -1;
    // AVSEEK_FORCE is stripped because DecoderInput::seek accepts only SEEK_SET, SEEK_CUR and
    // SEEK_END.
    return input.seek (offset, whence & ~AVSEEK_FORCE);
}

ChannelLayout layoutOf (const AVChannelLayout& l, int channels)
{
    // Only the native and custom orders name each channel; any other order falls back to the
    // layout implied by the channel count alone.
    if (l.order != AV_CHANNEL_ORDER_NATIVE && l.order != AV_CHANNEL_ORDER_CUSTOM)
        return ChannelLayout::implied (Container::unknown, channels);
    ChannelLayout layout;
    layout.origin = ChannelLayout::Origin::file;
    for (int i = 0; i < channels; ++i)
        layout.speakers.push_back (
            SpeakerPositions::ofChannelBit ((int) av_channel_layout_channel_from_index (&l, (unsigned) i)));
    // A lone centre channel is reported as mono.
    if (channels == 1 && layout.speakers[0] == Speaker::centre)
        layout.speakers[0] = Speaker::mono;
    return layout;
}

// Matroska keeps each stream's length in a "DURATION" tag (HH:MM:SS.fraction).
std::optional<double> durationTag (const AVDictionary* metadata)
{
    // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 s. A missing tag, one that fails to parse,
    // negative seconds or a zero total all give nothing.
    const auto* tag = av_dict_get (metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0.0;
    if (tag == nullptr || std::sscanf (tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3 || seconds < 0.0)
        return std::nullopt;
    const double total = hours * 3600.0 + minutes * 60.0 + seconds;
    return total > 0.0 ? std::optional<double> (total) : std::nullopt;
}

// Appends a decoded frame of any sample format as interleaved floats.
void appendInterleaved (const AVFrame& frame, int channels, std::vector<float>& out)
{
    // Grows out by nb_samples × channels. In a planar format channel c is stored in
    // extended_data[c] with step 1. In a packed format every channel sits in extended_data[0],
    // starting at c and stepping by channels.
    const auto n = (std::size_t) frame.nb_samples;
    const auto start = out.size();
    out.resize (start + n * (std::size_t) channels);
    float* dest = out.data() + start;
    const auto format = (AVSampleFormat) frame.format;
    const bool planar = av_sample_fmt_is_planar (format) != 0;
    const auto convert = [&] (auto toFloat, auto typeTag)
    {
        using T = decltype (typeTag);
        for (int c = 0; c < channels; ++c)
        {
            const T* in = planar ? reinterpret_cast<const T*> (frame.extended_data[c])
                                 : reinterpret_cast<const T*> (frame.extended_data[0]) + c;
            const std::size_t step = planar ? 1 : (std::size_t) channels;
            for (std::size_t i = 0; i < n; ++i)
                dest[i * (std::size_t) channels + (std::size_t) c] = toFloat (in[i * step]);
        }
    };
    // The conversion is chosen by the packed form of the format. Integers are divided by
    // 2^(bits−1): an s16 of −32768 gives −1.0 and 16384 gives 0.5, while a u8 of 0 gives −1.0
    // after being centred on 128. Any other format is written as silence of the right length.
    const auto packed = av_get_packed_sample_fmt (format);
    if (packed == AV_SAMPLE_FMT_U8)
        convert ([] (std::uint8_t v) { return ((float) v - 128.0f) * (1.0f / 128.0f); }, std::uint8_t {});
    else if (packed == AV_SAMPLE_FMT_S16)
        convert ([] (std::int16_t v) { return (float) v * (1.0f / 32768.0f); }, std::int16_t {});
    else if (packed == AV_SAMPLE_FMT_S32)
        convert ([] (std::int32_t v) { return (float) ((double) v * (1.0 / 2147483648.0)); }, std::int32_t {});
    else if (packed == AV_SAMPLE_FMT_S64)
        convert ([] (std::int64_t v) { return (float) ((double) v * (1.0 / 9223372036854775808.0)); }, std::int64_t {});
    else if (packed == AV_SAMPLE_FMT_FLT)
        convert ([] (float v) { return v; }, float {});
    else if (packed == AV_SAMPLE_FMT_DBL)
        convert ([] (double v) { return (float) v; }, double {});
    else
        std::fill (dest, dest + n * (std::size_t) channels, 0.0f);
}
} // namespace

struct FfmpegDecoder::State
{
    // One kept audio stream. pending holds decoded interleaved floats, and taken counts the frames
    // at its front already handed out. channels stays 0 until the first frame decodes.
    struct Track
    {
        int streamIndex = -1;
        AVCodecContext* codec = nullptr;
        int channels = 0;
        ChannelLayout layout;
        std::vector<float> pending; // interleaved
        std::size_t taken = 0; // frames of pending already handed out
        bool ended = false;

        std::size_t available() const { return channels > 0 ? pending.size() / (std::size_t) channels - taken : 0; }
    };

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<Track> tracks;
    int audioStreamCount = 0;
    int firstAudioChosen = 0;
    int totalChannels = 0;
    double rate = 0.0;
    ChannelLayout layout;
    std::string formatName, codecName;
    std::optional<double> declaredSeconds;
    std::string failed;

    // The custom I/O flag makes avformat_close_input leave pb alone, so the buffer and the I/O
    // context are freed here afterwards.
    ~State()
    {
        for (auto& t : tracks)
            avcodec_free_context (&t.codec);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avformat_close_input (&format);
        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    bool allEnded() const
    {
        return std::all_of (tracks.begin(), tracks.end(), [] (const Track& t) { return t.ended; });
    }

    void receive (Track& track)
    {
        // Drains every frame the decoder has ready. A track's first frame fixes its channel count
        // and layout, and the first track to decode a frame fixes the shared rate.
        while (avcodec_receive_frame (track.codec, frame) == 0)
        {
            const int channels = frame->ch_layout.nb_channels;
            if (track.channels == 0 && channels > 0)
            {
                track.channels = channels;
                track.layout = layoutOf (frame->ch_layout, channels);
                if (rate == 0.0)
                    rate = frame->sample_rate;
            }
            // read's output has a fixed channel count and one rate. A later change, or a second
            // track at another rate, records the first such message and ends every track, e.g.
            // "from 2 channels at 48000 Hz to 6 at 48000 Hz".
            if (channels != track.channels || frame->sample_rate != (int) rate)
            {
                if (failed.empty())
                    failed = "its audio changes from " + std::to_string (track.channels) + " channels at "
                             + std::to_string ((int) rate) + " Hz to " + std::to_string (channels) + " at "
                             + std::to_string (frame->sample_rate) + " Hz within the stream";
                for (auto& t : tracks)
                    t.ended = true;
            }
            else
                appendInterleaved (*frame, channels, track.pending);
            av_frame_unref (frame);
        }
    }

    // Reads and decodes one packet; false once the input has ended and every
    // decoder has given what it held.
    bool pump()
    {
        if (allEnded())
            return false;
        // At the demuxer's end or on a read error, each decoder is sent a null packet so it gives
        // up the frames it held back, then its track is marked ended. This call returns true so
        // those frames are taken, and the next call returns false.
        if (av_read_frame (format, packet) < 0)
        {
            for (auto& t : tracks)
            {
                avcodec_send_packet (t.codec, nullptr);
                receive (t);
                t.ended = true;
            }
            return true;
        }
        // Only a track whose stream matches and that has not ended takes the packet.
        for (auto& t : tracks)
            if (t.streamIndex == packet->stream_index && ! t.ended)
            {
                // A damaged packet is skipped, as FFmpeg's own tools do.
                if (avcodec_send_packet (t.codec, packet) == 0)
                    receive (t);
            }
        // The packet is cleared so the next av_read_frame can reuse it.
        av_packet_unref (packet);
        return true;
    }
};

FfmpegDecoder::FfmpegDecoder (Choice choice)
    : chosen (choice)
{
}

FfmpegDecoder::~FfmpegDecoder() = default;

bool FfmpegDecoder::open (DecoderInput& input, Container, std::string& error)
{
    setUpFfmpeg();
    // Each open builds a fresh State, freeing anything from an earlier open.
    state = std::make_unique<State>();
    auto& s = *state;
    const auto& choice = chosen;
    auto& source = input.input();

    // Recognised from the head alone, as the other decoder's inputs are.
    std::vector<std::uint8_t> probeBytes (source.head());
    // Zero padding follows the head because probers may read past buf_size, which counts only the
    // real head bytes. The empty filename gives no extension to match on.
    probeBytes.resize (probeBytes.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe {};
    probe.buf = probeBytes.data();
    probe.buf_size = (int) source.head().size();
    probe.filename = "";
    // av_probe_input_format2 returns a format only if it scores above this value, so a demuxer
    // needs at least a quarter of the maximum score.
    int score = AVPROBE_SCORE_MAX / 4 - 1;
    const AVInputFormat* demuxer = av_probe_input_format2 (&probe, 1, &score);
    if (demuxer == nullptr)
    {
        error = "not an audio or video file libsndfile or FFmpeg's libraries read";
        return false;
    }
    const std::string containerGuess = FfmpegNames::container (demuxer->name, nullptr);

    auto* buffer = static_cast<std::uint8_t*> (av_malloc (ioBufferBytes));
    // Read-only (write flag 0), with &input as the opaque pointer the callbacks cast back, so the
    // input must outlive the decoder.
    s.io = avio_alloc_context (buffer, ioBufferBytes, 0, &input, readInput, nullptr, seekInput);
    s.format = avformat_alloc_context();
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (buffer == nullptr || s.io == nullptr || s.format == nullptr || s.packet == nullptr || s.frame == nullptr)
    {
        error = "out of memory opening the decoder";
        return false;
    }
    // A stream is read forward, except an MP4 or MOV whose index follows the
    // audio: its demuxer skips ahead to the index and comes back, and the
    // stream spools what it skipped to a temporary file, not to memory.
    const bool isoFamily = std::strncmp (demuxer->name, "mov,", 4) == 0;
    s.io->seekable = input.lengthKnown() || isoFamily ? AVIO_SEEKABLE_NORMAL : 0;
    s.format->pb = s.io;
    // Marks pb as the caller's own, so closing the input leaves it to ~State.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The position is reset to 0 before the demuxer reads; a failure is reported one way for the
    // ISO family read from a file and another from a stream.
    if (input.seek (0, SEEK_SET) != 0 || avformat_open_input (&s.format, nullptr, demuxer, nullptr) < 0)
    {
        error = ! isoFamily ? "cannot read this " + containerGuess + " file"
                : input.lengthKnown()
                    ? std::string ("cannot read this MP4 or MOV file: its index (the 'moov' atom) is missing or "
                                   "damaged; a file cut short loses it when it comes last")
                    : std::string ("cannot read this MP4 or MOV file from a stream: its index (the 'moov' atom) is "
                                   "missing, or comes after more audio than a stream holds back; give it as a file");
        return false;
    }
    // Reads ahead into the packets to fill in codec parameters that some headers leave out.
    if (avformat_find_stream_info (s.format, nullptr) < 0)
    {
        error = "cannot read the streams of this " + containerGuess + " file";
        return false;
    }
    // Renamed with the file's metadata, so the ISO family's major brand can tell MOV, M4A and MP4
    // apart, which the probe guess could not.
    s.formatName = FfmpegNames::container (s.format->iformat->name, s.format->metadata);

    std::vector<int> audio;
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back ((int) i);
    s.audioStreamCount = (int) audio.size();
    if (audio.empty())
    {
        error = FfmpegNames::withArticle (s.formatName) + " file with no audio stream";
        return false;
    }
    // The choice counts audio streams only, from 0, while the message counts from 1: with two
    // streams, choice 2 gives "has 2 audio streams; there is no stream 3".
    if (choice.stream.has_value() && (*choice.stream < 0 || *choice.stream >= (int) audio.size()))
    {
        error = "has " + std::to_string (audio.size()) + " audio stream" + (audio.size() == 1 ? "" : "s")
                + "; there is no stream " + std::to_string (*choice.stream + 1);
        return false;
    }
    s.firstAudioChosen = choice.stream.value_or (0);
    std::vector<int> chosen;
    if (choice.allStreams)
        chosen = audio;
    else
        chosen = { audio[(std::size_t) s.firstAudioChosen] };

    // Every stream is discarded first and the kept ones are then re-enabled, so the demuxer
    // returns packets of kept streams only.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        s.format->streams[i]->discard = AVDISCARD_ALL;
    for (const int index : chosen)
    {
        auto* stream = s.format->streams[index];
        stream->discard = AVDISCARD_DEFAULT;
        const auto* codec = avcodec_find_decoder (stream->codecpar->codec_id);
        const auto codecName = FfmpegNames::codec (stream->codecpar->codec_id);
        // The first kept stream's codec names the codec in the report.
        if (s.codecName.empty())
            s.codecName = codecName;
        if (codec == nullptr)
        {
            error = FfmpegNames::withArticle (s.formatName) + " file whose audio codec '" + codecName
                    + "' this build cannot decode";
            return false;
        }
        State::Track track;
        track.streamIndex = index;
        track.codec = avcodec_alloc_context3 (codec);
        if (track.codec == nullptr || avcodec_parameters_to_context (track.codec, stream->codecpar) < 0)
        {
            avcodec_free_context (&track.codec);
            error = "out of memory opening the decoder";
            return false;
        }
        track.codec->thread_count = 1;
        // The decoder gets the stream's time base for its packet timestamps.
        track.codec->pkt_timebase = stream->time_base;
        const int opened = avcodec_open2 (track.codec, codec, nullptr);
        // The track is stored before the open result is checked, so ~State frees its context
        // either way.
        s.tracks.push_back (std::move (track));
        if (opened < 0)
        {
            error = "cannot open the " + codecName + " decoder for this " + s.formatName + " file";
            return false;
        }
    }

    // The channels and rate of the first frames decoded: some decoders tell
    // them only then.
    while (! s.allEnded()
           && std::any_of (s.tracks.begin(), s.tracks.end(), [] (const State::Track& t) { return t.channels == 0; }))
        s.pump();
    if (! s.failed.empty())
    {
        error = s.failed;
        return false;
    }
    for (auto& t : s.tracks)
        if (t.channels == 0)
        {
            error = "no audio decodes from this " + s.formatName + " file";
            return false;
        }
    for (const auto& t : s.tracks)
        s.totalChannels += t.channels;

    // A single track keeps its own layout, and all-mono tracks take the layout implied by the
    // total count. Otherwise the tracks' speakers are joined in track order.
    if (s.tracks.size() == 1)
        s.layout = s.tracks[0].layout;
    else if (std::all_of (s.tracks.begin(), s.tracks.end(), [] (const State::Track& t) { return t.channels == 1; }))
        s.layout = ChannelLayout::implied (Container::unknown, s.totalChannels);
    else
    {
        s.layout.origin = ChannelLayout::Origin::file;
        for (const auto& t : s.tracks)
            s.layout.speakers.insert (s.layout.speakers.end(), t.layout.speakers.begin(), t.layout.speakers.end());
    }

    // A length the container states; one estimated from the bit rate proves nothing.
    if (s.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    {
        // The first kept track is measured: 441000 units at a time base of 1/44100 give 10 s. The
        // whole-file duration is in AV_TIME_BASE units (microseconds).
        const auto* stream = s.format->streams[s.tracks[0].streamIndex];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            s.declaredSeconds = (double) stream->duration * av_q2d (stream->time_base);
        else if (const auto tagged = durationTag (stream->metadata))
            s.declaredSeconds = tagged;
        // The whole file's length is the stream's only when it holds nothing else.
        else if (s.format->nb_streams == 1 && s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
            s.declaredSeconds = (double) s.format->duration / AV_TIME_BASE;
    }
    return true;
}

std::size_t FfmpegDecoder::read (float* interleaved, std::size_t maxFrames)
{
    if (state == nullptr)
        return 0;
    auto& s = *state;
    std::size_t done = 0;
    while (done < maxFrames)
    {
        // Frames every track still playing has; a track that ended gives silence.
        std::size_t ready = std::numeric_limits<std::size_t>::max(), longest = 0;
        for (const auto& t : s.tracks)
        {
            longest = std::max (longest, t.available());
            if (! t.ended)
                ready = std::min (ready, t.available());
        }
        if (s.allEnded())
            ready = longest;
        if (ready == 0)
        {
            // Nothing is ready, so one more packet is decoded; the loop stops once pump reports
            // the end.
            if (! s.pump())
                break;
            continue;
        }
        const auto n = std::min (ready, maxFrames - done);
        std::size_t offset = 0;
        for (auto& t : s.tracks)
        {
            const auto have = std::min (n, t.available());
            const auto channels = (std::size_t) t.channels;
            const float* from = t.pending.data() + t.taken * channels;
            // Each track writes its channels at its own offset within every output frame, stepping
            // by totalChannels.
            float* to = interleaved + done * (std::size_t) s.totalChannels + offset;
            for (std::size_t i = 0; i < n; ++i, to += s.totalChannels)
                for (std::size_t c = 0; c < channels; ++c)
                    to[c] = i < have ? from[i * channels + c] : 0.0f;
            t.taken += have;
            // Once the frames taken reach half the frames pending, they are erased, e.g. 512 taken
            // of 1024. The buffer stays small and each erase moves at most as many frames as were
            // taken.
            if (t.taken * 2 >= t.pending.size() / channels)
            {
                t.pending.erase (t.pending.begin(), t.pending.begin() + (std::ptrdiff_t) (t.taken * channels));
                t.taken = 0;
            }
            offset += channels;
        }
        done += n;
    }
    return done;
}

// Before open, or when there is no state, these return 0 or empty values.
int FfmpegDecoder::channels() const { return state != nullptr ? state->totalChannels : 0; }
double FfmpegDecoder::sampleRate() const { return state != nullptr ? state->rate : 0.0; }
ChannelLayout FfmpegDecoder::layout() const { return state != nullptr ? state->layout : ChannelLayout {}; }
std::string FfmpegDecoder::format() const { return state != nullptr ? state->formatName : std::string(); }
std::string FfmpegDecoder::codec() const { return state != nullptr ? state->codecName : std::string(); }
int FfmpegDecoder::audioStream() const { return state != nullptr ? state->firstAudioChosen : 0; }
int FfmpegDecoder::audioStreams() const { return state != nullptr ? state->audioStreamCount : 0; }
std::string FfmpegDecoder::failure() const { return state != nullptr ? state->failed : std::string(); }

std::optional<double> FfmpegDecoder::declaredSeconds() const
{
    return state != nullptr ? state->declaredSeconds : std::nullopt;
}
