/*
 * Draws a half-circle stereo scope. Per-sector powers from the processor become weighted radii
 * from 0 to 1, which are smoothed and drawn as a shape in three overlapping parts (left, centre,
 * right). Each curve slot's running maxima are drawn as outlines, and a balance bar sits below.
 * Each paint first consumes clear requests. describeLayers then gives the compositor a mix of
 * cached layers, each keyed on what it depends on, and live layers; the compositor either composes
 * them or paints them directly. paintLive updates the smoothed, held and target arrays along with
 * lastBalance and settled, and the held outlines, the balance bar and pollInputs all read these.
 * pollInputs tells whether anything visible could have changed since the last poll.
 */
#include "editor/StereoScope.h"

#include "editor/EditorLook.h"
#include "editor/EmbeddedArt.h"
#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float cornerSize = EditorLook::panelCornerSize;
// The weight falls from 1 at the middle sector to 1 - 0.874 = 0.126 at both ends.
constexpr float edgeWeight = 0.874f;
constexpr float floorDb = -100.0f;
// Levels from -50 to 0 dB map onto radii 0 to 1 before weighting; anything lower gives 0.
constexpr float shownRangeDb = 50.0f;
// Each paint closes 35% of the gap when a value rises but only 2% when it falls, so peaks appear
// at once and decay slowly.
constexpr float riseCoefficient = 0.35f;
constexpr float fallCoefficient = 0.02f;
// Radii below this are drawn at the centre point, as if silent.
constexpr float invisibleLevel = 0.005f;
// A smoothed value this close to its target snaps onto it, so the smoothing
// comes to rest: a thousandth of a pixel at the largest panel, and 120 of
// them stay under the 0.001 the balance bar treats as silence.
constexpr float restDistance = 5.0e-6f;
using EditorLook::glassOpacity;

const juce::Colour backgroundColour (0xff080a0c);
const juce::Colour wedgeColour (0x0fd93838);
const juce::Colour gridColour (0x38f1f5f9);
const juce::Colour channelColour (0xffd0d8e0);
const juce::Colour trackColour (0xff1e2832);
const juce::Colour centreTickColour (0xff2a3d4a);
const juce::Colour lowEndColour (0xffd93838);
const juce::Colour highEndColour (0xff3097b5);
const juce::Colour scaleLabelColour (0xff8a9aab);
const juce::Colour borderColour (0x806e6e6e);
constexpr juce::uint8 barAlpha = 0xd9;

// The sectors run from 0 at the left edge to this one at the right.
constexpr int lastSector = StereoScope::numSectors - 1;

// Sector ranges of the left, centre and right parts; 30 and 90 are shared.
struct SectorRange
{
    int first, last;
    bool contains (int v) const { return v >= first && v <= last; }
};
// Each shared sector ends one part and starts the next, so the parts meet without a gap.
constexpr SectorRange ranges[3] { { 0, 30 }, { 30, 90 }, { 90, lastSector } };
} // namespace

juce::Point<float> StereoScope::Geometry::at (float angle, float r) const
{
    // Angle 0 points straight up and positive angles go right; y is subtracted because screen y
    // grows downward.
    return { cx + std::sin (angle) * r, cy - std::cos (angle) * r };
}

StereoScope::StereoScope (OrvalenProcessor& p, Drawing drawing)
    : processor (p)
    , compositor (drawing)
{
    setGlassImage (EmbeddedArt::picture (EmbeddedArt::glass));
}

StereoScope::~StereoScope() = default;

// Sector 0 maps to -pi/2 (left), lastSector to +pi/2 (right), and the middle sector points
// straight up.
float StereoScope::sectorAngle (int v) { return (float) v / (float) lastSector * pi - halfPi; }

float StereoScope::sectorWeight (int v)
{
    // Example: a sector a quarter of the way across gets 1 - 0.25 * 2 * 0.874 ≈ 0.563.
    return 1.0f - std::abs ((float) v / (float) lastSector - 0.5f) * 2.0f * edgeWeight;
}

