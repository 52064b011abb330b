// The standalone app "KLV Lumaspan" (binary `lumaspan`): the framework's
// standalone window and audio set-up around the plug-in's processor, with a
// transport that plays while the device runs and a live input.
#include "AppWindow.h"
#include "DevicePlayHead.h"
#include "TerminationSignal.h"
#include "ToneFade.h"
#include "editor/DesktopScale.h"
#include "processor/OrvalenProcessor.h"

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    // ~/.config/lumaspan/lumaspan.settings: the chosen audio device and the
    // analysis settings of the last run.
    juce::PropertiesFile::Options options;
    options.applicationName = "lumaspan";
    options.filenameSuffix = ".settings";
    options.folderName = ".config/lumaspan";
    return options;
}

// The framework scales its windows by the desktop's scale only where it found
// one itself (XSETTINGS, gsettings or the screen's DPI, and only under a window
// manager); it never reads Xft.dpi or GDK_SCALE. The whole window, title bar
// and all, is scaled, so the editor inside stays at 1.
void scaleWindowsAsTheDesktopSays()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    const auto frameworkScale = display != nullptr ? (float) display->scale : 1.0f;
    const auto extra = DesktopScale::extraForApp (DesktopScale::ofDesktop(), frameworkScale);
    if (! juce::approximatelyEqual (extra, 1.0f))
        desktop.setGlobalScaleFactor (extra);
}
} // namespace

class LumaspanApp : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        terminationSignal = std::make_unique<TerminationSignal>();
        settings.setStorageParameters (settingsOptions());
        scaleWindowsAsTheDesktopSays();
        window = std::make_unique<AppWindow> (getApplicationName(), settings.getUserSettings());

        auto& holder = *window->pluginHolder;
        // The output carries only the audition tone, so the input can stay
        // live without ever feeding itself back.
        holder.getMuteInputValue().setValue (false);
        holder.deviceManager.addAudioCallback (&playHead);
        attachPlayHead();
        // "Reset to default state" creates a new processor: keep it attached.
        startTimer (200);

        window->setVisible (true);
    }

    // Every way out (the window's close button, the menu, SIGTERM, a session
    // manager) ends here, with the device still running.
    void shutdown() override
    {
        stopTimer();
        if (window != nullptr)
        {
            if (auto* processor = dynamic_cast<OrvalenProcessor*> (window->getAudioProcessor()))
                ToneFade::endBeforeStopping (*processor, playHead);
            window->pluginHolder->deviceManager.removeAudioCallback (&playHead);
            detachPlayHead();
        }
        window = nullptr;
        settings.saveIfNeeded();
        terminationSignal = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        quit();
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override { attachPlayHead(); }

    // The player reads the play head under the callback lock, so it never sees
    // a half-changed pointer.
    void attachPlayHead()
    {
        if (auto* processor = window->getAudioProcessor())
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            if (processor->getPlayHead() != &playHead)
                processor->setPlayHead (&playHead);
        }
    }

    void detachPlayHead()
    {
        if (auto* processor = window->getAudioProcessor())
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            processor->setPlayHead (nullptr);
        }
    }

    juce::ApplicationProperties settings;
    DevicePlayHead playHead;
    std::unique_ptr<TerminationSignal> terminationSignal;
    std::unique_ptr<AppWindow> window;
};

START_JUCE_APPLICATION (LumaspanApp)
