#pragma once

#include "reading/InputSource.h"

#include <cstddef>
#include <cstdint>

// The first step of reading: which format an input is in, told by its first
// bytes before any decoder sees it, so that whatever else a decoder would
// guess at is refused. Adding a format starts here.
enum class Container
{
    unknown,
    wav,
    rf64,
    w64,
    aiff,
    caf,
    flac,
    oggVorbis,
    opus,
    mp3
};

const char* containerName (Container container);

// "WAV, RF64, ... or MP3", for the refusal of anything else.
const char* knownFormats();

// The format of bytes that start an input (after an ID3v2 tag when the tag
// ends within them).
Container detectContainer (const std::uint8_t* data, std::size_t size);

struct RecognisedInput
{
    Container container = Container::unknown;
    // Where the format's own bytes begin: past any ID3v2 tags, whatever their
    // size (a large cover picture), which the decoder is never shown.
    std::uint64_t start = 0;
};

// Reads the input's first bytes (skipping tags as they arrive for a stream)
// and leaves the source wherever that took it.
RecognisedInput recogniseInput (InputSource& source);
