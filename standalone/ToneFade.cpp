#include "ToneFade.h"

#include "processor/OrvalenProcessor.h"

#include <chrono>
#include <thread>

bool ToneFade::endBeforeStopping (OrvalenProcessor& processor, const DevicePlayHead& device, int timeoutMs)
{
    // Only the message thread (this one) starts a tone: a tone neither held
    // nor fading stays silent.
    const bool held = processor.toneActive.exchange (false);
    if (! held && ! processor.toneSounding.load())
        return true;
    // The cycle that read the flag before it fell may still be running: only
    // one that started after it is sure to have begun the fade.
    const auto start = device.cyclesPlayed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (device.deviceRunning() && std::chrono::steady_clock::now() < deadline)
    {
        if ((juce::uint32) (device.cyclesPlayed() - start) >= 2 && ! processor.toneSounding.load())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return ! processor.toneSounding.load();
}
