#pragma once

#include "analysis/CurveSlot.h"
#include "editor/Compositor.h"
#include "editor/EditorLook.h"
#include "editor/LiveCurveRegions.h"
#include "editor/SpectrumCurveRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class OrvalenProcessor;
struct CurveSlot;

// The analyser panel: log-frequency plot of the curve slots with a hover
// read-out, an audition tone while pressed, and pan/zoom in the band under
// the plot. All margins are fixed pixels; it has no scale factor.
class SpectrumDisplay : public CoveringComponent
{
    OrvalenProcessor& processor;

public:
    struct Tick
    {
        float frequency;
        juce::String label;
    };

    static constexpr float plotLeft = SpectrumCurveRenderer::plotLeft;
    static constexpr float plotTop = SpectrumCurveRenderer::plotTop;
    static constexpr float rightMargin = 8.0f;
    static constexpr float bandHeight = 18.0f;
    static constexpr float fullMinFrequency = 10.0f;
    static constexpr float fullMaxFrequency = SpectrumCurveRenderer::fullScaleTopHz;
    static constexpr float levelRangeDb = SpectrumCurveRenderer::levelRangeDb;
    static constexpr float cornerSize = EditorLook::panelCornerSize;

    explicit SpectrumDisplay (OrvalenProcessor& processor, Drawing drawing = Drawing::cached);
    ~SpectrumDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    // For the editor's tick: ends the tone when the press that holds it is
    // over by the window system's account, though no release arrived here.
    void endToneUnlessStillPressed();
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    float plotWidth() const;
    float plotHeight() const;
    float xOfFrequency (float f) const;
    float yOfLevel (float db) const;
    bool isInZoomBand (int x, int y) const;

    // Sorted ticks of the current view on a plot of width pw.
    void buildTicks (std::vector<Tick>& out, float pw) const;
    std::vector<Tick> computeTicks() const;

    juce::String hoverText() const;
    static juce::String noteName (float frequency);

    // Replaces the glass picture.
    void setGlassImage (const juce::Image& image);

    // For the editor's tick: what moved since the previous tick among the
    // inputs the display's picture is drawn from (a pending clear request
    // asks for a paint, which consumes it; the request going away does not).
    enum class InputsMoved
    {
        none,
        liveCurves,
        more
    };
    InputsMoved pollInputs();
    // Repaints the whole display, or, when only the live curves' data moved,
    // just the pixels where they moved.
    void repaintForTick (bool onlyCurvesMoved);
    // The most rectangles such a repaint asks for.
    static constexpr int movedCurveRectangles = 8;

    // The 18 x 18 magnifier picture shared by every display.
    juce::Image magnifierImage() const;

    // Away from its corner squares and its outermost pixels the display
    // covers every pixel (its right edge comes out a level short).
    juce::RectangleList<int> getOpaqueCover (Compositor::Grid grid) const override;

    juce::Image glassImage;
    bool hovering = false;
    float hoverX = 0.0f;
    float hoverFrequency = 0.0f;
    float hoverLevelDb = -levelRangeDb;
    bool toneHeld = false;
    std::vector<float> pixelFrequencies;
    juce::Font readoutFont { 11.5f, juce::Font::bold };
    juce::Font labelFont { 12.0f, juce::Font::plain };
    float minFrequency = fullMinFrequency;
    float maxFrequency = fullMaxFrequency;
    bool zoomDragging = false;
    float dragStartX = 0.0f, dragStartY = 0.0f;
    float dragStartFrequency = 0.0f;
    float dragAnchor = 0.0f;
    float dragStartOctaves = 0.0f;
    bool overZoomBar = false;

private:
    // Takes the live slot's rows, which every paint shows until the next
    // tick takes new ones, and returns the pixels that differ from the
    // picture of the rows taken before (the whole display when that picture
    // is not known). Repainting just those leaves one whole picture on the
    // screen.
    juce::RectangleList<int> takeMovedCurves();
    // Forgets the taken rows: paints read the slot until the next take.
    void dropTakenCurves();
    void endTone();
    struct SharedCursor;

