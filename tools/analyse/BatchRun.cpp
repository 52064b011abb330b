#include "BatchRun.h"

#include "AlbumFigures.h"
#include "LoudnessPlot.h"
#include "LoudnessTimeline.h"
#include "OutputFile.h"
#include "ReportFormat.h"
#include "reading/AudioReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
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
    bool started = false;
    bool finished = false; // analysed, not yet painted
    bool ready = false; // analysed and, when asked for, painted
    bool stalled = false; // reported as waiting for data; printed when it ends
    bool emitted = false;
    std::vector<PendingFile> outputs;
    nlohmann::ordered_json json;
    // What the album needs of an analysed file once it is printed.
    struct AlbumPart
    {
        GatingBlocks blocks;
        StandardFigures figures;
        double seconds;
    };
    std::optional<AlbumPart> albumPart;
};

// When a stream's worker began waiting for bytes that have not come; 0 while
// it is not waiting.
struct StallWatch
{
    std::atomic<std::int64_t> waitingSinceMs { 0 };
    std::atomic<bool> reported { false };
};

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A stream that has delivered nothing for this long is named on standard error.
constexpr std::int64_t stallMs = 10000;

std::string openReason (int errorNumber)
{
    if (errorNumber == ENOENT)
        return "no such file";
    if (errorNumber == EACCES)
        return "permission denied";
    return std::strerror (errorNumber);
}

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
        , watches (inputs.size())
        , showProgress (! o.quiet && ::isatty (STDERR_FILENO) == 1)
    {
    }

    int run();

private:
    void work();
    bool takeInput (size_t& index);
    std::unique_ptr<InputSource> sourceOf (size_t index, std::string& error);
    FileReport analyse (size_t index);
    void finish (size_t index, FileReport report);
    void prepareOutputs (Entry& entry);
    void paint (size_t index);
    void plot (Entry& entry);
    std::optional<AlbumFigures> album() const;
    void emit (size_t index);
    void emitReady (std::unique_lock<std::mutex>& lock);
    void reportStalls (std::unique_lock<std::mutex>& lock);
    void startWorker();
    void writeOutputs (Entry& entry);
    void drawProgress();
    void clearProgress();
    void flush (std::ostream& stream);
    bool reportStreamFailures();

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
    std::vector<StallWatch> watches;
    const bool showProgress;
    bool progressShown = false;

    // Guards the entries' flags and the counts below.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<size_t> toPaint;
    size_t nextInput = 0;
    size_t workersWanted = 1;
    size_t liveWorkers = 0;
    size_t stalledRunning = 0; // stalled inputs still held by their workers
    // Inputs taken and not yet printed, stalled ones aside. Each holds its
    // results (and its pictures and timelines) until printed in the order
    // given, so a worker waits while this many are out: memory stays bounded
    // however many files a batch has.
    size_t outstanding = 0;
    size_t outstandingLimit = 2;
    static constexpr size_t paintQueueLimit = 2;
    size_t cursor = 0; // the next input to print in the order given
    size_t emittedCount = 0;
    std::vector<std::thread> threads;

    // The first reason a write to the results or the timeline stream failed.
    int resultsError = 0, timelineError = 0;

    int usageErrors = 0;
    int failed = 0, truncated = 0, writeFailures = 0, refusedOutputs = 0, targetFailures = 0;
};

