/*
 * Turns the tool's command-line arguments into an AnalyseOptions. CLI11 handles the syntax and
 * each option's own checks, and the code after it checks what CLI11 cannot: sizes, options that
 * need --target, uses of standard input, stream and track lists, and output paths.
 * parseAnalyseOptions returns a ParsedOptions holding one of three things: the options; text for
 * standard output (help, version or the preset list) with exit code 0; or a one-line usage error
 * with exit code 2. Output patterns are expanded by outputPathFor, which puts outputStem of an
 * input in place of each "{}". The same expansion is used to check that no two outputs land on one
 * path and that no output lands on an input. Each checking helper returns an empty string when the
 * value passes, or else the message to show.
 */
#include "AnalyseOptions.h"

#include "LoudnessPlot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sys/stat.h>

namespace
{
// Help footer text, placed after the options together with pictureLine, the target presets' help
// and the list of exit statuses.
constexpr const char* readoutsLine =
    "Each file's standard figures (BS.1770-4, with each channel weighted by its place and the LFE left out) and "
    "the verdict. With --plugin (or --png, --curve, --state or a setting option) the file also plays through the "
    "plug-in's processor, and after them, under \"Plug-in meter\", come the plug-in's own read-outs as its editor "
    "shows them, which are not the standard figures: sample peak + 1 dB, not oversampled [TP]; RMS level over "
    "0.5 s [RMS]; momentary loudness over 1 s [M]; integrated loudness gated at -70 LUFS only, without the "
    "relative gate [I]; a mono input counts twice. Without them the JSON's \"plugin\" is null and "
    "\"pluginSkipped\" says why.";
constexpr const char* pictureLine =
    "The picture is what the editor shows at the end of playback: the scope smooths once per paint, so it "
    "takes a smoothing step every 16 ms of audio, as the editor's 16 ms repaint does, and is painted once at "
    "the end; the same file always gives the same picture.";

// Used to refuse an output value that names a directory.
bool isDirectory (const std::string& path)
{
    struct stat info
    {
    };
    // A path that does not exist fails stat and counts as no directory, so the name of a new file
    // passes. stat follows symbolic links, so a link to a directory counts as one.
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// The value with its name replaced by "{}", keeping its folder and extension
// ("out/loud.json" -> "out/{}.json"), or the option's own extension.
std::string patternExample (const std::string& option, const std::string& value)
{
    // The folder is everything up to and including the last '/'. The name part is searched for its
    // extension.
    const auto slash = value.find_last_of ('/');
    const auto folder = slash == std::string::npos ? std::string() : value.substr (0, slash + 1);
    const auto name = value.substr (folder.size());
    const auto dot = name.find_last_of ('.');
    // "dot > 0" treats a name starting with a dot as having no extension: for --curve, "out/.x"
    // gives "out/{}.csv", not "out/{}.x".
    if (dot != std::string::npos && dot > 0)
        return folder + "{}" + name.substr (dot);
    // With no extension, --png and --plot get ".png" and every other option gets ".csv". For
    // example, --png "shots/loud" suggests "shots/{}.png".
    return folder + "{}" + (option == "--png" || option == "--plot" ? ".png" : ".csv");
}

// An output value is refused when it looks like a forgotten value (an option
// taken as the file name), would replace a directory, or names none.
std::string checkOutputValue (const std::string& option, const std::string& value, size_t numInputs)
{
    // The checks run in this order, so an empty value is reported as missing before it can be
    // tested as a directory. "--timeline -" never reaches here, because the caller skips it.
    if (value.empty())
        return option + " needs a file name";
    if (value[0] == '-')
        return option + " needs a file name, not '" + value + "'";
    // A trailing '/' is refused even when no such directory exists yet.
    if (value.back() == '/' || isDirectory (value))
        return option + " '" + value + "' is a directory; give a file name";
    // With several inputs, a pattern without "{}" would make every input write the same file.
    // numInputs counts 2 for --stream all, so "{}" is demanded there even before the streams are
    // counted.
    if (numInputs > 1 && value.find ("{}") == std::string::npos)
        return option + " needs {} in its name when several files are given (e.g. " + option + " '"
               + patternExample (option, value) + "')";
    return {};
}

// Inclusive bounds for a WxH value, and the example shown when the text is not in that form.
struct SizeLimits
{
    int minWidth, minHeight, maxWidth, maxHeight;
    const char* example;
};

std::string
    checkSize (const std::string& option, const std::string& text, const SizeLimits& limits, int& width, int& height)
{
    // The text is split at the first lowercase 'x'. "8x5x6" fails because its second part holds an
    // 'x', and "800X580" has no split point.
    const auto x = text.find ('x');
    // Each side must be 1 to 5 digits, which keeps the std::stoi calls below within int and
    // throwing nothing.
    const auto digits = [] (const std::string& s)
    { return ! s.empty() && s.size() <= 5 && std::all_of (s.begin(), s.end(), ::isdigit); };
    if (x == std::string::npos || ! digits (text.substr (0, x)) || ! digits (text.substr (x + 1)))
        return option + ": '" + text + "' is not WxH (e.g. " + limits.example + ")";
    width = std::stoi (text.substr (0, x));
    height = std::stoi (text.substr (x + 1));
    // Checked only after both numbers have been read. For "--size", "99x580" fails because 99 <
    // 100.
    if (width < limits.minWidth || height < limits.minHeight || width > limits.maxWidth || height > limits.maxHeight)
        return option + ": " + text + " is outside " + std::to_string (limits.minWidth) + "x"
               + std::to_string (limits.minHeight) + " to " + std::to_string (limits.maxWidth) + "x"
               + std::to_string (limits.maxHeight);
    return {};
}

// The first count entries of the setting's texts. These are the values CLI::IsMember accepts for
// the option, and indexOf searches the same list.
std::vector<std::string> textsOf (const AnalysisSettings::Setting& setting)
{
    return { setting.texts.begin(), setting.texts.begin() + setting.count };
}

// Returns texts.size() when the text is absent. It is only ever passed text that IsMember has
// already accepted, so the result is a valid index.
int indexOf (const std::vector<std::string>& texts, const std::string& text)
{
    return (int) (std::find (texts.begin(), texts.end(), text) - texts.begin());
}

// No two outputs, of one option or of two, may be the same file.
std::string checkDistinctOutputs (const std::vector<std::pair<std::string, const std::string*>>& patterns,
                                  const AnalyseOptions& o)
{
    // One entry per pair of output option and input, holding the expanded path and the option that
    // makes it.
    std::vector<std::pair<std::string, std::string>> paths; // path, option
    for (const auto& [option, pattern] : patterns)
        for (const auto& input : o.inputs)
            paths.emplace_back (outputPathFor (*pattern, input), option);
    // Sorting by path, then option, puts equal paths next to each other, so a single pass finds
    // every collision.
    std::sort (paths.begin(), paths.end());
    // Paths are compared as text. With one option, "a/x.wav" and "b/x.flac" both expand "{}" to
    // "x", so the two inputs collide. With two options, --png and --plot given the same name also
    // collide.
    for (size_t i = 1; i < paths.size(); ++i)
        if (paths[i].first == paths[i - 1].first)
            return paths[i].second == paths[i - 1].second
                       ? paths[i].second + ": two inputs would both write '" + paths[i].first + "'"
                       : paths[i - 1].second + " and " + paths[i].second + " would both write '" + paths[i].first + "'";
    return {};
}

// True only when both paths exist and are on the same device with the same inode. This catches
// hard links and different spellings of one path. An output that does not exist yet never matches.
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
    // Each input is compared with the output of every input, itself included, because a pattern
    // without "{}" can expand another input's output onto this input. Standard input is skipped on
    // both sides, and the demo's empty name fails stat.
    for (const auto& input : o.inputs)
        for (const auto& other : o.inputs)
            if (input != "-" && other != "-" && sameFile (outputPathFor (pattern, other), input))
                return option + ": '" + outputPathFor (pattern, other) + "' is an input; it would be overwritten";
    return {};
}

// "1-6", "7,8", "1-2,5": numbered from 1, kept from 0.
std::string parseTracks (const std::string& text, std::vector<int>& tracks)
{
    const auto bad = "--tracks: '" + text + "' is not a list of tracks (e.g. 1-6 or 7,8)";
    // Returns 0 for anything other than 1 to 3 digits. The "first < 1" and "last < first" test
    // below then rejects it, so "0", "x" and "1-" are all bad.
    const auto number = [] (const std::string& s) -> int
    {
        if (s.empty() || s.size() > 3 || ! std::all_of (s.begin(), s.end(), ::isdigit))
            return 0;
        return std::stoi (s);
    };
    std::size_t start = 0;
    // "<=" makes the loop look at the part after a final comma. "1," therefore ends with an empty
    // part and is refused, and an empty text is refused as well.
    while (start <= text.size())
    {
        // A missing comma gives npos, which is clamped to the end of the text. The last part then
        // runs to the end, and start passes text.size() so the loop stops.
        const auto comma = std::min (text.find (',', start), text.size());
        const auto part = text.substr (start, comma - start);
        const auto dash = part.find ('-');
        // Trace of "1-2,5": the part "1-2" pushes 0 and 1, then the part "5" (no dash, so first ==
        // last) pushes 4. "3-1" is refused. Repeats such as "1,1" are accepted and counted twice.
        const int first = number (part.substr (0, dash));
        const int last = dash == std::string::npos ? first : number (part.substr (dash + 1));
        if (first < 1 || last < first)
            return bad;
        for (int t = first; t <= last; ++t)
            tracks.push_back (t - 1);
        // Checked after each part, so a range that is too long fails as soon as it is added.
        if ((int) tracks.size() > ChannelLayout::maxChannels)
            return "--tracks: " + std::to_string (tracks.size()) + " tracks; 1 to "
                   + std::to_string (ChannelLayout::maxChannels) + " can be measured as one programme";
        start = comma + 1;
    }
    return {};
}

// Every error after parsing ends here. It leaves options empty, so the caller stops with exit code
// 2 and prints the one line to standard error.
ParsedOptions usageError (const std::string& message)
{
    ParsedOptions parsed;
    parsed.exitCode = 2;
    parsed.error = "lumaspan-analyse: " + message + " (see --help)";
    return parsed;
}
} // namespace

