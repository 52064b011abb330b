#include "reading/AudioReader.h"

#include "reading/SoundFileDecoder.h"

#include <cmath>
#include <limits>

namespace
{
// The decoder for each format: a format read by another decoder is added here.
std::unique_ptr<Decoder> decoderFor (Container container)
{
    return container == Container::unknown ? nullptr : std::make_unique<SoundFileDecoder>();
}
} // namespace

bool AudioReader::open (InputSource& from, std::string& error)
{
    source = &from;
    const auto recognised = recogniseInput (from);
    kind = recognised.container;
    if (kind == Container::unknown)
    {
        error = std::string ("not a ") + knownFormats() + " file";
        return false;
    }
    if (! scanContainer (from, recognised, sound, error))
    {
        error = std::string ("cannot decode this ") + containerName (kind) + " file: " + error;
        return false;
    }
    input = std::make_unique<DecoderInput> (from, sound);
    streamLength = StreamLength::forContainer (kind);
    if (streamLength != nullptr)
        input->watch ([this] (const std::uint8_t* data, std::size_t size) { streamLength->feed (data, size); });

    decoder = decoderFor (kind);
    if (decoder == nullptr || ! decoder->open (*input, kind, error))
        return false;
    const int numChannels = decoder->channels();
    if (numChannels < 1 || numChannels > maxChannels)
    {
        error = "has " + std::to_string (numChannels) + " channels; files of 1 to " + std::to_string (maxChannels)
                + " channels can be analysed";
        return false;
    }
    const double rate = decoder->sampleRate();
    if (! (rate >= lowestRate && rate <= highestRate))
    {
        error = "has a sample rate of " + std::to_string ((long long) rate) + " Hz; files of "
                + std::to_string ((long long) lowestRate) + " to " + std::to_string ((long long) highestRate)
                + " Hz can be analysed";
        return false;
    }
    channelLayout = decoder->layout();
    return true;
}

std::size_t AudioReader::read (float* interleaved, std::size_t maxFrames)
{
    return decoder != nullptr ? decoder->read (interleaved, maxFrames) : 0;
}

AudioReader::Length AudioReader::finish (std::int64_t framesDecoded)
{
    Length length;
    const double rate = decoder->sampleRate();
    length.decodedSeconds = (double) framesDecoded / rate;
    length.dataSeconds = length.decodedSeconds;
    const auto inputBytes = input->finish();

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
        if (present < declared)
            length.why = "its sound data ends before its header's size";
    }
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
