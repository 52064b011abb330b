/*
 * Paints one row of keys and a caption for a curve slot and turns clicks into flag changes on the
 * processor's slot. resized lays out four equal key rectangles that both paint and hit testing
 * use. Each key is drawn through the compositor in one of eight slots, by key and lit state, while
 * keyFor fixes the lit colours once per strip. Presses act on mouse down, except CLR, which only
 * latches and sends its clear requests on mouse up.
 */
#include "editor/CurveStrip.h"

#include "editor/EditorLook.h"
#include "processor/OrvalenProcessor.h"

namespace
{
// Moves a channel toward 255, keeping `keep` of the distance: 0 with 0.8333333 becomes 42.
juce::uint8 lighter (juce::uint8 x, float keep) { return (juce::uint8) (255.0f - (255.0f - (float) x) * keep); }
// Scales a channel toward 0: 255 with 0.71428573 becomes 182.
juce::uint8 darker (juce::uint8 x, float keep) { return (juce::uint8) ((float) x * keep); }

bool keyHit (juce::Rectangle<float> r, juce::Point<float> p)
{
    // Half-open on the right and bottom, so a point on the border between two keys hits only the
    // right-hand one.
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

bool validSlot (int index) { return index >= 0 && index < numCurveSlots; }
} // namespace

CurveStrip::CurveStrip (OrvalenProcessor& p, int index, Drawing drawing)
    : processor (p)
    , slotIndex (index)
    , litKey (keyFor (index))
    , compositor (drawing)
{
    // Unclipped painting lets a lit key's glow spill past the strip's bounds.
    setPaintingIsUnclipped (true);
}

void CurveStrip::repaintWithGlow()
{
    if (auto* parent = getParentComponent())
        parent->repaint (getBoundsInParent().expanded (glowMargin));
    else
        repaint();
}

CurveStrip::~CurveStrip() = default;

EngravedKey CurveStrip::keyFor (int index)
{
    EngravedKey key;
    // Five rings, i from 1 to 5, with second values 0.35 / i: 0.35, 0.175 and so on down to 0.07.
    for (int i = 1; i <= 5; ++i)
        key.rings.emplace_back ((float) i, 0.35f / (float) i);

    // Slot 0 and any index outside the slots share the fixed colours, so slotColours is read only
    // for valid indices above 0.
    if (! validSlot (index) || index == 0)
    {
        key.glow = juce::Colour (0xFF00A2FF);
        key.top = juce::Colour (0xFF3399FF);
        key.bottom = juce::Colour (0xFF003399);
        key.highlight = juce::Colour (0x8088CCFF);
    }
    else
    {
        const auto c = slotColours[(size_t) index];
        key.glow = c;
        key.top = juce::Colour (lighter (c.getRed(), 0.8333333f),
                                lighter (c.getGreen(), 0.8333333f),
                                lighter (c.getBlue(), 0.8333333f),
                                c.getAlpha());
        key.bottom = juce::Colour (darker (c.getRed(), 0.71428573f),
                                   darker (c.getGreen(), 0.71428573f),
                                   darker (c.getBlue(), 0.71428573f),
                                   c.getAlpha());
        key.highlight = juce::Colour (lighter (c.getRed(), 0.5555556f),
                                      lighter (c.getGreen(), 0.5555556f),
                                      lighter (c.getBlue(), 0.5555556f),
                                      (juce::uint8) 0x80);
    }
    // Both text colours are the glow colour at two fixed alphas.
    key.textDiagonal = key.glow.withAlpha ((juce::uint8) 0x4C);
    key.textStraight = key.glow.withAlpha ((juce::uint8) 0x99);
    return key;
}

void CurveStrip::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Keys are 0.91875 of the strip's height, centred vertically by `y`.
    const float kh = h * 0.735f * 1.25f;
    const float y = (h - kh) * 0.5f;
    // Four keys and three 3-pixel gaps fill the width after a 2-pixel left margin and the
    // caption's room: at width 200, kw is (198 - 48 - 9) / 4 = 35.25, so keys start at 2, 40.25,
    // 78.5 and 116.75 and the last ends at 152.
    const float kw = ((w - 2.0f) - (w * 0.22f + 4.0f) - 9.0f) * 0.25f;

    selBounds = { 2.0f, y, kw, kh };
    onBounds = selBounds.withX (2.0f + (kw + 3.0f));
    holdBounds = selBounds.withX (2.0f + 2.0f * (kw + 3.0f));
    clrBounds = selBounds.withX (2.0f + 3.0f * (kw + 3.0f));
}

