#include "TerminationSignal.h"

#include <csignal>

namespace
{
volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void onTerminationSignal (int) { terminationRequested = 1; }
} // namespace

TerminationSignal::TerminationSignal()
{
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    startTimer (50);
}

TerminationSignal::~TerminationSignal()
{
    stopTimer();
    std::signal (SIGTERM, SIG_DFL);
}

void TerminationSignal::timerCallback()
{
    if (terminationRequested == 0)
        return;
    terminationRequested = 0;
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
