/*
 * Wraps a decoder and passes on only the picked channels of each frame, in the order picked. An
 * empty pick is filled with 0 to n-1, so read always remaps: it decodes a block of every channel
 * into scratch, then copies frame i's channel picked[c] to output i*count+c.
 */
#include "reading/ChannelSelection.h"

#include <numeric>

ChannelSelection::ChannelSelection (std::unique_ptr<AudioDecoder> decoder,
                                    std::vector<int> channels,
                                    ChannelLayout layout)
    : inner (std::move (decoder))
    , picked (std::move (channels))
    , channelLayout (std::move (layout))
{
    if (picked.empty())
    {
        picked.resize ((std::size_t) inner->channels());
        std::iota (picked.begin(), picked.end(), 0);
    }
}

std::size_t ChannelSelection::read (float* interleaved, std::size_t maxFrames)
{
    const auto all = (std::size_t) inner->channels();
    scratch.resize (maxFrames * all);
    const auto n = inner->read (scratch.data(), maxFrames);
    const auto count = picked.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < count; ++c)
            interleaved[i * count + c] = scratch[i * all + (std::size_t) picked[c]];
    return n;
}