std::string SettingTexts::textOf (const AnalysisSettings::Setting& setting, int value)
{
    // Values a saved state holds outside the button list are shown as the number itself.
    return setting.isOption (value) ? setting.texts[(size_t) value] : std::to_string (value);
}

std::string SettingTexts::resolutionText (int fftOrder)
{
    // Any order other than the low one, the high one included, reads "Hi".
    return fftOrder == AnalysisSettings::lowFftOrder ? "Lo" : "Hi";
}

std::string outputStem (const std::string& input)
{
    // The two special names are tested before the path is split, so "-" never turns into a stem of
    // "-".
    if (input == "-")
        return "stdin";
    if (input.empty())
        return "demo";
    const auto slash = input.find_last_of ('/');
    auto name = slash == std::string::npos ? input : input.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    // Only the last extension is cut: "dir/a.b.flac" gives "a.b". "dir/.wav" keeps ".wav", because
    // its only dot is at position 0.
    if (dot != std::string::npos && dot > 0)
        name.resize (dot);
    return name;
}

std::string outputPathFor (const std::string& pattern, const std::string& input)
{
    auto path = pattern;
    const auto stem = outputStem (input);
    // The search starts again after the inserted stem, so a stem that itself holds "{}" is not
    // expanded a second time. "out/{}-{}.csv" with "a/take.wav" gives "out/take-take.csv".
    for (auto at = path.find ("{}"); at != std::string::npos; at = path.find ("{}", at + stem.size()))
        path.replace (at, 2, stem);
    return path;
}

