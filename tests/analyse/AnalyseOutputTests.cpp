#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Where the tool's results and files end up when the destination is not a
// plain file in a writable folder: links, FIFOs, devices, standard output,
// full disks, names at the file system's limit, hostile input names, samples
// that are not numbers, and a stream that never delivers.
namespace
{
using Json = nlohmann::json;

class AnalyseOutput : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-output");

    void SetUp() override
    {
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (writeAudio (
            dir.getChildFile ("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0, sine (997.0, 0.3, 48000)));
    }
    void TearDown() override { dir.deleteRecursively(); }

    std::string path (const std::string& name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }

    ToolRun shell (std::string command) const
    {
        for (auto at = command.find ("TOOL"); at != std::string::npos; at = command.find ("TOOL"))
            command.replace (at, 4, LUMASPAN_ANALYSE_TOOL);
        return runProgram ("/bin/sh", { "-c", command }, dir);
    }

    static struct stat statOf (const std::string& p, bool followLinks = true)
    {
        struct stat info
        {
        };
        if (followLinks)
            ::stat (p.c_str(), &info);
        else
            ::lstat (p.c_str(), &info);
        return info;
    }

    // What a FIFO's writer sends until it closes; gives up after 30 s without
    // a byte, so that a tool that never opens the FIFO cannot hang the test.
    static std::string readFifo (const std::string& p)
    {
        const int fd = ::open (p.c_str(), O_RDONLY | O_NONBLOCK);
        std::string received;
        if (fd < 0)
            return received;
        // Until a writer has come, poll reports nothing; after it left, a hang-up.
        for (pollfd ready { fd, POLLIN, 0 }; ::poll (&ready, 1, 30000) > 0;)
        {
            char buffer[65536];
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got == 0)
                break;
            if (got > 0)
                received.append (buffer, (size_t) got);
        }
        ::close (fd);
        return received;
    }

    static std::string contentOf (const std::string& p)
    {
        std::ifstream in (p, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), {});
    }
};

struct OutputOption
{
    const char* option;
    const char* name;
    const char* startsWith; // the first bytes a correct output has
};

const OutputOption outputOptions[] = {
    { "--timeline", "timeline.csv", "time_s,momentary_lufs" },
    { "--curve", "curve.csv", "slot,mode" },
    { "--plot", "plot.png", "\x89PNG" },
    { "--png", "editor.png", "\x89PNG" },
};
} // namespace

// A symbolic link is followed and its target replaced; the link stays a link.
// A FIFO is written in place, never replaced by a regular file.
TEST_F (AnalyseOutput, LinksAreFollowedAndFifosWrittenInPlaceForEveryOutput)
{
    for (const auto& o : outputOptions)
    {
        SCOPED_TRACE (o.option);
        const auto target = path (std::string ("target-") + o.name);
        const auto link = path (std::string ("link-") + o.name);
        const auto dangling = path (std::string ("dangling-") + o.name);
        std::ofstream (target) << "old contents";
        ::chmod (target.c_str(), 0640);
        ASSERT_EQ (::symlink (target.c_str(), link.c_str()), 0);
        ASSERT_EQ (::symlink ((std::string ("new-") + o.name).c_str(), dangling.c_str()), 0);

        for (const auto& written : { link, dangling })
        {
            const auto result = runTool ({ "good.wav", "-q", o.option, written }, dir);
            EXPECT_EQ (result.exitCode, 0) << result.err;
            EXPECT_TRUE (S_ISLNK (statOf (written, false).st_mode)) << written << " is still a link";
        }
        EXPECT_EQ (contentOf (target).rfind (o.startsWith, 0), 0u) << "the link's target holds the output";
        EXPECT_EQ (statOf (target).st_mode & 0777, 0640u) << "the target keeps its mode";
        EXPECT_EQ (contentOf (path (std::string ("new-") + o.name)).rfind (o.startsWith, 0), 0u)
            << "a dangling link's target is made";

        const auto fifo = path (std::string ("fifo-") + o.name);
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0644), 0);
        std::string received;
        std::thread reader ([&] { received = readFifo (fifo); });
        const auto result = runTool ({ "good.wav", "-q", o.option, fifo }, dir);
        reader.join();
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (S_ISFIFO (statOf (fifo, false).st_mode)) << "the FIFO is still a FIFO";
        EXPECT_EQ (received.rfind (o.startsWith, 0), 0u) << "the reader got the output";
        EXPECT_EQ (result.out.find ("Written: " + fifo), result.out.rfind ("Written: " + fifo));
    }
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
        ADD_FAILURE() << "temporary file left: " << f.getFileName();
}

