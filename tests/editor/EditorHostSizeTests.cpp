#include "EditorInternals.h"
#include "editor/CurveStrip.h"
#include "editor/OrvalenEditor.h"
#include "editor/ParamStrip.h"
#include "editor/ResolutionSwitch.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <vector>

// Hosts pick the editor's size themselves: the VST3 client sets the host's
// window size as the editor's bounds, the LV2 client asks the constrainer for
// it. Either way the picture keeps its shape, whole and centred.
namespace
{
using R = juce::Rectangle<int>;

enum class Path
{
    boundsSetDirectly, // the VST3 client's onSize
    constrainedInParent, // the LV2 client's resized, from a parent of the host's size
};

struct HostSize
{
    int width, height;
    R content; // the 800:580 box the picture fills
};

const HostSize hostSizes[] = {
    { 1100, 900, { 0, 51, 1100, 798 } }, { 1400, 700, { 217, 0, 966, 700 } },     { 900, 900, { 0, 123, 900, 653 } },
    { 600, 400, { 23, 0, 553, 400 } },   { 1600, 1160, { 200, 145, 1200, 870 } },
};

struct HostCase
{
    HostSize size;
    Path path;
};

std::vector<HostCase> hostCases()
{
    std::vector<HostCase> cases;
    for (const auto& size : hostSizes)
        for (auto path : { Path::boundsSetDirectly, Path::constrainedInParent })
            cases.push_back ({ size, path });
    return cases;
}

void PrintTo (const HostCase& c, std::ostream* out)
{
    *out << c.size.width << " x " << c.size.height
         << (c.path == Path::boundsSetDirectly ? ", bounds set directly" : ", through the constrainer");
}

std::string caseName (const ::testing::TestParamInfo<HostCase>& info)
{
    const auto& c = info.param;
    return std::to_string (c.size.width) + "x" + std::to_string (c.size.height)
           + (c.path == Path::boundsSetDirectly ? "_SetDirectly" : "_Constrained");
}

// Everything the editor places, by name, in editor coordinates.
std::vector<std::pair<std::string, juce::Rectangle<float>>> placedParts (const OrvalenEditor& editor)
{
    std::vector<std::pair<std::string, juce::Rectangle<float>>> parts {
        { "display", EditorInternals::display (editor).getBounds().toFloat() },
        { "scope", editor.getStereoScope().getBounds().toFloat() },
        { "switch", EditorInternals::resolutionSwitch (editor).getBounds().toFloat() },
        { "logo", EditorInternals::logoBounds (editor) },
        { "readout bar", EditorInternals::readoutBarBounds (editor) },
    };
    for (int k = 0; k < 4; ++k)
    {
        parts.push_back (
            { "curve strip " + std::to_string (k), EditorInternals::curveStrip (editor, k).getBounds().toFloat() });
        const auto& strip = EditorInternals::paramStrip (editor, k);
        parts.push_back ({ "param strip " + std::to_string (k), strip.getBounds().toFloat() });
        for (size_t b = 0; b < strip.buttons.size(); ++b)
            parts.push_back ({ "param " + std::to_string (k) + " button " + std::to_string (b),
                               (strip.buttons[b]->getBounds() + strip.getPosition()).toFloat() });
    }
    return parts;
}

class EditorHostSize : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        editor.setVisible (true);
        if (c.path == Path::boundsSetDirectly)
        {
            editor.setBounds (0, 0, c.size.width, c.size.height);
            return;
        }
        hostWindow.setSize (c.size.width, c.size.height);
        hostWindow.addAndMakeVisible (editor);
        editor.setBoundsConstrained ({ c.size.width, c.size.height });
    }

    void TearDown() override { hostWindow.removeChildComponent (&editor); }

    OrvalenProcessor processor;
    OrvalenEditor editor { processor, [] { return 1.0f; } };
    juce::Component hostWindow;
};
} // namespace

