#pragma once

#include "reading/AudioDecoder.h"
#include "reading/ChannelLayout.h"
#include "reading/ContainerCheck.h"
#include "reading/InputSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct sf_private_tag;

// Decodes audio from an input source through libsndfile's virtual I/O, after
// the container has been recognised and the data chunk's size read from the
// head. The tool, the tests and the fuzzer all read files through this one path.
class SoundFileDecoder : public AudioDecoder
{
public:
    SoundFileDecoder() = default;
    SoundFileDecoder (const SoundFileDecoder&) = delete;
    SoundFileDecoder& operator= (const SoundFileDecoder&) = delete;
    ~SoundFileDecoder() override;

    static constexpr int maxChannels = ChannelLayout::maxChannels;

    // False with a one-line reason ("not a WAV, ... file", "has 30 channels;
    // ...") when the input cannot be analysed. The source must outlive this.
    bool open (InputSource& source, std::string& error);

    std::size_t read (float* interleaved, std::size_t maxFrames) override;

    Container container() const { return kind; }
    int channels() const override { return numChannels; }
    double sampleRate() const override { return rate; }
    const ChannelLayout& layout() const override { return channelLayout; }
    std::string format() const override { return containerName (kind); }
    std::string decoderName() const override { return "libsndfile"; }
    std::optional<std::int64_t> exactFrames() const override;
    std::optional<Truncation> truncationAtEnd (std::int64_t framesDecoded) override;

    // The decoder's own count, which may be an estimate for compressed
    // streams; nothing when the input is a stream, whose length is made up.
    std::optional<std::int64_t> frames() const { return numFrames; }

    // The header's data size against what the input held, once read to its
    // end; nothing when the header does not say (see checkDataChunk).
    std::optional<DataChunkSize> dataChunkAtEnd();

private:
    InputSource* input = nullptr;
    sf_private_tag* file = nullptr;
    Container kind = Container::unknown;
    std::optional<DataChunkSize> chunk;
    ChannelLayout channelLayout;
    int numChannels = 0;
    double rate = 0.0;
    std::optional<std::int64_t> numFrames;
};