// Standard output and an inherited descriptor are written where they point,
// after what was printed before, never reopened or replaced.
TEST_F (AnalyseOutput, StandardOutputAndDescriptorsAreWrittenWhereTheyPoint)
{
    // System paths reach the tool only through links in the test's folder: a
    // tool that replaced what it was given would replace a link, not /dev.
    ASSERT_EQ (::symlink ("/dev/stdout", path ("stdout-link").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/fd/3", path ("fd3-link").c_str()), 0);
    const auto toStdout = shell ("TOOL good.wav -q --timeline stdout-link > printed.txt");
    EXPECT_EQ (toStdout.exitCode, 0) << toStdout.err;
    const auto printed = contentOf (path ("printed.txt"));
    const auto results = printed.find ("Input: good.wav");
    const auto timeline = printed.find ("time_s,momentary_lufs");
    EXPECT_NE (results, std::string::npos) << printed;
    EXPECT_NE (timeline, std::string::npos) << printed;
    EXPECT_LT (results, timeline) << "the results come first, the timeline after them";

    std::ofstream (path ("kept.csv")) << "";
    const auto before = statOf (path ("kept.csv"));
    const auto toDescriptor = shell ("TOOL good.wav -q --timeline fd3-link --json 3> kept.csv");
    EXPECT_EQ (toDescriptor.exitCode, 0) << toDescriptor.err;
    EXPECT_EQ (statOf (path ("kept.csv")).st_ino, before.st_ino) << "the same file, written in place";
    EXPECT_EQ (contentOf (path ("kept.csv")).rfind ("time_s,momentary_lufs", 0), 0u);

    const auto readOnly = shell ("TOOL good.wav -q --timeline fd3-link 3< /dev/null");
    EXPECT_EQ (readOnly.exitCode, 1);
    EXPECT_NE (readOnly.err.find ("cannot write 'fd3-link': descriptor 3 is not open for writing"), std::string::npos)
        << readOnly.err;
    EXPECT_EQ (readOnly.out.find ("Input:"), std::string::npos) << "refused before the analysis";
}

// Every failed write is one line naming the output and the reason, exit
// status 1, and the device is left as it was.
TEST_F (AnalyseOutput, WriteErrorsAreOneLineAndExitOne)
{
    const auto before = statOf ("/dev/full", false);
    ASSERT_TRUE (S_ISCHR (before.st_mode));
    // Through a link, so that a faulty tool run as root replaces the link and
    // not the machine's /dev/full.
    ASSERT_EQ (::symlink ("/dev/full", path ("full").c_str()), 0);
    for (const auto& o : outputOptions)
    {
        SCOPED_TRACE (o.option);
        const auto result = runTool ({ "good.wav", "-q", o.option, "full" }, dir);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.errLines(), 1) << result.err;
        EXPECT_NE (result.err.find ("cannot write 'full': No space left on device"), std::string::npos) << result.err;
        EXPECT_TRUE (S_ISLNK (statOf (path ("full"), false).st_mode));
        const auto after = statOf ("/dev/full", false);
        EXPECT_TRUE (S_ISCHR (after.st_mode));
        EXPECT_EQ (after.st_rdev, before.st_rdev);
    }
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2)
        << "nothing but the input and the link";
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
}

// Results lost on a full disk are a failure, whether standard output carries
// the results or the timeline; standard error says so where it still can.
TEST_F (AnalyseOutput, FailedStandardOutputExitsOne)
{
    const std::pair<const char*, const char*> cases[] = {
        { "TOOL --json good.wav > /dev/full", "cannot write the results to standard output: No space left on device" },
        { "TOOL good.wav -q > /dev/full", "cannot write the results to standard output: No space left on device" },
        { "TOOL good.wav -q --timeline - > /dev/full", "cannot write the timeline to standard output" },
        { "TOOL --help > /dev/full", "cannot write to standard output: No space left on device" },
        { "TOOL good.wav --timeline - 2> /dev/full > /dev/null; echo \"status $?\" >&3", nullptr },
    };
    for (const auto& [command, message] : cases)
    {
        SCOPED_TRACE (command);
        if (message == nullptr)
        {
            // Standard error carries the results here and is the stream that fails.
            const auto result = shell (std::string ("exec 3>&1; ") + command);
            EXPECT_NE (result.out.find ("status 1"), std::string::npos) << result.out;
            continue;
        }
        const auto result = shell (command);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find (message), std::string::npos) << result.err;
    }
}

