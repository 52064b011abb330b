#pragma once

#include <cstddef>
#include <optional>

// The framework's VST3 wrapper appends its own data to the plug-in's state:
// the plug-in's block, eight zero bytes, a small binary value tree (the
// wrapper's bypass), the tree's size as a 64-bit integer and the text
// "JUCEPrivateData". The block comes from the host's project file, so every
// size in it is checked here before the wrapper reads anything; the wrapper's
// build copy is patched to ask this class (cmake/patches).
struct Vst3StateTrailer
{
    // Where the plug-in's block and the wrapper's tree lie in a state block of
    // `size` bytes. A block without the marker is all the plug-in's; one whose
    // trailer does not fit gives the plug-in everything before the marker and
    // no tree: our own block says its own length, and the eight bytes that
    // should have been the tree's size may be the end of it (a project cut
    // or damaged there).
    static Vst3StateTrailer locate (const void* data, std::size_t size);

    // The "Bypass" property of the wrapper's tree, read without leaving the
    // given bytes; nothing for a tree that is not well formed.
    static std::optional<bool> readBypass (const void* data, std::size_t size);

    std::size_t pluginSize = 0;
    std::size_t privateOffset = 0;
    std::size_t privateSize = 0;
};