// A regular file is read where the decoder asks. Standard input, a FIFO or a
// device is read as it arrives, and every read is watched, so that one that
// never delivers is named instead of stalling the run in silence.
std::unique_ptr<InputSource> Batch::sourceOf (size_t index, std::string& error)
{
    const auto& input = inputs[index];
    if (input.empty())
        return InputSource::memory (demoSignalWav());

    auto& watch = watches[index];
    int fd = STDIN_FILENO;
    if (input != "-")
    {
        struct stat info
        {
        };
        if (::stat (input.c_str(), &info) != 0 || S_ISREG (info.st_mode) || S_ISDIR (info.st_mode))
            return InputSource::open (input, error);
        // Opening a FIFO waits for its writer.
        watch.waitingSinceMs.store (nowMs());
        fd = ::open (input.c_str(), O_RDONLY | O_CLOEXEC);
        watch.waitingSinceMs.store (0);
        if (fd < 0)
        {
            error = openReason (errno);
            return nullptr;
        }
    }
    // The descriptor is closed with the source, except standard input's.
    const std::shared_ptr<int> owned (new int (fd),
                                      [] (int* d)
                                      {
                                          if (*d != STDIN_FILENO)
                                              ::close (*d);
                                          delete d;
                                      });
    auto pull = [owned, &watch] (std::uint8_t* destination, std::size_t count) -> std::ptrdiff_t
    {
        watch.waitingSinceMs.store (nowMs());
        const auto got = ::read (*owned, destination, count);
        watch.waitingSinceMs.store (0);
        return (std::ptrdiff_t) got;
    };
    return InputSource::stream (std::move (pull), error);
}

FileReport Batch::analyse (size_t index)
{
    std::string error;
    const auto source = sourceOf (index, error);
    FileReport report;
    report.target = options.target;
    if (source == nullptr)
    {
        report.input = inputs[index];
        report.error = error;
        return report;
    }
    AnalysisRequest request;
    request.settings = settings;
    request.plugin = options.wantsPlugin();
    request.curves = options.wantsCurves();
    request.picture = options.wantsPicture();
    request.dualMono = options.dualMono;
    request.perChannel = options.perChannel;
    request.read = options.read;
    request.read.stream = streams[index];
    // A target's limits are placed in time from the 100 ms steps.
    request.steps = options.wantsTimeline() || options.wantsPlot() || options.target.has_value();
    request.gatingBlocks = inputs.size() > 1;
    request.progress = [this, index] (double f) { progress[index].store (f, std::memory_order_relaxed); };
    report = analyseInput (inputs[index], *source, request);
    report.target = options.target;
    if (options.target.has_value() && ! report.failed())
    {
        report.verdict = judgeTarget (*options.target, report.standard, report.seconds);
        report.verdict->violations = findViolations (stepLimitsOf (*options.target, *report.verdict), report.steps);
        // Samples that are not numbers were measured as silence: the figures
        // cannot vouch for the file.
        if (report.nonFiniteSamples > 0)
        {
            report.verdict->pass = false;
            report.verdict->reasons.push_back (nonFiniteText (report.nonFiniteSamples, report.firstNonFiniteSeconds));
        }
        if (options.wantsNormalised())
            report.normalised = Normaliser::write (inputs[index],
                                                   outputPathFor (options.normalisePattern, inputs[index]),
                                                   *options.target,
                                                   *report.verdict,
                                                   options.allowPeakOver,
                                                   options.dualMono);
    }
    return report;
}

// Waits for room among the outstanding inputs; false when there is nothing
// left to take or this worker is one too many (a stalled input's worker came
// back after its replacement started).
bool Batch::takeInput (size_t& index)
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock,
                  [this]
                  {
                      return nextInput >= inputs.size() || liveWorkers > workersWanted + stalledRunning
                             || outstanding < outstandingLimit;
                  });
    if (nextInput >= inputs.size() || liveWorkers > workersWanted + stalledRunning)
    {
        --liveWorkers;
        changed.notify_all();
        return false;
    }
    index = nextInput++;
    entries[index].started = true;
    ++outstanding;
    return true;
}

