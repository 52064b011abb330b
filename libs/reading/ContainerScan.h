#pragma once

#include "reading/InputFormat.h"
#include "reading/InputSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The second step of reading: the chunks of a WAV, RF64, W64, AIFF or CAF
// input before its sound data, read once as they arrive. The chunks a decoder
// needs (the format, a channel map, a packet table) are kept, each held to a
// bound; every other chunk is skipped as it passes, whatever its size and
// wherever it lies, and never reaches the decoder. A compressed stream (FLAC,
// Ogg, MP3) passes as it is, from where its format's own bytes begin.
struct SoundData
{
    // What the decoder reads before the sound data: the kept chunks and the
    // sound data chunk's header, rebuilt. Empty for a stream read as it is.
    std::vector<std::uint8_t> header;
    // Where the sound data (or the stream) begins in the input.
    std::uint64_t start = 0;
    // Its size as the header states it; nothing where the header leaves it
    // open (a recorder or a pipe that could not know it) or has no such field.
    std::optional<std::uint64_t> declaredBytes;
    // 0 when the header does not tell (a compressed encoding).
    double bytesPerSecond = 0.0;

    // The bytes of sound data an input of inputBytes holds, up to the declared size.
    std::uint64_t presentBytes (std::uint64_t inputBytes) const;
};

// The largest chunk handed to a decoder: a packet table for hours of audio is
// well within it, a size made up to exhaust memory is not.
constexpr std::uint64_t largestKeptChunk = (std::uint64_t) 4 << 20;

// False with a reason ("its 'JUNK' chunk runs past the end of the input") when
// the container cannot be read; leaves the source at the sound data.
bool scanContainer (InputSource& source, const RecognisedInput& input, SoundData& data, std::string& error);
