#include "analysis/IdleWatch.h"

#include <algorithm>

IdleWatch& IdleWatch::shared()
{
    // Never destroyed: an analysis thread may still use it while the process
    // or the module is being torn down.
    static auto* watch = new IdleWatch();
    return *watch;
}

bool IdleWatch::sleepStarts (Member& m, int seenWrite)
{
    const std::lock_guard<std::mutex> held (lock);
    m.seenWrite = seenWrite;
    if (watcher == nullptr)
        makeWatcher (&m);
    if (watcher == &m)
        return true;
    sleeping.push_back (&m);
    return false;
}

void IdleWatch::sleepEnded (Member& m)
{
    const std::lock_guard<std::mutex> held (lock);
    if (watcher != &m)
    {
        sleeping.erase (std::remove (sleeping.begin(), sleeping.end(), &m), sleeping.end());
        return;
    }
    // A member leaves the list under this lock before its thread may end,
    // so every one listed is alive. Each ring is read once: one that moves
    // while this runs is seen at the next wake.
    auto kept = sleeping.begin();
    for (Member* s : sleeping)
        if (s->ringWrite.load() != s->seenWrite)
            s->wake.wake();
        else
            *kept++ = s;
    sleeping.erase (kept, sleeping.end());
}

void IdleWatch::resign (Member& m)
{
    const std::lock_guard<std::mutex> held (lock);
    if (watcher != &m)
        return;
    // Merely waking a sleeper to take the role when it next goes idle left
    // nobody watching whenever that sleeper found work of its own.
    makeWatcher (nullptr);
    if (! sleeping.empty())
    {
        Member* next = sleeping.back();
        sleeping.pop_back();
        makeWatcher (next);
        next->wake.wake();
    }
}

void IdleWatch::makeWatcher (Member* m)
{
    if (watcher != nullptr)
        watcher->watching.store (false);
    watcher = m;
    if (m != nullptr)
        m->watching.store (true);
}

int IdleWatch::sleepers()
{
    const std::lock_guard<std::mutex> held (lock);
    return (int) sleeping.size();
}
