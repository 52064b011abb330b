#include "editor/OrvalenEditor.h"

#include "editor/CurveStrip.h"
#include "editor/EditorLook.h"
#include "editor/EmbeddedArt.h"
#include "editor/HostWindow.h"
#include "editor/ParamStrip.h"
#include "editor/ReadoutBar.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using EditorSize::baseHeight;
using EditorSize::baseWidth;
using EditorSize::maxHeight;
using EditorSize::maxWidth;
// Time a host gets to resize its window after the corner is let go.
constexpr juce::uint32 hostResizeGraceMs = 500;

int T (float v) { return (int) v; }

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

// Averages 2 x 2 blocks: a clean half-size copy, unlike a single bilinear pass
// that skips most source pixels when shrinking a lot. The average is taken of
// the premultiplied pixels as stored, so that a half-transparent edge weighs
// by its coverage and keeps its colour.
juce::Image halved (const juce::Image& source)
{
    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    const int w = juce::jmax (1, argb.getWidth() / 2), h = juce::jmax (1, argb.getHeight() / 2);
    juce::Image result (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            juce::uint32 sum[4] = {};
            for (int k = 0; k < 4; ++k)
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (
                    in.getPixelPointer (juce::jmin (2 * x + (k & 1), argb.getWidth() - 1),
                                        juce::jmin (2 * y + (k >> 1), argb.getHeight() - 1)));
                sum[0] += p->getAlpha();
                sum[1] += p->getRed();
                sum[2] += p->getGreen();
                sum[3] += p->getBlue();
            }
            // Rounded; a premultiplied colour never exceeds its alpha, nor does their average.
            auto* q = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            q->setARGB ((juce::uint8) ((sum[0] + 2) / 4),
                        (juce::uint8) ((sum[1] + 2) / 4),
                        (juce::uint8) ((sum[2] + 2) / 4),
                        (juce::uint8) ((sum[3] + 2) / 4));
        }
    return result;
}

// Inside a host the framework leaves a plug-in at scale 1 whatever the
// desktop says; the app's window is scaled as a whole instead.
DesktopScale::Source desktopScaleFor (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST3
        || processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        return &DesktopScale::ofDesktop;
    return [] { return 1.0f; };
}

int halvedWidthFor (int width, float targetWidth)
{
    while ((float) width > 2.0f * targetWidth && width > 1)
        width /= 2;
    return width;
}

// Halves the picture until it is at most twice the target width; a copy that
// already has that width (a small resize) is kept.
juce::Image shrunkTowards (const juce::Image& source, const juce::Image& previous, float targetWidth)
{
    if (! source.isValid())
        return {};
    if (previous.isValid() && previous.getWidth() == halvedWidthFor (source.getWidth(), targetWidth))
        return previous;

    auto image = source;
    while ((float) image.getWidth() > 2.0f * targetWidth && image.getWidth() > 1)
        image = halved (image);
    return image;
}
} // namespace

OrvalenEditor::ClickCatcher::ClickCatcher() { setInterceptsMouseClicks (true, false); }
OrvalenEditor::ClickCatcher::~ClickCatcher() = default;

void OrvalenEditor::ClickCatcher::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

OrvalenEditor::OrvalenEditor (OrvalenProcessor& p)
    : OrvalenEditor (p, desktopScaleFor (p))
{
}

OrvalenEditor::OrvalenEditor (OrvalenProcessor& p, const DesktopScale::Source& desktopScaleSource)
    : OrvalenEditor (p, desktopScaleSource, Drawing::cached, &EmbeddedArt::picture)
{
}

OrvalenEditor::OrvalenEditor (OrvalenProcessor& p, Drawing drawing, PictureLoader pictures)
    : OrvalenEditor (p, desktopScaleFor (p), drawing, pictures)
{
}

