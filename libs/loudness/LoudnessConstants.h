#pragma once

// Figures of ITU-R BS.1770 shared by the standard measurement and the
// plug-in's meter, so both read the same offset and gate.
namespace LoudnessConstants
{
// Loudness in LUFS = offsetDb + 10 log10 (weighted mean square).
inline constexpr double offsetDb = -0.691;
// Blocks quieter than this never count towards integrated loudness.
inline constexpr double absoluteGateLufs = -70.0;
// The rate measurements work at when given one that is not positive.
inline constexpr double fallbackSampleRate = 48000.0;
} // namespace LoudnessConstants
