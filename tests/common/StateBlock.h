#pragma once

#include <juce_core/juce_core.h>

// A state block as a host stores one: the framework's magic number, the
// text's length, the text and a closing zero byte. The text may be anything,
// so tests can hand the plug-in states it never wrote.
inline juce::MemoryBlock stateBlockWithText (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out << xml;
    out.writeByte (0);
    out.flush();
    return block;
}
