/*
 * Loads one plug-in class from a bundle through the framework's hosting. It also translates state
 * between the host's wrapped form and the plug-in's own bytes. load checks the folder,
 * findDescription picks LV2 or VST3 by suffix and keeps the first class found, and only then is an
 * instance created. Both state methods start from the instance's current wrapped state.
 */
#include "HostedModule.h"

#include "Lv2Bundle.h"

namespace
{
constexpr const char* componentStateTag = "IComponent";
} // namespace

std::unique_ptr<HostedModule>
    HostedModule::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.isDirectory())
    {
        error = "no bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    // Plain new is used because make_unique cannot reach the private constructor.
    std::unique_ptr<HostedModule> module (new HostedModule());
    if (! module->findDescription (bundle, error))
        return nullptr;

    module->instance =
        module->format->createInstanceFromDescription (module->description, sampleRate, blockSize, error);
    if (module->instance == nullptr)
    {
        if (error.isEmpty())
            error = "the module's effect class could not be instantiated";
        return nullptr;
    }
    return module;
}

bool HostedModule::findDescription (const juce::File& bundle, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (bundle.hasFileExtension ("lv2"))
    {
        const auto uri = Lv2Bundle::pluginUri (bundle);
        if (uri.isEmpty())
        {
            error = "no plug-in URI in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
            return false;
        }
        // Another bundle with the same URI is the one LV2 hosts would load, so the load stops here
        // instead of testing a different copy.
        if (const auto other = Lv2Bundle::shadowingCopy (bundle, uri); other != juce::File())
        {
            error = "LV2 hosts load the copy of " + uri + " in " + other.getFullPathName() + ", not this bundle";
            return false;
        }
        format = std::make_unique<juce::LV2PluginFormat>();
        // Searching the bundle's parent folder lets the format discover this bundle, which
        // findAllTypesForFile then looks up by URI rather than by path.
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        format->findAllTypesForFile (found, uri);
    }
    else
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile (found, bundle.getFullPathName());
    }

    if (found.isEmpty())
    {
        error =
            "the framework's " + format->getName() + " hosting finds no plug-in class in " + bundle.getFullPathName();
        return false;
    }
    description = *found.getFirst();
    return true;
}

HostedModule::~HostedModule()
{
    // The instance is released and deleted here, before the format that created it.
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
}

// The framework's hosted VST3 instance saves an XML element holding the
// component and controller states in base64; the component state is what the
// plug-in wrote. Its hosted LV2 instance saves the plug-in's LV2 state as Turtle.
juce::MemoryBlock HostedModule::getComponentState()
{
    juce::MemoryBlock wrapped;
    instance->getStateInformation (wrapped);
    if (isLv2())
        return Lv2Bundle::blockInState (wrapped.toString());

    juce::MemoryBlock state;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
        if (const auto* component = xml->getChildByName (componentStateTag))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

bool HostedModule::setComponentState (const juce::MemoryBlock& state)
{
    juce::MemoryBlock wrapped;
    // The current wrapped state serves as the template, so everything but the plug-in's part goes
    // back unchanged.
    instance->getStateInformation (wrapped);
    if (isLv2())
    {
        const auto turtle = Lv2Bundle::withBlockInState (wrapped.toString(), state);
        if (turtle.isEmpty())
            return false;
        instance->setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
        return true;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());
    if (xml == nullptr)
        return false;

    auto* component = xml->getChildByName (componentStateTag);
    // A wrapper without the component child gets one, so the state still reaches the plug-in.
    if (component == nullptr)
        component = xml->createNewChildElement (componentStateTag);
    // Old base64 text is removed first; otherwise the new text would sit beside it and both would
    // be read as one.
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock rewrapped;
    juce::AudioProcessor::copyXmlToBinary (*xml, rewrapped);
    instance->setStateInformation (rewrapped.getData(), (int) rewrapped.getSize());
    return true;
}
