#pragma once

#include "reading/AudioDecoder.h"

#include <memory>
#include <vector>

// Some channels of a decoder's output, in the order picked, and the layout
// they are said to have.
class ChannelSelection : public AudioDecoder
{
public:
    // picked: channels of the decoder (from 0, each valid); empty: all of them.
    ChannelSelection (std::unique_ptr<AudioDecoder> decoder, std::vector<int> picked, ChannelLayout layout);

    std::size_t read (float* interleaved, std::size_t maxFrames) override;
    int channels() const override { return (int) picked.size(); }
    double sampleRate() const override { return inner->sampleRate(); }
    const ChannelLayout& layout() const override { return channelLayout; }
    std::string format() const override { return inner->format(); }
    std::string codec() const override { return inner->codec(); }
    std::string decoderName() const override { return inner->decoderName(); }
    int audioStream() const override { return inner->audioStream(); }
    int audioStreams() const override { return inner->audioStreams(); }
    std::optional<std::int64_t> exactFrames() const override { return inner->exactFrames(); }
    std::optional<Truncation> truncationAtEnd (std::int64_t framesDecoded) override
    {
        return inner->truncationAtEnd (framesDecoded);
    }
    std::string failure() const override { return inner->failure(); }

private:
    std::unique_ptr<AudioDecoder> inner;
    std::vector<int> picked;
    ChannelLayout channelLayout;
    std::vector<float> scratch;
};
