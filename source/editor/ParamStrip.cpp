/*
 * A row of radio buttons, one per choice of an analysis setting, that writes the chosen index into
 * the processor's atomic for that setting and reads it back every 100 ms. The constructor builds
 * the caption and one toggle button per choice from the AnalysisSettings table entry at the
 * strip's index; a click stores the lit button's index, and the timer lights whichever button the
 * stored value names, so a value changed outside the strip shows within a tenth of a second. An
 * index outside the table leaves a strip with an empty caption, no buttons and nothing to read or
 * write.
 */
#include "editor/ParamStrip.h"

#include "editor/EditorLook.h"
#include "processor/OrvalenProcessor.h"

namespace
{
// The setting a strip drives; none for an index outside the table.
const AnalysisSettings::Setting* settingFor (int stripIndex)
{
    // Bounds are checked here so that every caller can simply test for null.
    return stripIndex >= 0 && stripIndex < AnalysisSettings::count ? &AnalysisSettings::all[(size_t) stripIndex]
                                                                   : nullptr;
}

// A plain cast towards zero, not rounding: at s = 1.5 the label's -4.5 becomes -4.
int truncated (float v) { return (int) v; }
} // namespace

ParamStrip::ParamStrip (OrvalenProcessor& p, int index)
    : processor (p)
    , stripIndex (index)
{
    const auto* choices = settingFor (stripIndex);

    titleLabel.setText (juce::String::fromUTF8 (choices != nullptr ? choices->captionUtf8 : ""),
                        juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, EditorLook::captionColour);
    titleLabel.setBufferedToImage (true); // a fixed caption: no text layout on every repaint
    addAndMakeVisible (titleLabel);

    // A null table entry makes no buttons, so syncFromProcessor and resized find an empty vector.
    for (int i = 0; choices != nullptr && i < choices->count; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (choices->texts[(size_t) i]);
        button->setLookAndFeel (&buttonLook);
        button->setClickingTogglesState (true);
        // The id is offset by the strip index so that each strip's buttons form a group of their
        // own.
        button->setRadioGroupId (100 + stripIndex);
        button->setBufferedToImage (true);
        // The radio group also runs the old button's onClick as it turns it
        // off; only the button that ends up lit may store its index.
        button->onClick = [this, i, &b = *button]
        {
            // The button is captured by reference; it stays at one address after its unique_ptr
            // moves into the vector.
            if (auto* target = setting(); target != nullptr && b.getToggleState())
                target->exchange (i);
        };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    // Lights the stored choice at once rather than waiting for the first tick.
    syncFromProcessor();
    startTimer (100);
}

ParamStrip::~ParamStrip()
{
    stopTimer();
    // Clears each button's pointer to buttonLook before the strip and its look go away.
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);
}

std::atomic<int>* ParamStrip::setting() const
{
    const auto* s = settingFor (stripIndex);
    return s != nullptr ? &processor.setting (*s) : nullptr;
}

void ParamStrip::syncFromProcessor()
{
    const auto* target = setting();
    if (target == nullptr)
        return;

    const int v = target->load();
    // The toggle is set without notification so that onClick does not write the value back; a
    // value outside the button range leaves the buttons as they are.
    if (v >= 0 && v < (int) buttons.size())
        buttons[(size_t) v]->setToggleState (true, juce::dontSendNotification);
}

void ParamStrip::timerCallback() { syncFromProcessor(); }

void ParamStrip::resized()
{
    const int w = getWidth(), h = getHeight();
    const float s = buttonLook.scaleFactor;

    titleLabel.setBounds (truncated (-3.0f * s), 0, truncated (80.0f * s), h);
    const int d = juce::jmin (w, truncated (80.0f * s + (-3.0f * s)));

    if (buttons.empty())
        return;

    const float n = (float) buttons.size();
    const float avail = (float) (w - d);
    const float gap = 1.5f * s;
    const float totalGap = gap * (n - 1.0f);
    // Worked: s = 1, w = 400, h = 20, three buttons: d = min(400, 77) = 77, avail = 323, bw =
    // min(124.0, 106.7) = 106.7, bh = 19, by = 0.
    const float bw = juce::jmin (avail / n * 0.96f * 1.2f, (avail - totalGap) / n);
    const float step = bw + gap;
    const int bh = truncated ((float) h * 0.8f * 1.2f);
    const int by = (h - bh) / 2;

    // With those numbers the row exactly fills avail, so x starts at 0 + 77 - 5 = 72 and the first
    // button gets (70, -2, 110, 23).
    float x = (avail - (bw * n + totalGap)) * 0.5f + (float) d - 5.0f;
    for (auto& button : buttons)
    {
        button->setBounds (truncated (x) - 2, by - 2, truncated (bw) + 4, bh + 4);
        x += step;
    }
}
