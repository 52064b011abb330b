#pragma once

#include <juce_events/juce_events.h>

// Turns SIGTERM (a session manager, systemd or `kill`) into the same orderly
// quit as closing the window: the handler only raises a flag, and a timer on
// the message thread asks the application to quit.
class TerminationSignal : private juce::Timer
{
public:
    TerminationSignal();
    ~TerminationSignal() override;

private:
    void timerCallback() override;
};
