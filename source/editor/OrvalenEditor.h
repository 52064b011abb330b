#pragma once

#include "editor/Compositor.h"
#include "editor/DesktopScale.h"
#include "editor/EditorConstrainer.h"
#include "editor/EditorSize.h"
#include "editor/EmbeddedArt.h"
#include "editor/ReadoutBar.h"
#include "editor/RepaintWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class OrvalenProcessor;
class SpectrumDisplay;
class StereoScope;
class ResolutionSwitch;
class CurveStrip;
class ParamStrip;

// The plug-in window: the metal frame with title, logo, resolution caption and
// read-out bar around the display, the scope, the switch and the eight strips.
// A click on the logo turns the unit round to show its rear panel until the
// next click anywhere.
//
// Whatever size a host gives the window, the picture keeps its 800:580 shape:
// it is laid out in the largest such box that fits (at most 1200 x 870),
// centred, with the background around it.
class OrvalenEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // Inside a plug-in host the editor scales itself as the desktop says; the
    // app scales its whole window instead, and tests and tools draw at 1x.
    explicit OrvalenEditor (OrvalenProcessor& processor);
    OrvalenEditor (OrvalenProcessor& processor, const DesktopScale::Source& desktopScale);
    // Decodes an embedded picture by resource name (EmbeddedArt::picture by
    // default); tests give one that leaves a picture out.
    using PictureLoader = std::function<juce::Image (const char* resourceName)>;

    // For tests: every component draws directly or from its cached pictures,
    // with the pictures the loader gives.
    OrvalenEditor (OrvalenProcessor& processor, Drawing drawing, PictureLoader pictures = &EmbeddedArt::picture);
    ~OrvalenEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    // The host's scale; at 1 (a host that gives none) the desktop's applies.
    void setScaleFactor (float newScale) override;
    // The scale the editor draws at: the host's, else the desktop's.
    float getAppliedScale() const { return appliedScale; }

    // The 800:580 box the picture is laid out in, for a window of this size.
    static juce::Rectangle<int> contentBoxFor (int width, int height);
    juce::Rectangle<int> getContentBox() const { return contentBox; }

    // One tick of the 16 ms timer: ends a tone whose press the window system
    // no longer holds, takes back the host's size where the host did not
    // follow the corner, repaints the parts whose inputs moved since the
    // previous tick, and says which.
    TickRepaints tick();
    static constexpr int tickMs = 16;
    // A host that paces its editors itself (jalv gives them a turn at 30 Hz)
    // shows fewer ticks; the app asks for a slower tick with this.
    void setTickInterval (int milliseconds);

    // Full-window transparent layer that takes the click closing the rear panel.
    class ClickCatcher : public juce::Component
    {
    public:
        ClickCatcher();
        ~ClickCatcher() override;
        void mouseDown (const juce::MouseEvent& event) override;

        std::function<void()> onClick;
    };

    // The analyse tool seeds the scope's smoothing before it paints a picture.
    StereoScope& getStereoScope() const { return *stereoScope; }

private:
    friend struct EditorInternals;

    OrvalenEditor (OrvalenProcessor& processor,
                   const DesktopScale::Source& desktopScale,
                   Drawing drawing,
                   const PictureLoader& pictures);
    void timerCallback() override;
    void repaintReadout (const std::array<juce::String, 4>& lines);
    juce::Rectangle<int> readoutBand() const;
    void openRearPanel();
    void closeRearPanel();
    void setControlsVisible (bool shouldBeVisible);
    void updateResizeCorner();
    void returnToHostSizeIfIgnored();
    void scaleChildren (float s);
    void layOutChildren (float s);
    void alignParamButtons (float s);
    void placeLogo (float s);
    void paintFrame (juce::Graphics& g);
    void paintStaticFrame (juce::Graphics& g);
    Compositor::Key frameKey() const;
    void paintRearPanel (juce::Graphics& g);
    const juce::Image& logoFor (float scale);

    float contentScale() const { return EditorSize::scaleFor (contentBox.getWidth()); }

    juce::Font titleFont;
    juce::Font labelFont;
    juce::Font readoutFont;
    OrvalenProcessor& audioProcessor;
    juce::Image backgroundImage;
    juce::Image glassImage;
    juce::Image logoImage;
    juce::Image rearPanelImage;
    juce::Typeface::Ptr displayTypeface;
    juce::Rectangle<float> logoBounds;
    bool rearPanelShown = false;
    ClickCatcher clickCatcher;
    juce::Rectangle<int> contentBox { 0, 0, EditorSize::baseWidth, EditorSize::baseHeight };
    float desktopScale = 1.0f;
    float appliedScale = 1.0f;
    EditorConstrainer sizeRules;
    // When to look whether the host followed the corner's last resize; 0: no need.
    juce::uint32 hostCheckDue = 0;

    // The framework shows its resize corner again after every resize; this
    // keeps it hidden while the rear panel covers the window.
    struct CornerGuard : juce::ComponentListener
    {
        explicit CornerGuard (OrvalenEditor& e)
            : editor (e)
        {
        }
        void componentVisibilityChanged (juce::Component& corner) override;
        OrvalenEditor& editor;
    };
    CornerGuard cornerGuard { *this };
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    std::unique_ptr<StereoScope> stereoScope;
    std::unique_ptr<ResolutionSwitch> resolutionSwitch;
    std::vector<std::unique_ptr<CurveStrip>> curveStrips;
    std::vector<std::unique_ptr<ParamStrip>> paramStrips;
    std::unique_ptr<RepaintWatch> repaintWatch;
    // Where the read-out bar was last asked to be drawn; it follows its texts' width.
    juce::Rectangle<int> readoutArea;
    std::array<juce::String, 4> readoutShown;

    // Background, title, logo and caption drawn once per size and scale, so a
    // frame only blits them; and the rear-panel picture scaled to the window.
    Compositor compositor;
    // The logo halved towards the size it is drawn at on the device.
    juce::Image fittedLogo;
    ReadoutBar readoutBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvalenEditor)
};
