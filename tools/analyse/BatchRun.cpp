#include "BatchRun.h"

#include "AlbumFigures.h"
#include "LoudnessPlot.h"
#include "LoudnessTimeline.h"
#include "OutputFile.h"
#include "ReportFormat.h"
#include "reading/AudioReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace
{
struct PendingFile
{
    std::string path;
    std::vector<std::uint8_t> bytes;
};

struct Entry
{
    std::optional<FileReport> report;
    bool ready = false; // analysed and, when asked for, painted
    std::vector<PendingFile> outputs;
};

// The inputs, each once per audio stream with --stream all (a file that cannot
// be opened stays one entry and fails as it would alone).
std::vector<std::string> expandStreams (const AnalyseOptions& o, std::vector<std::optional<int>>& streams)
{
    const auto given = o.inputs.empty() ? std::vector<std::string> { std::string() } : o.inputs;
    std::vector<std::string> inputs;
    for (const auto& input : given)
    {
        int count = 1;
        std::string error;
        if (o.allStreams && ! input.empty())
            if (auto source = InputSource::open (input, error))
            {
                AudioReader reader;
                if (reader.open (*source, error))
                    count = std::max (1, reader.audioStreams());
            }
        for (int k = 0; k < count; ++k)
        {
            inputs.push_back (input);
            streams.push_back (o.allStreams && count > 1 ? std::optional<int> (k) : o.read.stream);
        }
    }
    return inputs;
}

// The output files of a stream of --stream all are named after it too.
std::string outputPathOf (const std::string& pattern, const FileReport& report, bool allStreams)
{
    if (! allStreams || report.audioStreams < 2)
        return outputPathFor (pattern, report.input);
    std::string named = pattern;
    const auto suffix = "{}-stream" + std::to_string (report.audioStream + 1);
    for (auto at = named.find ("{}"); at != std::string::npos; at = named.find ("{}", at + suffix.size()))
        named.replace (at, 2, suffix);
    return outputPathFor (named, report.input);
}

class Batch
{
public:
    Batch (const AnalyseOptions& o,
           const ResolvedSettings& s,
           std::ostream& results,
           std::ostream& messages,
           std::ostream& timeline)
        : options (o)
        , settings (s)
        , out (results)
        , err (messages)
        , timelineOut (timeline)
        , inputs (expandStreams (o, streams))
        , entries (inputs.size())
        , progress (inputs.size())
        , showProgress (! o.quiet && ::isatty (STDERR_FILENO) == 1)
    {
    }

    int run();

private:
    void work();
    std::unique_ptr<InputSource> sourceOf (const std::string& input, std::string& error);
    void finish (size_t index, FileReport report);
    void prepareOutputs (Entry& entry);
    void paint (size_t index);
    void plot (Entry& entry);
    std::optional<AlbumFigures> album() const;
    void emit (size_t index);
    void writeOutputs (Entry& entry);
    void drawProgress();
    void clearProgress();

    const AnalyseOptions& options;
    const ResolvedSettings settings;
    std::ostream& out;
    std::ostream& err;
    std::ostream& timelineOut;
    // With --stream all, an input once per audio stream, its stream beside it.
    std::vector<std::optional<int>> streams;
    const std::vector<std::string> inputs;
    std::vector<Entry> entries;
    std::vector<std::atomic<double>> progress;
    const bool showProgress;
    bool progressShown = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<size_t> toPaint;
    std::atomic<size_t> nextInput { 0 };

    std::vector<nlohmann::ordered_json> jsonFiles;
    int usageErrors = 0;
    int failed = 0, truncated = 0, writeFailures = 0, refusedOutputs = 0, targetFailures = 0;
};

// Standard input is read by its worker as it arrives, like any other stream.
std::unique_ptr<InputSource> Batch::sourceOf (const std::string& input, std::string& error)
{
    if (input.empty())
        return InputSource::memory (demoSignalWav());
    if (input == "-")
        return InputSource::stream (STDIN_FILENO, error);
    return InputSource::open (input, error);
}

void Batch::work()
{
    for (size_t i = nextInput++; i < inputs.size(); i = nextInput++)
    {
        std::string error;
        const auto source = sourceOf (inputs[i], error);
        FileReport report;
        if (source == nullptr)
        {
            report.input = inputs[i];
            report.error = error;
        }
        else
        {
            AnalysisRequest request;
            request.settings = settings;
            request.curves = options.wantsCurves();
            request.picture = options.wantsPicture();
            request.dualMono = options.dualMono;
            request.perChannel = options.perChannel;
            request.read = options.read;
            request.read.stream = streams[i];
            // A target's limits are placed in time from the 100 ms steps.
            request.steps = options.wantsTimeline() || options.wantsPlot() || options.target.has_value();
            request.gatingBlocks = inputs.size() > 1;
            request.progress = [this, i] (double f) { progress[i].store (f, std::memory_order_relaxed); };
            report = analyseInput (inputs[i], *source, request);
            if (options.target.has_value() && ! report.failed())
            {
                report.target = options.target;
                report.verdict = judgeTarget (*options.target, report.standard, report.seconds);
                report.verdict->violations =
                    findViolations (stepLimitsOf (*options.target, *report.verdict), report.steps);
                if (options.wantsNormalised())
                    report.normalised = Normaliser::write (inputs[i],
                                                           outputPathFor (options.normalisePattern, inputs[i]),
                                                           *options.target,
                                                           *report.verdict,
                                                           options.allowPeakOver,
                                                           options.dualMono);
            }
        }
        progress[i].store (1.0, std::memory_order_relaxed);
        finish (i, std::move (report));
    }
}

void Batch::finish (size_t index, FileReport report)
{
    auto& entry = entries[index];
    entry.report = std::move (report);
    const bool needsPaint = entry.report->processor != nullptr || (options.wantsPlot() && ! entry.report->failed());
    if (! needsPaint)
        prepareOutputs (entry);

    const std::lock_guard<std::mutex> lock (mutex);
    entry.ready = ! needsPaint;
    if (needsPaint)
        toPaint.push_back (index);
    changed.notify_all();
}

// The curve and timeline files are made on the worker; the pictures on the
// message thread.
void Batch::prepareOutputs (Entry& entry)
{
    auto& report = *entry.report;
    if (report.failed())
        return;
    if (options.wantsCurves() && report.pluginSkipped.empty())
    {
        const auto path = outputPathOf (options.curvePattern, report, options.allStreams);
        const bool asJson = path.size() >= 5 && path.compare (path.size() - 5, 5, ".json") == 0;
        const auto text = ReportFormat::curveFile (report, settings, asJson);
        entry.outputs.push_back ({ path, std::vector<std::uint8_t> (text.begin(), text.end()) });
    }
    if (options.wantsTimeline())
    {
        const auto path = outputPathOf (options.timelinePattern, report, options.allStreams);
        std::optional<StepLimits> limits;
        if (report.target.has_value() && report.verdict.has_value())
            limits = stepLimitsOf (*report.target, *report.verdict);
        const auto text = LoudnessTimeline::wantsJson (path)
                              ? LoudnessTimeline::json (report.input, report.steps, limits)
                              : LoudnessTimeline::csv (report.steps, limits);
        entry.outputs.push_back ({ path, std::vector<std::uint8_t> (text.begin(), text.end()) });
    }
    if (! options.wantsPlot())
        report.steps = {};
}

void Batch::plot (Entry& entry)
{
    auto& report = *entry.report;
    if (report.failed() || ! options.wantsPlot())
        return;
    LoudnessPlotInput input;
    input.title = ReportFormat::inputLabel (report.input);
    input.subtitle = LoudnessPlot::subtitle (report.format, report.sampleRate, report.channels, report.seconds);
    input.steps = std::move (report.steps);
    input.figures = report.standard;
    input.seconds = report.seconds;
    input.target = report.target;
    input.verdict = report.verdict;
    auto png = LoudnessPlot::png (input, options.plotWidth, options.plotHeight);
    if (png.empty())
        report.error = "the loudness plot could not be painted";
    else
        entry.outputs.push_back ({ outputPathOf (options.plotPattern, report, options.allStreams), std::move (png) });
}

void Batch::paint (size_t index)
{
    auto& entry = entries[index];
    auto& report = *entry.report;
    if (report.processor != nullptr)
    {
        auto png = paintEditorPicture (report, options.width, options.height);
        report.processor.reset();
        if (png.empty())
            report.error = "the picture could not be painted";
        else
            entry.outputs.insert (entry.outputs.begin(),
                                  { outputPathOf (options.pngPattern, report, options.allStreams), std::move (png) });
    }
    prepareOutputs (entry);
    plot (entry);
}

void Batch::writeOutputs (Entry& entry)
{
    for (auto& file : entry.outputs)
    {
        std::string error;
        if (file.path == "-" && options.timelineToStandardOutput())
        {
            timelineOut.write (reinterpret_cast<const char*> (file.bytes.data()), (std::streamsize) file.bytes.size());
            timelineOut.flush();
        }
        else if (OutputFile::write (file.path, file.bytes.data(), file.bytes.size(), error))
        {
            if (! options.json)
                out << "Written: " << file.path << "\n";
        }
        else
        {
            err << "lumaspan-analyse: cannot write '" << file.path << "': " << error << "\n";
            ++writeFailures;
        }
    }
    entry.outputs.clear();
    out.flush();
}

// Results of a file are printed before its files are written; with JSON the
// whole document comes first.
void Batch::emit (size_t index)
{
    auto& entry = entries[index];
    const auto& report = *entry.report;
    failed += report.failed() ? 1 : 0;
    usageErrors += report.usageError ? 1 : 0;
    truncated += ! report.failed() && report.truncation.has_value() ? 1 : 0;
    // With --normalise what is delivered is the copy: it must have been written
    // and pass the target itself.
    if (report.normalised.has_value())
        targetFailures += report.normalised->verdict.has_value() && report.normalised->verdict->pass ? 0 : 1;
    else
        targetFailures += report.verdict.has_value() && ! report.verdict->pass ? 1 : 0;
    writeFailures += report.normalised.has_value() && ! report.normalised->error.empty() ? 1 : 0;

    clearProgress();
    const auto label = "lumaspan-analyse: " + ReportFormat::inputLabel (report.input) + ": ";
    if (report.failed())
        err << label << report.error << "\n";
    else if (report.truncation.has_value())
        err << label << truncationText (*report.truncation) << "\n";
    if (report.normalised.has_value() && ! report.normalised->error.empty())
        err << "lumaspan-analyse: cannot write '" << report.normalised->path << "': " << report.normalised->error
            << "\n";
    if (! report.failed() && ! report.pluginSkipped.empty())
        for (const auto* option :
             { options.wantsPicture() ? "--png" : nullptr, options.wantsCurves() ? "--curve" : nullptr })
            if (option != nullptr)
            {
                err << label << "nothing written for " << option << ": " << report.pluginSkipped << "\n";
                ++refusedOutputs;
            }
    if (! report.failed() && ! options.quiet)
        err << label << std::fixed << std::setprecision (1) << report.seconds / std::max (1e-6, report.elapsedSeconds)
            << "x real time\n";
    err.flush();

    if (options.json)
    {
        jsonFiles.push_back (ReportFormat::fileJson (report));
        return;
    }
    if (index > 0)
        out << "\n";
    out << ReportFormat::fileText (report);
    out.flush();
    writeOutputs (entry);
}

void Batch::drawProgress()
{
    if (! showProgress)
        return;
    double total = 0.0;
    for (auto& p : progress)
        total += p.load (std::memory_order_relaxed);
    const int percent = (int) (100.0 * total / (double) inputs.size());
    char line[96];
    std::snprintf (line, sizeof (line), "\r%zu file%s: %3d%%", inputs.size(), inputs.size() == 1 ? "" : "s", percent);
    err << line << std::flush;
    progressShown = true;
}

void Batch::clearProgress()
{
    if (progressShown)
        err << "\r" << std::string (40, ' ') << "\r" << std::flush;
    progressShown = false;
}

int Batch::run()
{
    const unsigned cores = std::max (1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t> (inputs.size(), options.jobs > 0 ? (size_t) options.jobs : cores);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back ([this] { work(); });

    size_t printed = 0;
    while (printed < inputs.size())
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (
            lock, std::chrono::milliseconds (100), [&] { return ! toPaint.empty() || entries[printed].ready; });
        if (! toPaint.empty())
        {
            const auto index = toPaint.front();
            toPaint.pop_front();
            lock.unlock();
            paint (index);
            lock.lock();
            entries[index].ready = true;
        }
        while (printed < inputs.size() && entries[printed].ready)
        {
            lock.unlock();
            emit (printed);
            lock.lock();
            ++printed;
        }
        lock.unlock();
        drawProgress();
    }
    for (auto& t : threads)
        t.join();
    clearProgress();

    const auto albumResult = album();
    const int filesFailingTarget = targetFailures;
    std::optional<bool> albumPassed;
    if (albumResult.has_value() && albumResult->verdict.has_value())
        albumPassed = albumResult->verdict->pass;
    if (albumPassed == false && ! options.wantsNormalised())
        ++targetFailures;
    if (options.json)
    {
        auto document = ReportFormat::runJson (settings, jsonFiles, failed, truncated);
        if (options.target.has_value())
            document["summary"]["targetFailed"] = targetFailures;
        if (albumResult.has_value())
            document["summary"]["album"] = AlbumReport::json (*albumResult, options.target);
        out << document.dump (2) << "\n";
        out.flush();
        for (auto& entry : entries)
            writeOutputs (entry);
    }
    else
    {
        if (albumResult.has_value())
            out << "\n" << AlbumReport::text (*albumResult, options.target);
        if (inputs.size() > 1)
            out << "\n" << ReportFormat::summaryText ((int) inputs.size(), failed, truncated);
        if (inputs.size() > 1 && options.target.has_value())
            out << TargetReport::summary (
                *options.target, filesFailingTarget, (int) inputs.size() - failed, albumPassed);
        out << ReportFormat::readoutsMeaning() << "\n";
        out.flush();
    }
    if (usageErrors > 0)
        return 2;
    if (failed > 0 || truncated > 0 || writeFailures > 0 || refusedOutputs > 0)
        return 1;
    return targetFailures > 0 ? 3 : 0;
}

// Several files make an album of those that could be analysed.
std::optional<AlbumFigures> Batch::album() const
{
    if (inputs.size() < 2)
        return std::nullopt;
    std::vector<AlbumTrack> tracks;
    for (const auto& entry : entries)
        if (entry.report.has_value() && ! entry.report->failed())
            tracks.push_back ({ &entry.report->gatingBlocks, entry.report->standard, entry.report->seconds });
    if (tracks.empty())
        return std::nullopt;
    return albumFigures (tracks, options.target);
}
} // namespace

int runBatch (const AnalyseOptions& options, const ResolvedSettings& settings, std::ostream& out, std::ostream& err)
{
    // A timeline on standard output takes it over; the results then go with the messages.
    Batch batch (options, settings, options.timelineToStandardOutput() ? err : out, err, out);
    return batch.run();
}
