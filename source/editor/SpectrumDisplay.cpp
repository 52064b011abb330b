#include "editor/SpectrumDisplay.h"

#include "editor/EmbeddedArt.h"
#include "processor/OrvalenProcessor.h"

#include <tuple>

namespace
{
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
{
    // Room for every main and fill-in tick, so that building them never allocates.
    ticks.reserve (64);
    minFrequency = fullMinFrequency;
    maxFrequency = fullMaxFrequency;
    // Not opaque: the rounded corners leave the editor's frame showing, and
    // an opaque component's parent never paints there (the host showed black).
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setGlassImage (EmbeddedArt::picture (EmbeddedArt::glass));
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

bool SpectrumDisplay::SlotInputs::operator== (const SlotInputs& other) const
{
    return std::tie (generation, visible, selected, hold)
           == std::tie (other.generation, other.visible, other.selected, other.hold);
}

bool SpectrumDisplay::Inputs::operator== (const Inputs& other) const
{
    return std::tie (slots, sampleRate, minFrequency, maxFrequency, hovering, hoverX, hoverFrequency, hoverLevelDb)
           == std::tie (other.slots,
                        other.sampleRate,
                        other.minFrequency,
                        other.maxFrequency,
                        other.hovering,
                        other.hoverX,
                        other.hoverFrequency,
                        other.hoverLevelDb);
}

// Equal but for the curves of the slot that is drawn live.
bool SpectrumDisplay::Inputs::differsInLiveCurvesOnly (const Inputs& other) const
{
    auto withoutLive = *this;
    auto otherWithoutLive = other;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].selected && slots[i].visible)
            withoutLive.slots[i].generation = otherWithoutLive.slots[i].generation = 0;
    return withoutLive == otherWithoutLive;
}

bool SpectrumDisplay::Inputs::clearPending() const
{
    bool pending = false;
    for (const auto& slot : slots)
        pending = pending || slot.clearPending;
    return pending;
}

SpectrumDisplay::Inputs SpectrumDisplay::currentInputs() const
{
    Inputs now;
    for (size_t i = 0; i < now.slots.size(); ++i)
    {
        const auto& slot = processor.curveSlots[i];
        now.slots[i] = { slot.generation.load (std::memory_order_acquire),
                         slot.visible.load(),
                         slot.selected.load(),
                         slot.hold.load(),
                         slot.clearRequest.load() };
    }
    now.sampleRate = processor.getSampleRate();
    now.minFrequency = minFrequency;
    now.maxFrequency = maxFrequency;
    now.hovering = hovering;
    now.hoverX = hoverX;
    now.hoverFrequency = hoverFrequency;
    now.hoverLevelDb = hoverLevelDb;
    return now;
}

SpectrumDisplay::InputsMoved SpectrumDisplay::pollInputs()
{
    const auto now = currentInputs();
    const auto first = ! polled;
    const auto moved = first || ! (now == polledInputs) || now.clearPending();
    const auto liveCurvesOnly = moved && ! first && ! now.clearPending() && now.differsInLiveCurvesOnly (polledInputs);
    polledInputs = now;
    polled = true;
    if (! moved)
        return InputsMoved::none;
    return liveCurvesOnly ? InputsMoved::liveCurves : InputsMoved::more;
}
