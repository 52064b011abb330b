/*
 * Shared helpers for the analyse tests. runProgram starts a program with posix_spawn inside a
 * given folder, sends its standard output and error to temporary files there, waits for it, and
 * returns the exit code and both texts as a ToolRun. runTool and runToolThroughPipe point
 * runProgram at the built tool, and writeAudio with sine builds test files through libsndfile from
 * a function giving each frame's sample.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// posix_spawn is given environ so the child inherits the test's environment, PATH included.
extern char** environ;

// Runs lumaspan-analyse as a user would, with its own working folder, standard
// input from a file (or nothing) and the two output streams kept apart.
struct ToolRun
{
    int exitCode = -1;
    std::string out, err;

    // nlohmann::json::parse throws if the output is not one JSON document, so a test reading
    // json() needs --json and clean output.
    nlohmann::json json() const { return nlohmann::json::parse (out); }
    int errLines() const { return (int) std::count (err.begin(), err.end(), '\n'); }
};

inline ToolRun runProgram (const std::string& program,
                           const std::vector<std::string>& args,
                           const juce::File& workingFolder,
                           const juce::File& standardInput = {})
{
    // getNonexistentChildFile picks names not yet used in the folder, so files the tool writes are
    // not overwritten.
    const auto outFile = workingFolder.getNonexistentChildFile (".tool-out", ".txt", false);
    const auto errFile = workingFolder.getNonexistentChildFile (".tool-err", ".txt", false);

    std::vector<std::string> argv { program };
    argv.insert (argv.end(), args.begin(), args.end());
    // The pointers point into the argv strings, which must outlive the spawn; the array ends in
    // nullptr as exec requires.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    raw.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // With no input file given, standard input is /dev/null, so the tool never waits on the test's
    // own input.
    const auto in =
        standardInput == juce::File() ? std::string ("/dev/null") : standardInput.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen (
        &actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (
        &actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // addchdir_np is a non-POSIX extension. File actions run in order, so the earlier opens use
    // absolute paths, and relative arguments then resolve in the working folder.
    posix_spawn_file_actions_addchdir_np (&actions, workingFolder.getFullPathName().toRawUTF8());

    ToolRun run;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path, such as /bin/sh or the built
    // tool. If the spawn fails, exitCode stays -1.
    if (posix_spawn (&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        // A child killed by a signal is reported as 128 plus the signal number, as a shell would.
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    posix_spawn_file_actions_destroy (&actions);
    // Both files are read only after waitpid, so they hold the full output, and are deleted so no
    // temporary file is left behind.
    run.out = outFile.loadFileAsString().toStdString();
    run.err = errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return run;
}

inline ToolRun runTool (const std::vector<std::string>& args,
                        const juce::File& workingFolder,
                        const juce::File& standardInput = {})
{
    return runProgram (LUMASPAN_ANALYSE_TOOL, args, workingFolder, standardInput);
}

// The tool reading a file through a pipe ("cat FILE | lumaspan-analyse - ARGS").
inline ToolRun runToolThroughPipe (const std::string& file, const std::string& args, const juce::File& workingFolder)
{
    // The file is single-quoted for the shell, "-" makes the tool read standard input, and args
    // are pasted in unquoted.
    return runProgram (
        "/bin/sh", { "-c", "cat '" + file + "' | " + LUMASPAN_ANALYSE_TOOL + " - " + args }, workingFolder);
}

// Writes a file of any format libsndfile writes, sample by sample.
inline bool writeAudio (const juce::File& file,
                        int format,
                        int rate,
                        int channels,
                        double seconds,
                        const std::function<float (long frame, int channel)>& sample)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    // The length rounds seconds × rate: 2.0 s at 44100 gives 88200 frames.
    const long frames = (long) std::lround (seconds * rate);
    std::vector<float> block (4096 * (size_t) channels);
    for (long start = 0; start < frames; start += 4096)
    {
        // Frames go out interleaved in blocks of up to 4096, with the last block shorter. sample
        // is called with the absolute frame index, starting at 0.
        const long n = std::min (4096L, frames - start);
        for (long i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                block[(size_t) (i * channels + ch)] = sample (start + i, ch);
        sf_writef_float (out, block.data(), n);
    }
    // Success is judged by sf_close alone.
    return sf_close (out) == 0;
}

inline std::function<float (long, int)> sine (double frequency, double amplitude, int rate, double phase = 0.0)
{
    // Phase advances by 2π·frequency/rate per frame, and the channel argument is ignored, so every
    // channel carries the same sine.
    return [=] (long i, int) {
        return (float) (amplitude
                        * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate + phase));
    };
}
