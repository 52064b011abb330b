#pragma once

#include "DeliveryTarget.h"
#include "StandardLoudness.h"

#include <optional>
#include <string>

// A copy of a file brought to a target's loudness by one linear gain and
// nothing else: no limiter, no dynamics. When the true peak after the gain
// would break the target's ceiling it writes nothing unless allowed to; it
// never lowers the gain or limits on its own.
struct NormalisedCopy
{
    std::string path;
    double gainDb = 0.0;
    double linearGain = 1.0;
    std::string refused; // why nothing was written because of the target (exit status 3)
    std::string error; // why it could not be written (exit status 1)
    std::string format; // "WAV, PCM 24-bit"
    bool dithered = false; // TPDF dither at the output's bit depth
    long long clippedSamples = 0; // integer samples held at full scale (only with the peak allowed over)
    StandardFigures figures; // measured from the written file
    std::optional<TargetVerdict> verdict; // the written file against the target

    bool onDisk = false; // the copy was written, whether or not it could be measured again

    bool written() const { return onDisk; }
};

namespace Normaliser
{
// Applies verdict.gainDb to the file at `input` and writes `output` through a
// temporary file in its folder; the format, rate, channels and bit depth are
// the input's where libsndfile writes that format, else the format the
// output's extension names. Then measures the written file.
NormalisedCopy write (const std::string& input,
                      const std::string& output,
                      const DeliveryTarget& target,
                      const TargetVerdict& verdict,
                      bool allowPeakOver,
                      bool dualMono);

// The bits of an integer sample format that dither applies to; nothing for
// float, lossy and companded formats.
std::optional<int> integerBits (int sndfileFormat);
} // namespace Normaliser