OrvalenEditor::OrvalenEditor (OrvalenProcessor& p,
                              const DesktopScale::Source& desktopScaleSource,
                              Drawing drawing,
                              const PictureLoader& pictures)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , sizeRules (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    , compositor (drawing)
    , readoutBar (drawing)
{
    audioProcessor.addViewer();
    backgroundImage = pictures (EmbeddedArt::background);
    glassImage = pictures (EmbeddedArt::glass);
    logoImage = pictures (EmbeddedArt::logo);
    rearPanelImage = pictures (EmbeddedArt::rearPanel);
    displayTypeface = EmbeddedArt::displayTypeface();

    spectrumDisplay = std::make_unique<SpectrumDisplay> (audioProcessor, drawing);
    addAndMakeVisible (*spectrumDisplay);
    stereoScope = std::make_unique<StereoScope> (audioProcessor, drawing);
    addAndMakeVisible (*stereoScope);
    resolutionSwitch = std::make_unique<ResolutionSwitch> (audioProcessor);
    addAndMakeVisible (*resolutionSwitch);

    for (int i = 0; i < numCurveSlots; ++i)
    {
        curveStrips.push_back (std::make_unique<CurveStrip> (audioProcessor, i, drawing));
        addAndMakeVisible (*curveStrips.back());
    }
    for (int i = 0; i < AnalysisSettings::count; ++i)
    {
        paramStrips.push_back (std::make_unique<ParamStrip> (audioProcessor, i));
        addAndMakeVisible (*paramStrips.back());
    }

    repaintWatch = std::make_unique<RepaintWatch> (audioProcessor, *spectrumDisplay, *stereoScope);

    clickCatcher.onClick = [this] { closeRearPanel(); };
    addChildComponent (clickCatcher);

    setSize (baseWidth, baseHeight);
    sizeRules.setSizeLimits (baseWidth, baseHeight, maxWidth, maxHeight);
    sizeRules.setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    setConstrainer (&sizeRules);
    setResizable (true, true);
    // The app's window always follows its editor; a host's may not.
    if (p.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        sizeRules.onResizeEnd = [this]
        { hostCheckDue = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter() + hostResizeGraceMs); };

    updateResizeCorner();

    // Until a host says otherwise (the wrappers call setScaleFactor with the
    // host's scale, 1 for none), the editor draws at the desktop's scale.
    desktopScale = desktopScaleSource ? desktopScaleSource() : 1.0f;
    if (! juce::approximatelyEqual (desktopScale, 1.0f))
        setScaleFactor (1.0f);

    // The frame and the rear panel cover every pixel: the window need not
    // clear what it repaints first.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    startTimer (tickMs);
}

OrvalenEditor::~OrvalenEditor()
{
    audioProcessor.removeViewer();
    stopTimer();
    // The corner outlives this class's members and tells its listeners when it goes.
    if (resizableCorner != nullptr)
        resizableCorner->removeComponentListener (&cornerGuard);
}

void OrvalenEditor::setScaleFactor (float newScale)
{
    appliedScale = juce::approximatelyEqual (newScale, 1.0f) ? desktopScale : newScale;
    juce::AudioProcessorEditor::setScaleFactor (appliedScale);
}

// The widest box of the design's shape that fits: a height that is the exact
// one rounded either way still counts as fitting, so that every window of
// that shape is its own box.
juce::Rectangle<int> OrvalenEditor::contentBoxFor (int width, int height)
{
    width = juce::jmax (0, width);
    height = juce::jmax (0, height);
    const auto widthForHeight = (int) (((juce::int64) (height + 1) * baseWidth - 1) / baseHeight);
    const int w = juce::jmin (width, maxWidth, widthForHeight);
    const int h = juce::jmin (height, (int) (((juce::int64) w * baseHeight + baseWidth - 1) / baseWidth));
    return { (width - w) / 2, (height - h) / 2, w, h };
}

void OrvalenEditor::timerCallback() { tick(); }

void OrvalenEditor::setTickInterval (int milliseconds) { startTimer (juce::jmax (1, milliseconds)); }

TickRepaints OrvalenEditor::tick()
{
    spectrumDisplay->endToneUnlessStillPressed();
    returnToHostSizeIfIgnored();

    // The rear panel hides every part; closing it repaints them all.
    if (rearPanelShown)
        return {};

    const auto lines = ReadoutBar::readoutLines (audioProcessor);
    const auto changes = repaintWatch->poll (lines);
    if (changes.display || changes.displayCurves)
        spectrumDisplay->repaintForTick (changes.displayCurves);
    if (changes.scope)
        for (const auto& area : stereoScope->liveArea())
            stereoScope->repaint (area);
    if (changes.resolutionSwitch)
        resolutionSwitch->repaint();
    for (size_t i = 0; i < curveStrips.size() && i < changes.curveStrips.size(); ++i)
        if (changes.curveStrips[i])
            curveStrips[i]->repaintWithGlow();
    if (changes.readout)
        repaintReadout (lines);
    return changes;
}

// A host that leaves its window as it was when the corner asks for another
// size (jalv's Qt front end) would show the editor cut off, or beside an empty
// strip: the editor takes the window's size back.
void OrvalenEditor::returnToHostSizeIfIgnored()
{
    if (hostCheckDue == 0 || sizeRules.isUserResizing()
        || (juce::int32) (juce::Time::getMillisecondCounter() - hostCheckDue) < 0)
        return;
    hostCheckDue = 0;

    auto* top = getTopLevelComponent();
    auto* peer = top->getPeer();
    const auto sizes = peer != nullptr ? HostWindow::of (*peer) : std::nullopt;
    if (! sizes || sizes->own == sizes->holder || sizes->own.x <= 0 || sizes->own.y <= 0 || sizes->holder.x <= 0
        || sizes->holder.y <= 0)
        return;

    // The host's window in the top-level component's units, then in the editor's.
    const juce::Rectangle<float> hostArea (0.0f,
                                           0.0f,
                                           (float) sizes->holder.x * (float) top->getWidth() / (float) sizes->own.x,
                                           (float) sizes->holder.y * (float) top->getHeight() / (float) sizes->own.y);
    const auto inEditor = getLocalArea (top, hostArea);
    setSize (juce::roundToInt (inEditor.getWidth()), juce::roundToInt (inEditor.getHeight()));
}

// The bar is as wide as its texts: the old and the new extent both repaint.
// While the extent stays, only the texts that changed or moved repaint.
void OrvalenEditor::repaintReadout (const std::array<juce::String, 4>& lines)
{
    const auto scope = stereoScope->getBounds();
    const auto bar = ReadoutBar::barBounds (lines, readoutFont, scope, contentBox);
    const auto area = bar.getSmallestIntegerContainer().expanded (2);
    if (area == readoutArea)
    {
        const auto was = ReadoutBar::textSlots (readoutShown, readoutFont, scope, contentBox);
        const auto now = ReadoutBar::textSlots (lines, readoutFont, scope, contentBox);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != readoutShown[i] || now[i] != was[i])
                repaint (now[i].getUnion (was[i]).getSmallestIntegerContainer().expanded (2).getIntersection (area));
    }
    else
    {
        repaint (readoutArea.isEmpty() ? area : area.getUnion (readoutArea));
    }
    readoutArea = area;
    readoutShown = lines;
}

