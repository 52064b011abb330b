#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The framework's window and player, after the modules they build on.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The app's window: the framework's standalone window under the window
// manager's own title bar, with the framework's options (and Quit) in a menu
// bar above the editor instead of a button in a title bar of its own. Every
// way to close it asks the application to quit, which ends the audition tone
// before the device stops.
class AppWindow : public juce::StandaloneFilterWindow, private juce::MenuBarModel
{
public:
    AppWindow (const juce::String& title, juce::PropertySet* settings);
    ~AppWindow() override;

    void closeButtonPressed() override;

    // After "Reset to default state", which replaces the processor and its
    // editor.
    std::function<void()> onProcessorReplaced;

    // The menu's items, in order; exposed for the tests.
    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState,
        quit
    };

private:
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int itemId, int menuIndex) override;
    bool keyPressed (const juce::KeyPress& key) override;
};
