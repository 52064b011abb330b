#include "editor/SpectrumDisplay.h"

#include "BinaryData.h"

namespace
{
juce::Image loadGlassPicture()
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource ("placa_acrilica_png", size))
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

juce::Image makeMagnifier()
{
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xffffffff));
    g.drawEllipse (1.5f, 1.5f, 10.0f, 10.0f, 1.7f);
    g.drawLine (9.0f, 9.0f, 16.0f, 16.0f, 2.0f);
    return image;
}
} // namespace

// Made with the first display and shared until the last one goes.
struct SpectrumDisplay::SharedCursor
{
    juce::Image image = makeMagnifier();
    juce::MouseCursor cursor { image, 6, 6 };
};

SpectrumDisplay::SpectrumDisplay (OrvalenProcessor& p, Drawing drawing)
    : processor (p)
    , compositor (drawing)
    , glass (drawing)
{
    // Room for every main and fill-in tick, so that building them never allocates.
    ticks.reserve (64);
    minFrequency = fullMinFrequency;
    maxFrequency = fullMaxFrequency;
    // Not opaque: the rounded corners leave the editor's frame showing, and
    // an opaque component's parent never paints there (the host showed black).
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setGlassImage (loadGlassPicture());
}

// The processor outlives every editor: a tone this display still holds (the
// window closed mid-press) would otherwise play on with no release to end it.
SpectrumDisplay::~SpectrumDisplay() { endTone(); }

void SpectrumDisplay::setGlassImage (const juce::Image& image)
{
    glassImage = image;
    repaint();
}

juce::Image SpectrumDisplay::magnifierImage() const { return sharedCursor->image; }

juce::MouseCursor SpectrumDisplay::getMouseCursor()
{
    if (zoomDragging || overZoomBar)
        return sharedCursor->cursor;
    return juce::MouseCursor::CrosshairCursor;
}

void SpectrumDisplay::resized() { rebuildPixelFrequencies(); }
