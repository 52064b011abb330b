#include "AppWindow.h"

namespace
{
void askTheAppToQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

AppWindow::AppWindow (const juce::String& title, juce::PropertySet* settings)
    : StandaloneFilterWindow (
        title,
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings,
        false)
{
    const auto content = getContentComponent()->getBounds();
    // The framework draws a title bar of its own inside the window manager's:
    // a second one. Its "Options" button lived in that bar; the menu takes over.
    setUsingNativeTitleBar (true);
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->setVisible (false);
    setMenuBar (this);
    setContentComponentSize (content.getWidth(), content.getHeight());
}

AppWindow::~AppWindow() { setMenuBar (nullptr); }

// The framework's window quits at once; the application first saves the state
// and ends the tone.
void AppWindow::closeButtonPressed() { askTheAppToQuit(); }

juce::StringArray AppWindow::getMenuBarNames() { return { "Options" }; }

juce::PopupMenu AppWindow::getMenuForIndex (int, const juce::String&)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveState, "Save current state...");
    menu.addItem (loadState, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetState, "Reset to default state");
    menu.addSeparator();
    juce::PopupMenu::Item quitItem ("Quit");
    quitItem.setID (quit);
    quitItem.shortcutKeyDescription = "Ctrl+Q";
    menu.addItem (std::move (quitItem));
    return menu;
}

void AppWindow::menuItemSelected (int itemId, int)
{
    // The framework's own numbers for its options are the same as ours.
    static_assert (audioSettings == 1 && saveState == 2 && loadState == 3 && resetState == 4);
    if (itemId == quit)
        askTheAppToQuit();
    else if (itemId >= audioSettings && itemId <= resetState)
    {
        handleMenuResult (itemId);
        if (itemId == resetState && onProcessorReplaced)
            onProcessorReplaced();
    }
}

bool AppWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0))
    {
        askTheAppToQuit();
        return true;
    }
    return StandaloneFilterWindow::keyPressed (key);
}
