#include "analysis/AnalysisGate.h"

#include <algorithm>
#include <thread>

AnalysisGate::AnalysisGate (int capacity)
    : free (std::max (1, capacity))
{
}

AnalysisGate& AnalysisGate::shared()
{
    // Never destroyed: an analysis thread may still wait in it while the
    // process or the module is being torn down.
    static auto* gate = new AnalysisGate (capacityFor ((int) std::thread::hardware_concurrency()));
    return *gate;
}

int AnalysisGate::capacityFor (int cores) { return std::max (1, cores - 1); }

void AnalysisGate::enter()
{
    std::unique_lock<std::mutex> held (lock);
    freed.wait (held, [this] { return free > 0; });
    --free;
}

void AnalysisGate::leave()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        ++free;
    }
    freed.notify_one();
}
