#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A bundle loaded through the framework's own hosting, the format chosen by the
// bundle's suffix (.vst3 or .lv2): its description and one instance of its
// effect class.
class HostedModule
{
public:
    // Returns null and sets the message when the bundle has no loadable class.
    static std::unique_ptr<HostedModule>
        load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    ~HostedModule();

    const juce::PluginDescription& getDescription() const { return description; }
    juce::AudioPluginInstance& getInstance() { return *instance; }
    bool isLv2() const { return description.pluginFormatName == "LV2"; }

    // The state a host stores in its project, unwrapped to what the plug-in
    // wrote: for VST3 the component state (the plug-in's block followed by the
    // wrapper's private tail), for LV2 the block inside the state property.
    juce::MemoryBlock getComponentState();

    // Gives the plug-in a state the way a host restores a project.
    bool setComponentState (const juce::MemoryBlock& state);

private:
    HostedModule() = default;

    bool findDescription (const juce::File& bundle, juce::String& error);

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
