#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's materials that more than one component draws with, and that
// the analyse tool's plot borrows: one definition each, so they cannot drift.
namespace EditorLook
{
// Engraved captions on the metal: the resolution caption, the strips' titles.
inline const juce::Colour captionColour { 0xFF8892A0 };
// The window's fill where the metal picture is missing.
inline const juce::Colour fallbackFillColour { 0xFF0C0E14 };

// The display's dark glass panel, its grid, its labels and its rim.
inline const juce::Colour panelColour { 0xff07080b };
inline const juce::Colour gridColour = juce::Colour (0xfff1f5f9).withAlpha (0.22f);
inline const juce::Colour labelColour = juce::Colour (0xffd0d8e0).withAlpha (0.6f);
inline const juce::Colour frameColour = juce::Colour (0xff6e6e6e).withAlpha (0.5f);

// The display's and the scope's panels: their rounded corners and the glass
// picture laid over them at this opacity.
inline constexpr float panelCornerSize = 8.0f;
inline constexpr float glassOpacity = 0.5f;

// The read-out bar: its dark bar, its rim, the white figures and the orange LUFS.
inline const juce::Colour readoutBarColour { 0xFF080A0C };
inline const juce::Colour readoutOutlineColour { 0x806E6E6E };
inline const juce::Colour readoutValueColour { 0xB2FFFFFF };
inline const juce::Colour readoutLufsColour { 0xE6FF9900 };
} // namespace EditorLook
