#pragma once

#include "analysis/CurveSlot.h"
#include "analysis/ScopeSectors.h"
#include "editor/Compositor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <optional>

class OrvalenProcessor;

// Half-disc view of where in the stereo image the energy lies, with one held
// outline per curve slot and a centre-balance bar. Smoothing advances once per
// paint; there is no timer of its own.
class StereoScope : public CoveringComponent
{
    OrvalenProcessor& processor;

public:
    static constexpr int numSectors = ScopeSectors::numSectors;
    static constexpr int numSlots = numCurveSlots;

    explicit StereoScope (OrvalenProcessor& processor, Drawing drawing = Drawing::cached);
    ~StereoScope() override;

    void paint (juce::Graphics& g) override;

    // Display target of a sector holding bin power e: the level over the top
    // 50 dB, weighted towards the centre.
    static float sectorWeight (int v);
    static float sectorTarget (float e, int v);
    static float balanceOf (float centreSum, float sideSum);
    static juce::Colour balanceColour (float balance);

    // The smoothing step each paint takes for the live slot: every sector
    // moves towards its target and the slot's held outline keeps the highest.
    // A value within a thousandth of a pixel of its target snaps onto it, so a
    // still signal comes to rest; true once every sector sits on its target.
    // Offline renderers run it between the paints they skip.
    static bool
        advanceSmoothing (const std::atomic<float>* sectors, float* smoothed, float* held, float* targets = nullptr);

    // Replaces the glass picture.
    void setGlassImage (const juce::Image& image);

    // Everything but the corner squares, which nothing live reaches: what a
    // repaint for new sectors has to cover.
    juce::RectangleList<int> liveArea() const;

    // Away from its corner squares the scope covers every pixel; on a whole
    // pixel grid its outermost ones too.
    juce::RectangleList<int> getOpaqueCover (Compositor::Grid grid) const override;

    float scaleFactor = 1.0f;
    juce::Font channelFont { 10.0f, juce::Font::bold };
    juce::Font scaleLabelFont { 9.0f, juce::Font::plain };
    juce::Image glassImage;
    float smoothedSectors[numSectors] {};
    float heldSectors[numSlots][numSectors] {};

    // Centre balance B shown by the last paint.
    float lastBalance = 1.0f;

    // The smoothing advances once per paint, so the editor keeps repainting
    // the scope until it settles: true when the last paint left every smoothed
    // value on its target, or drew no live curve.
    bool isSettled() const { return settled; }
    // True when the current sectors give other targets than the last paint's.
    bool targetsMoved() const;
    // For the editor's tick: whether the scope must paint again, for new
    // sectors, a moved selection or visibility, a clear, or smoothing that
    // has not settled.
    bool pollInputs();

private:
    struct Geometry
    {
        float cx, cy, radius;
        juce::Point<float> at (float angle, float r) const;
    };

    static float sectorAngle (int v);
    Geometry geometry() const;
    void describeLayers (int selected);
    void paintBase (juce::Graphics& g, const Geometry& geo);
    void paintOverlay (juce::Graphics& g);
    void paintBackdrop (juce::Graphics& g, const Geometry& geo);
    void consumeClearRequests (int selected);
    void paintLive (juce::Graphics& g, const Geometry& geo, int selected);
    void paintHeldSlot (juce::Graphics& g, const Geometry& geo, int m);
    void paintHeld (juce::Graphics& g, const Geometry& geo, int first, int end);
    void paintLabels (juce::Graphics& g, const Geometry& geo);
    void paintBalance (juce::Graphics& g, float w, float h, float balance);

    struct Inputs
    {
        int selected = -1;
        std::array<bool, numSlots> visible {};
        std::array<bool, numSlots> clearRequests {};
        bool operator== (const Inputs& other) const;
        bool clearPending() const;
    };

    Inputs polledInputs;
    juce::uint32 polledGeneration = 0;
    bool polled = false;
    float paintedTargets[numSectors] {};
    bool settled = false;
    bool paintedLive = false;

    Compositor compositor;
    // Counts the clears of held outlines, which the held layers are drawn from.
    int heldGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoScope)
};