void CurveStrip::paint (juce::Graphics& g)
{
    if (! validSlot (slotIndex))
        return;

    auto& slot = processor.curveSlots[(size_t) slotIndex];
    const bool selLit = processor.selectedSlot.load() == slotIndex;
    const bool onLit = slot.visible.load();

    // The caption is right-aligned in the space its own width needs, in the room resized leaves
    // right of the keys.
    const auto caption = "Curva " + juce::String (slotIndex + 1);
    const float tw = captionFont.getStringWidthFloat (caption);
    g.setFont (captionFont);
    g.setColour (EditorLook::captionColour);
    g.drawText (caption,
                juce::Rectangle<float> ((float) getWidth() - tw, 0.0f, tw, (float) getHeight()),
                juce::Justification::centred,
                true);

    blitKey (g, 0, selLit);
    blitKey (g, 1, onLit);
    blitKey (g, 2, slot.hold.load());
    blitKey (g, 3, clrPressed);
}

void CurveStrip::blitKey (juce::Graphics& g, int key, bool lit)
{
    static const char* const texts[] = { "SEL", "ON", "HOLD", "CLR" };
    const juce::Rectangle<float> bounds[] = { selBounds, onBounds, holdBounds, clrBounds };
    // Room for the outermost glow ring and its anti-aliased edge; drawn at the
    // key's own sub-pixel position so the copy blits 1:1.
    compositor.draw (g,
                     2 * key + (lit ? 1 : 0),
                     bounds[key].expanded (5.0f).getSmallestIntegerContainer(),
                     Compositor::Key().add (bounds[key]).add (buttonFont),
                     [&] (juce::Graphics& kg) { drawKey (kg, bounds[key], texts[key], lit); });
}

void CurveStrip::drawKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit)
{
    // The body sits 2 pixels inside the key on every side, and its size never goes below zero for
    // a tiny key.
    const juce::Rectangle<float> body (r.getX() + 2.0f,
                                       r.getY() + 2.0f,
                                       juce::jmax (0.0f, r.getWidth() - 4.0f),
                                       juce::jmax (0.0f, r.getHeight() - 4.0f));
    if (lit)
        litKey.drawLitBody (g, body);
    else
        EngravedKey::drawUnlitBody (g, body, 0.0f, juce::jmax (0.0f, r.getHeight() - 4.0f));

    g.setFont (buttonFont);
    litKey.drawText (g, text, body, lit);
}

void CurveStrip::pressSel()
{
    processor.selectedSlot.exchange (slotIndex);
    // Only this slot's selected flag is set; every other slot's is cleared.
    for (int k = 0; k < numCurveSlots; ++k)
        processor.curveSlots[(size_t) k].selected.exchange (k == slotIndex);
}

void CurveStrip::pressOn()
{
    auto& visible = processor.curveSlots[(size_t) slotIndex].visible;
    visible.exchange (! visible.load());
}

void CurveStrip::pressHold()
{
    auto& slot = processor.curveSlots[(size_t) slotIndex];
    const bool wasHeld = slot.hold.load();
    // The peaks are cleared before hold turns on, so a held curve never shows old peaks.
    if (! wasHeld)
    {
        // Start the held curve empty, without racing the analysis thread's update.
        const juce::ScopedLock guard (slot.lock);
        std::fill (slot.peakCurve.begin(), slot.peakCurve.end(), SpectrumAnalysis::floorDb);
    }
    slot.hold.exchange (! wasHeld);
}

void CurveStrip::mouseDown (const juce::MouseEvent& event)
{
    if (! validSlot (slotIndex))
        return;

    const juce::Point<float> p ((float) event.x, (float) event.y);
    // Only the first key containing the point acts; CLR only latches here and clears on release.
    if (keyHit (selBounds, p))
        pressSel();
    else if (keyHit (onBounds, p))
        pressOn();
    else if (keyHit (holdBounds, p))
        pressHold();
    else if (keyHit (clrBounds, p))
        clrPressed = true;
    // Repaints after any press, even outside every key.
    repaintWithGlow();
}

void CurveStrip::mouseUp (const juce::MouseEvent&)
{
    // The clear fires on the first release after pressing CLR, wherever the mouse is released.
    if (! clrPressed)
        return;

    clrPressed = false;
    auto& slot = processor.curveSlots[(size_t) slotIndex];
    // Both the curve and the scope of this slot are asked to clear.
    slot.clearRequest.exchange (true);
    slot.scopeClearRequest.exchange (true);
    repaintWithGlow();
}