float StereoScope::sectorTarget (float e, int v)
{
    // NaN and negative powers fail A > 0 and count as silence; +inf saturates.
    const auto amplitude = std::sqrt (e);
    // e is a power, so the amplitude is its square root and the level is 20 * log10. Example: e =
    // 0.01 gives amplitude 0.1, which is -20 dB, and (-20 + 50) / 50 = 0.6 before weighting.
    const auto level = amplitude > 0.0f ? std::max (20.0f * std::log10 (amplitude), floorDb) : floorDb;
    const auto target = sectorWeight (v) * (level + shownRangeDb) / shownRangeDb;
    return std::min (std::max (target, 0.0f), 1.0f);
}

float StereoScope::balanceOf (float centreSum, float sideSum)
{
    const auto total = centreSum + sideSum;
    // For non-negative sums the result runs from -1 (all sides) to +1 (all centre). Near-silence
    // gives +1, the same as all centre.
    return total > 0.001f ? (centreSum - sideSum) / total : 1.0f;
}

juce::Colour StereoScope::balanceColour (float balance)
{
    if (balance <= 0.3f)
        return lowEndColour.withAlpha (barAlpha);
    if (balance >= 0.75f)
        return highEndColour.withAlpha (barAlpha);
    // The colour blends linearly between the ends; for example, 0.525 is halfway.
    return lowEndColour.interpolatedWith (highEndColour, (balance - 0.3f) / 0.45f).withAlpha (barAlpha);
}

void StereoScope::setGlassImage (const juce::Image& image)
{
    glassImage = image;
    repaint();
}

void StereoScope::paintBackdrop (juce::Graphics& g, const Geometry& geo)
{
    const juce::Point<float> centre (geo.cx, geo.cy);

    juce::Path leftWedge, rightWedge;
    leftWedge.startNewSubPath (centre);
    rightWedge.startNewSubPath (centre);
    // Each wedge has 51 points over a quarter turn: the left one spans -90° to -45° and the right
    // one 45° to 90°.
    for (int i = 0; i <= 50; ++i)
    {
        leftWedge.lineTo (geo.at ((float) i / 50.0f * 0.25f * pi - halfPi, geo.radius));
        rightWedge.lineTo (geo.at (((float) i / 50.0f * 0.25f + 0.75f) * pi - halfPi, geo.radius));
    }
    leftWedge.closeSubPath();
    rightWedge.closeSubPath();
    g.setColour (wedgeColour);
    g.fillPath (leftWedge);
    g.fillPath (rightWedge);

    g.setColour (gridColour);
    // Five spokes, at -90°, -45°, 0°, 45° and 90°.
    for (int spoke = -2; spoke <= 2; ++spoke)
    {
        const auto end = geo.at ((float) spoke * 0.25f * pi, geo.radius);
        g.drawLine (geo.cx, geo.cy, end.x, end.y, 1.0f);
    }
    const juce::PathStrokeType arcStroke (0.5f);
    // Four arcs at quarter, half, three-quarter and full radius, each 21 points across the half
    // circle.
    for (int ring = 1; ring <= 4; ++ring)
    {
        const auto r = 0.25f * (float) ring * geo.radius;
        juce::Path arc;
        arc.startNewSubPath (geo.at (-halfPi, r));
        for (int m = 0; m <= 20; ++m)
            arc.lineTo (geo.at ((float) m * 0.05f * pi - halfPi, r));
        g.strokePath (arc, arcStroke);
    }
}

void StereoScope::consumeClearRequests (int selected)
{
    for (int m = 0; m < numSlots; ++m)
    {
        // exchange(false) takes each request, so every request is acted on exactly once.
        if (! processor.curveSlots[(size_t) m].scopeClearRequest.exchange (false))
            continue;
        std::fill (std::begin (heldSectors[m]), std::end (heldSectors[m]), 0.0f);
        ++heldGeneration;
        // Only the selected slot owns smoothedSectors, so only its clear restarts the live shape
        // from the centre.
        if (m == selected)
            std::fill (std::begin (smoothedSectors), std::end (smoothedSectors), 0.0f);
    }
}

