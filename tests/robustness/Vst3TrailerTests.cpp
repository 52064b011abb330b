#include "analysis/AnalysisSettings.h"
#include "common/StateBlock.h"
#include "common/Vst3ModuleHost.h"
#include "processor/StateFormat.h"
#include "processor/Vst3StateTrailer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A project file is untrusted input, and in a VST3 host the state block passes
// the framework's wrapper before our code: its private trailer ("JUCEPrivateData"
// and a size in front of it) is read first. These blocks go through the built
// module as a host gives them; under AddressSanitizer any read outside the
// block fails the test, and a size or count that made the wrapper spin would
// time it out.

namespace
{
using Bytes = std::vector<std::uint8_t>;

const juce::String changedXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState measureMode=\"1\" "
                                "weighting=\"2\" smoothing=\"0\" responseMs=\"2\"/>";
const juce::String defaultSettings = "0 3 1 1";
const juce::String changedSettings = "1 2 0 2";

Bytes& operator<< (Bytes& out, const Bytes& more)
{
    out.insert (out.end(), more.begin(), more.end());
    return out;
}

Bytes text (const char* s) { return Bytes (s, s + std::strlen (s)); }

Bytes le64 (std::uint64_t value)
{
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
    return out;
}

Bytes changedBlock()
{
    const auto block = stateBlockWithText (changedXml);
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// The wrapper's value tree with a "Bypass" property set to true, claiming
// `count` properties.
Bytes privateTree (std::uint32_t count)
{
    Bytes tree = text ("JUCEPrivateData");
    tree.push_back (0);
    tree << Bytes {
        4, (std::uint8_t) count, (std::uint8_t) (count >> 8), (std::uint8_t) (count >> 16), (std::uint8_t) (count >> 24)
    };
    tree << text ("Bypass");
    tree << Bytes { 0, 1, 1, 2, 0 };
    return tree;
}

const Bytes marker = text ("JUCEPrivateData");

struct Restored
{
    juce::String settings; // the four settings the module then saves, or "none"
    bool bypassed = false;
};

// Restores `state` into a fresh component and reads back what it saves.
Restored restore (const Bytes& state)
{
    Vst3ModuleHost::Component component (LUMASPAN_VST3_MODULE);
    if (! component.isValid())
    {
        ADD_FAILURE() << component.getError();
        return {};
    }
    component.setState (state);
    const auto saved = component.getState();
    const auto layout = Vst3StateTrailer::locate (saved.data(), saved.size());

    Restored result { "none" };
    if (const auto xml = StateFormat::parseStateBlock (saved.data(), (int) layout.pluginSize))
    {
        juce::StringArray values;
        for (const auto& s : AnalysisSettings::all)
            values.add (xml->getStringAttribute (s.name));
        result.settings = values.joinIntoString (" ");
    }
    if (layout.privateSize > 0)
        result.bypassed =
            Vst3StateTrailer::readBypass (saved.data() + layout.privateOffset, layout.privateSize).value_or (false);
    return result;
}

const std::uint64_t claimedSizes[] = { 0, 1, 37, 200, 1ull << 31, (1ull << 32) + 16, (1ull << 40) + 100, ~0ull };
} // namespace

TEST (Vst3Trailer, AStateTheWrapperWroteRestoresSettingsAndBypass)
{
    const auto tree = privateTree (1);
    Bytes state = changedBlock();
    state << le64 (0) << tree << le64 (tree.size()) << marker;

    const auto restored = restore (state);
    EXPECT_EQ (restored.settings, changedSettings);
    EXPECT_TRUE (restored.bypassed);
}

TEST (Vst3Trailer, MisstatedTrailerSizesKeepTheSettingsBeforeTheTrailer)
{
    for (const auto claimed : claimedSizes)
    {
        SCOPED_TRACE ("claimed size " + std::to_string (claimed));

        // The size and the marker straight after our block.
        Bytes bare = changedBlock();
        bare << le64 (claimed) << marker;
        const auto fromBare = restore (bare);
        EXPECT_EQ (fromBare.settings, changedSettings);
        EXPECT_FALSE (fromBare.bypassed);

        // A sound tree behind its eight zero bytes, its size misstated.
        const auto tree = privateTree (1);
        Bytes withTree = changedBlock();
        withTree << le64 (0) << tree << le64 (claimed) << marker;
        const auto fromTree = restore (withTree);
        EXPECT_EQ (fromTree.settings, changedSettings);
        EXPECT_EQ (fromTree.bypassed, claimed == tree.size());
    }
}

// The marker straight after our block, its size field missing: the eight
// bytes in front of the marker are our block's own end.
TEST (Vst3Trailer, AMarkerWithoutItsSizeKeepsTheWholeBlock)
{
    Bytes state = changedBlock();
    state << marker;
    const auto restored = restore (state);
    EXPECT_EQ (restored.settings, changedSettings);
    EXPECT_FALSE (restored.bypassed);
}

TEST (Vst3Trailer, ATrailerAloneRestoresNothing)
{
    // 23 bytes: the size and the marker with nothing in front; a size of 1
    // made the wrapper read the byte before the block.
    for (const auto claimed : claimedSizes)
    {
        SCOPED_TRACE ("claimed size " + std::to_string (claimed));
        Bytes state = le64 (claimed);
        state << marker;
        const auto restored = restore (state);
        EXPECT_EQ (restored.settings, defaultSettings);
        EXPECT_FALSE (restored.bypassed);
    }
}

TEST (Vst3Trailer, PropertyCountsTheTreeCannotHoldAreIgnored)
{
    struct Case
    {
        std::uint32_t count;
        bool bypassed; // a tree that is whole gives its bypass; the rest are ignored
    };
    for (const auto& c : { Case { 0, false },
                           Case { 1, true },
                           Case { 2, false },
                           Case { 127, false },
                           Case { 32768, false },
                           Case { 0x7fffffff, false },
                           Case { 0xffffffff, false } })
    {
        SCOPED_TRACE ("property count " + std::to_string (c.count));
        const auto tree = privateTree (c.count);
        Bytes state = changedBlock();
        state << le64 (0) << tree << le64 (tree.size()) << marker;
        const auto restored = restore (state);
        EXPECT_EQ (restored.settings, changedSettings);
        EXPECT_EQ (restored.bypassed, c.bypassed);
    }
}
