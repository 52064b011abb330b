#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures and the font compiled into the module, by resource name, and
// the one way they are loaded.
namespace EmbeddedArt
{
inline constexpr const char* background = "fondo_placa_metalica_jpg";
inline constexpr const char* glass = "placa_acrilica_png";
inline constexpr const char* logo = "logo_orvalen_png";
inline constexpr const char* rearPanel = "panel_trasero_kla_jpg";
inline constexpr const char* displayFont = "LeagueSpartanBold_otf";

// A picture decoded once and shared through the framework's image cache;
// invalid when the module holds no such picture.
juce::Image picture (const char* resourceName);

// A new typeface of the display font; null when the module holds none.
juce::Typeface::Ptr displayTypeface();
} // namespace EmbeddedArt
