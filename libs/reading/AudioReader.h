#pragma once

#include "reading/ContainerScan.h"
#include "reading/Decoder.h"
#include "reading/DecoderInput.h"
#include "reading/InputFormat.h"
#include "reading/StreamLength.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What to read of an input: which audio stream, which of its channels (or of
// every audio stream's, side by side: a delivery's mono tracks) and in what
// layout.
struct ReadRequest
{
    std::optional<int> stream; // an audio stream, from 0; none: the first
    std::vector<int> tracks; // channels from 0, across the audio streams unless a stream is chosen; empty: all
    std::optional<ChannelLayout> layout; // replaces the file's own
};

// Reading in one straight path: the input's format is recognised once from
// its first bytes, its container is checked once as it arrives, and it is
// handed to the one decoder that reads that format. The tool, the tests and
// the fuzzer all read through here.
class AudioReader
{
public:
    static constexpr int maxChannels = ChannelLayout::maxChannels;
    static constexpr double lowestRate = 8000.0, highestRate = 768000.0;

    // False with a one-line reason ("not an audio or video file ...", "has 30
    // channels; ...") when the input cannot be analysed as asked. The source
    // must outlive this.
    bool open (InputSource& from, std::string& error) { return open (from, {}, error); }
    bool open (InputSource& from, const ReadRequest& request, std::string& error);

    // Up to maxFrames interleaved frames; 0 at the end of what decodes.
    std::size_t read (float* interleaved, std::size_t maxFrames);

    Container container() const { return kind; }
    // "WAV", "MP4"; the codec where the container may carry several ("AAC").
    std::string format() const;
    std::string codec() const { return decoder->codec(); }
    std::string decoderName() const { return decoder->name(); }
    int audioStream() const { return decoder->audioStream(); }
    int audioStreams() const { return decoder->audioStreams(); }
    int channels() const { return picked.empty() ? decoder->channels() : (int) picked.size(); }
    double sampleRate() const { return decoder->sampleRate(); }
    const ChannelLayout& layout() const { return channelLayout; }
    // The decoder's own count; nothing for a stream, whose length is not known.
    std::optional<std::int64_t> frames() const { return decoder->frames(); }

    // What the input says about its length against what decoded, once read.
    struct Length
    {
        // Nothing when the input does not say how long it is (a compressed
        // stream with no count, a header a pipe's writer left open).
        std::optional<double> declaredSeconds;
        double decodedSeconds = 0.0;
        bool truncated = false;
        // For a header that states its sound data in bytes: what it states
        // and what arrived, as seconds (NaN when the rate is not told).
        double headerSeconds = 0.0, dataSeconds = 0.0;
        std::string why; // why a truncated input is not whole, when told
    };
    // Reads a stream to its end to count what arrived.
    Length finish (std::int64_t framesDecoded);

private:
    bool pick (const ReadRequest& request, std::string& error);

    InputSource* source = nullptr;
    Container kind = Container::unknown;
    SoundData sound;
    std::unique_ptr<DecoderInput> input;
    std::unique_ptr<StreamLength> streamLength;
    std::unique_ptr<Decoder> decoder;
    ChannelLayout channelLayout;
    std::vector<int> picked; // the decoder's channels read, in order; empty: all
    std::vector<float> unpicked;
};
