/*
 * Builds each paint of a component from layers recorded by clear, cached, live and solid, then
 * prepare and paint, in that order. prepare redraws stale cached pictures, folds the whole stack
 * and a generation counter into stackKey, and flattens the cached layers above the first live part
 * into `top`. paint then either composes into the opaque `composed` frame or draws the layers one
 * over the other. When composing, the opaque copies are rebuilt only when stackKey or the solid
 * key change. Keys at each stage (topKey, copiesKey, flatKey, composedKey) let a stage skip work
 * whose inputs are unchanged.
 */
#include "editor/Compositor.h"

namespace
{
// The bounding box of a picture's pixels that are not fully transparent.
juce::Rectangle<int> visibleBounds (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    // Formats without alpha count as opaque everywhere, so the whole picture is visible without a
    // scan.
    if (image.getFormat() != juce::Image::ARGB)
        return image.getBounds();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // The edges start inverted (left at the width, right at 0), so the first visible pixel sets
    // all four; right and bottom are exclusive.
    int left = image.getWidth(), right = 0, top = image.getHeight(), bottom = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* p = data.getLinePointer (y);
        for (int x = 0; x < image.getWidth(); ++x, p += data.pixelStride)
            if (p[juce::PixelARGB::indexA] != 0)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x + 1);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y + 1);
            }
    }
    // If no pixel has alpha, right stays 0 and the box is empty; a single visible pixel at (3, 5)
    // gives left 3, top 5, right 4, bottom 6, a 1 by 1 box.
    return right > left ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
}

// A copy of `under` with `over` drawn at its origin; an invalid `over` leaves a plain copy.
juce::Image stacked (const juce::Image& under, const juce::Image& over)
{
    auto image = under.createCopy();
    if (over.isValid())
    {
        juce::Graphics g (image);
        g.drawImageAt (over, 0, 0);
    }
    return image;
}
} // namespace

// Forgets the described layers and the solid part but keeps `pictures`, `top` and the opaque
// copies, so their pixels and keys carry over to the next paint.
void Compositor::clear()
{
    layers.clear();
    solidKey = {};
    solidPaint = nullptr;
    solidRegion = nullptr;
}

Compositor::Picture& Compositor::slotPicture (int slot)
{
    jassert (slot >= 0);
    if ((size_t) slot >= pictures.size())
        pictures.resize ((size_t) slot + 1);
    return pictures[(size_t) slot];
}

void Compositor::cached (int slot, const LayerCache::Key& key, Painter paint)
{
    // Creating the picture here lets prepare index `pictures` by slot without growing it.
    slotPicture (slot);
    layers.push_back ({ false, slot, key, std::move (paint), nullptr });
}

void Compositor::live (Painter paint, const juce::RectangleList<int>* reach)
{
    // Slot -1 marks a live layer; that slot still enters the stack key in prepare, so moving a
    // live part among cached ones changes the key.
    layers.push_back ({ true, -1, {}, std::move (paint), reach });
}

void Compositor::solid (const LayerCache::Key& key, Painter paint, const juce::RectangleList<int>* region)
{
    // One solid part is kept and a later call replaces it; `region` is only a pointer, read during
    // paint.
    solidKey = key;
    solidPaint = std::move (paint);
    solidRegion = region;
}

size_t Compositor::firstLive() const
{
    // Returns layers.size() when nothing is live, so loops starting at firstLive() + 1 run zero
    // times.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].isLive)
            return i;
    return layers.size();
}

bool Compositor::hasCachedTop() const
{
    for (auto i = firstLive() + 1; i < layers.size(); ++i)
        if (! layers[i].isLive)
            return true;
    return false;
}

bool Compositor::prepare (juce::Graphics& g,
                          juce::Rectangle<int> newBounds,
                          const juce::RectangleList<int>& newComposable,
                          bool layeredAfterChange)
{
    // base() takes the size and mapping of every opaque copy from the bottom layer's picture, so
    // that layer must be cached.
    jassert (! layers.empty() && ! layers.front().isLive);
    bounds = newBounds;
    composable = newComposable;
    const auto grid = LayerCache::DeviceGrid::of (g);
    auto redrawn = false;
    LayerCache::Key key;
    for (const auto& layer : layers)
    {
        key.add (layer.slot);
        if (layer.isLive)
            continue;
        key.add (layer.key);
        auto& picture = pictures[(size_t) layer.slot];
        // A picture is kept while the bounds, the device grid and its key all match; otherwise it
        // is drawn again and its derived data marked stale.
        if (picture.cache.isValidFor (bounds, grid, layer.key))
            continue;
        picture.cache.redraw (bounds, grid, layer.key, layer.paint);
        picture.redrawn();
        redrawn = true;
    }
    // The generation separates stacks with equal keys whose pictures were redrawn, for example
    // after a bounds change, so every key built from stackKey changes with it.
    if (redrawn)
        ++generation;
    stackKey = key.add (generation);
    flattenTop();
    composing = grid.isWhole() && ! (redrawn && layeredAfterChange) && ! composable.isEmpty();
    return composing;
}

