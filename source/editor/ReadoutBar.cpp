/*
 * Lays out and paints the bar of four meter readings under the stereo scope. readoutLines turns
 * the processor's atomic meter values into four texts; barBounds sizes the bar from the texts'
 * widths and the margins for the content box's scale and centres it below the scope; textSlots
 * then cuts the bar into one slot per text. paint runs these in order, fills and outlines the bar,
 * writes the texts, and finally lays the glass picture over them through the compositor.
 */
#include "editor/ReadoutBar.h"

#include "editor/EditorLook.h"
#include "editor/EditorSize.h"
#include "processor/OrvalenProcessor.h"

namespace
{
// Any reading at or below this value is shown as dashes.
constexpr float noReading = LoudnessReadings::none;

struct BarMetrics
{
    float margin, pairGap, groupGap, height, corner;
};

BarMetrics metricsFor (juce::Rectangle<int> content)
{
    const float s = EditorSize::scaleFor (content.getWidth());
    // Every distance is given at the base width and multiplied by the content box's scale; at s =
    // 1 the margins are 5, 8 and 16 px and the bar is 22 px high.
    return { 5.0f * s, 8.0f * s, 16.0f * s, 22.0f * s, 8.0f * s };
}

std::array<float, 4> widthsOf (const std::array<juce::String, 4>& lines, const juce::Font& font)
{
    std::array<float, 4> widths {};
    for (size_t i = 0; i < lines.size(); ++i)
        widths[i] = font.getStringWidthFloat (lines[i]);
    return widths;
}
} // namespace

juce::String formatReadout (float value)
{
    // Worked: -14.0 gives "-14.0", padded to " -14.0"; a reading with no value gives "    --".
    const juce::String text = value <= noReading ? juce::String ("--") : juce::String ((double) value, 1);
    // Padding every value to six characters keeps a text's width close to steady as its digits
    // change.
    return text.paddedLeft (' ', 6);
}

std::array<juce::String, 4> ReadoutBar::readoutLines (const OrvalenProcessor& processor)
{
    return { "TP: " + formatReadout (processor.truePeakDb.load()) + " dB",
             "RMS: " + formatReadout (processor.rmsDb.load()) + " dB",
             "M: " + formatReadout (processor.momentaryLufs.load()) + " LUFS",
             "I: " + formatReadout (processor.integratedLufs.load()) + " LUFS" };
}

juce::Rectangle<float> ReadoutBar::barBounds (const std::array<juce::String, 4>& lines,
                                              const juce::Font& font,
                                              juce::Rectangle<int> scopeBounds,
                                              juce::Rectangle<int> content)
{
    const auto m = metricsFor (content);
    const auto w = widthsOf (lines, font);
    // At s = 1 the gaps add up to 5 + 8 + 16 + 8 + 5 = 42 px besides the four text widths; the gap
    // between the second and third texts is the wider one, splitting the dB pair from the LUFS
    // pair.
    const float width = m.margin + w[0] + m.pairGap + w[1] + m.groupGap + w[2] + m.pairGap + w[3] + m.margin;
    const float top = (float) scopeBounds.getBottom() + 10.0f * EditorSize::scaleFor (content.getWidth());
    // Centred across the content box, not across the scope, and 10 px (scaled) below the scope's
    // bottom edge.
    return { (float) content.getX() + ((float) content.getWidth() - width) / 2.0f, top, width, m.height };
}

std::array<juce::Rectangle<float>, 4> ReadoutBar::textSlots (const std::array<juce::String, 4>& lines,
                                                             const juce::Font& font,
                                                             juce::Rectangle<int> scopeBounds,
                                                             juce::Rectangle<int> content)
{
    const auto m = metricsFor (content);
    const auto w = widthsOf (lines, font);
    // The slots are cut from the same rectangle barBounds gives, so the texts stay inside the bar
    // drawn by paint; the final margin is what remains after the last slot.
    auto rest = barBounds (lines, font, scopeBounds, content);
    const float gapsBefore[] = { m.margin, m.pairGap, m.groupGap, m.pairGap };
    std::array<juce::Rectangle<float>, 4> slots;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        rest.removeFromLeft (gapsBefore[i]);
        slots[i] = rest.removeFromLeft (w[i]);
    }
    return slots;
}

void ReadoutBar::paint (juce::Graphics& g,
                        const OrvalenProcessor& processor,
                        const juce::Font& font,
                        const juce::Image& glassImage,
                        juce::Rectangle<int> scopeBounds,
                        juce::Rectangle<int> content)
{
    const auto lines = readoutLines (processor);
    const auto m = metricsFor (content);
    const auto bar = barBounds (lines, font, scopeBounds, content);
    const auto slots = textSlots (lines, font, scopeBounds, content);

    g.setColour (EditorLook::readoutBarColour);
    g.fillRoundedRectangle (bar, m.corner);
    g.setColour (EditorLook::readoutOutlineColour);
    g.drawRoundedRectangle (bar, m.corner, 1.0f);

    g.setFont (font);
    // The first two readings share one colour and the two loudness readings another.
    const juce::Colour colours[] = { EditorLook::readoutValueColour,
                                     EditorLook::readoutValueColour,
                                     EditorLook::readoutLufsColour,
                                     EditorLook::readoutLufsColour };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        g.setColour (colours[i]);
        g.drawText (lines[i], slots[i], juce::Justification::centred, true);
    }

    // Without a glass picture the bar is left as flat fill, outline and text.
    if (! glassImage.isValid())
        return;

    // The key joins the picture and the bar's rectangle, so a bar that changes width with its
    // texts has its glass drawn anew, while a steady one reuses the stored drawing.
    compositor.draw (g,
                     0,
                     bar.getSmallestIntegerContainer(),
                     Compositor::Key().add (glassImage).add (bar),
                     [&] (juce::Graphics& lg) { paintGlass (lg, glassImage, bar, m.corner); });
}

void ReadoutBar::paintGlass (juce::Graphics& g, const juce::Image& glassImage, juce::Rectangle<float> bar, float corner)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path shape;
    shape.addRoundedRectangle (bar, corner);
    // The clip keeps the stretched picture inside the rounded corners; the saved state puts back
    // the clip and opacity afterwards.
    g.reduceClipRegion (shape);
    g.setOpacity (0.5f);
    g.drawImage (glassImage, bar, juce::RectanglePlacement::fillDestination);
}
