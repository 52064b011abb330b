#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag of a FLAC file's Vorbis comment,
// with which FLAC keeps a layout other than its fixed order; read from the
// metadata blocks within the head. Nothing when absent, empty or unreadable.
std::optional<std::uint64_t> flacChannelMask (const std::uint8_t* head, std::size_t size);
