/*
 * Tests how the desktop's scale is found and applied: decoding an XSETTINGS property blob, an
 * Xft.dpi resource string and a GDK_SCALE value, ranking those settings into one scale, and how
 * the editor combines that scale with a host's own. The anonymous helpers feed these tests:
 * `fixedScale` gives the editor a desktop scale without reading the real desktop,
 * `ScopedEnvironment` sets an environment variable and restores it afterwards, and
 * `processorLoadedAs` builds a processor tagged with a plug-in wrapper type. The editor tests then
 * check bounds, transforms and pixels through a parent component that plays the host's window.
 */
#include "EditorInternals.h"
#include "editor/DesktopScale.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumDisplay.h"
#include "editor/StereoScope.h"

#include "EditorTestSupport.h"
#include "XSettingsBlob.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Passes the blob's bytes as a pointer and length, the form the parser takes.
std::optional<int> scalingFactorIn (const XSettingsBlob& blob)
{
    return DesktopScale::windowScalingFactorIn (blob.bytes.data(), blob.bytes.size());
}

// The lambda ignores the desktop and always returns `scale`, so a test's result does not depend on
// the machine running it.
DesktopScale::Source fixedScale (float scale)
{
    return [scale] { return scale; };
}

// Sets an environment variable for one scope, as a desktop session would.
struct ScopedEnvironment
{
    // Keeps any earlier value so the destructor can put it back, or unset the variable if there
    // was none. `name` is kept as a pointer, so it must outlive this object; string literals do.
    ScopedEnvironment (const char* n, const char* value)
        : name (n)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::optional<std::string> previous;
};

