#include "AnalyseOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sys/stat.h>

namespace
{
constexpr const char* readoutsLine =
    "The plug-in's read-outs are its editor's meter: TP is the sample peak + 1 dB (not oversampled), RMS "
    "covers 0.5 s, M a 1 s window, I gates at -70 LUFS only (no relative gate), and a mono input counts twice; "
    "the standard figures are BS.1770-4's, with each channel weighted by its place and the LFE left out.";
constexpr const char* pictureLine =
    "The picture is what the editor shows at the end of playback: the scope smooths once per paint, so it "
    "takes a smoothing step every 16 ms of audio, as the editor's 16 ms repaint does, and is painted once at "
    "the end; the same file always gives the same picture.";

bool isDirectory (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// An output value is refused when it looks like a forgotten value (an option
// taken as the file name), would replace a directory, or names none.
std::string checkOutputValue (const std::string& option, const std::string& value, size_t numInputs)
{
    if (value.empty())
        return option + " needs a file name";
    if (value[0] == '-')
        return option + " needs a file name, not '" + value + "'";
    if (value.back() == '/' || isDirectory (value))
        return option + " '" + value + "' is a directory; give a file name";
    if (numInputs > 1 && value.find ("{}") == std::string::npos)
        return option + " needs {} in its name when several files are given (e.g. " + option + " '{}.png')";
    return {};
}

std::string checkSize (const std::string& text, AnalyseOptions& options)
{
    const auto x = text.find ('x');
    const auto digits = [] (const std::string& s)
    { return ! s.empty() && s.size() <= 5 && std::all_of (s.begin(), s.end(), ::isdigit); };
    if (x == std::string::npos || ! digits (text.substr (0, x)) || ! digits (text.substr (x + 1)))
        return "--size: '" + text + "' is not WxH (e.g. 1200x870)";
    options.width = std::stoi (text.substr (0, x));
    options.height = std::stoi (text.substr (x + 1));
    if (options.width < 100 || options.height < 72 || options.width > 4000 || options.height > 4000)
        return "--size: " + text + " is outside 100x72 to 4000x4000";
    return {};
}

int indexOf (const std::vector<std::string>& texts, const std::string& text)
{
    return (int) (std::find (texts.begin(), texts.end(), text) - texts.begin());
}

// Several inputs must not write the same output file.
std::string checkDistinctOutputs (const std::string& option, const std::string& pattern, const AnalyseOptions& o)
{
    std::vector<std::string> paths;
    for (const auto& input : o.inputs)
        paths.push_back (outputPathFor (pattern, input));
    std::sort (paths.begin(), paths.end());
    const auto twice = std::adjacent_find (paths.begin(), paths.end());
    if (twice != paths.end())
        return option + ": two inputs would both write '" + *twice + "'";
    return {};
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat first
    {
    }, second {};
    return ::stat (a.c_str(), &first) == 0 && ::stat (b.c_str(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

// An output must never replace one of the inputs.
std::string checkInputsKept (const std::string& option, const std::string& pattern, const AnalyseOptions& o)
{
    for (const auto& input : o.inputs)
        for (const auto& other : o.inputs)
            if (input != "-" && other != "-" && sameFile (outputPathFor (pattern, other), input))
                return option + ": '" + outputPathFor (pattern, other) + "' is an input; it would be overwritten";
    return {};
}

ParsedOptions usageError (const std::string& message)
{
    ParsedOptions parsed;
    parsed.exitCode = 2;
    parsed.error = "lumaspan-analyse: " + message + " (see --help)";
    return parsed;
}
} // namespace

std::string SettingTexts::textOf (const std::vector<std::string>& texts, int index)
{
    return index >= 0 && index < (int) texts.size() ? texts[(size_t) index] : std::to_string (index);
}

std::string SettingTexts::resolutionText (int fftOrder) { return fftOrder == 12 ? "Lo" : "Hi"; }

std::string outputStem (const std::string& input)
{
    if (input == "-")
        return "stdin";
    if (input.empty())
        return "demo";
    const auto slash = input.find_last_of ('/');
    auto name = slash == std::string::npos ? input : input.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    if (dot != std::string::npos && dot > 0)
        name.resize (dot);
    return name;
}

std::string outputPathFor (const std::string& pattern, const std::string& input)
{
    auto path = pattern;
    const auto stem = outputStem (input);
    for (auto at = path.find ("{}"); at != std::string::npos; at = path.find ("{}", at + stem.size()))
        path.replace (at, 2, stem);
    return path;
}

ParsedOptions parseAnalyseOptions (const std::vector<std::string>& args)
{
    AnalyseOptions options;
    std::string size = "800x580", mode, weighting, smoothing, response, resolution;

    CLI::App app { "Plays audio files through KLV Lumaspan's processor, as a host would, and prints the "
                   "plug-in's read-outs beside the standard loudness figures (EBU R128).",
                   "lumaspan-analyse" };
    app.set_version_flag ("--version", std::string ("lumaspan-analyse ") + LUMASPAN_VERSION);
    app.add_option ("files",
                    options.inputs,
                    "Audio files: WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3, 1 to 8 channels (the "
                    "plug-in's read-outs, --png and --curve: mono or stereo); '-' reads standard input as it "
                    "arrives. Without any, a built-in demo signal is analysed.")
        ->type_name ("FILE");
    app.add_flag ("--json", options.json, "Print JSON instead of text");
    app.add_flag ("--dual-mono",
                  options.dualMono,
                  "Count a mono file as two identical channels in the standard figures (3 dB louder), as some "
                  "delivery specifications ask");
    app.add_option ("--png",
                    options.pngPattern,
                    "Write a picture of the editor to FILE ({} is replaced by the input's name; needed with "
                    "several files). Written only when asked for.")
        ->type_name ("FILE");
    app.add_option ("--curve",
                    options.curvePattern,
                    "Write the stored curves (frequency per bin, live and peak dB) of every slot holding one: CSV, "
                    "or JSON when FILE ends in .json ({} as for --png)")
        ->type_name ("FILE");
    app.add_option ("--size", size, "Editor size for the picture, WxH")->capture_default_str();
    app.add_option ("--state",
                    options.statePath,
                    "Load a saved state block first (as a host saves it); the setting options override it")
        ->type_name ("FILE");
    app.add_option ("--mode", mode, "Medición (default RMS, or the state's)")
        ->check (CLI::IsMember (SettingTexts::mode));
    app.add_option ("--weighting", weighting, "Ponderación (default K, or the state's)")
        ->check (CLI::IsMember (SettingTexts::weighting));
    app.add_option ("--smoothing", smoothing, "Suavizado (default 1/12, or the state's)")
        ->check (CLI::IsMember (SettingTexts::smoothing));
    app.add_option ("--response", response, "Respuesta (default Mid, or the state's)")
        ->check (CLI::IsMember (SettingTexts::response));
    app.add_option ("--resolution", resolution, "FFT resolution: Lo 4096, Hi 8192 points (default Hi)")
        ->check (CLI::IsMember ({ "Lo", "Hi" }));
    app.add_option ("-j,--jobs", options.jobs, "Files analysed at once (default: one per core)")
        ->check (CLI::Range (1, 256));
    app.add_flag ("-q,--quiet", options.quiet, "No progress and no speed lines on standard error");
    app.footer (std::string (readoutsLine) + "\n" + pictureLine
                + "\nExit status: 0 success, 1 a file or a check failed (unreadable, truncated, unwritable), 2 "
                  "usage.");

    std::vector<std::string> reversed (args.rbegin(), args.rend());
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        ParsedOptions parsed;
        parsed.output = app.help();
        return parsed;
    }
    catch (const CLI::CallForVersion& e)
    {
        ParsedOptions parsed;
        parsed.output = e.what() + std::string ("\n");
        return parsed;
    }
    catch (const CLI::ParseError& e)
    {
        return usageError (e.what());
    }

    if (auto problem = checkSize (size, options); ! problem.empty())
        return usageError (problem);
    if (std::count (options.inputs.begin(), options.inputs.end(), "-") > 1)
        return usageError ("standard input ('-') can be read only once");
    const auto numInputs = std::max<size_t> (1, options.inputs.size());
    for (const auto& [option, value] :
         { std::pair { "--png", &options.pngPattern }, std::pair { "--curve", &options.curvePattern } })
    {
        if (app.count (option) == 0)
            continue;
        if (auto problem = checkOutputValue (option, *value, numInputs); ! problem.empty())
            return usageError (problem);
        if (auto problem = checkDistinctOutputs (option, *value, options); ! problem.empty())
            return usageError (problem);
        if (auto problem = checkInputsKept (option, *value, options); ! problem.empty())
            return usageError (problem);
    }
    if (app.count ("--state") > 0 && options.statePath.empty())
        return usageError ("--state needs a file name");

    if (! mode.empty())
        options.measureMode = indexOf (SettingTexts::mode, mode);
    if (! weighting.empty())
        options.weighting = indexOf (SettingTexts::weighting, weighting);
    if (! smoothing.empty())
        options.smoothing = indexOf (SettingTexts::smoothing, smoothing);
    if (! response.empty())
        options.responseMs = indexOf (SettingTexts::response, response);
    if (! resolution.empty())
        options.fftOrder = resolution == "Lo" ? 12 : 13;

    ParsedOptions parsed;
    parsed.options = options;
    return parsed;
}
