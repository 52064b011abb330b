#pragma once

#include <juce_core/juce_core.h>

// What the host tool reads from an LV2 bundle and from the framework's LV2
// state without a Turtle parser: the generated files are regular enough.
namespace Lv2Bundle
{
// The URI of the plug-in the bundle's manifest.ttl declares; empty when none.
juce::String pluginUri (const juce::File& bundle);

// Another bundle declaring the same URI in a folder hosts search before the
// given one (LV2 hosts load the first copy they find); empty when none.
juce::File shadowingCopy (const juce::File& bundle, const juce::String& uri);

// The framework's LV2 state (Turtle) keeps the plug-in's block as one string
// property in the framework's own base-64 ("<size>.<characters>").
juce::MemoryBlock blockInState (const juce::String& turtle);
juce::String withBlockInState (const juce::String& turtle, const juce::MemoryBlock& block);
} // namespace Lv2Bundle