// Returns true when every sector already equals its target. targets may be null. held keeps the
// largest smoothed value seen. Example: a target of 1 from 0 gives 0.35, then 0.5775; a fall from
// 1 towards 0 gives 0.98.
bool StereoScope::advanceSmoothing (const std::atomic<float>* sectors, float* smoothed, float* held, float* targets)
{
    bool atRest = true;
    for (int v = 0; v < numSectors; ++v)
    {
        const auto t = sectorTarget (sectors[v].load (std::memory_order_relaxed), v);
        if (targets != nullptr)
            targets[v] = t;
        auto& s = smoothed[v];
        s += (t - s) * (t > s ? riseCoefficient : fallCoefficient);
        // The exponential approach never lands on t exactly, so without this snap s == t might
        // never hold and the scope would never count as settled.
        if (std::abs (t - s) < restDistance)
            s = t;
        atRest = atRest && s == t;
        held[v] = std::max (held[v], s);
    }
    return atRest;
}

void StereoScope::paintLive (juce::Graphics& g, const Geometry& geo, int selected)
{
    // A selection index outside the slots means no live slot at all.
    const auto live = selected >= 0 && selected < numSlots && processor.curveSlots[(size_t) selected].visible.load();
    // These are reset on every paint, so a frame with no live slot reports itself settled with a
    // balance of +1.
    paintedLive = live;
    settled = true;
    lastBalance = balanceOf (0.0f, 0.0f);
    if (! live)
    {
        // Zeroing means a slot that becomes live again grows out from the centre.
        std::fill (std::begin (smoothedSectors), std::end (smoothedSectors), 0.0f);
        return;
    }

    settled = advanceSmoothing (processor.scopeSectors, smoothedSectors, heldSectors[selected], paintedTargets);
    auto centreSum = 0.0f, sideSum = 0.0f;
    for (int v = 0; v < numSectors; ++v)
    {
        const auto position = (float) v / (float) lastSector;
        (position >= 0.25f && position <= 0.75f ? centreSum : sideSum) += smoothedSectors[v];
    }
    lastBalance = balanceOf (centreSum, sideSum);

    juce::Path parts[3];
    for (int k = 0; k < 3; ++k)
    {
        parts[k].startNewSubPath (geo.cx, geo.cy);
        for (int v = ranges[k].first; v <= ranges[k].last; ++v)
        {
            const auto u = smoothedSectors[v] < invisibleLevel ? 0.0f : smoothedSectors[v];
            parts[k].lineTo (geo.at (sectorAngle (v), u * geo.radius));
        }
        parts[k].closeSubPath();
    }

    const auto colour = slotColours[(size_t) selected];
    g.setColour (colour.withAlpha (0.35f));
    for (auto& part : parts)
        g.fillPath (part);
    g.setColour (colour.withAlpha (0.9f));
    const juce::PathStrokeType stroke (1.2f);
    for (auto& part : parts)
        g.strokePath (part, stroke);
}

// Compares fresh targets against the ones the last live paint used, with exact float equality.
// With no live slot painted, new sectors never count as movement.
bool StereoScope::targetsMoved() const
{
    if (! paintedLive)
        return false;
    for (int v = 0; v < numSectors; ++v)
        if (sectorTarget (processor.scopeSectors[v].load (std::memory_order_relaxed), v) != paintedTargets[v])
            return true;
    return false;
}

// The outline breaks where a held value drops below invisibleLevel. Each run of visible sectors
// becomes its own subpath starting at the centre. The shared sectors 30 and 90 go into both
// neighbouring parts.
void StereoScope::paintHeldSlot (juce::Graphics& g, const Geometry& geo, int m)
{
    juce::Path parts[3];
    bool open[3] {};
    for (int v = 0; v < numSectors; ++v)
    {
        const auto b = heldSectors[m][v];
        for (int k = 0; k < 3; ++k)
        {
            if (! ranges[k].contains (v))
                continue;
            if (b < invisibleLevel)
            {
                if (open[k])
                    parts[k].closeSubPath();
                open[k] = false;
                continue;
            }
            if (! open[k])
            {
                parts[k].startNewSubPath (geo.cx, geo.cy);
                open[k] = true;
            }
            parts[k].lineTo (geo.at (sectorAngle (v), b * geo.radius));
        }
    }

    const juce::PathStrokeType stroke (1.2f);
    g.setColour (slotColours[(size_t) m].withAlpha (0.4f));
    for (auto& part : parts)
    {
        if (part.isEmpty())
            continue;
        // Closes the last run, which no invisible sector came along to close.
        part.closeSubPath();
        g.strokePath (part, stroke);
    }
}