std::unique_ptr<OrvalenProcessor> processorLoadedAs (juce::AudioProcessor::WrapperType type)
{
    // This tags the next processor constructed; resetting it to Undefined right after keeps later
    // processors from taking the same type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<OrvalenProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

TEST (DesktopScale, WhichSettingSpeaksAndHowItBecomesAScale)
{
    using S = DesktopScale::Settings;
    // Precedence runs GDK_SCALE, then XSETTINGS, then Xft.dpi. For example, Xft.dpi 144 gives 144
    // / 96 = 1.5. A dpi near 96 gives 1, a dpi below 96 never goes under 1, and the result is
    // capped at 4, so GDK_SCALE 9 gives 4.
    const struct
    {
        const char* what;
        S settings;
        float scale;
    } cases[] = {
        { "nothing said", {}, 1.0f },
        { "GDK_SCALE 2", { 2, {}, {} }, 2.0f },
        { "XSETTINGS 2", { {}, 2, {} }, 2.0f },
        { "Xft.dpi 192", { {}, {}, 192.0 }, 2.0f },
        { "Xft.dpi 144", { {}, {}, 144.0 }, 1.5f },
        { "Xft.dpi 120", { {}, {}, 120.0 }, 1.25f },
        { "Xft.dpi 100, near 96", { {}, {}, 100.0 }, 1.0f },
        { "Xft.dpi 72 never shrinks", { {}, {}, 72.0 }, 1.0f },
        { "GDK_SCALE overrides the desktop", { 1, 2, 192.0 }, 1.0f },
        { "XSETTINGS before Xft.dpi (GNOME's large text)", { {}, 1, 192.0 }, 1.0f },
        { "XSETTINGS 3", { {}, 3, 96.0 }, 3.0f },
        { "at most 4", { 9, {}, {} }, 4.0f },
    };
    // `what` names the failing case in the output.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (DesktopScale::fromSettings (c.settings), c.scale) << c.what;
}

TEST (DesktopScale, FindsTheWindowScaleAmongTheXSettingsInEitherByteOrder)
{
    for (const bool big : { false, true })
    {
        XSettingsBlob blob (big);
        // String and colour entries sit around the wanted integer, so the parser has to step over
        // entries of different sizes to reach it.
        blob.string ("Net/ThemeName", "Adwaita")
            .colour ("Gtk/Color")
            .integer ("Xft/DPI", 196608)
            .integer ("Gdk/WindowScalingFactor", 2)
            .integer ("Gdk/UnscaledDPI", 98304);
        EXPECT_EQ (scalingFactorIn (blob), 2) << big;

        // Cut anywhere, the property says nothing rather than reading past its end.
        for (size_t size = 0; size < blob.bytes.size(); ++size)
        {
            // Every cut length from 0 upward must give either nothing or the true value, never a
            // number read from bytes past `size`.
            const auto found = DesktopScale::windowScalingFactorIn (blob.bytes.data(), size);
            EXPECT_TRUE (! found || *found == 2) << size;
        }
    }

    XSettingsBlob without (false);
    // A name that only begins with the wanted one must not match.
    without.string ("Net/ThemeName", "Adwaita").integer ("Gdk/WindowScalingFactorX", 2);
    EXPECT_EQ (scalingFactorIn (without), std::nullopt);

    XSettingsBlob zero (false);
    // A factor of 0 is no scale and is reported as absent.
    zero.integer ("Gdk/WindowScalingFactor", 0);
    EXPECT_EQ (scalingFactorIn (zero), std::nullopt);

    // A count far beyond the data.
    XSettingsBlob lying (false);
    lying.integer ("Net/CursorBlink", 1);
    // The parser must stop at the buffer's end rather than trust a count this large.
    lying.bytes[8] = 0xFF;
    lying.bytes[9] = 0xFF;
    EXPECT_EQ (scalingFactorIn (lying), std::nullopt);
    // A null buffer gives nothing even when a nonzero size is passed.
    EXPECT_EQ (DesktopScale::windowScalingFactorIn (nullptr, 100), std::nullopt);
}

TEST (DesktopScale, ReadsXftDpiFromTheXResources)
{
    // Other resources, tab or space separators, the last of repeated entries, and resources with a
    // prefix such as "XTerm." are all exercised; text that is not a number, and negative numbers,
    // give nothing.
    EXPECT_EQ (DesktopScale::xftDpiIn ("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
    EXPECT_EQ (DesktopScale::xftDpiIn ("Xft.dpi: 144"), 144.0);
    EXPECT_EQ (DesktopScale::xftDpiIn ("Xft.dpi:\t96\nXft.dpi:\t192\n"), 192.0);
    EXPECT_EQ (DesktopScale::xftDpiIn ("*background:\tgrey\nXTerm.Xft.dpi:\t192\n"), std::nullopt);
    EXPECT_EQ (DesktopScale::xftDpiIn ("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ (DesktopScale::xftDpiIn ("Xft.dpi:\t-96\n"), std::nullopt);
    EXPECT_EQ (DesktopScale::xftDpiIn (""), std::nullopt);
}

TEST (DesktopScale, GdkScaleIsAPositiveInteger)
{
    // Only a whole positive integer counts. Zero, signs, fractions, trailing characters, an empty
    // string and a null pointer (an unset variable) all give nothing.
    EXPECT_EQ (DesktopScale::gdkScaleIn ("2"), 2);
    EXPECT_EQ (DesktopScale::gdkScaleIn ("1"), 1);
    for (const char* ignored : { "0", "-2", "1.5", "2x", "", "two" })
        EXPECT_EQ (DesktopScale::gdkScaleIn (ignored), std::nullopt) << ignored;
    EXPECT_EQ (DesktopScale::gdkScaleIn (nullptr), std::nullopt);
}

// The framework already scales the app's windows where it found the scale
// itself; the app adds the desktop's only where it found none.
TEST (DesktopScale, TheAppIsNeverScaledTwice)
{
    // The extra scale is the desktop's only when the framework found 1; where both are 2 the extra
    // is 1, so the window is not scaled to 4.
    EXPECT_FLOAT_EQ (DesktopScale::extraForApp (2.0f, 1.0f), 2.0f); // Xft.dpi or GDK_SCALE
    EXPECT_FLOAT_EQ (DesktopScale::extraForApp (2.0f, 2.0f), 1.0f); // XSETTINGS, read by both
    EXPECT_FLOAT_EQ (DesktopScale::extraForApp (1.0f, 2.0f), 1.0f); // the screen's DPI
    EXPECT_FLOAT_EQ (DesktopScale::extraForApp (1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (DesktopScale::extraForApp (1.5f, 1.0f), 1.5f);
}

TEST (EditorDesktopScale, OnAScale2DesktopTheEditorOpensAtTwiceItsSize)
{
    OrvalenProcessor processor;
    // Layout stays at 800 x 580 and only the component transform doubles.
    OrvalenEditor editor (processor, fixedScale (2.0f));
    EXPECT_FLOAT_EQ (editor.getAppliedScale(), 2.0f);
    // Laid out as at 1x, drawn at 2x: the host's window (a parent, as in the
    // LV2 and VST3 clients) needs 1600 x 1160.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 580));
    EXPECT_EQ (EditorInternals::display (editor).getBounds(), juce::Rectangle<int> (24, 40, 752, 307));
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (editor);
    // Mapping through the transform shows the host needs the doubled size.
    EXPECT_EQ (hostWindow.getLocalArea (&editor, editor.getLocalBounds()), juce::Rectangle<int> (0, 0, 1600, 1160));

    // The host then gives the window's size back through the constrainer.
    hostWindow.setSize (1600, 1160);
    // The host size mapped back through the transform comes out as 800 x 580 again, so the round
    // trip does not grow or shrink the editor.
    editor.setBoundsConstrained (editor.getLocalArea (&hostWindow, hostWindow.getLocalBounds()));
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 580));
    hostWindow.removeChildComponent (&editor);
}

TEST (EditorDesktopScale, AHostsOwnScaleWins)
{
    OrvalenProcessor processor;
    OrvalenEditor editor (processor, fixedScale (2.0f));
    const struct
    {
        float host, applied;
    } steps[] = { { 1.5f, 1.5f }, { 3.0f, 3.0f }, { 1.0f, 2.0f }, { 1.25f, 1.25f } };
    for (const auto& step : steps)
    {
        editor.setScaleFactor (step.host);
        EXPECT_FLOAT_EQ (editor.getAppliedScale(), step.applied) << step.host;
        EXPECT_EQ (editor.getTransform(), juce::AffineTransform::scale (step.applied)) << step.host;
    }

    // With a desktop scale of 1 the transform stays identity until a host asks for 2.
    OrvalenEditor plain (processor, fixedScale (1.0f));
    EXPECT_TRUE (plain.getTransform().isIdentity());
    plain.setScaleFactor (1.0f);
    EXPECT_TRUE (plain.getTransform().isIdentity());
    plain.setScaleFactor (2.0f);
    EXPECT_FLOAT_EQ (plain.getAppliedScale(), 2.0f);
}

// Only a plug-in inside a host reads the desktop: the app scales its whole
// window instead, and tests and tools always draw at 1x.
TEST (EditorDesktopScale, OnlyAPluginInAHostScalesItself)
{
    // Set for the whole test, so every case sees GDK_SCALE 2; only the VST3 and LV2 processors let
    // their editors use it.
    const ScopedEnvironment gdk ("GDK_SCALE", "2");
    const struct
    {
        juce::AudioProcessor::WrapperType type;
        float scale;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, 2.0f },
        { juce::AudioProcessor::wrapperType_LV2, 2.0f },
        { juce::AudioProcessor::wrapperType_Standalone, 1.0f },
        { juce::AudioProcessor::wrapperType_Undefined, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto processor = processorLoadedAs (c.type);
        // The editor is declared after the processor inside the loop body, so it is destroyed
        // first.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* orvalen = dynamic_cast<OrvalenEditor*> (editor.get());
        ASSERT_NE (orvalen, nullptr);
        EXPECT_FLOAT_EQ (orvalen->getAppliedScale(), c.scale) << (int) c.type;
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (c.scale)) << (int) c.type;
    }
}

// Drawn through the host window's transform, the editor has as many pixels as
// the screen: the same picture as a 2x snapshot, not a 1x one blown up.
TEST (EditorDesktopScale, AtScale2ItPaintsWithEveryDevicePixel)
{
    OrvalenProcessor processor;
    OrvalenEditor editor (processor, fixedScale (2.0f));
    juce::Component hostWindow;
    hostWindow.setSize (1600, 1160);
    hostWindow.addAndMakeVisible (editor);
    const auto shown = editortest::render (hostWindow);
    hostWindow.removeChildComponent (&editor);
    ASSERT_EQ (shown.getWidth(), 1600);

    OrvalenProcessor otherProcessor;
    OrvalenEditor reference (otherProcessor, fixedScale (1.0f));
    // `sharp` is the reference drawn at 2x; `coarse` is the 1x render that a plain enlargement
    // would repeat.
    const auto sharp = reference.createComponentSnapshot (reference.getLocalBounds(), true, 2.0f);
    const auto coarse = editortest::render (reference);

    // The title and the strips: text and edges whose detail a blown-up
    // picture lacks.
    const juce::Rectangle<int> areas[] = { { 0, 0, 1600, 80 }, { 0, 700, 1600, 340 } };
    for (auto area : areas)
    {
        int differentFromSharp = 0, differentFromCoarse = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = shown.getPixelAt (x, y);
                differentFromSharp += pixel != sharp.getPixelAt (x, y) ? 1 : 0;
                // Halving the coordinates reads each 1x pixel as the 2 x 2 block an enlargement
                // would make.
                differentFromCoarse += pixel != coarse.getPixelAt (x / 2, y / 2) ? 1 : 0;
            }
        EXPECT_EQ (differentFromSharp, 0) << area.toString();
        // More than 2% must differ from the enlargement; for the title band that is 1600 x 80 / 50
        // = 2560 pixels.
        EXPECT_GT (differentFromCoarse, area.getWidth() * area.getHeight() / 50) << area.toString();
    }
    // The 2x picture is kept for inspection.
    editortest::saveArtefact (shown, "editor-desktop-scale-2");
}
