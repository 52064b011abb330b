/*
 * Builds the host tool's command line with CLI11. Five subcommands share one bundle argument and
 * write their numbers straight into the HostCommand's option structs. Strings that need more work
 * wait in Arguments and become files or a state block after the parse. Every number and hex block
 * passes a validator during the parse, so values reaching the command are already in range.
 */
#include "HostCommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace
{
constexpr const char* toolName = "lumaspan-host";

bool allDigits (const std::string& text)
{
    // Empty text is not a number; the cast to unsigned char keeps bytes above 127 valid input for
    // isdigit.
    return ! text.empty() && std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c); });
}

// Plain decimals only: the C conversions CLI11 uses would also take hex,
// octal, exponents, "inf" and "nan".
bool isPlainDecimal (const std::string& text)
{
    // Needs digits on both sides of one point: "48000" and "0.5" pass, while "12.", ".5", "1.2.3"
    // and "-1" fail.
    const auto point = text.find ('.');
    if (point == std::string::npos)
        return allDigits (text);
    return allDigits (text.substr (0, point)) && allDigits (text.substr (point + 1));
}

std::string rangeText (double low, double high)
{
    std::ostringstream out;
    out << low << " to " << high;
    return out.str();
}

CLI::Validator decimalIn (double low, double high)
{
    const auto range = rangeText (low, high);
    // CLI11 takes an empty returned string as success; the empty second argument is the
    // validator's description, so help shows only the option's own text.
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
            if (! isPlainDecimal (text))
                return "'" + text + "' is not a plain decimal number";
            // Converting is sound only after the plain-decimal test, which leaves strtod nothing
            // but digits and one point.
            const auto value = std::strtod (text.c_str(), nullptr);
            return value >= low && value <= high ? std::string() : "'" + text + "' is outside " + range;
        },
        "");
}

CLI::Validator wholeIn (int low, int high)
{
    const auto range = rangeText (low, high);
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
            if (! allDigits (text))
                return "'" + text + "' is not a whole number";
            // More than nine digits counts as out of range without converting, even with leading
            // zeros, so no string can overflow stoll; nine digits reach at most 999999999.
            const auto value = text.size() > 9 ? (long long) high + 1 : std::stoll (text);
            return value >= low && value <= high ? std::string() : "'" + text + "' is outside " + range;
        },
        "");
}

CLI::Validator hexBlock()
{
    return CLI::Validator (
        [] (std::string& text) -> std::string
        {
            juce::MemoryBlock unused;
            // "-" passes here and is read from standard input only after the parse; other text is
            // parsed into a throwaway block just to check it.
            return text == "-" || HostCommandLine::parseHexBlock (text, unused)
                       ? std::string()
                       : "the state block must be pairs of hex digits (e.g. \"56 43 32 21\"), at least one byte";
        },
        "");
}

juce::File fileFromArgument (const std::string& text)
{
    // Relative paths resolve against the working directory, and an absolute path stands as given.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text.c_str()));
}

// A screenshot replaces a file at most, never a folder.
CLI::Validator pictureTarget()
{
    return CLI::Validator (
        [] (std::string& text) -> std::string {
            return fileFromArgument (text).isDirectory() ? "'" + text + "' is a folder, not a PNG file" : std::string();
        },
        "");
}

bool readStateBlock (const std::string& argument, juce::MemoryBlock& state)
{
    // A literal argument already passed the hexBlock check, so only the standard-input case can
    // fail here, and it needs its own message.
    if (argument != "-")
        return HostCommandLine::parseHexBlock (argument, state);

    const std::string text { std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>() };
    if (HostCommandLine::parseHexBlock (text, state))
        return true;
    std::cerr << toolName << ": the state block on standard input must be pairs of hex digits, at least one byte\n";
    return false;
}

struct Arguments
{
    // One bundle string serves every subcommand, since exactly one of them runs.
    std::string bundle, hex, screenshot;
};

void addBundle (CLI::App& command, Arguments& arguments)
{
    command.add_option ("bundle", arguments.bundle, "the .vst3 bundle (a folder)")->required()->option_text ("FOLDER");
}

// Help shows "--rate HZ [48000]": the unit and the default, the range in the text.
template <typename Value>
void addNumber (CLI::App& command,
                const std::string& name,
                Value& value,
                const std::string& unit,
                const std::string& text,
                const CLI::Validator& check)
{
    auto* option = command.add_option (name, value, text)->check (check);
    // get_default_str holds a value only because parse asks every option to capture its default
    // before any option is added.
    option->option_text (unit + " [" + option->get_default_str() + "]");
}

void addInfo (CLI::App& app, Arguments& arguments)
{
    auto* info = app.add_subcommand (
        "info", "what a host sees: class info, SDK version, layouts, parameters, programs, state block in hex");
    addBundle (*info, arguments);
}

void addProcess (CLI::App& app, Arguments& arguments, PassThroughCheck::Options& options)
{
    auto* process = app.add_subcommand (
        "process",
        "plays a test signal with the transport rolling, mono and stereo; checks output = input bit for bit");
    addBundle (*process, arguments);
    addNumber (
        *process, "--rate", options.sampleRate, "HZ", "sample rate, 8000 to 384000", decimalIn (8000.0, 384000.0));
    addNumber (*process, "--block", options.blockSize, "SAMPLES", "largest block size, 1 to 65536", wholeIn (1, 65536));
    addNumber (*process,
               "--seconds",
               options.seconds,
               "S",
               "signal length per layout, 0.01 to 3600",
               decimalIn (0.01, 3600.0));
}

