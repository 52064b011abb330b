#pragma once

// Turns SIGTERM (a session manager, systemd or `kill`) into the same orderly
// quit as closing the window: the handler only writes a byte into a pipe, and
// the message loop, which watches the pipe, asks the application to quit.
// Nothing wakes the app while no signal comes.
class TerminationSignal
{
public:
    TerminationSignal();
    ~TerminationSignal();

    TerminationSignal (const TerminationSignal&) = delete;
    TerminationSignal& operator= (const TerminationSignal&) = delete;

private:
    int pipeEnds[2] { -1, -1 };
};
