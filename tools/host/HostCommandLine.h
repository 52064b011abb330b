#pragma once

#include "EditorSession.h"
#include "LoadBenchmark.h"
#include "PassThroughCheck.h"

#include <optional>
#include <string>

// What the command line asks for, once every value in it has been checked.
struct HostCommand
{
    std::string name;
    juce::File bundle;
    juce::MemoryBlock state;
    PassThroughCheck::Options process;
    EditorSession::Options editor;
    LoadBenchmark::Options load;
};

// The host tool's command line, with the habits of common tools: subcommands,
// --help with defaults, --version, --opt=value and --.
class HostCommandLine
{
public:
    static constexpr int exitFailed = 1;
    static constexpr int exitUsage = 2;

    // Fills the command, or returns the exit status when the run ends here:
    // 0 after --help or --version, 2 after a usage error (already reported).
    static std::optional<int> parse (int argc, const char* const* argv, HostCommand& command);

    // Reads bytes written as hex digit pairs, groups separated by white space;
    // false for anything else, including an odd digit count or no bytes at all.
    static bool parseHexBlock (const std::string& text, juce::MemoryBlock& block);
};