// One picture for the cached layers above the first live part, shown where
// none of the live parts between them is drawn.
void Compositor::flattenTop()
{
    std::vector<int> slots;
    for (auto i = firstLive() + 1; i < layers.size(); ++i)
        if (! layers[i].isLive)
            slots.push_back (layers[i].slot);
    // With one cached layer above, topPicture uses that picture itself; with none there is nothing
    // to flatten.
    if (slots.size() < 2)
        return;
    // The slot list enters the key as raw bytes, so a different set or order of slots flattens
    // again under the same stackKey.
    const auto key = LayerCache::Key().add (stackKey).add (slots.data(), slots.size() * sizeof (int));
    if (key == topKey)
        return;
    topKey = key;
    // Folds from the left: slots {2, 4, 5} give 2 stacked with 4, then that result stacked with 5.
    top.cache.stack (pictures[(size_t) slots[0]].cache, pictures[(size_t) slots[1]].cache);
    for (size_t k = 2; k < slots.size(); ++k)
        top.cache.stack (top.cache, pictures[(size_t) slots[k]].cache);
    top.redrawn();
}

void Compositor::Picture::redrawn()
{
    extentStale = true;
    bytesStale = true;
}

const juce::Rectangle<int>& Compositor::Picture::visibleExtent()
{
    if (extentStale)
    {
        extent = visibleBounds (cache.getPicture());
        extentStale = false;
    }
    return extent;
}

Compositor::Picture& Compositor::topPicture()
{
    // Exactly one cached layer above the first live part is used as it is; any other count yields
    // the flattened `top`.
    Picture* only = nullptr;
    int count = 0;
    for (auto i = firstLive() + 1; i < layers.size(); ++i)
        if (! layers[i].isLive && count++ == 0)
            only = &pictures[(size_t) layers[i].slot];
    return count == 1 ? *only : top;
}

void Compositor::refreshCopies (bool needFlat)
{
    const auto key = LayerCache::Key().add (stackKey).add (solidKey);
    if (key != copiesKey || ! under.isValid())
    {
        copiesKey = key;
        // Clearing flatKey forces the flat copies to rebuild, and composedValid false makes the
        // next compose redo every composable pixel.
        flatKey = {};
        composedValid = false;
        const auto& picture = base().getPicture();
        // An opaque RGB image cleared to black; every layer below the first live part is cached,
        // so each has a picture to draw.
        under = juce::Image (juce::Image::RGB, picture.getWidth(), picture.getHeight(), true);
        {
            juce::Graphics g (under);
            for (size_t i = 0; i < firstLive(); ++i)
                g.drawImageAt (pictures[(size_t) layers[i].slot].cache.getPicture(), 0, 0);
        }
        underSolid = {};
        if (solidPaint != nullptr)
        {
            underSolid = under.createCopy();
            juce::Graphics g (underSolid);
            // The solid painter draws in component coordinates, so the bottom picture's mapping
            // into its own pixels is applied first.
            g.addTransform (base().toPicture());
            solidPaint (g);
        }
    }
    // Flat copies are built only when compose asks for them, and once per copiesKey.
    if (! needFlat || flatKey == copiesKey)
        return;
    flatKey = copiesKey;
    const auto over = hasCachedTop() ? topPicture().cache.getPicture() : juce::Image();
    flat = stacked (under, over);
    flatSolid = underSolid.isValid() ? stacked (underSolid, over) : juce::Image();
}

// Layers that cover everything blend fastest from bytes laid out like the
// picture's; sparse ones skip their clear pixels.
void Compositor::blend (Picture& picture, juce::RectangleList<int> rects)
{
    // Only visible pixels can change `composed`, so a fully transparent picture blends nothing.
    rects.clipTo (picture.visibleExtent());
    if (rects.isEmpty())
        return;
    const auto& image = picture.cache.getPicture();
    // visibleExtent above refreshed `extent`; any transparent border sends the picture down the
    // sparse path.
    if (picture.extent != image.getBounds())
    {
        PixelSpans::blendRects (image, composed, rects);
        return;
    }
    if (picture.bytesStale)
    {
        picture.bytes.prepare (image);
        picture.bytesStale = false;
    }
    picture.bytes.blendRects (composed, rects);
}