void Batch::work()
{
    for (size_t i = 0; takeInput (i);)
    {
        auto report = analyse (i);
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

    std::unique_lock<std::mutex> lock (mutex);
    // A file waiting to be painted keeps its processor: the queue is short,
    // and a worker whose file has no place in it waits with it.
    if (needsPaint)
        changed.wait (lock, [this] { return toPaint.size() < paintQueueLimit; });
    entry.finished = true;
    entry.ready = ! needsPaint;
    if (needsPaint)
        toPaint.push_back (index);
    if (entry.stalled)
        --stalledRunning;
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
        // An output may be standard output itself (/dev/stdout): what was
        // printed goes first.
        flush (out);
        if (file.path == "-" && options.timelineToStandardOutput())
        {
            errno = 0;
            timelineOut.write (reinterpret_cast<const char*> (file.bytes.data()), (std::streamsize) file.bytes.size());
            flush (timelineOut);
        }
        else if (OutputFile::write (file.path, file.bytes.data(), file.bytes.size(), error))
        {
            if (! options.json)
                out << "Written: " << ReportFormat::printable (file.path) << "\n";
        }
        else
        {
            err << "lumaspan-analyse: cannot write '" << ReportFormat::printable (file.path) << "': " << error << "\n";
            ++writeFailures;
        }
    }
    entry.outputs = {};
    flush (out);
}

// Results of a file are printed before its files are written; with JSON the
// document comes at the end and each file's outputs are written as it is
// done. What only the printing needed is let go.
void Batch::emit (size_t index)
{
    auto& entry = entries[index];
    auto& report = *entry.report;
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
    if (! report.failed() && report.nonFiniteSamples > 0)
        err << label << nonFiniteText (report.nonFiniteSamples, report.firstNonFiniteSeconds)
            << ", measured as silence\n";
    if (report.normalised.has_value() && ! report.normalised->error.empty())
        err << "lumaspan-analyse: cannot write '" << ReportFormat::printable (report.normalised->path)
            << "': " << report.normalised->error << "\n";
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
        entry.json = ReportFormat::fileJson (report);
    else
    {
        errno = 0;
        if (emittedCount > 0)
            out << "\n";
        out << ReportFormat::fileText (report);
        flush (out);
    }
    writeOutputs (entry);

    if (! report.failed() && inputs.size() > 1)
        entry.albumPart = Entry::AlbumPart { std::move (report.gatingBlocks), report.standard, report.seconds };
    entry.report.reset();
    entry.emitted = true;
    ++emittedCount;
}

// Prints, in the order given, every input whose turn has come; an input
// reported as waiting for data lets the ones after it go first and is printed
// when it ends.
void Batch::emitReady (std::unique_lock<std::mutex>& lock)
{
    const auto emitUnlocked = [&] (size_t index)
    {
        const bool wasStalled = entries[index].stalled;
        lock.unlock();
        emit (index);
        lock.lock();
        if (! wasStalled)
            --outstanding;
        changed.notify_all();
    };
    for (size_t i = 0; i < cursor; ++i)
        if (entries[i].stalled && entries[i].ready && ! entries[i].emitted)
            emitUnlocked (i);
    while (cursor < inputs.size() && (entries[cursor].ready || entries[cursor].stalled))
    {
        if (entries[cursor].ready && ! entries[cursor].emitted)
            emitUnlocked (cursor);
        ++cursor;
    }
}

// Names every stream that has delivered nothing for a while, once, and gives
// the batch a worker in its place so that the other inputs go on.
void Batch::reportStalls (std::unique_lock<std::mutex>& lock)
{
    const auto now = nowMs();
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        auto& entry = entries[i];
        const auto since = watches[i].waitingSinceMs.load();
        if (! entry.started || entry.finished || entry.stalled || since == 0 || now - since < stallMs)
            continue;
        entry.stalled = true;
        watches[i].reported.store (true);
        ++stalledRunning;
        --outstanding;
        lock.unlock();
        clearProgress();
        err << "lumaspan-analyse: " << ReportFormat::inputLabel (inputs[i]) << ": no data for " << stallMs / 1000
            << " s; still waiting for it" << (inputs.size() > 1 ? " (the other files go on)" : "") << std::endl;
        lock.lock();
        if (liveWorkers < workersWanted + stalledRunning && nextInput < inputs.size())
            startWorker();
        changed.notify_all();
    }
}