TEST_P (EditorHostSize, TheEditorTakesTheHostsSizeAndCentresTheContentInIt)
{
    const auto& c = GetParam();
    EXPECT_EQ (editor.getBounds(), R (0, 0, c.size.width, c.size.height));
    EXPECT_EQ (editor.getContentBox(), c.size.content);
    EXPECT_EQ (OrvalenEditor::contentBoxFor (c.size.width, c.size.height), c.size.content);
    EXPECT_EQ (EditorInternals::clickCatcher (editor).getBounds(), editor.getLocalBounds());

    const auto box = c.size.content;
    EXPECT_NEAR ((double) box.getHeight() / (double) box.getWidth(), 580.0 / 800.0, 1.0 / box.getWidth());
    // One side fills the window, or the box is at its largest.
    EXPECT_TRUE (box.getWidth() == c.size.width || box.getHeight() == c.size.height || box.getWidth() == 1200);
    EXPECT_LE (std::abs ((c.size.width - box.getRight()) - box.getX()), 1);
    EXPECT_LE (std::abs ((c.size.height - box.getBottom()) - box.getY()), 1);
    EXPECT_FLOAT_EQ (editor.getStereoScope().scaleFactor, (float) box.getWidth() / 800.0f);
    EXPECT_FLOAT_EQ (EditorInternals::titleFont (editor).getHeight(), 22.0f * (float) box.getWidth() / 800.0f);
}

// The picture is the one an editor of the content box's own size shows,
// moved to the box's place: nothing squashed, nothing cut off.
TEST_P (EditorHostSize, EveryPartSitsWhereItWouldInAnEditorOfTheContentsSize)
{
    const auto box = GetParam().size.content;
    OrvalenProcessor otherProcessor;
    OrvalenEditor reference (otherProcessor, [] { return 1.0f; });
    reference.setSize (box.getWidth(), box.getHeight());

    const auto parts = placedParts (editor);
    const auto expected = placedParts (reference);
    ASSERT_EQ (parts.size(), expected.size());
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& [name, area] = parts[i];
        const auto want = expected[i].second + box.getPosition().toFloat();
        EXPECT_NEAR (area.getX(), want.getX(), 1.0e-3f) << name;
        EXPECT_NEAR (area.getY(), want.getY(), 1.0e-3f) << name;
        EXPECT_NEAR (area.getWidth(), want.getWidth(), 1.0e-3f) << name;
        EXPECT_NEAR (area.getHeight(), want.getHeight(), 1.0e-3f) << name;
        EXPECT_FALSE (area.isEmpty()) << name;
        EXPECT_TRUE (box.toFloat().contains (area)) << name << " " << area.toString();
    }
}

TEST_P (EditorHostSize, TheWholeWindowIsPaintedAndTheContentLooksAsInItsOwnSize)
{
    const auto box = GetParam().size.content;
    const auto image = editortest::render (editor);

    // The margin too: the background covers the window, no pixel is left out.
    int unpainted = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            unpainted += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    EXPECT_EQ (unpainted, 0);

    // The display's inside is drawn by the display alone: the same pixels as
    // in an editor of the content's size, at the place the mouse finds it.
    OrvalenProcessor otherProcessor;
    OrvalenEditor reference (otherProcessor, [] { return 1.0f; });
    reference.setSize (box.getWidth(), box.getHeight());
    const auto referenceImage = editortest::render (reference);
    const auto inside = EditorInternals::display (reference).getBounds().reduced (10);
    const auto moved = inside + box.getPosition();
    EXPECT_EQ (editor.getComponentAt (moved.getCentre()), &EditorInternals::display (editor));
    int different = 0;
    for (int y = 0; y < inside.getHeight(); ++y)
        for (int x = 0; x < inside.getWidth(); ++x)
            different += image.getPixelAt (moved.getX() + x, moved.getY() + y)
                                 != referenceImage.getPixelAt (inside.getX() + x, inside.getY() + y)
                             ? 1
                             : 0;
    EXPECT_EQ (different, 0);
    editortest::saveArtefact (
        image, "editor-host-" + juce::String (GetParam().size.width) + "x" + juce::String (GetParam().size.height));
}

