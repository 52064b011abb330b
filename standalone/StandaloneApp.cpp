// The standalone app "KLV Lumaspan" (binary `lumaspan`): the framework's
// standalone window and audio set-up around the plug-in's processor, with a
// transport that plays while the device runs and a live input.
#include "AppWindow.h"
#include "DevicePlayHead.h"
#include "TerminationSignal.h"
#include "ToneFade.h"
#include "editor/DesktopScale.h"
#include "editor/OrvalenEditor.h"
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

// jalv gives a plug-in's editor a turn on its message loop 30 times a second,
// and the framework paints at the turn after the tick: there the editor shows
// about 16 frames a second, not 60. The app ticks every 40 ms, 25 frames, at
// about the cost of the editor in jalv. A multiple of the framework's 10 ms
// frame timer (its rate on a display that reports none), so that one wake of
// the timer thread serves both.
constexpr int appTickMs = 40;
} // namespace

class LumaspanApp : public juce::JUCEApplication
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
        attachProcessor();
        window->onProcessorReplaced = [this] { attachProcessor(); };

        window->setVisible (true);
    }

    // Every way out (the window's close button, the menu, SIGTERM, a session
    // manager) ends here, with the device still running.
    void shutdown() override
    {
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
    // The play head and the editor's cadence, for the processor the window
    // holds now. The player reads the play head under the callback lock, so it
    // never sees a half-changed pointer.
    void attachProcessor()
    {
        auto* processor = window->getAudioProcessor();
        if (processor == nullptr)
            return;
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            processor->setPlayHead (&playHead);
        }
        if (auto* editor = dynamic_cast<OrvalenEditor*> (processor->getActiveEditor()))
            editor->setTickInterval (appTickMs);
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
