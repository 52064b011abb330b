#pragma once

// The editor's picture is laid out for 800 x 580 and keeps that shape at any
// size, up to 1200 x 870; whatever draws it (the editor, its size rules, the
// analyse tool's picture) takes the sizes from here.
namespace EditorSize
{
inline constexpr int baseWidth = 800;
inline constexpr int baseHeight = 580;
inline constexpr int maxWidth = 1200;
inline constexpr int maxHeight = 870;

// The content's scale for a content box this wide.
inline constexpr float scaleFor (int contentWidth) { return (float) contentWidth / (float) baseWidth; }
} // namespace EditorSize