// Called with the lock held.
void Batch::startWorker()
{
    ++liveWorkers;
    threads.emplace_back ([this] { work(); });
}

// Call with errno cleared before the writes it flushes: a stream that failed
// keeps the reason the write left.
void Batch::flush (std::ostream& stream)
{
    stream.flush();
    auto& error = &stream == &timelineOut && &timelineOut != &out ? timelineError : resultsError;
    if (! stream.good() && error == 0)
        error = errno != 0 ? errno : EIO;
}

// One line for each stream that lost what was written to it, where standard
// error can still take it; true when any did.
bool Batch::reportStreamFailures()
{
    const auto describe = [] (int error) { return std::string (std::strerror (error)); };
    if (resultsError != 0 && &out != &err)
        err << "lumaspan-analyse: cannot write the results to standard output: " << describe (resultsError) << "\n";
    if (timelineError != 0)
        err << "lumaspan-analyse: cannot write the timeline to standard output: " << describe (timelineError) << "\n";
    err.flush();
    // With --timeline - the results go to standard error, which may be the
    // stream that failed.
    if (&out == &err && ! err.good() && resultsError == 0)
        resultsError = EIO;
    return resultsError != 0 || timelineError != 0;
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
    {
        const std::lock_guard<std::mutex> lock (mutex);
        workersWanted = std::min<size_t> (inputs.size(), options.jobs > 0 ? (size_t) options.jobs : cores);
        // Room for short files to run ahead of a long one that has to be
        // printed first.
        outstandingLimit = workersWanted + 32;
        for (size_t w = 0; w < workersWanted; ++w)
            startWorker();
    }

    std::unique_lock<std::mutex> lock (mutex);
    while (emittedCount < inputs.size())
    {
        changed.wait_for (lock,
                          std::chrono::milliseconds (100),
                          [&] {
                              return ! toPaint.empty()
                                     || (cursor < inputs.size() && (entries[cursor].ready || entries[cursor].stalled));
                          });
        if (! toPaint.empty())
        {
            const auto index = toPaint.front();
            toPaint.pop_front();
            changed.notify_all();
            lock.unlock();
            paint (index);
            lock.lock();
            entries[index].ready = true;
        }
        emitReady (lock);
        reportStalls (lock);
        if (emittedCount < inputs.size())
        {
            lock.unlock();
            drawProgress();
            lock.lock();
        }
    }
    lock.unlock();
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
        std::vector<nlohmann::ordered_json> files;
        for (auto& entry : entries)
            files.push_back (std::move (entry.json));
        auto document = ReportFormat::runJson (settings, files, failed, truncated);
        if (options.target.has_value())
            document["summary"]["targetFailed"] = targetFailures;
        if (albumResult.has_value())
            document["summary"]["album"] = AlbumReport::json (*albumResult, options.target);
        errno = 0;
        out << document.dump (2) << "\n";
        flush (out);
    }
    else
    {
        errno = 0;
        if (albumResult.has_value())
            out << "\n" << AlbumReport::text (*albumResult, options.target);
        if (inputs.size() > 1)
            out << "\n" << ReportFormat::summaryText ((int) inputs.size(), failed, truncated);
        if (inputs.size() > 1 && options.target.has_value())
            out << TargetReport::summary (
                *options.target, filesFailingTarget, (int) inputs.size() - failed, albumPassed);
        if (options.wantsPlugin())
            out << ReportFormat::readoutsMeaning() << "\n";
        flush (out);
    }
    if (usageErrors > 0)
        return 2;
    const bool streamFailed = reportStreamFailures();
    if (failed > 0 || truncated > 0 || writeFailures > 0 || refusedOutputs > 0 || streamFailed)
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
        if (entry.albumPart.has_value())
            tracks.push_back ({ &entry.albumPart->blocks, entry.albumPart->figures, entry.albumPart->seconds });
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
