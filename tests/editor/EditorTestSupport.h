#pragma once

#include "common/MouseEvents.h"
#include "common/TestImages.h"
#include "editor/EmbeddedArt.h"
#include "editor/OrvalenEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace juce
{
// The framework's own message pump step; lets tests run timers without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
inline juce::MouseEvent mouseEventAt (juce::Component& target,
                                      juce::Point<float> position,
                                      juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    return handMadeMouseEvent (target, position, modifiers);
}

inline void pressAt (juce::Component& target,
                     float x,
                     float y,
                     juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    target.mouseDown (mouseEventAt (target, { x, y }, modifiers));
}

inline void releaseAt (juce::Component& target, float x, float y)
{
    target.mouseUp (mouseEventAt (target, { x, y }, juce::ModifierKeys()));
}

// Delivers queued messages (timer callbacks among them) for the given time.
inline void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
}

using testimages::render;
using testimages::saveArtefact;

// Set on a component as its cached image, it records what the component is
// asked to repaint, in the component's own coordinates, and draws nothing.
// Setting it repaints the whole component: clear it before watching.
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    bool covers (juce::Rectangle<int> area) const { return everything || areas.containsRectangle (area); }
    bool isEmpty() const { return ! everything && areas.isEmpty(); }
    void clear()
    {
        everything = false;
        areas.clear();
    }

    bool everything = false;
    juce::RectangleList<int> areas;
};

// The embedded pictures with one of them missing, for an editor's constructor.
inline OrvalenEditor::PictureLoader withoutPicture (std::string name)
{
    return [name] (const char* resource) { return resource == name ? juce::Image() : EmbeddedArt::picture (resource); };
}

// Counts pixels close to a colour, a cheap check that something was drawn in it.
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}
} // namespace editortest
