#pragma once

#include "editor/LayerCache.h"

// Draws `source` over `area` scaled to cover it, centred and cropped, as
// RectanglePlacement::fillDestination draws it, at the given opacity. It goes
// through `copy`, the picture at the context's own resolution, made again only
// when the area, the scale or the picture change: a paint then blends a ready
// copy instead of resampling a large picture. Nothing for an invalid picture.
void drawCoverImage (juce::Graphics& g,
                     const juce::Image& source,
                     LayerCache& copy,
                     juce::Rectangle<int> area,
                     float opacity);
