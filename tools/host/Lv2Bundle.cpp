/*
 * Reads and edits LV2 text with plain string searches. It finds the plug-in URI in a bundle's
 * manifest and looks for another bundle with that URI in the standard folders searched first. It
 * also decodes or replaces the base-64 value of the state property in a Turtle state.
 */
#include "Lv2Bundle.h"

namespace
{
// Matched by its suffix, so any prefix before the colon is accepted.
constexpr const char* stateProperty = ":StateString>";

// The quoted value that follows the state property: [start, end) of its text.
juce::Range<int> stateValueRange (const juce::String& turtle)
{
    const auto property = turtle.indexOf (stateProperty);
    if (property < 0)
        return {};
    // The first quote after the property opens the value and the next quote closes it; base 64
    // contains no quote. The range excludes both quotes and is empty when either quote is missing.
    const auto open = turtle.indexOfChar (property, '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

juce::StringArray searchedFolders() { return { "~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2" }; }
} // namespace

juce::String Lv2Bundle::pluginUri (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The plug-in's subject is the URI right before "a lv2:Plugin".
    const auto type = manifest.indexOf ("a lv2:Plugin");
    if (type < 0)
        return {};
    // For a manifest holding "<urn:x> a lv2:Plugin", the last '>' and the '<' before it enclose
    // "urn:x".
    const auto close = manifest.substring (0, type).lastIndexOfChar ('>');
    const auto open = close < 0 ? -1 : manifest.substring (0, close).lastIndexOfChar ('<');
    return open < 0 ? juce::String() : manifest.substring (open + 1, close);
}

juce::File Lv2Bundle::shadowingCopy (const juce::File& bundle, const juce::String& uri)
{
    for (const auto& folder : searchedFolders())
    {
        const juce::File dir (folder);
        // When the bundle lies in this folder, the search stops before this folder's other
        // bundles, so only copies in earlier folders count.
        if (bundle.isAChildOf (dir))
            return {};
        for (const auto& other : dir.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (other != bundle && pluginUri (other) == uri)
                return other;
    }
    return {};
}

juce::MemoryBlock Lv2Bundle::blockInState (const juce::String& turtle)
{
    juce::MemoryBlock block;
    const auto range = stateValueRange (turtle);
    if (! range.isEmpty())
        block.fromBase64Encoding (turtle.substring (range.getStart(), range.getEnd()));
    return block;
}

juce::String Lv2Bundle::withBlockInState (const juce::String& turtle, const juce::MemoryBlock& block)
{
    const auto range = stateValueRange (turtle);
    // Without the property this returns an empty string, not the unchanged Turtle, so callers can
    // tell the edit did not happen.
    if (range.isEmpty())
        return {};
    return turtle.replaceSection (range.getStart(), range.getLength(), block.toBase64Encoding());
}
