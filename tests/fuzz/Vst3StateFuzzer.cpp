#include "common/Vst3ModuleHost.h"
#include "processor/Vst3StateTrailer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Feeds state blocks to the built VST3 module through its component, so they
// pass the framework's wrapper first, as a host's project does. The first byte
// picks the shape:
// - even: our sound block with changed settings, then the rest of the input,
//   then the wrapper's marker. Whatever the trailer claims, the module must
//   then save exactly our block: the settings before the trailer are restored.
// - odd: the rest of the input is the whole state; it must not crash, hang or
//   read outside the block, and restoring it twice saves the same.
namespace
{
using Bytes = std::vector<std::uint8_t>;

const char changedXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState measureMode=\"1\" "
                          "weighting=\"2\" smoothing=\"0\" responseMs=\"2\"/>";

Bytes soundBlock()
{
    const auto length = (std::uint32_t) std::strlen (changedXml);
    Bytes block { 0x56, 0x43, 0x32, 0x21 };
    for (int i = 0; i < 4; ++i)
        block.push_back ((std::uint8_t) (length >> (8 * i)));
    block.insert (block.end(), changedXml, changedXml + length + 1);
    return block;
}

Bytes pluginPart (const Bytes& saved)
{
    const auto layout = Vst3StateTrailer::locate (saved.data(), saved.size());
    return Bytes (saved.begin(), saved.begin() + (std::ptrdiff_t) layout.pluginSize);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* component = new Vst3ModuleHost::Component (LUMASPAN_VST3_MODULE);
    if (! component->isValid())
    {
        std::fprintf (stderr, "%s\n", component->getError().c_str());
        std::abort();
    }
    if (size == 0)
        return 0;

    static const auto sound = soundBlock();
    const bool afterSoundBlock = data[0] % 2 == 0;
    Bytes state;
    if (afterSoundBlock)
        state = sound;
    state.insert (state.end(), data + 1, data + size);
    if (afterSoundBlock)
        for (const char c : std::string ("JUCEPrivateData"))
            state.push_back ((std::uint8_t) c);

    component->setState (state);
    const auto first = pluginPart (component->getState());
    if (afterSoundBlock && first != sound)
        std::abort();

    component->setState (state);
    if (pluginPart (component->getState()) != first)
        std::abort();
    return 0;
}