void OrvalenEditor::resized()
{
    contentBox = contentBoxFor (getWidth(), getHeight());
    const float s = contentScale();

    titleFont = displayTypeface != nullptr ? juce::Font (displayTypeface).withHeight (22.0f * s) : bold (22.0f * s);
    titleFont.setExtraKerningFactor (0.2f);
    labelFont = juce::Font (12.0f * s, juce::Font::plain);
    readoutFont = bold (11.0f * s);

    clickCatcher.setBounds (getLocalBounds());
    scaleChildren (s);
    layOutChildren (s);
    alignParamButtons (s);
    resolutionSwitch->setBounds (contentBox.getRight() - T (20.0f * s) - T (46.0f * s),
                                 contentBox.getY() + T ((40.0f * s - (float) T (28.0f * s)) / 2.0f),
                                 T (46.0f * s),
                                 T (28.0f * s));
    placeLogo (s);
    // A resize repaints the whole window, the bar's old place with it.
    readoutArea = {};
}

void OrvalenEditor::scaleChildren (float s)
{
    for (auto& strip : curveStrips)
    {
        strip->scaleFactor = s;
        strip->captionFont = bold (12.0f * s);
        strip->buttonFont = bold (10.3f * s);
        strip->repaintWithGlow();
    }
    for (auto& strip : paramStrips)
    {
        strip->buttonLook.scaleFactor = s;
        strip->buttonLook.buttonFont = bold (10.8f * s);
        strip->titleLabel.setFont (bold (12.0f * s));
        strip->repaint();
        // The buttons keep cached images; a new font must redraw them.
        for (auto& button : strip->buttons)
            button->repaint();
    }
    stereoScope->scaleFactor = s;
    stereoScope->channelFont = bold (10.0f * s);
    stereoScope->scaleLabelFont = juce::Font (9.0f * s, juce::Font::plain);
    stereoScope->repaint();
    resolutionSwitch->scaleFactor = s;
    resolutionSwitch->switchFont = bold (10.3f * s);
    resolutionSwitch->repaint();
}

