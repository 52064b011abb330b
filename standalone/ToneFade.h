#pragma once

#include "DevicePlayHead.h"

class OrvalenProcessor;

// The audio device stops at once when the app closes it: a tone still
// sounding would end in a click. Before that, the tone is ended here and the
// device plays its fade-out.
namespace ToneFade
{
// Longer than any fade of an audible tone (at most half a period of 10 Hz)
// plus a few device cycles; a device that stalls does not hold the app.
constexpr int longestWaitMs = 500;

// Ends the tone and waits, on the caller's thread, until the device has played
// a whole cycle since and the processor reports the tone silent. Returns at
// once when the device does not run. True if the tone is silent on return.
bool endBeforeStopping (OrvalenProcessor& processor, const DevicePlayHead& device, int timeoutMs = longestWaitMs);
} // namespace ToneFade
