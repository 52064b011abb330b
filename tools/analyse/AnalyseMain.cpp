#include "AnalyseOptions.h"
#include "BatchRun.h"
#include "ConformanceSelfTest.h"
#include "FileAnalysis.h"
#include "OutputFile.h"
#include "ReportFormat.h"
#include "reading/InputSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
int failWith (const std::string& message)
{
    std::cerr << "lumaspan-analyse: " << message << std::endl;
    return 1;
}

// Every output is checked before any work, so that a long run does not end
// with nowhere to put its files.
std::string checkOutputs (const AnalyseOptions& options)
{
    for (const auto* pattern : { &options.pngPattern,
                                 &options.curvePattern,
                                 &options.timelinePattern,
                                 &options.plotPattern,
                                 &options.normalisePattern })
    {
        if (pattern->empty() || (pattern == &options.timelinePattern && options.timelineToStandardOutput()))
            continue;
        for (const auto& input : options.inputs)
        {
            const auto path = outputPathFor (*pattern, input);
            if (auto problem = OutputFile::check (path); ! problem.empty())
                return "cannot write '" + ReportFormat::printable (path) + "': " + problem;
        }
    }
    return {};
}
// Results that could not be written are lost results: a gate reading the exit
// status must not see 0. The batch names a failed write as it happens; what
// is left is the last flush and the close, where a full disk may show only now.
int finishStandardStreams (int status, bool streamFailureReported)
{
    errno = 0;
    std::cout.flush();
    int error = std::cout.good() ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0 && std::fclose (stdout) != 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        return status;
    if (! (streamFailureReported && ! std::cout.good()))
        std::cerr << "lumaspan-analyse: cannot write to standard output: " << std::strerror (error) << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto parsed = parseAnalyseOptions (std::vector<std::string> (argv + 1, argv + argc));
    if (! parsed.options)
    {
        errno = 0;
        std::cout << parsed.output << std::flush;
        const int outputError = errno;
        if (! parsed.error.empty())
            std::cerr << parsed.error << std::endl;
        if (! std::cout.good())
        {
            std::cerr << "lumaspan-analyse: cannot write to standard output: "
                      << std::strerror (outputError != 0 ? outputError : EIO) << std::endl;
            return 1;
        }
        return finishStandardStreams (parsed.exitCode, false);
    }
    const auto& options = *parsed.options;
    if (options.selfTest)
    {
        const auto rows = ConformanceSelfTest::run();
        std::cout << ConformanceSelfTest::table (rows) << std::flush;
        return ConformanceSelfTest::allPass (rows) && std::cout.good() ? 0 : 1;
    }

    if (auto problem = checkOutputs (options); ! problem.empty())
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
    if (! resolveSettings (options.statePath.empty() ? nullptr : &state, options.settings, options.fftOrder, settings))
        return failWith ("'" + options.statePath + "' is not a saved state block of KLV Lumaspan");

    const int status = runBatch (options, settings, std::cout, std::cerr);
    return finishStandardStreams (status, true);
}
