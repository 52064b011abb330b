// A minimal lilv host that loads the LV2, runs it and frees it, with the
// module unloaded and loaded again between rounds, as hosts do when a project
// is closed and another opened. Prints the process's resident memory after
// every round, so that a script can see what each reload leaves behind.
// usage: lumaspan-lv2-reload <plugin URI> <rounds>   (LV2_PATH names the bundle's folder)

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr float sampleRate = 48000.0f;

// A single table, shared by every round and every world, so a URI keeps one ID for the whole
// process.
std::map<std::string, LV2_URID>& uris()
{
    static std::map<std::string, LV2_URID> table;
    return table;
}

// Hands out IDs in the order URIs are first asked for, starting at 1. A repeated URI gets its old
// ID back.
LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    auto& table = uris();
    const auto found = table.find (uri);
    if (found != table.end())
        return found->second;
    // Because IDs are never removed, table size plus one is always unused.
    const auto id = (LV2_URID) table.size() + 1;
    table.emplace (uri, id);
    return id;
}

// Searches linearly and returns nullptr for an ID that was never handed out, 0 included.
const char* unmap (LV2_URID_Unmap_Handle, LV2_URID urid)
{
    for (const auto& [uri, id] : uris())
        if (id == urid)
            return uri.c_str();
    return nullptr;
}

// Reads the second field of statm, which counts resident pages, and converts it to KiB. An
// unreadable file gives 0.
long residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE) / 1024;
}

// One round: a fresh world, so that lilv loads the module again and unloads
// it when the instance is freed.
bool runRound (const char* uri, int blocks)
{
    // A new world per round, freed at the end of the round, so no lilv state carries over from one
    // round to the next.
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uriNode = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "no plug-in %s on LV2_PATH\n", uri);
        return false;
    }

    LV2_URID_Map mapFeature { nullptr, map };
    LV2_URID_Unmap unmapFeature { nullptr, unmap };
    const int32_t blockLength = blockSize;
    // Every option points at storage that outlives the instance. The all-zero entry ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE,
          0,
          map (nullptr, LV2_BUF_SIZE__maxBlockLength),
          sizeof (int32_t),
          map (nullptr, LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE,
          0,
          map (nullptr, LV2_BUF_SIZE__nominalBlockLength),
          sizeof (int32_t),
          map (nullptr, LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE,
          0,
          map (nullptr, LV2_PARAMETERS__sampleRate),
          sizeof (float),
          map (nullptr, LV2_ATOM__Float),
          &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapF { LV2_URID__map, &mapFeature };
    const LV2_Feature unmapF { LV2_URID__unmap, &unmapFeature };
    const LV2_Feature optionsF { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // This feature carries no data; its presence alone is the promise that blocks never exceed the
    // maximum length.
    const LV2_Feature boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapF, &unmapF, &optionsF, &boundedF, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "the plug-in could not be instantiated\n");
        return false;
    }

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv writes NaN for ports that have no default, so those are set to 0 below.
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Each atom port gets a buffer of 8192 bytes, allocated as whole sequence headers so that it
    // is aligned for one.
    constexpr size_t atomCapacity = 8192;
    std::vector<std::vector<float>> audio (numPorts);
    // Indexed by port. Only atom ports get a buffer, and the run loop uses the null entries to
    // skip the other ports.
    std::vector<std::unique_ptr<LV2_Atom_Sequence[]>> atoms (numPorts);
    std::vector<float> controls (numPorts, 0.0f);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            audio[i].assign (blockSize, 0.0f);
            lilv_instance_connect_port (instance, i, audio[i].data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            atoms[i].reset (new LV2_Atom_Sequence[atomCapacity / sizeof (LV2_Atom_Sequence)]);
            lilv_instance_connect_port (instance, i, atoms[i].get());
        }
        else
        {
            controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    lilv_instance_activate (instance);
    // Atom headers are reset before every block, because the plug-in may rewrite them while it
    // runs.
    for (int b = 0; b < blocks; ++b)
    {
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            if (atoms[i] == nullptr)
                continue;
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            auto& sequence = *atoms[i].get();
            if (lilv_port_is_a (plugin, port, inputClass))
            {
                // An input sequence holds just its body header, which means no events.
                sequence.atom.size = sizeof (LV2_Atom_Sequence_Body);
                sequence.atom.type = map (nullptr, LV2_ATOM__Sequence);
            }
            else
            {
                // An output sequence is offered as a Chunk of the whole capacity, telling the
                // plug-in how much it may write.
                sequence.atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
                sequence.atom.type = map (nullptr, LV2_ATOM__Chunk);
            }
            sequence.body.unit = 0;
            sequence.body.pad = 0;
        }
        // Fills the input and output buffers alike with a small ramp in [0, 0.25). For example, s
        // = 1 and b = 0 gives 0.25 × 7/13 ≈ 0.135.
        for (auto& buffer : audio)
            for (size_t s = 0; s < buffer.size(); ++s)
                buffer[s] = 0.25f * (float) ((s * 7 + (size_t) b) % 13) / 13.0f;
        lilv_instance_run (instance, blockSize);
    }
    // The instance is deactivated before it is freed, and the nodes and world are freed only after
    // the instance.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    for (auto* node : { audioClass, atomClass, inputClass, uriNode })
        lilv_node_free (node);
    lilv_world_free (world);
    return true;
}
} // namespace

// Exits with 2 on bad usage and with 1 on the first round that fails.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <plug-in URI> <rounds>\n", argv[0]);
        return 2;
    }
    // A non-numeric count makes atoi return 0, and then no round runs.
    const int rounds = std::atoi (argv[2]);
    for (int round = 1; round <= rounds; ++round)
    {
        // Each round processes 20 blocks of 512 frames, 10240 frames or about 0.21 s at 48 kHz.
        if (! runRound (argv[1], 20))
            return 1;
        // The flush makes each line reach a reading pipe as soon as its round ends.
        std::printf ("round %d resident %ld KiB\n", round, residentKiB());
        std::fflush (stdout);
    }
    return 0;
}