// The temporary name must not push a legal name over the file system's limit,
// and a name over it is refused before the analysis, not after.
TEST_F (AnalyseOutput, NamesAtTheLimitAreWrittenAndLongerOnesRefusedFirst)
{
    const auto limit = (size_t)::pathconf (dir.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GE (limit, 16u);
    for (const auto length : { limit - 8, limit - 1, limit })
    {
        const auto name = std::string (length - 4, 'n') + ".csv";
        const auto result = runTool ({ "good.wav", "-q", "--timeline", name }, dir);
        EXPECT_EQ (result.exitCode, 0) << length << ": " << result.err;
        EXPECT_TRUE (dir.getChildFile (name).existsAsFile()) << length;
    }
    const auto tooLong = std::string (limit + 1 - 4, 'n') + ".png";
    const auto result = runTool ({ "good.wav", "-q", "--plot", tooLong }, dir);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.errLines(), 1) << result.err;
    EXPECT_NE (result.err.find ("its name is longer than the " + std::to_string (limit) + " bytes"), std::string::npos)
        << result.err;
    EXPECT_EQ (result.out.find ("Input:"), std::string::npos) << "refused before the analysis";
}

// A name cannot forge report lines or reach the terminal's controls.
TEST_F (AnalyseOutput, ControlCharactersInNamesAreEscapedInText)
{
    const std::string name = "evil\nTrue peak:      -99.0 dBTP\r\x1b[2J\xc2\x9b.wav";
    ASSERT_TRUE (dir.getChildFile ("good.wav").copyFileTo (dir.getChildFile (juce::String::fromUTF8 (name.c_str()))));
    const auto result = runTool ({ name, "good.wav", "--plot", "{}.png" }, dir);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const std::string escaped = "evil\\nTrue peak:      -99.0 dBTP\\r\\x1b[2J\\u009b";
    EXPECT_NE (result.out.find ("Input: " + escaped + ".wav (WAV"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Written: " + escaped + ".png"), std::string::npos) << result.out;
    EXPECT_NE (result.err.find ("lumaspan-analyse: " + escaped + ".wav: "), std::string::npos) << result.err;
    for (const auto* stream : { &result.out, &result.err })
    {
        EXPECT_EQ (stream->find ("\nTrue peak:      -99.0"), std::string::npos);
        EXPECT_EQ (stream->find ('\x1b'), std::string::npos);
        EXPECT_EQ (stream->find ('\r'), std::string::npos);
    }
    EXPECT_TRUE (
        dir.getChildFile (juce::String::fromUTF8 ((name.substr (0, name.size() - 4) + ".png").c_str())).existsAsFile())
        << "the file itself keeps its name";

    const auto json = runTool ({ name, "--json", "-q" }, dir);
    EXPECT_EQ (json.json()["files"][0]["input"], name) << "JSON carries the name as it is";
}

// Inf and NaN samples are measured as silence, so a file holding them is
// named, counted in the JSON, and fails a target; without one it still passes.
TEST_F (AnalyseOutput, NonFiniteSamplesAreCountedAndFailATarget)
{
    const auto rate = 48000;
    const auto bad = [rate] (long i, int channel)
    {
        if (i == rate / 2 && channel == 1)
            return std::numeric_limits<float>::quiet_NaN();
        if (i == rate && channel == 0)
            return std::numeric_limits<float>::infinity();
        if (i == rate + 7)
            return -std::numeric_limits<float>::infinity();
        return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) i / rate));
    };
    ASSERT_TRUE (writeAudio (dir.getChildFile ("bad.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, 2.0, bad));

    for (const bool piped : { false, true })
    {
        SCOPED_TRACE (piped ? "pipe" : "file");
        const auto result = piped ? runToolThroughPipe (path ("bad.wav"), "--json -q", dir)
                                  : runTool ({ "bad.wav", "good.wav", "--json", "-q" }, dir);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto file = result.json()["files"][0];
        EXPECT_EQ (file["nonFiniteSamples"], 4);
        EXPECT_NEAR ((double) file["firstNonFiniteSeconds"], 0.5, 1e-9);
        EXPECT_NE (result.err.find ("4 non-finite samples (Inf or NaN), the first at 0.500 s"), std::string::npos)
            << result.err;
        EXPECT_TRUE (std::isfinite ((double) file["standard"]["integratedLufs"]));
        if (! piped)
        {
            EXPECT_EQ (result.json()["files"][1]["nonFiniteSamples"], 0);
            EXPECT_TRUE (result.json()["files"][1]["firstNonFiniteSeconds"].is_null());
        }
    }

    const auto judged = runTool ({ "bad.wav", "--target", "-30", "--tolerance", "20", "--json", "-q" }, dir);
    EXPECT_EQ (judged.exitCode, 3) << judged.err;
    const auto target = judged.json()["files"][0]["target"];
    EXPECT_EQ (target["pass"], false);
    EXPECT_EQ (target["reasons"], Json::array ({ "4 non-finite samples (Inf or NaN), the first at 0.500 s" }));
    const auto clean = runTool ({ "good.wav", "--target", "-30", "--tolerance", "20", "-q" }, dir);
    EXPECT_EQ (clean.exitCode, 0) << clean.out;
}

// A file that could not be analysed has every key an analysed one has, so a
// jq filter needs no special case.
TEST_F (AnalyseOutput, FailedEntriesHaveTheKeysOfAnalysedOnes)
{
    ASSERT_TRUE (writeAudio (
        dir.getChildFile ("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, 0.5, sine (400.0, 0.3, 4000)));
    const auto result =
        runTool ({ "good.wav", "missing.wav", "slow.wav", "--json", "-q", "--target", "ebu-r128" }, dir);
    EXPECT_EQ (result.exitCode, 1);
    const auto files = result.json()["files"];
    ASSERT_EQ (files.size(), 3u);
    const std::function<void (const Json&, const Json&, const std::string&)> sameKeys =
        [&] (const Json& analysed, const Json& failed, const std::string& where)
    {
        for (const auto& [key, value] : analysed.items())
        {
            ASSERT_TRUE (failed.contains (key)) << where << key;
            // "plugin" and "target" are null as a whole when they are not known.
            if (value.is_object() && failed[key].is_object())
                sameKeys (value, failed[key], where + key + ".");
        }
        EXPECT_EQ (analysed.size(), failed.size()) << where;
    };
    for (const size_t i : { 1u, 2u })
    {
        sameKeys (files[0], files[i], "");
        EXPECT_TRUE (files[i]["standard"]["integratedLufs"].is_null());
        EXPECT_TRUE (files[i]["plugin"].is_null());
        EXPECT_TRUE (files[i]["target"].is_null());
    }
    EXPECT_TRUE (files[0]["error"].is_null());
    EXPECT_EQ (files[1]["error"], "no such file");
    EXPECT_EQ (files[2]["error"], "has a sample rate of 4000 Hz; files of 8000 to 768000 Hz can be analysed");
}

// Progress is drawn on a terminal while files are analysed and gone once the
// last one is printed: nothing follows the speed line.
TEST_F (AnalyseOutput, NoProgressFollowsTheLastSpeedLine)
{
    const auto result = shell ("script -qfec 'TOOL good.wav > results.txt' /dev/null");
    EXPECT_EQ (result.exitCode, 0) << result.out;
    const auto speed = result.out.find ("x real time");
    ASSERT_NE (speed, std::string::npos) << result.out;
    EXPECT_EQ (result.out.find ('%', speed), std::string::npos) << result.out;
}

// A FIFO whose writer never comes is named after 10 s, and the other inputs
// are analysed and printed meanwhile, even with a single worker.
TEST_F (AnalyseOutput, AStreamWithoutDataIsNamedAndTheOthersGoOn)
{
    ASSERT_EQ (::mkfifo (path ("stuck").c_str(), 0644), 0);
    // The writer comes after 13 s, when the others should long be printed.
    const auto result = shell ("(sleep 13; cat good.wav > stuck) & "
                               "TOOL stuck good.wav good.wav -j 1 > results.txt; echo \"status $?\" >&2");
    EXPECT_NE (result.err.find ("status 0"), std::string::npos) << result.err;
    EXPECT_NE (
        result.err.find ("lumaspan-analyse: stuck: no data for 10 s; still waiting for it (the other files go on)"),
        std::string::npos)
        << result.err;
    const auto printed = contentOf (path ("results.txt"));
    const auto good = printed.find ("Input: good.wav");
    const auto stuck = printed.find ("Input: stuck");
    ASSERT_NE (good, std::string::npos) << printed;
    ASSERT_NE (stuck, std::string::npos) << printed;
    EXPECT_LT (good, stuck) << "the files behind the waiting one were printed first";
    EXPECT_NE (printed.find ("3 files: 3 analysed"), std::string::npos) << printed;
}
