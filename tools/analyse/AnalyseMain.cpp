/*
 * Entry point of the command-line analyser. It parses the arguments and, if a self-test is asked
 * for, only prints the conformance table. Otherwise it checks every output folder, sets up the GUI
 * layer so pictures can be painted, and reads the head of an optional state file. Settings are
 * then resolved from that state and the options, and the exit code comes from the batch run.
 */
#include "AnalyseOptions.h"
#include "BatchRun.h"
#include "ConformanceSelfTest.h"
#include "FileAnalysis.h"
#include "OutputFile.h"
#include "reading/InputSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int failWith (const std::string& message)
{
    std::cerr << "lumaspan-analyse: " << message << std::endl;
    return 1;
}

// Output folders are checked before any work, so that a long run does not end
// with nowhere to put its files.
std::string checkOutputFolders (const AnalyseOptions& options)
{
    // With no inputs, one empty input name still gets each pattern checked once.
    const auto inputs = options.inputs.empty() ? std::vector<std::string> { std::string() } : options.inputs;
    for (const auto* pattern : { &options.pngPattern,
                                 &options.curvePattern,
                                 &options.timelinePattern,
                                 &options.plotPattern,
                                 &options.normalisePattern })
    {
        // Unused patterns are skipped. So is the timeline pattern when the timeline goes to
        // standard output.
        if (pattern->empty() || (pattern == &options.timelinePattern && options.timelineToStandardOutput()))
            continue;
        for (const auto& input : inputs)
        {
            const auto path = outputPathFor (*pattern, input);
            // The first folder problem ends the check.
            if (auto problem = OutputFile::checkFolder (path); ! problem.empty())
                return "cannot write '" + path + "': " + problem;
        }
    }
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    // Skips the program name.
    const auto parsed = parseAnalyseOptions (std::vector<std::string> (argv + 1, argv + argc));
    // Without options, parsing itself ends the run: its output goes to standard output, any error
    // to standard error, and its exit code is returned.
    if (! parsed.options)
    {
        std::cout << parsed.output << std::flush;
        if (! parsed.error.empty())
            std::cerr << parsed.error << std::endl;
        return parsed.exitCode;
    }
    const auto& options = *parsed.options;
    if (options.selfTest)
    {
        const auto rows = ConformanceSelfTest::run();
        std::cout << ConformanceSelfTest::table (rows) << std::flush;
        // Exits with 0 only if every row passes and standard output took the table without error.
        return ConformanceSelfTest::allPass (rows) && std::cout.good() ? 0 : 1;
    }

    if (auto problem = checkOutputFolders (options); ! problem.empty())
        return failWith (problem);

    // This thread is the message thread: the pictures are painted here.
    const juce::ScopedJuceInitialiser_GUI gui;

    std::vector<std::uint8_t> state;
    if (! options.statePath.empty())
    {
        std::string error;
        const auto source = InputSource::open (options.statePath, error);
        if (source == nullptr)
            return failWith ("cannot read state file '" + options.statePath + "': " + error);
        // A state block is small; anything larger than a head is no state block.
        state = source->head();
    }

    ResolvedSettings settings;
    // A null state pointer means the settings come from the options alone. Any failure is reported
    // as a bad state file.
    if (! resolveSettings (options.statePath.empty() ? nullptr : &state, options.settings, options.fftOrder, settings))
        return failWith ("'" + options.statePath + "' is not a saved state block of KLV Lumaspan");

    return runBatch (options, settings, std::cout, std::cerr);
}
