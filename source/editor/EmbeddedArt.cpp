/*
 * Looks up compiled-in resources by name and turns them into a cached image or a new typeface.
 */
#include "editor/EmbeddedArt.h"

#include "BinaryData.h"

juce::Image EmbeddedArt::picture (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    // An unknown name or a zero size gives an invalid image instead of a decode attempt.
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

juce::Typeface::Ptr EmbeddedArt::displayTypeface()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (displayFont, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