TEST_P (EditorHostSize, APressOnTheDrawnLogoOpensTheRearPanel)
{
    const auto logo = EditorInternals::logoBounds (editor);
    ASSERT_FALSE (logo.isEmpty());
    EXPECT_EQ (editor.getComponentAt (logo.getCentre().toInt()), &editor);
    editortest::pressAt (editor, logo.getCentreX(), logo.getCentreY());
    EXPECT_TRUE (EditorInternals::rearPanelShown (editor));
    // The rear panel's catcher covers the margin too.
    editortest::pressAt (EditorInternals::clickCatcher (editor), 1.0f, 1.0f);
    EXPECT_FALSE (EditorInternals::rearPanelShown (editor));
}

INSTANTIATE_TEST_SUITE_P (HostWindows, EditorHostSize, ::testing::ValuesIn (hostCases()), caseName);

TEST (EditorHostSize, ContentBoxOfWindowsOfTheDesignsShapeIsTheWholeWindow)
{
    // Heights rounded either way, as tests, hosts and the corner make them.
    for (int width = 400; width <= 1200; ++width)
        for (const int height : { width * 580 / 800, (width * 580 + 799) / 800 })
            EXPECT_EQ (OrvalenEditor::contentBoxFor (width, height), R (0, 0, width, height)) << width << "x" << height;
    EXPECT_EQ (OrvalenEditor::contentBoxFor (0, 0), R());
    EXPECT_EQ (OrvalenEditor::contentBoxFor (-5, 10), R (0, 5, 0, 0));
}

// The editor's own corner still keeps the shape and the limits; the VST3
// size check reads them from the constrainer.
TEST (EditorHostSize, TheResizeCornerKeepsTheShapeAndTheLimits)
{
    OrvalenProcessor processor;
    OrvalenEditor editor (processor, [] { return 1.0f; });
    // Its mouse handlers are protected in the corner's own class.
    juce::Component* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);

    const juce::Point<float> drags[] = {
        { 300.0f, 40.0f }, { 20.0f, 250.0f }, { 900.0f, 900.0f }, { -300.0f, -200.0f }
    };
    for (auto drag : drags)
    {
        editor.setSize (1000, 725);
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> start (9.0f, 9.0f);
        const juce::MouseEvent moved (juce::Desktop::getInstance().getMainMouseSource(),
                                      start + drag,
                                      juce::ModifierKeys::leftButtonModifier,
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation,
                                      juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY,
                                      corner,
                                      corner,
                                      now,
                                      start,
                                      now,
                                      1,
                                      false);
        corner->mouseDown (editortest::mouseEventAt (*corner, start));
        corner->mouseDrag (moved);
        corner->mouseUp (moved);
        const int w = editor.getWidth(), h = editor.getHeight();
        EXPECT_GE (w, 800) << drag.toString();
        EXPECT_LE (w, 1200) << drag.toString();
        EXPECT_GE (h, 580) << drag.toString();
        EXPECT_LE (h, 870) << drag.toString();
        EXPECT_NEAR ((double) w / (double) h, 800.0 / 580.0, 0.005) << drag.toString();
        EXPECT_EQ (editor.getContentBox(), editor.getLocalBounds()) << drag.toString();
    }

    // After the drag, a host's request is taken as it comes again.
    editor.setBoundsConstrained ({ 1100, 900 });
    EXPECT_EQ (editor.getBounds(), R (0, 0, 1100, 900));
}

// The app's window has no host: its own resizing keeps the shape through the
// editor's constrainer.
TEST (EditorHostSize, InTheAppTheEditorAlwaysKeepsItsShape)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    OrvalenProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<OrvalenEditor> editor (dynamic_cast<OrvalenEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->setBoundsConstrained ({ 1100, 900 });
    EXPECT_NEAR ((double) editor->getWidth() / (double) editor->getHeight(), 800.0 / 580.0, 0.005);
    EXPECT_EQ (editor->getContentBox(), editor->getLocalBounds());
}