// Where the picture's extent is not known yet, it is drawn whole.
void Compositor::drawPicture (juce::Graphics& g, const Picture& picture)
{
    const auto& image = picture.cache.getPicture();
    // A const picture cannot scan for its extent, so a stale one is drawn whole and a known empty
    // one not at all; otherwise only its extent, mapped to component coordinates, rounded outward
    // and widened by one pixel, is drawn.
    if (picture.extentStale || picture.extent == image.getBounds())
        picture.cache.draw (g);
    else if (! picture.extent.isEmpty())
        picture.cache.drawPart (g,
                                picture.extent.toFloat()
                                    .transformedBy (picture.cache.fromPicture())
                                    .getSmallestIntegerContainer()
                                    .expanded (1));
}

void Compositor::paint (juce::Graphics& g,
                        const LayerCache::Key& frameKey,
                        const std::function<juce::RectangleList<int>()>& changed)
{
    // `composing` is what the last prepare returned, so prepare runs before each paint.
    if (composing)
        compose (g, frameKey, changed);
    else
        drawLayered (g, nullptr);
}

void Compositor::paintDirectly (juce::Graphics& g) const
{
    for (const auto& layer : layers)
    {
        // Each layer starts from the incoming state, so a clip or transform set by one layer never
        // reaches the next.
        const juce::Graphics::ScopedSaveState saved (g);
        layer.paint (g);
    }
}

// The layers one over the other: everywhere, or only `within`, where the
// live parts are drawn only if they reach it.
void Compositor::drawLayered (juce::Graphics& g, const juce::RectangleList<int>* within)
{
    const juce::Graphics::ScopedSaveState saved (g);
    if (within != nullptr && ! g.reduceClipRegion (*within))
        return;
    // With `within`, a live part is drawn only if it has a reach that meets `within`; one without
    // a reach is left out.
    const auto drawn = [within] (const Layer& layer)
    { return within == nullptr || (layer.reach != nullptr && layer.reach->intersects (*within)); };

    const auto first = firstLive();
    auto topAsOne = hasCachedTop();
    for (auto i = first + 1; i < layers.size(); ++i)
        topAsOne = topAsOne && ! (layers[i].isLive && drawn (layers[i]));
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& layer = layers[i];
        // At the first layer above the first live part, the one picture stands for every layer
        // above, so drawing stops there.
        if (topAsOne && i > first)
        {
            drawPicture (g, topPicture());
            return;
        }
        if (! layer.isLive)
            drawPicture (g, pictures[(size_t) layer.slot]);
        else if (drawn (layer))
            layer.paint (g);
    }
}

void Compositor::compose (juce::Graphics& g,
                          const LayerCache::Key& frameKey,
                          const std::function<juce::RectangleList<int>()>& changed)
{
    const auto& picture = base().getPicture();
    // A new size has undefined pixels, so the frame is marked invalid and put together whole.
    if (composed.getWidth() != picture.getWidth() || composed.getHeight() != picture.getHeight())
    {
        composed = juce::Image (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false);
        composedValid = false;
    }

    juce::RectangleList<int> reach;
    auto reachesAll = false;
    for (const auto& layer : layers)
        if (layer.isLive)
        {
            // A live part without reach may draw anywhere composable, so no pixel can come from
            // the flat copies.
            reachesAll = reachesAll || layer.reach == nullptr;
            const auto& part = layer.reach != nullptr ? *layer.reach : composable;
            if (reach.isEmpty())
                reach = part;
            else
                reach.add (part);
        }
    reach.clipTo (composable);
    refreshCopies (! reachesAll);

    const auto key = LayerCache::Key().add (frameKey).add (copiesKey);
    // The frame is reused only if it was fully built before and neither the frame key nor the
    // copies changed.
    const auto known = composedValid && key == composedKey;
    auto area = known && changed != nullptr ? changed() : composable;
    // Everything the live parts touch is put together again with the changed
    // pixels: they are then drawn without a clip of many rectangles, which
    // costs the renderer more than the few extra pixels.
    if (! area.isEmpty())
        area.add (reach);
    area.clipTo (composable);
    // If changed() gives nothing for a reused frame, no reach is added and the kept frame is shown
    // unchanged.
    composedKey = key;
    composedValid = true;
    if (! area.isEmpty())
        recompose (area, reach, reachesAll);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (composable))
        {
            g.setOpacity (1.0f);
            LayerCache::drawWithinClip (g, composed, base().fromPicture());
        }
    }
    // Pixels outside `composable` are drawn layered, with live parts only where their reach meets
    // them.
    juce::RectangleList<int> rest (bounds);
    rest.subtract (composable);
    if (! rest.isEmpty())
        drawLayered (g, &rest);
}

