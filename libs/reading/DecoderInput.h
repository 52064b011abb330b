#pragma once

#include "reading/ContainerScan.h"
#include "reading/InputSource.h"

#include <cstdint>
#include <functional>

// What a decoder reads: the header the container scan rebuilt, then the
// input's sound data from where it begins to where its header says it ends
// (or to the input's end). Nothing the scan skipped is ever shown, so a
// decoder never meets a chunk it could be misled by, and never needs to go
// back into a stream further than its window.
class DecoderInput
{
public:
    DecoderInput (InputSource& source, const SoundData& data);

    std::int64_t read (void* destination, std::int64_t count);
    std::int64_t seek (std::int64_t offset, int whence);
    std::int64_t tell() const { return position; }
    // Exact for a file; for a stream still arriving, its declared size or a
    // made-up length no real input reaches.
    std::int64_t length() const;

    // Whether the decoder may trust length() and count frames from it.
    bool lengthKnown() const { return source.knownLength().has_value(); }

    // Shown every byte of the sound data once, in order, as the decoder reads
    // it (a decoder that steps back does not show a byte twice).
    using Watcher = std::function<void (const std::uint8_t* data, std::size_t size)>;
    void watch (Watcher watcher) { watching = std::move (watcher); }

    // After decoding: shows the watcher what the decoder left unread and
    // returns the input's whole length (a stream is read to its end for it).
    std::uint64_t finish();

    InputSource& input() { return source; }

private:
    std::uint64_t dataLength() const;

    InputSource& source;
    const SoundData& sound;
    std::int64_t position = 0;
    std::uint64_t watched = 0; // sound data bytes shown to the watcher
    Watcher watching;
};