void StereoScope::paintHeld (juce::Graphics& g, const Geometry& geo, int first, int end)
{
    // The clamping turns out-of-range bounds into an empty loop; for example, selected -1 gives
    // the range -1..0, which becomes 0..0.
    for (int m = std::max (first, 0); m < std::min (end, numSlots); ++m)
        if (processor.curveSlots[(size_t) m].visible.load())
            paintHeldSlot (g, geo, m);
}

void StereoScope::paintLabels (juce::Graphics& g, const Geometry& geo)
{
    const auto outer = 1.05f * geo.radius;
    // The L and R letters sit near the ±45° directions, just outside the radius.
    const auto diagonal = std::sin (pi / 4.0f) * outer;
    g.setFont (channelFont);
    g.setColour (channelColour);
    g.drawText ("L",
                juce::Rectangle<float> (geo.cx - diagonal + 3.0f, geo.cy - diagonal - 10.0f, 20.0f, 20.0f),
                juce::Justification::centred,
                true);
    g.drawText ("R",
                juce::Rectangle<float> (geo.cx + diagonal - 23.0f, geo.cy - diagonal - 10.0f, 20.0f, 20.0f),
                juce::Justification::centred,
                true);
}

void StereoScope::paintBalance (juce::Graphics& g, float w, float h, float balance)
{
    const auto cx = w / 2.0f;
    const auto bw = 0.8f * w - 6.0f;
    const auto y = h - 11.0f;
    const auto x0 = cx - bw / 2.0f;

    g.setColour (trackColour);
    g.fillRoundedRectangle (x0, y, bw, 6.0f, 3.0f);
    g.setColour (centreTickColour);
    g.drawLine (cx, y - 2.0f, cx, y + 8.0f, 1.5f);

    const auto xc = x0 + bw / 2.0f;
    // A balance of -1 reaches x0, +1 reaches x0 + bw, and the bar is filled from the centre out to
    // xv.
    const auto xv = xc + bw * balance * 0.5f;
    g.setColour (balanceColour (balance));
    if (balance < 0.0f)
        g.fillRoundedRectangle (xv, y, xc - xv, 6.0f, 3.0f);
    else
        g.fillRoundedRectangle (xc, y, xv - xc, 6.0f, 3.0f);

    g.setFont (scaleLabelFont);
    g.setColour (scaleLabelColour);
    g.drawText (
        "-1", juce::Rectangle<float> (x0 - 20.0f, y - 4.0f, 20.0f, 14.0f), juce::Justification::centredRight, true);
    g.drawText ("+1", juce::Rectangle<float> (x0 + bw, y - 4.0f, 20.0f, 14.0f), juce::Justification::centredLeft, true);
}

StereoScope::Geometry StereoScope::geometry() const
{
    const auto w = (float) getWidth();
    // The radius makes the ±45° points land 3 px inside each side, since 2 * r * sin(45°) = w - 6,
    // and cy keeps the top of the circle 3 px below the top edge. Example: w = 206 gives r ≈
    // 141.4.
    const auto radius = (w - 6.0f) / (2.0f * std::sin (pi / 4.0f));
    return { w / 2.0f, radius + 3.0f, radius };
}

void StereoScope::paintBase (juce::Graphics& g, const Geometry& geo)
{
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
    g.reduceClipRegion (clip);
    g.fillAll (backgroundColour);
    paintBackdrop (g, geo);
}

void StereoScope::paintOverlay (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (borderColour);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), cornerSize, 1.0f);

    if (! glassImage.isValid())
        return;
    g.setOpacity (glassOpacity);
    g.drawImage (glassImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    g.setOpacity (1.0f);
}

// A scope no larger than its two corners has nothing to compose: it paints
// the same layers straight.
void StereoScope::paint (juce::Graphics& g)
{
    const auto selected = processor.selectedSlot.load();
    // Clears are taken before the layers are described, so the same paint draws the zeroed maxima.
    consumeClearRequests (selected);
    describeLayers (selected);
    if (compositor.drawsDirectly() || getWidth() <= 2 * (int) cornerSize || getHeight() <= 2 * (int) cornerSize)
    {
        compositor.paintDirectly (g);
        return;
    }
    compositor.prepare (g, getLocalBounds(), liveArea());
    compositor.paint (g);
}

