#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

// Pictures of components for the tests, and the artefact folder where a
// person can look at them after a run.
namespace testimages
{
// The component and its children painted into a new image of its size at
// scale 1, as one paint of a window shows them.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// Writes bytes to the artefact folder under the given file name, replacing
// an older file of that name.
inline void saveArtefactFile (const juce::String& fileName, const void* data, size_t size)
{
    const juce::File dir (LUMASPAN_TEST_ARTEFACTS_DIR);
    dir.createDirectory();
    dir.getChildFile (fileName).replaceWithData (data, size);
}

// Writes an image to the artefact folder as "<name>.png".
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    juce::MemoryOutputStream png;
    if (juce::PNGImageFormat().writeImageToStream (image, png))
        saveArtefactFile (name + ".png", png.getData(), png.getDataSize());
}
} // namespace testimages