ParsedOptions parseAnalyseOptions (const std::vector<std::string>& args)
{
    AnalyseOptions options;
    // Kept as text until CLI11 has parsed, then checked by checkSize. An empty resolution means
    // --resolution was not given.
    std::string size = "800x580", resolution;
    // One text per analysis setting, indexed by the setting's position. An empty text means the
    // option was not given.
    std::array<std::string, AnalysisSettings::count> settingTexts;
    std::string plotSize = "1200x500", target;
    TargetOverrides overrides;
    bool listTargets = false;
    std::string stream, tracks, layout;

    CLI::App app { "Measures the standard loudness figures (EBU R128) of audio files; with --plugin, also plays "
                   "them through KLV Lumaspan's processor, as a host would, and prints the plug-in's read-outs.",
                   "lumaspan-analyse" };
    app.set_version_flag ("--version", std::string ("lumaspan-analyse ") + LUMASPAN_VERSION);
    app.add_option ("files",
                    options.inputs,
                    "Audio files: WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus and MP3 (read by libsndfile), "
                    "and whatever FFmpeg's libraries decode (AAC, ALAC, AC-3, E-AC-3, MP2, WavPack, AU, the audio "
                    "of MOV, MP4, MXF, Matroska...), 1 to 24 channels at 8 to 768 kHz (the plug-in's read-outs, "
                    "--png and --curve: mono or stereo); '-' reads standard input as it arrives.")
        ->type_name ("FILE");
    bool demo = false;
    app.add_flag (
        "--demo", demo, "Analyse the built-in demo signal (6 s of pink noise and a panning tone) instead of a file");
    app.add_flag ("--json", options.json, "Print JSON instead of text");
    app.add_flag ("--dual-mono",
                  options.dualMono,
                  "Count a mono file as two identical channels in the standard figures (3 dB louder), as some "
                  "delivery requirements ask");
    app.add_option ("--stream",
                    stream,
                    "The audio stream to measure, from 1 (default: the first; the output says how many there are), "
                    "or 'all': each audio stream as its own entry")
        ->type_name ("N|all");
    app.add_option ("--tracks",
                    tracks,
                    "Measure these channels as one programme, numbered from 1 across the audio streams (the mono "
                    "tracks of an MXF or MOV delivery) or within --stream: e.g. 1-6 or 7,8")
        ->type_name ("LIST");
    app.add_option ("--layout",
                    layout,
                    "The channels' places where the file does not say them or says them wrong: 5.1, 5.1(side), "
                    "7.1, 5.1.2, 5.1.4, 7.1.2, 7.1.4, 9.1.6, 22.2, or a list such as L,R,C,LFE,Ls,Rs; each "
                    "channel is weighted by its place (BS.1770-5)")
        ->type_name ("LAYOUT");
    app.add_flag ("--per-channel",
                  options.perChannel,
                  "Also measure each channel on its own: its label, weight, sample peak, true peak and integrated "
                  "loudness");
    app.add_flag ("--plugin",
                  options.plugin,
                  "Also play each file through the plug-in's processor and print its read-outs (TP, RMS, M, I; "
                  "mono or stereo). --png, --curve, --state and the setting options imply it. Without it only the "
                  "standard figures are measured, in about half the time");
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
    // One option per analysis setting, named after its toolKey. IsMember refuses any text that is
    // not one of its buttons while parsing, so a wrong value becomes a CLI::ParseError.
    for (const auto& setting : AnalysisSettings::all)
        app.add_option (std::string ("--") + setting.toolKey,
                        settingTexts[(size_t) setting.position],
                        std::string (setting.captionUtf8) + " (default " + setting.texts[(size_t) setting.defaultIndex]
                            + ", or the state's)")
            ->check (CLI::IsMember (textsOf (setting)));
    app.add_option ("--resolution", resolution, "FFT resolution: Lo 4096, Hi 8192 points (default Hi)")
        ->check (CLI::IsMember ({ "Lo", "Hi" }));
    app.add_option ("--target",
                    target,
                    "Judge each file (and with several files the album) against a delivery target: a preset "
                    "(see below and --list-targets) or a loudness in LUFS (+/- 1 LU, true peak <= -1 dBTP). Prints "
                    "PASS or FAIL with the reasons and where each limit is broken, the gain to the target and the "
                    "true peak after it; sets the exit status (default: no target, nothing judged)")
        ->type_name ("PRESET|LUFS");
    app.add_option ("--tolerance", overrides.toleranceLu, "Tolerance of --target in LU (default: the preset's)")
        ->type_name ("LU");
    app.add_flag ("--live",
                  overrides.live,
                  "The tolerance its standard allows a live programme (ebu-r128: +/- 1 LU instead of 0.5)");
    app.add_option ("--max-true-peak",
                    overrides.maxTruePeakDbtp,
                    "True-peak ceiling of --target in dBTP (default: the preset's)")
        ->type_name ("DB");
    app.add_option ("--max-short-term",
                    overrides.maxShortTermLufs,
                    "Highest short-term loudness (3 s) --target allows, in LUFS (ebu-r128-s1: -18)")
        ->type_name ("LUFS");
    app.add_option ("--max-momentary",
                    overrides.maxMomentaryLufs,
                    "Highest momentary loudness (400 ms) --target allows, in LUFS")
        ->type_name ("LUFS");
    app.add_option ("--max-lra", overrides.maxLoudnessRangeLu, "Largest loudness range --target allows, in LU")
        ->type_name ("LU");
    app.add_option ("--min-lra", overrides.minLoudnessRangeLu, "Smallest loudness range --target allows, in LU")
        ->type_name ("LU");
    app.add_flag ("--list-targets", listTargets, "Print every preset of --target with its numbers and its source");
    app.add_option ("--normalise",
                    options.normalisePattern,
                    "With --target: write a copy of the input with the one gain that brings it to the target's "
                    "loudness, nothing else (no limiter): the input's format, rate, channels and bit depth, with "
                    "TPDF dither for integer formats below 32 bits. Writes nothing (exit 3) when the true peak "
                    "after the gain would break the ceiling, unless --allow-peak-over ({} as for --png)")
        ->type_name ("FILE");
    app.add_flag ("--allow-peak-over",
                  options.allowPeakOver,
                  "Write --normalise's copy even when its true peak breaks the target's ceiling (integer formats "
                  "then clip at full scale)");
    app.add_flag ("--self-test",
                  options.selfTest,
                  "Synthesise the EBU Tech 3341 (cases 1-5, 15-19) and Tech 3342 (cases 1-4) signals at 44.1, 48 "
                  "and 96 kHz, measure them as any file and print each figure against its expected value; exit "
                  "status 0 only when all pass");
    app.add_option (
           "--timeline",
           options.timelinePattern,
           "Write the loudness every 100 ms (time_s, momentary, short-term, integrated so far, true peak "
           "of the 100 ms): CSV, or JSON when FILE ends in .json ({} as for --png); '-' writes CSV to "
           "standard output (one file only) and the results then go to standard error. Written only when asked "
           "for.")
        ->type_name ("FILE");
    app.add_option ("--plot",
                    options.plotPattern,
                    "Write a PNG of the loudness over time: momentary and short-term loudness, the integrated "
                    "loudness, the target's band with --target, true-peak overs marked ({} as for --png). Written only "
                    "when asked for.")
        ->type_name ("FILE.png");
    app.add_option ("--plot-size", plotSize, "Size of the plot in logical pixels, WxH; written at twice that")
        ->capture_default_str();
    // When --jobs is not given it stays at 0, which the batch treats as one worker per core.
    app.add_option ("-j,--jobs", options.jobs, "Files analysed at once (default: one per core)")
        ->check (CLI::Range (1, 256));
    app.add_flag ("-q,--quiet", options.quiet, "No progress and no speed lines on standard error");
    app.footer (std::string (readoutsLine) + "\n" + pictureLine + "\n" + TargetReport::presetHelp()
                + "\nExit status: 0 success, 1 a file or a check failed (unreadable, truncated, unwritable), 2 "
                  "usage, 3 every file was analysed but one of them or the album failed --target (with --normalise: a "
                  "copy was refused or fails the target) (1 comes before 3).");

    // CLI11's vector overload of parse expects the arguments in reverse order.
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
        // Covers unknown options, missing values and failed IsMember or Range checks, each with
        // CLI11's own message.
        return usageError (e.what());
    }
    // --list-targets answers before any later check, so it works without files and alongside
    // otherwise invalid options.
    if (listTargets)
    {
        ParsedOptions parsed;
        parsed.output = TargetReport::presetList();
        return parsed;
    }

    // --size accepts 100x72 up to 4000x4000. The parsed numbers go straight into the options'
    // width and height.
    if (auto problem = checkSize ("--size", size, { 100, 72, 4000, 4000, "1200x870" }, options.width, options.height);
        ! problem.empty())
        return usageError (problem);
    if (auto problem = checkSize ("--plot-size",
                                  plotSize,
                                  { LoudnessPlot::minWidth,
                                    LoudnessPlot::minHeight,
                                    LoudnessPlot::maxWidth,
                                    LoudnessPlot::maxHeight,
                                    "1600x600" },
                                  options.plotWidth,
                                  options.plotHeight);
        ! problem.empty())
        return usageError (problem);
    // app.count tells whether an option was given at all, even with an empty value. The option
    // values that only shape a target are refused when --target is absent, rather than silently
    // ignored.
    if (app.count ("--target") > 0)
    {
        std::string problem;
        options.target = makeDeliveryTarget (target, overrides, problem);
        if (! options.target.has_value())
            return usageError (problem);
    }
    else
        for (const auto* option : { "--tolerance",
                                    "--live",
                                    "--max-true-peak",
                                    "--max-short-term",
                                    "--max-momentary",
                                    "--max-lra",
                                    "--min-lra",
                                    "--normalise",
                                    "--allow-peak-over" })
            if (app.count (option) > 0)
                return usageError (std::string (option) + " needs --target");
    // --normalise has already been tied to --target above, so this check completes the chain
    // --allow-peak-over, then --normalise, then --target.
    if (options.allowPeakOver && ! options.wantsNormalised())
        return usageError ("--allow-peak-over needs --normalise");
    // Standard input can be read only once, and the normalised copy needs a second read.
    if (options.wantsNormalised() && std::count (options.inputs.begin(), options.inputs.end(), "-") > 0)
        return usageError ("--normalise reads its input twice, which standard input cannot give; give a file");
    if (options.selfTest && ! options.inputs.empty())
        return usageError ("--self-test measures its own signals and takes no files");
    // An empty list is more often a glob or an xargs that matched nothing than
    // a wish to hear the demo, so nothing is analysed unless a file is named.
    if (demo && (! options.inputs.empty() || options.selfTest))
        return usageError ("--demo plays the demo signal on its own; give files or --demo");
    // --self-test alone is a valid run with no inputs. Any other run needs a file, "-" or --demo.
    if (! demo && ! options.selfTest && options.inputs.empty())
        return usageError ("no file given: name a file, or '-' for standard input; --demo plays the built-in demo");
    // Refused because one empty name is how the demo signal is represented: the next step turns
    // --demo into exactly that.
    if (std::find (options.inputs.begin(), options.inputs.end(), "") != options.inputs.end())
        return usageError ("an empty file name was given");
    // Its outputs take the stem "demo".
    if (demo)
        options.inputs = { std::string() };
    if (stream == "all")
        options.allStreams = true;
    else if (! stream.empty())
    {
        // Up to 3 digits keeps std::stoi within range. The value is stored counting from 0, so
        // "--stream 2" becomes 1.
        if (stream.size() > 3 || ! std::all_of (stream.begin(), stream.end(), ::isdigit) || std::stoi (stream) < 1)
            return usageError ("--stream: '" + stream + "' is not a stream number (from 1) or 'all'");
        options.read.stream = std::stoi (stream) - 1;
    }
    if (app.count ("--tracks") > 0)
    {
        if (options.allStreams)
            return usageError ("--tracks picks channels of one programme; it cannot go with --stream all");
        // Tracks are appended to read.tracks counting from 0, and the first bad part stops parsing
        // with its message.
        if (auto problem = parseTracks (tracks, options.read.tracks); ! problem.empty())
            return usageError (problem);
    }
    if (app.count ("--layout") > 0)
    {
        std::string problem;
        options.read.layout = ChannelLayout::parse (layout, problem);
        if (! options.read.layout.has_value())
            return usageError ("--layout: " + problem);
        // --dual-mono is tested here, inside the --layout branch, because the two cannot be
        // combined.
        if (options.dualMono)
            return usageError ("--dual-mono counts a mono file twice; it cannot go with --layout");
    }
    if (options.allStreams && std::count (options.inputs.begin(), options.inputs.end(), "-") > 0)
        return usageError ("--stream all reads a file once per stream; standard input can be read only once");
    if (std::count (options.inputs.begin(), options.inputs.end(), "-") > 1)
        return usageError ("standard input ('-') can be read only once");
    // Each stream of --stream all writes its own files.
    const auto numInputs = options.allStreams ? 2 : std::max<size_t> (1, options.inputs.size());
    // "-" is a path only for --timeline; the other outputs' "-" was already refused as a value
    // starting with '-'.
    if (app.count ("--timeline") > 0 && options.timelineToStandardOutput() && numInputs > 1)
        return usageError ("--timeline -: standard output takes the timeline of one file; give a name with {}");
    // Collects the output options whose values passed both checks, so that they can be compared
    // with each other.
    std::vector<std::pair<std::string, const std::string*>> outputs;
    for (const auto& [option, value] : { std::pair { "--png", &options.pngPattern },
                                         std::pair { "--curve", &options.curvePattern },
                                         std::pair { "--timeline", &options.timelinePattern },
                                         std::pair { "--plot", &options.plotPattern },
                                         std::pair { "--normalise", &options.normalisePattern } })
    {
        // Options that were not given are skipped. "--timeline -" is skipped too, since standard
        // output is not a file that could need "{}" or collide.
        if (app.count (option) == 0 || (value == &options.timelinePattern && options.timelineToStandardOutput()))
            continue;
        if (auto problem = checkOutputValue (option, *value, numInputs); ! problem.empty())
            return usageError (problem);
        if (auto problem = checkInputsKept (option, *value, options); ! problem.empty())
            return usageError (problem);
        outputs.emplace_back (option, value);
    }
    if (auto problem = checkDistinctOutputs (outputs, options); ! problem.empty())
        return usageError (problem);
    // A --state given an empty value would otherwise read as no state.
    if (app.count ("--state") > 0 && options.statePath.empty())
        return usageError ("--state needs a file name");

    // Only settings given on the command line get a value. The rest stay empty and are left to the
    // saved state or the default.
    for (const auto& setting : AnalysisSettings::all)
        if (const auto& text = settingTexts[(size_t) setting.position]; ! text.empty())
            options.settings[(size_t) setting.position] = indexOf (textsOf (setting), text);
    if (! resolution.empty())
        options.fftOrder = resolution == "Lo" ? AnalysisSettings::lowFftOrder : AnalysisSettings::highFftOrder;

    ParsedOptions parsed;
    parsed.options = options;
    return parsed;
}