// Puts `composed` together again inside `area`: cached pixels are copied in,
// and only where the live parts reach are they drawn and the layers above
// them blended again.
void Compositor::recompose (const juce::RectangleList<int>& area,
                            const juce::RectangleList<int>& reach,
                            bool reachesAll)
{
    const auto& b = base();
    const auto areaPixels = b.pictureRects (area);
    const auto inArea = [&b, &areaPixels] (const juce::RectangleList<int>& rects)
    {
        auto pixels = b.pictureRects (rects);
        pixels.clipTo (areaPixels);
        return pixels;
    };
    const auto reachPixels = inArea (reach);
    // Where some pixels lie outside every reach, the whole area first takes the flat blend;
    // reached pixels are overwritten below.
    if (! reachesAll)
        PixelSpans::copyRects (flat, composed, areaPixels);
    // Inside the solid region the flat copy with the solid part replaces the plain one; reached
    // pixels restart from the matching copy under the first live part.
    if (solidRegion != nullptr && underSolid.isValid())
    {
        const auto solidPixels = inArea (*solidRegion);
        if (! reachesAll)
            PixelSpans::copyRects (flatSolid, composed, solidPixels);
        auto reachSolid = reachPixels;
        reachSolid.clipTo (solidPixels);
        PixelSpans::copyRects (underSolid, composed, reachSolid);
        auto reachPlain = reachPixels;
        reachPlain.subtract (reachSolid);
        PixelSpans::copyRects (under, composed, reachPlain);
    }
    else
    {
        PixelSpans::copyRects (under, composed, reachPixels);
    }

    juce::Graphics canvas (composed);
    canvas.addTransform (b.toPicture());
    // Clipping to the area's bounding box keeps a single rectangle for the renderer; an empty clip
    // draws nothing.
    if (! canvas.reduceClipRegion (area.getBounds()))
        return;
    const auto first = firstLive();
    if (first >= layers.size())
        return;
    layers[first].paint (canvas);

    // Above the first live part: where no other live part reaches, the
    // cached layers blend as one; where one does, in turn with it.
    juce::RectangleList<int> between;
    for (auto i = first + 1; i < layers.size(); ++i)
        if (layers[i].isLive)
            between.add (layers[i].reach != nullptr ? *layers[i].reach : composable);
    // Example: reach (0, 0, 100, 10) and a later live part over (0, 0, 40, 10) give inTurn as the
    // left 40 columns and asOne as the right 60, where the cached top blends once.
    auto inTurn = reachPixels;
    inTurn.clipTo (b.pictureRects (between));
    auto asOne = reachPixels;
    asOne.subtract (inTurn);
    if (! asOne.isEmpty() && hasCachedTop())
        blend (topPicture(), asOne);
    if (inTurn.isEmpty())
        return;
    for (auto i = first + 1; i < layers.size(); ++i)
    {
        const auto& layer = layers[i];
        if (! layer.isLive)
        {
            blend (pictures[(size_t) layer.slot], inTurn);
            continue;
        }
        const juce::Graphics::ScopedSaveState saved (canvas);
        // A later live part without reach draws within the area clip alone; one whose reach clips
        // to nothing is skipped.
        if (layer.reach == nullptr || canvas.reduceClipRegion (*layer.reach))
            layer.paint (canvas);
    }
}

juce::RectangleList<int> CoveringComponent::roundedCover (juce::Rectangle<int> bounds, int corner, bool fullEdges)
{
    const auto edge = fullEdges ? 0 : 1;
    // Two overlapping rectangles form a cross: bounds 100 by 40, corner 6 and fullEdges false give
    // (6, 1, 88, 38) and (1, 6, 98, 28), leaving the four 6 by 6 corner squares out.
    juce::RectangleList<int> cover (bounds.reduced (corner, edge));
    cover.add (bounds.reduced (edge, corner));
    return cover;
}