void OrvalenEditor::layOutChildren (float s)
{
    // Laid out in the content box; x0 and y0 move it to its place.
    const int W = contentBox.getWidth(), H = contentBox.getHeight();
    const int x0 = contentBox.getX(), y0 = contentBox.getY();

    const int header = juce::jmin (H, T (40.0f * s));
    int rest = H - header;
    const int footer = juce::jmin (rest, T (30.0f * s));
    rest -= footer;
    const int band = juce::jmin (rest, T (180.0f * s));
    const int bandTop = header + (rest - band) + T (3.0f * s);

    const int A = T (230.0f * s), p10 = T (10.0f * s);
    const int leftW = juce::jmin (W, (W - A) / 2);
    const int midW = juce::jmin (W - leftW, A);
    const int rightW = W - leftW - midW;
    const int leftIn = juce::jmax (0, leftW - 2 * p10);
    const int midIn = juce::jmax (0, midW - 2 * p10);
    const int rightIn = juce::jmax (0, rightW - 2 * p10);
    const int colH = juce::jmax (0, band - 2 * p10);

    const float displayW = 0.94f * (float) W;
    int displayH = T ((float) (bandTop + T (16.0f * s) - T (20.0f * s)) - 10.0f * s - 52.0f * s);
    if (displayH <= 0)
        displayH = T (0.94f * (float) (rest - band));
    spectrumDisplay->setBounds (
        x0 + T (((float) W - displayW) / 2.0f), y0 + T (52.0f * s - (float) T (12.0f * s)), T (displayW), displayH);

    const int scopeTop = y0 + bandTop + T (16.0f * s) - T (20.0f * s) - T (12.0f * s);
    stereoScope->setBounds (
        x0 + leftW + p10, scopeTop, midIn, juce::jmax (0, juce::jmax (0, band - T (16.0f * s)) - T (2.0f * s)));

    // One row per curve slot on the left and per setting on the right.
    constexpr int rows = std::max (numCurveSlots, AnalysisSettings::count);
    const int rowH = colH / rows;
    const int stripH = T (0.98f * (float) juce::jmax (0, rowH - 2 * T (3.0f * s)));
    for (size_t k = 0; k < curveStrips.size(); ++k)
        curveStrips[k]->setBounds (x0 + T ((float) (2 * p10) + 0.01f * (float) leftIn),
                                   scopeTop + (int) k * rowH,
                                   T (0.98f * (float) leftIn),
                                   stripH);
    for (size_t k = 0; k < paramStrips.size(); ++k)
        paramStrips[k]->setBounds (x0 + T ((float) (leftW + midW) + 0.01f * (float) rightIn),
                                   scopeTop + (int) k * rowH,
                                   T (0.98f * (float) rightIn),
                                   stripH);
}

