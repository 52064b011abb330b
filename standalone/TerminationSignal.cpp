/*
 * Bridges SIGTERM to the message loop through a non-blocking pipe. The constructor opens the pipe,
 * watches its read end and installs the handler. The handler writes one byte, and the loop drains
 * the pipe and asks the application to quit. The destructor restores the default action before it
 * tears the pipe down.
 */
#include "TerminationSignal.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t signalWriteEnd = -1;

extern "C" void onTerminationSignal (int)
{
    const char byte = 1;
    // write() is async-signal-safe; a full pipe already holds a request.
    [[maybe_unused]] const auto written = ::write (signalWriteEnd, &byte, 1);
}
} // namespace

TerminationSignal::TerminationSignal()
{
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalWriteEnd = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [] (int fd)
                                              {
                                                  char bytes[16];
                                                  // Reads until the pipe is empty, so several queued
                                                  // signals lead to one quit request; the non-blocking
                                                  // read end makes the loop stop instead of waiting.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    std::signal (SIGTERM, SIG_DFL);
    if (pipeEnds[0] < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    signalWriteEnd = -1;
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
