/*
 * Shows a decoder one seekable run of bytes: the rebuilt header, held in memory, followed by the
 * sound data read from the source starting at sound.start. read serves header bytes first and then
 * source bytes, and seek moves one position across both. An optional watcher sees each sound-data
 * byte once and in order, and finish shows it whatever the decoder left unread.
 */
#include "reading/DecoderInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

DecoderInput::DecoderInput (InputSource& input, const SoundData& data)
    : source (input)
    , sound (data)
{
}

std::uint64_t DecoderInput::dataLength() const
{
    const auto whole = (std::uint64_t) source.lengthForDecoder();
    // When the source reports an arrived length, the count of sound bytes comes from the sound
    // data's presentBytes applied to the whole length.
    if (source.arrivedLength().has_value())
        return sound.presentBytes (whole);
    // A stream still arriving may hold all its header declares, or run on.
    return sound.declaredBytes.value_or (whole > sound.start ? whole - sound.start : 0);
}

std::int64_t DecoderInput::length() const { return (std::int64_t) (sound.header.size() + dataLength()); }

std::int64_t DecoderInput::seek (std::int64_t offset, int whence)
{
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = position;
    else if (whence == SEEK_END)
        base = length();
    else if (whence != SEEK_SET)
        return -1;
    const auto end = length();
    // Checked before adding: a hostile header can ask for an offset near the
    // type's limits.
    if (offset < -base || offset > end - base)
        return -1;
    // Reached only when 0 <= base + offset <= end, so seeking exactly to the end is allowed; a
    // refused seek leaves the position unchanged.
    position = base + offset;
    return position;
}

std::int64_t DecoderInput::read (void* destination, std::int64_t count)
{
    auto* out = static_cast<std::uint8_t*> (destination);
    std::int64_t done = 0;
    const auto headerSize = (std::int64_t) sound.header.size();
    // Header 44 bytes, position 40, count 10: 4 bytes come from the header, then 6 from the source
    // at sound.start + 0.
    if (count > 0 && position < headerSize)
    {
        const auto n = std::min (count, headerSize - position);
        std::memcpy (out, sound.header.data() + position, (std::size_t) n);
        done += n;
        position += n;
    }
    const auto end = length();
    if (done < count && position >= headerSize && position < end)
    {
        const auto offset = (std::uint64_t) (position - headerSize);
        const auto n = std::min (count - done, end - position);
        // The source may return fewer than n bytes; 0 or a negative result adds nothing.
        const auto got = source.readAt (sound.start + offset, out + done, n);
        if (got > 0)
        {
            // Only a read that covers the next unshown byte feeds the watcher, so a step back
            // shows nothing twice and a jump ahead waits for finish.
            if (watching && offset <= watched && watched < offset + (std::uint64_t) got)
            {
                const auto from = (std::size_t) (watched - offset);
                watching (out + done + from, (std::size_t) got - from);
                watched = offset + (std::uint64_t) got;
            }
            done += got;
            position += got;
        }
    }
    return done;
}

std::uint64_t DecoderInput::finish()
{
    if (watching)
    {
        // Reads 64 KiB at a time from the first unshown byte to the declared end, or until the
        // source gives nothing more.
        std::vector<std::uint8_t> scratch ((std::size_t) 1 << 16);
        for (;;)
        {
            const auto limit = sound.declaredBytes.value_or (~(std::uint64_t) 0);
            if (watched >= limit)
                break;
            const auto n = (std::int64_t) std::min<std::uint64_t> (scratch.size(), limit - watched);
            const auto got = source.readAt (sound.start + watched, scratch.data(), n);
            if (got <= 0)
                break;
            watching (scratch.data(), (std::size_t) got);
            watched += (std::uint64_t) got;
        }
    }
    return source.lengthAtEnd();
}