void addRestore (CLI::App& app, Arguments& arguments)
{
    auto* restore = app.add_subcommand (
        "restore", "restores a state block as a host restores a project, then prints the state the module saves");
    addBundle (*restore, arguments);
    restore
        ->add_option (
            "hex", arguments.hex, "the state block as hex bytes, as info prints it; - reads them from standard input")
        ->required()
        ->check (hexBlock())
        ->option_text ("HEX");
}

void addScreenshot (CLI::App& app, Arguments& arguments, EditorSession::Options& options)
{
    auto* screenshot = app.add_subcommand (
        "screenshot", "opens the editor while audio plays, saves the X screen as a PNG (needs a display and a WM)");
    addBundle (*screenshot, arguments);
    screenshot->add_option ("png", arguments.screenshot, "where to save the screenshot (none: no picture)")
        ->check (pictureTarget())
        ->option_text ("FILE");
    addNumber (*screenshot,
               "--seconds",
               options.seconds,
               "S",
               "how long the editor stays open, 0.01 to 3600",
               decimalIn (0.01, 3600.0));
    addNumber (*screenshot,
               "--cycles",
               options.openCloseCycles,
               "N",
               "open and close the editor N times first, 0 to 10000",
               wholeIn (0, 10000));
}

void addLoad (CLI::App& app, Arguments& arguments, LoadBenchmark::Options& options)
{
    auto* load = app.add_subcommand ("load",
                                     "many instances, editors closed: memory and CPU per instance idle and playing "
                                     "48 kHz 512-frame blocks in real time, late blocks, time to delete them all");
    addBundle (*load, arguments);
    load->add_option ("instances", options.instances, "how many instances, 1 to 4096")
        ->required()
        ->check (wholeIn (1, 4096))
        ->option_text ("N");
    load->add_option ("seconds", options.seconds, "seconds of each phase, idle and playing, 0.1 to 3600")
        ->check (decimalIn (0.1, 3600.0))
        ->option_text ("S [5]");
}

// Points at the help of the command that was given, where its options are.
std::string failureMessage (const CLI::App* app, const CLI::Error& error)
{
    // Only the subcommands matched before the failure are listed. With none, the hint is plain
    // "lumaspan-host --help"; otherwise it is, for example, "lumaspan-host process --help".
    const auto commands = app->get_subcommands();
    const auto help = std::string (toolName) + (commands.empty() ? "" : " " + commands.front()->get_name()) + " --help";
    return std::string (toolName) + ": " + error.what() + "\nRun '" + help + "' for more information.\n";
}
} // namespace

std::optional<int> HostCommandLine::parse (int argc, const char* const* argv, HostCommand& command)
{
    CLI::App app ("Loads a VST3 bundle through the framework's own hosting, as a host does.\n"
                  "Exit status: 0 success, 1 a check, a file or the environment failed (a module that does "
                  "not load, no display), 2 usage.",
                  toolName);
    app.set_version_flag ("--version", std::string (toolName) + " " + LUMASPAN_VERSION);
    // This must come before the options are added, so that each one captures its initial value for
    // help.
    app.option_defaults()->always_capture_default();
    // Exactly one subcommand is required, so front() below has one after a successful parse.
    app.require_subcommand (1);
    app.failure_message (failureMessage);

    Arguments arguments;
    addInfo (app, arguments);
    addProcess (app, arguments, command.process);
    addRestore (app, arguments);
    addScreenshot (app, arguments, command.editor);
    addLoad (app, arguments, command.load);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // app.exit prints the help, the version or the error, and returns 0 for --help and
        // --version; every other parse error becomes exit status 2.
        return app.exit (error) == 0 ? 0 : exitUsage;
    }

    command.name = app.get_subcommands().front()->get_name();
    command.bundle = fileFromArgument (arguments.bundle);
    // Left empty, the screenshot stays the default File, which EditorSession reads as no picture.
    if (! arguments.screenshot.empty())
        command.editor.screenshot = fileFromArgument (arguments.screenshot);
    // Standard input is read only for a restore whose parse succeeded, so --help never waits on
    // it.
    if (command.name == "restore" && ! readStateBlock (arguments.hex, command.state))
        return exitUsage;
    return std::nullopt;
}

bool HostCommandLine::parseHexBlock (const std::string& text, juce::MemoryBlock& block)
{
    std::istringstream groups (text);
    std::string digits;
    std::vector<char> bytes;
    // Groups split on white space, so "5643 3221" and "56 43 32 21" give the same four bytes,
    // while "563" fails on its odd length.
    while (groups >> digits)
    {
        const bool hex = std::all_of (digits.begin(), digits.end(), [] (unsigned char c) { return std::isxdigit (c); });
        // A failure returns before the block is touched, so the block keeps its earlier contents.
        if (! hex || digits.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back ((char) std::stoi (digits.substr (i, 2), nullptr, 16));
    }
    // Text of white space alone empties the block and returns false.
    block.replaceAll (bytes.data(), bytes.size());
    return ! bytes.empty();
}