void OrvalenEditor::alignParamButtons (float)
{
    // In the content box's coordinates, so that the box's place cannot round differently.
    const float R = 0.97f * (float) contentBox.getWidth();
    for (auto& strip : paramStrips)
    {
        if (strip->buttons.empty())
            continue;
        const auto& last = *strip->buttons.back();
        const int stripX = strip->getX() - contentBox.getX();
        const int dx = T (R - (float) stripX - (float) (last.getX() + last.getWidth()));
        if (dx == 0)
            continue;
        for (auto& button : strip->buttons)
            button->setTopLeftPosition (button->getX() + dx, button->getY());
    }
}

void OrvalenEditor::placeLogo (float s)
{
    if (paramStrips.empty() || ! logoImage.isValid())
        return;
    const auto& strip = *paramStrips.back();
    if (strip.buttons.size() < 3)
        return;
    const auto& b = *strip.buttons[2];
    if (b.getWidth() <= 0 || b.getHeight() <= 0)
        return;

    const float height = 46.0f * s;
    const float width = 46.0f * s * ((float) logoImage.getWidth() / (float) juce::jmax (1, logoImage.getHeight()));
    const float right = (float) (strip.getX() + b.getX() + b.getWidth());
    const float top = (float) (strip.getY() + b.getY() + b.getHeight()) + 6.0f * s;
    logoBounds = { right - width, top, width, height };
}

const juce::Image& OrvalenEditor::logoFor (float scale)
{
    fittedLogo = shrunkTowards (logoImage, fittedLogo, logoBounds.getWidth() * scale);
    return fittedLogo;
}

void OrvalenEditor::paint (juce::Graphics& g)
{
    if (rearPanelShown)
        paintRearPanel (g);
    else
        paintFrame (g);
}

void OrvalenEditor::paintRearPanel (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    if (rearPanelImage.isValid())
        compositor.draw (g,
                         1,
                         area,
                         Compositor::Key().add (rearPanelImage),
                         [this, area] (juce::Graphics& pg)
                         { pg.drawImage (rearPanelImage, area.toFloat(), juce::RectanglePlacement::fillDestination); });
    else
        g.fillAll (juce::Colour (0xFF000000));
}

void OrvalenEditor::paintFrame (juce::Graphics& g)
{
    {
        // Blitting the frame under what the children cover opaquely would be wasted.
        juce::Graphics::ScopedSaveState state (g);
        const auto grid = Compositor::Grid::of (g);
        for (auto* child : getChildren())
            if (const auto* covering = dynamic_cast<const CoveringComponent*> (child); covering && child->isVisible())
            {
                const auto origin = child->getPosition();
                for (const auto& r : covering->getOpaqueCover ({ grid.scale, grid.phaseAt (origin) }))
                    g.excludeClipRegion (r + origin);
            }
        // Opaque: a copy, not a blend, on every frame.
        compositor.draw (
            g,
            0,
            getLocalBounds(),
            frameKey(),
            [this] (juce::Graphics& fg) { paintStaticFrame (fg); },
            1.0f,
            juce::Image::RGB);
    }

    // Clipped to its band first, the bar's shapes and glyphs meet only the
    // few pieces of a tick's clip that lie there.
    const juce::Graphics::ScopedSaveState state (g);
    if (g.reduceClipRegion (readoutBand()))
        readoutBar.paint (g, audioProcessor, readoutFont, glassImage, stereoScope->getBounds(), contentBox);
}

