#include "editor/CoverImage.h"

void drawCoverImage (juce::Graphics& g,
                     const juce::Image& source,
                     LayerCache& copy,
                     juce::Rectangle<int> area,
                     float opacity)
{
    if (! source.isValid() || area.isEmpty())
        return;
    const auto paintPicture = [&] (juce::Graphics& pg)
    { pg.drawImage (source, area.toFloat(), juce::RectanglePlacement::fillDestination); };
    if (LayerCache::bypass)
    {
        g.setOpacity (opacity);
        paintPicture (g);
        g.setOpacity (1.0f);
        return;
    }
    copy.draw (g, area, LayerCache::Key().add (source), paintPicture, opacity);
}
