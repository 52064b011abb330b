/*
 * Every cover goes through slot 0 of one compositor keyed by the source image, so a new picture or
 * area redraws the kept copy.
 */
#include "editor/CoverImage.h"

void CoverImage::draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area, float opacity)
{
    if (! source.isValid() || area.isEmpty())
        return;
    compositor.draw (
        g,
        0,
        area,
        Compositor::Key().add (source),
        [&] (juce::Graphics& pg) { pg.drawImage (source, area.toFloat(), juce::RectanglePlacement::fillDestination); },
        opacity);
}