// The rows the read-out bar can take, whatever its texts; most repaints miss it.
juce::Rectangle<int> OrvalenEditor::readoutBand() const
{
    const float s = contentScale();
    const float top = (float) stereoScope->getBottom() + 10.0f * s;
    return juce::Rectangle<float> ((float) contentBox.getX(), top, (float) contentBox.getWidth(), 22.0f * s)
        .getSmallestIntegerContainer()
        .expanded (0, 2);
}

// Everything the static frame is drawn from besides the window's size.
Compositor::Key OrvalenEditor::frameKey() const
{
    return Compositor::Key()
        .add (backgroundImage)
        .add (logoImage)
        .add (titleFont)
        .add (labelFont)
        .add (logoBounds)
        .add (contentBox.toFloat())
        .add (spectrumDisplay->getBounds().toFloat())
        .add (resolutionSwitch->getBounds().toFloat());
}

void OrvalenEditor::paintStaticFrame (juce::Graphics& g)
{
    const float s = contentScale();

    // The background fills the whole window, the margin around the content too.
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    else
        g.fillAll (EditorLook::fallbackFillColour);

    const float titleX = (float) spectrumDisplay->getX();
    const float contentRight = (float) contentBox.getRight();
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (titleFont);
    g.drawText (
        "Lumaspan",
        juce::Rectangle<float> (titleX, (float) contentBox.getY(), juce::jmax (0.0f, contentRight - titleX), 40.0f * s),
        juce::Justification::centredLeft,
        true);

    if (logoImage.isValid() && logoBounds.getWidth() > 0.0f && logoBounds.getHeight() > 0.0f)
        g.drawImage (logoFor (g.getInternalContext().getPhysicalPixelScaleFactor()),
                     logoBounds,
                     juce::RectanglePlacement::fillDestination);

    const auto sw = resolutionSwitch->getBounds().toFloat();
    g.setFont (labelFont);
    g.setColour (EditorLook::captionColour);
    g.drawText (juce::String::fromUTF8 ("Resoluci\xc3\xb3n"),
                juce::Rectangle<float> (sw.getX() - 5.0f * s - 110.0f * s, sw.getY(), 110.0f * s, sw.getHeight()),
                juce::Justification::centredRight,
                true);
}

void OrvalenEditor::mouseDown (const juce::MouseEvent& event)
{
    if (rearPanelShown)
        return;
    const auto p = event.position;
    const auto& r = logoBounds;
    if (r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom())
        openRearPanel();
}

void OrvalenEditor::setControlsVisible (bool shouldBeVisible)
{
    for (auto& strip : curveStrips)
        strip->setVisible (shouldBeVisible);
    for (auto& strip : paramStrips)
        strip->setVisible (shouldBeVisible);
    spectrumDisplay->setVisible (shouldBeVisible);
    stereoScope->setVisible (shouldBeVisible);
    resolutionSwitch->setVisible (shouldBeVisible);
}

void OrvalenEditor::openRearPanel()
{
    rearPanelShown = true;
    clickCatcher.setVisible (true);
    clickCatcher.toFront (false);
    setControlsVisible (false);
    updateResizeCorner();
    repaint();
}

void OrvalenEditor::closeRearPanel()
{
    rearPanelShown = false;
    clickCatcher.setVisible (false);
    setControlsVisible (true);
    updateResizeCorner();
    repaint();
}

void OrvalenEditor::updateResizeCorner()
{
    if (resizableCorner == nullptr)
        return;
    resizableCorner->addComponentListener (&cornerGuard);

    // The framework's own rule, plus the rear panel.
    bool hidden = rearPanelShown;
    if (auto* peer = getPeer())
        hidden = hidden || peer->isFullScreen() || peer->isKioskMode();
    resizableCorner->setVisible (! hidden);
}

void OrvalenEditor::CornerGuard::componentVisibilityChanged (juce::Component& corner)
{
    if (editor.rearPanelShown && corner.isVisible())
        corner.setVisible (false);
}