// Background, wedges and grid depend only on the size. The outlines of slots
// other than the selected one only change on their "CLR", on showing or
// hiding them and when the selection moves: the ones before and after the
// selected slot are kept as two layers around its own. Border and glass are
// one layer: blending the pair equals blending each in turn.
void StereoScope::describeLayers (int selected)
{
    const auto geo = geometry();
    Compositor::Key held;
    // The held layers are redrawn on a clear (heldGeneration), on a selection change, or when any
    // slot is shown or hidden.
    held.add (heldGeneration).add (selected);
    for (int m = 0; m < numSlots; ++m)
        held.add ((int) processor.curveSlots[(size_t) m].visible.load());
    // Slots below the selection go into cached layer 1 and slots above it into layer 2, with the
    // selected slot itself drawn live. Example: selected -1 gives split 0, which leaves layer 1
    // empty and puts every slot in layer 2.
    const auto split = juce::jlimit (0, numSlots, selected);
    const auto w = (float) getWidth(), h = (float) getHeight();

    compositor.clear();
    compositor.cached (0, {}, [this, geo] (juce::Graphics& g) { paintBase (g, geo); });
    compositor.live ([this, geo, selected] (juce::Graphics& g) { paintLive (g, geo, selected); });
    compositor.cached (1, held, [this, geo, split] (juce::Graphics& g) { paintHeld (g, geo, 0, split); });
    compositor.live ([this, geo, selected] (juce::Graphics& g) { paintHeld (g, geo, selected, selected + 1); });
    compositor.cached (2,
                       held,
                       [this, geo, split, selected] (juce::Graphics& g)
                       { paintHeld (g, geo, selected >= 0 ? split + 1 : 0, numSlots); });
    compositor.live (
        [this, geo, w, h] (juce::Graphics& g)
        {
            paintLabels (g, geo);
            paintBalance (g, w, h, lastBalance);
        });
    compositor.cached (3,
                       Compositor::Key().add (glassImage),
                       clippedToRoundedOutline (
                           getLocalBounds().toFloat(), cornerSize, [this] (juce::Graphics& g) { paintOverlay (g); }));
}

juce::RectangleList<int> StereoScope::getOpaqueCover (Compositor::Grid grid) const
{
    // The cover leaves out the rounded corners, which are not painted opaquely.
    return roundedCover (getLocalBounds(), (int) cornerSize, grid.isWhole());
}

// Everything but the corner squares, which nothing live reaches: what a
// repaint for new sectors has to cover, and where the picture is put
// together in an opaque frame on a whole pixel grid.
juce::RectangleList<int> StereoScope::liveArea() const
{
    const auto bounds = getLocalBounds();
    const auto corner = (int) cornerSize;
    // The union of the two reduced rectangles is a plus shape that leaves out the four corner
    // squares.
    juce::RectangleList<int> area (bounds.reduced (corner, 0));
    area.add (bounds.reduced (0, corner));
    return area;
}

bool StereoScope::Inputs::operator== (const Inputs& other) const
{
    // Clear requests are left out of equality; pollInputs checks them separately through
    // clearPending.
    return std::tie (selected, visible) == std::tie (other.selected, other.visible);
}

bool StereoScope::Inputs::clearPending() const
{
    bool pending = false;
    for (auto p : clearRequests)
        pending = pending || p;
    return pending;
}

// New sectors only matter when they give other targets: silence rewrites the
// same zeros every capture.
bool StereoScope::pollInputs()
{
    Inputs now;
    now.selected = processor.selectedSlot.load();
    for (size_t i = 0; i < now.visible.size(); ++i)
    {
        now.visible[i] = processor.curveSlots[i].visible.load();
        now.clearRequests[i] = processor.curveSlots[i].scopeClearRequest.load();
    }
    const auto generation = processor.scopeGeneration.load (std::memory_order_acquire);
    const auto newSectors = generation != polledGeneration;
    const auto moved =
        ! (now == polledInputs) || now.clearPending() || ! isSettled() || (newSectors && targetsMoved()) || ! polled;
    // These are stored only after the comparison, so the next poll compares against this one.
    polledGeneration = generation;
    polledInputs = now;
    polled = true;
    return moved;
}
