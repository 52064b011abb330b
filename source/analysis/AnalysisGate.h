#pragma once

#include <condition_variable>
#include <mutex>

// Lets at most `capacity` analysis passes run at once in the process, one
// core fewer than the machine has, so that however many instances a project
// holds, their analysis threads never take every core from the host's audio
// thread. Only analysis threads pass through it; the audio thread never does.
class AnalysisGate
{
public:
    explicit AnalysisGate (int capacity);

    // The gate every instance in this process shares.
    static AnalysisGate& shared();

    // cores - 1, at least 1.
    static int capacityFor (int cores);

    void enter();
    void leave();

    // Holds a place in the gate for its lifetime.
    class Pass
    {
    public:
        explicit Pass (AnalysisGate& g)
            : gate (g)
        {
            gate.enter();
        }
        ~Pass() { gate.leave(); }
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        AnalysisGate& gate;
    };

private:
    std::mutex lock;
    std::condition_variable freed;
    int free;
};
