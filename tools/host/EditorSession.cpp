/*
 * Checks a plug-in's editor while its audio plays. An AudioFeeder runs the instance at 48000 Hz in
 * 512-sample blocks while the editor is opened and closed the asked number of times. It is then
 * opened once more for the asked seconds, its size and screen position are printed, and the X
 * screen may be saved as a PNG. Messages are pumped by hand between steps, and any failure to open
 * returns 1.
 */
#include "EditorSession.h"

#include "AudioFeeder.h"

#include <iostream>

namespace juce
{
// The framework's own message pump step (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int exitCheckFailed = 1;

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("KLV Lumaspan", juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // From here the window owns the editor and deletes it when its content is cleared.
        setContentOwned (editor, true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }

    // The hosted editor goes first, while its window is still on the desktop.
    ~EditorWindow() override { clearContentComponent(); }

    // The close button does nothing; the window goes only when the session destroys it.
    void closeButtonPressed() override {}
};

// The framework's message loop without a modal loop (the plug-in's framework
// is built without them): what runDispatchLoopUntil does.
void pumpMessages (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

std::unique_ptr<EditorWindow> openEditor (juce::AudioPluginInstance& instance)
{
    auto* editor = instance.createEditor();
    if (editor == nullptr)
        return nullptr;
    return std::make_unique<EditorWindow> (editor);
}

// Captured beside the target and renamed, so a failed capture leaves an older
// picture whole; the path goes to the shell as an argument, never inside the script.
bool saveScreenshot (const juce::File& target)
{
    target.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (target);
    juce::ChildProcess process;
    const juce::StringArray command {
        "sh", "-c", "xwd -root -silent | convert xwd:- \"png:$1\"", "sh", temporary.getFile().getFullPathName()
    };
    if (! process.start (command))
        return false;
    process.waitForProcessToFinish (30000);
    // A capture counts only if the tool chain exits 0 and wrote bytes, and only then does it
    // replace the target.
    return process.getExitCode() == 0 && temporary.getFile().getSize() > 0
           && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int EditorSession::run (juce::AudioPluginInstance& instance, const Options& options)
{
    if (! instance.hasEditor())
    {
        std::cout << "editor: none" << std::endl;
        return exitCheckFailed;
    }

    AudioFeeder feeder (instance, 48000.0, 512);
    feeder.start();

    for (int i = 0; i < options.openCloseCycles; ++i)
    {
        // The window is a local of the loop body, so each pass closes the editor when it ends,
        // after 30 ms of messages.
        auto window = openEditor (instance);
        if (window == nullptr)
        {
            std::cout << "editor: FAILED to open on cycle " << i + 1 << std::endl;
            return exitCheckFailed;
        }
        pumpMessages (0.03);
    }
    if (options.openCloseCycles > 0)
        std::cout << "editor: opened and closed " << options.openCloseCycles << " times while audio played"
                  << std::endl;

    auto window = openEditor (instance);
    if (window == nullptr)
    {
        std::cout << "editor: FAILED to open" << std::endl;
        return exitCheckFailed;
    }
    pumpMessages (options.seconds);
    const auto* content = window->getContentComponent();
    const auto origin = content->getScreenPosition();
    std::cout << "editor: " << content->getWidth() << " x " << content->getHeight() << " at " << origin.x << ","
              << origin.y << std::endl;

    int status = 0;
    // An empty File means no picture was asked for; the command line leaves it so when no path is
    // given.
    if (options.screenshot != juce::File())
    {
        const bool saved = saveScreenshot (options.screenshot);
        std::cout << "screenshot: " << (saved ? options.screenshot.getFullPathName() : juce::String ("FAILED"))
                  << std::endl;
        status = saved ? 0 : exitCheckFailed;
    }

    // The editor goes while the transport still rolls, as in the cycles, and only then does the
    // feeder stop; on early returns the destructors run in the same order.
    window.reset();
    feeder.stop();
    std::cout << "audio: " << feeder.getSamplesPlayed() << " samples played with the transport rolling" << std::endl;
    return status;
}