    void rebuildPixelFrequencies();
    bool isOverColumns (int x) const;
    float frequencyAtColumn (float offset) const;
    void panAndZoom (const juce::MouseEvent& e);
    void setOverZoomBar (bool over);
    void paintBase (juce::Graphics& g, float pw, float ph);
    void paintOverlay (juce::Graphics& g);
    // The slots a paint draws live, in slot order: one or none, but two or
    // more for the moment a selection change is in progress.
    struct LiveSlots
    {
        std::array<int, numCurveSlots> index {};
        int count = 0;
        int first() const { return count > 0 ? index[0] : numCurveSlots; }
    };
    void collectSlots (float ph, LiveSlots& live, bool& frozenChanged, bool& cleared);
    void paintFrozen (juce::Graphics& g, int first, int end, float pw, float ph);
    void describeLayers (const LiveSlots& live, float pw, float ph);
    bool tableFitsPlot (float pw) const;
    // The frame can be put together from the cached layers (else every
    // paint draws the layers directly).
    bool composesFromLayers (float pw) const;
    // A live slot's rows as one picture shows them, and what they were built from.
    struct CurveRows
    {
        std::vector<float> live, peak;
        Compositor::Key key;
        bool valid = false;
    };

    Compositor::Key rowsKey (const CurveSlot& slot, int liveSlot, float pw, float ph) const;
    void buildRows (const CurveSlot& slot, float pw, float ph, CurveRows& rows) const;
    LiveCurveRegions::Geometry regionGeometry (float ph) const;
    void rowsForPaint (int liveSlot, float pw, float ph);
    void buildLivePaths (float pw, float ph, bool composing);
    void drawLivePaths (juce::Graphics& g, int liveSlot, float ph) const;
    void drawSlotCurves (juce::Graphics& g, int index, float pw, float ph) const;
    juce::Rectangle<float> hoverBox (const juce::String& text, float pw) const;
    juce::RectangleList<int> hoverArea (float pw, float ph) const;
    void paintGrid (juce::Graphics& g, float pw, float ph);
    void paintLabels (juce::Graphics& g, float pw, float ph);
    void paintHover (juce::Graphics& g, float pw, float ph);

    struct SlotInputs
    {
        juce::uint32 generation = 0;
        bool visible = false, selected = false, hold = false, clearPending = false;
        bool operator== (const SlotInputs& other) const;
    };

    struct Inputs
    {
        std::array<SlotInputs, numCurveSlots> slots {};
        double sampleRate = 0.0;
        float minFrequency = 0.0f, maxFrequency = 0.0f;
        bool hovering = false;
        float hoverX = 0.0f, hoverFrequency = 0.0f, hoverLevelDb = 0.0f;
        bool operator== (const Inputs& other) const;
        bool differsInLiveCurvesOnly (const Inputs& other) const;
        bool clearPending() const;
    };

    Inputs currentInputs() const;

    Inputs polledInputs;
    bool polled = false;
    Compositor compositor;
    // A slot that is shown with "HOLD" but not selected draws a peak curve
    // that only changes on a clear, a hold or a resolution change: it is kept
    // here and drawn into the cached layers.
    struct FrozenPeak
    {
        bool frozen = false;
        std::vector<float> peak;
        size_t curveSize = 0;
    };

    // The rows the composed frame shows, so that a paint puts together again
    // only the pixels where they moved since.
    CurveRows composedRows;
    LiveCurveRegions regions;
    juce::RectangleList<int> hoverRects;
    // The rows this paint draws; those the tick took; a spare for taking.
    CurveRows shownRows, takenRows, newRows;
    // A paint drew rows no tick took: the screen may show them only in part.
    bool paintedUntaken = true;
    juce::Path livePath, fillArea, peakPath;
    int tableGeneration = 0;
    // Counts the changes of the frozen peaks, which the layers are drawn from.
    int frozenGeneration = 0;
    std::array<FrozenPeak, numCurveSlots> frozenPeaks;
    std::vector<Tick> ticks;
    juce::SharedResourcePointer<SharedCursor> sharedCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
