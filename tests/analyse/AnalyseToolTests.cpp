/*
 * Runs the built command-line analyser as a separate process on audio files that each test
 * generates in its own temporary directory, then checks the exit status, the lines on standard
 * error, the printed text and the JSON. The fixture creates the directory in SetUp, writes 997 Hz
 * sine tones through writeAudio, and runs the tool through runTool, runToolThroughPipe or
 * runProgram with that directory as its place, so the bare file names given as arguments resolve
 * inside it. The tests cover each container in formats, both as a file and through a pipe, plus
 * truncated and hostile input, usage errors that must leave the directory as it was, saved plug-in
 * state, and the picture and curve outputs. Expected loudness figures assume a 0.5-amplitude tone
 * at 48 kHz.
 */
#include "ToolRunner.h"
#include "common/StateBlock.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/stat.h>
#include <unistd.h>

// The command-line tool as a user runs it: files of every format made here,
// several at once, standard input, the options' conventions, hostile input,
// and outputs written only where asked.
namespace
{
using Json = nlohmann::json;

// Each test gets a fresh directory; everything a test writes or expects to find is checked
// relative to it.
class AnalyseTool : public testing::Test
{
protected:
    // createTempFile only picks an unused path and does not create anything; SetUp turns that path
    // into a directory, and the test stops there if it cannot.
    juce::File dir = juce::File::createTempFile ("lumaspan-analyse");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    // Gives the directory back owner read, write and search permission before deleting it, so
    // permission changes made during a test cannot stop the clean-up.
    void TearDown() override
    {
        ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
        dir.deleteRecursively();
    }

    // Defaults give a 2 s, 24-bit stereo WAV at 48 kHz holding a 997 Hz tone of amplitude 0.5. A
    // failed write is only recorded with EXPECT, so the file is still returned and the test goes
    // on to see what the tool makes of it.
    juce::File sineFile (const juce::String& name,
                         int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                         double seconds = 2.0,
                         int channels = 2,
                         double amplitude = 0.5)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (writeAudio (file, format, 48000, channels, seconds, sine (997.0, amplitude, 48000))) << name;
        return file;
    }

    // Runs the tool in the fixture's directory; input is given only by the standard-input test,
    // which pairs it with the argument '-'.
    ToolRun run (const std::vector<std::string>& args, const juce::File& input = {})
    {
        return runTool (args, dir, input);
    }

    // A state block as a host saves it, holding the given XML text.
    void stateFile (const juce::String& name, const juce::String& xml)
    {
        const auto block = stateBlockWithText (xml);
        ASSERT_TRUE (dir.getChildFile (name).replaceWithData (block.getData(), block.getSize()));
    }

    // Sorted names of everything directly in the directory, so a snapshot taken before a run can
    // be compared with one taken after it to prove that nothing was written.
    std::vector<juce::String> filesInDir()
    {
        std::vector<juce::String> names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (f.getFileName());
        std::sort (names.begin(), names.end());
        return names;
    }
};

// One container to generate: the file name, the libsndfile format flags, the text the JSON must
// report as its format, and whether the codec is lossy, which widens the tolerances.
struct FormatCase
{
    const char* name;
    int format;
    const char* container;
    bool lossy;
};

// Nine formats, in the order the multi-file test passes them and expects their results back.
const FormatCase formats[] = {
    { "sine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV", false },
    { "sine.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, "RF64", false },
    { "sine.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "W64", false },
    { "sine.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF", false },
    { "sine.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "CAF", false },
    { "sine.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC", false },
    { "sine.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", true },
    { "sine.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus", true },
    { "sine.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3", true },
};
} // namespace

TEST_F (AnalyseTool, ReadsEveryFormatInOneRunInTheOrderGiven)
{
    // --plugin adds the plug-in meter's own figures under "plugin" next to the standard ones under
    // "standard"; -q appears in nearly every run in this file.
    std::vector<std::string> args { "--json", "-q", "--plugin" };
    for (const auto& f : formats)
        args.push_back (sineFile (f.name, f.format, 2.5).getFileName().toStdString());

    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto json = result.json();
    EXPECT_EQ (json["schemaVersion"], 3);
    // One JSON entry per input, in argument order, and the summary must count all nine as
    // analysed.
    ASSERT_EQ (json["files"].size(), std::size (formats));
    EXPECT_EQ (json["summary"]["analysed"], std::size (formats));

    for (size_t i = 0; i < std::size (formats); ++i)
    {
        const auto& f = formats[i];
        const auto& file = json["files"][i];
        SCOPED_TRACE (f.name);
        EXPECT_EQ (file["input"], f.name);
        EXPECT_EQ (file["format"], f.container);
        EXPECT_EQ (file["channels"], 2);
        EXPECT_EQ (file["sampleRate"], 48000);
        // Lossy files get 50 ms of slack on their length, lossless ones 1 ms.
        EXPECT_NEAR ((double) file["seconds"], 2.5, f.lossy ? 0.05 : 0.001);
        // A complete file has a null "truncated", and the length its header declares matches the
        // length actually decoded.
        EXPECT_TRUE (file["truncated"].is_null());
        EXPECT_NEAR ((double) file["declaredSeconds"], (double) file["seconds"], f.lossy ? 0.05 : 0.001);
        // 0.5 in both channels: sample peak -6.02 dB, read as TP -5.02 by the
        // plug-in; RMS -9.03 dB; BS.1770 loudness -6.02 LUFS, the plug-in's
        // own K-weighting reads -6.28 for a 997 Hz tone.
        const double margin = f.lossy ? 0.3 : 0.05;
        EXPECT_NEAR ((double) file["plugin"]["TP"], -5.02, margin);
        EXPECT_NEAR ((double) file["plugin"]["RMS"], -9.03, margin);
        EXPECT_NEAR ((double) file["plugin"]["M"], -6.28, margin);
        EXPECT_NEAR ((double) file["plugin"]["I"], -6.28, margin);
        EXPECT_NEAR ((double) file["standard"]["integratedLufs"], -6.02, margin);
        EXPECT_NEAR ((double) file["standard"]["samplePeakDbfs"], -6.02, margin);
    }
}

// The plug-in meter treats a mono file as the same signal in both channels, so its M matches the
// stereo figure of -6.28, while the standard loudness sums only the one channel: 10·log10(0.125) ≈
// -9.03 LUFS, 3 dB below stereo.
TEST_F (AnalyseTool, MonoCountsTwiceInThePluginButOnceInTheStandard)
{
    sineFile ("mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3.0, 1);
    const auto result = run ({ "mono.flac", "--json", "-q", "--plugin" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto file = result.json()["files"][0];
    EXPECT_EQ (file["channels"], 1);
    EXPECT_NEAR ((double) file["plugin"]["M"], -6.28, 0.05);
    EXPECT_NEAR ((double) file["plugin"]["RMS"], -9.03, 0.05);
    EXPECT_NEAR ((double) file["standard"]["integratedLufs"], -9.03, 0.05);
}

// Each truncated file must still give figures for the audio present, report the shortfall on
// standard error and make the exit status 1.
TEST_F (AnalyseTool, TruncatedFilesAreAnalysedAsFarAsTheyGoAndFailTheRun)
{
    const std::pair<const char*, int> cases[] = {
        { "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        { "cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
        { "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
    };
    for (const auto& [name, format] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = sineFile (name, format, 3.0);
        const auto size = file.getSize();
        // All four cases are 16-bit stereo: 3 s × 48000 frames × 2 channels × 2 bytes = 576000
        // bytes of samples. Keeping size − 576000 + 288000 bytes leaves the header plus 1.5 s.
        const auto dataBytes = (juce::int64) 3 * 48000 * 2 * 2;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Keep the header and exactly half of the samples.
        bytes.setSize ((size_t) (size - dataBytes + dataBytes / 2));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = run ({ name, "--json", "--plugin" });
        // A truncated file is analysed but still counts as a failure of the run.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find ("truncated: header 3.00 s, data 1.50 s"), std::string::npos) << result.err;
        const auto json = result.json()["files"][0];
        EXPECT_NEAR ((double) json["seconds"], 1.5, 0.001);
        EXPECT_NEAR ((double) json["truncated"]["headerSeconds"], 3.0, 0.001);
        EXPECT_NEAR ((double) json["truncated"]["dataSeconds"], 1.5, 0.001);
        EXPECT_NEAR ((double) json["plugin"]["M"], -6.28, 0.05);
        // Each run holds one file, so the summary counts exactly one truncated file.
        EXPECT_EQ (result.json()["summary"]["truncated"], 1);
    }

    // A header with no samples after it at all.
    const auto wav = sineFile ("header.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0);
    juce::MemoryBlock header;
    ASSERT_TRUE (wav.loadFileAsData (header));
    // 44 bytes is the RIFF, fmt and data chunk headers of this 16-bit WAV (the padded case below
    // confirms that "data" starts at byte 36), so nothing after the header is kept.
    header.setSize (44);
    ASSERT_TRUE (wav.replaceWithData (header.getData(), header.getSize()));
    const auto result = run ({ "header.wav" });
    EXPECT_EQ (result.exitCode, 1);
    // In a file's message the file's own name comes first; the pipe case at the end of the next
    // test expects "standard input" in its place.
    EXPECT_NE (result.err.find ("header.wav: truncated: header 3.00 s, data 0.00 s"), std::string::npos) << result.err;
}

// A pipe is read once, forward, as it arrives: every format must give the
// figures its file gives, and a truncated file must be found out by what
// arrived rather than by a length the stream cannot know.
TEST_F (AnalyseTool, EveryFormatThroughAPipeGivesWhatItsFileGives)
{
    // For each container, a file run and a pipe run must exit cleanly and give identical JSON
    // apart from the input's name.
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        sineFile (f.name, f.format, 2.5);
        const auto fromFile = run ({ f.name, "--json", "-q" });
        const auto fromPipe = runToolThroughPipe (f.name, "--json -q", dir);
        ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
        ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
        // A pipe run of a complete file must write nothing at all to standard error.
        EXPECT_TRUE (fromPipe.err.empty()) << fromPipe.err;
        auto file = fromFile.json()["files"][0], piped = fromPipe.json()["files"][0];
        EXPECT_EQ (piped["input"], "-");
        // The file's name and "-" necessarily differ, so that field is dropped from both before
        // the whole objects are compared.
        file.erase ("input");
        piped.erase ("input");
        EXPECT_EQ (piped, file);
    }

    // Audio that starts after a 2 MiB chunk, with a chunk after it: the
    // decoder skips ahead and comes back, so the stream is spooled.
    {
        const auto plain = sineFile ("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0);
        juce::MemoryBlock original, padded;
        ASSERT_TRUE (plain.loadFileAsData (original));
        const auto* data = static_cast<const char*> (original.getData());
        // The splice below assumes the plain layout, with the data chunk right after a 16-byte fmt
        // chunk at byte 36; this check stops the test if libsndfile wrote anything else.
        ASSERT_EQ (std::string (data + 36, 4), "data");
        juce::MemoryOutputStream out (padded, false);
        // 2 << 20 is 2097152 bytes, 2 MiB of zeros.
        const int junk = 2 << 20;
        out.write ("RIFF", 4);
        // RIFF size: the original payload (size − 8), plus the JUNK chunk's 8-byte header and 2
        // MiB body, plus the 20-byte LIST chunk (8-byte header and 12-byte body).
        out.writeInt ((int) (original.getSize() - 8 + 8 + junk + 20));
        out.write (data + 8, 28); // WAVE and the fmt chunk
        out.write ("JUNK", 4);
        out.writeInt (junk);
        out.writeRepeatedByte (0, (size_t) junk);
        out.write (data + 36, original.getSize() - 36); // the data chunk
        out.write ("LIST", 4);
        // The LIST body is 12 bytes: the "INFO" type, then an ISFT sub-chunk header whose size is
        // 0.
        out.writeInt (12);
        out.write ("INFOISFT", 8);
        out.writeInt (0);
        out.flush();
        ASSERT_TRUE (dir.getChildFile ("padded.wav").replaceWithData (padded.getData(), padded.getSize()));
        const auto fromFile = run ({ "padded.wav", "--json", "-q" });
        const auto fromPipe = runToolThroughPipe ("padded.wav", "--json -q", dir);
        ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
        ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
        // The extra chunks must not change the file's own reading, and the pipe must give the same
        // standard figures and length.
        EXPECT_NEAR ((double) fromFile.json()["files"][0]["seconds"], 2.0, 0.001);
        EXPECT_EQ (fromPipe.json()["files"][0]["standard"], fromFile.json()["files"][0]["standard"]);
        EXPECT_EQ (fromPipe.json()["files"][0]["seconds"], fromFile.json()["files"][0]["seconds"]);
    }

    // Written straight into a pipe, whose writer cannot go back to fill in
    // the sizes: W64 with placeholders (as FFmpeg leaves them), CAF with the
    // data size -1. Read to their end, with no length declared.
    for (const auto& [name, riffSize, dataSize] :
         { std::tuple<const char*, const char*, const char*> {
               "sine.w64", "\xff\xff\xff\xff\xff\xff\xff\xff", "\xff\xff\xff\xff\xff\xff\xff\x7f" },
           { "sine.caf", nullptr, "\xff\xff\xff\xff\xff\xff\xff\xff" } })
    {
        SCOPED_TRACE (std::string ("streamed ") + name);
        const auto file = dir.getChildFile (name);
        // The unmodified file, generated in the first loop, gives the reference figures.
        const auto fromFile = run ({ name, "--json", "-q" });
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        if (riffSize != nullptr)
            bytes.replace (16, 8, riffSize, 8);
        const auto data = bytes.find ("data");
        ASSERT_NE (data, std::string::npos);
        // A W64 chunk's GUID starts with its four-letter name and is followed by an 8-byte size,
        // so the size lies 16 bytes after "data"; a CAF chunk header is a 4-byte type and then an
        // 8-byte size, hence 4.
        bytes.replace (data + (riffSize != nullptr ? 16 : 4), 8, dataSize, 8);
        const auto streamed = dir.getChildFile (juce::String ("streamed-") + name);
        ASSERT_TRUE (streamed.replaceWithData (bytes.data(), bytes.size()));
        const auto fromPipe = runToolThroughPipe (streamed.getFileName().toStdString(), "--json -q", dir);
        ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
        EXPECT_TRUE (fromPipe.err.empty()) << fromPipe.err;
        const auto piped = fromPipe.json()["files"][0];
        // With no real length in the header the stream can be neither truncated nor declared: the
        // tool must read to its end and still match the file's figures.
        EXPECT_TRUE (piped["truncated"].is_null());
        EXPECT_TRUE (piped["declaredSeconds"].is_null());
        EXPECT_EQ (piped["seconds"], fromFile.json()["files"][0]["seconds"]);
        EXPECT_EQ (piped["standard"], fromFile.json()["files"][0]["standard"]);
    }

    const auto cut = sineFile ("cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cut.loadFileAsData (bytes));
    // Drops half of the 3 s of 16-bit stereo samples from the end: 48000 × 2 × 2 × 3 / 2 = 288000
    // bytes.
    bytes.setSize (bytes.getSize() - (size_t) (48000 * 2 * 2 * 3 / 2));
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto piped = runToolThroughPipe ("cut.wav", "--json -q", dir);
    EXPECT_EQ (piped.exitCode, 1);
    // Through a pipe the shortfall must be found from the bytes that arrived, and the message
    // names the input as standard input.
    EXPECT_NE (piped.err.find ("standard input: truncated: header 3.00 s, data 1.50 s"), std::string::npos)
        << piped.err;
    EXPECT_NEAR ((double) piped.json()["files"][0]["seconds"], 1.5, 0.001);
}

TEST_F (AnalyseTool, EachBadFileGetsOneLineAndTheOthersAreStillAnalysed)
{
    // 25 channels is one more than the 24 the tool accepts.
    sineFile ("many.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 25);
    dir.getChildFile ("notes.txt").replaceWithText ("not audio at all");
    dir.getChildFile ("empty.wav").create();
    // A directory with an audio extension must be reported as a directory, not handed to a
    // decoder.
    dir.getChildFile ("folder.wav").createDirectory();
    sineFile ("good.wav");
    // Mode 0 leaves the owner unable to read the file.
    const auto secret = sineFile ("secret.wav");
    ::chmod (secret.getFullPathName().toRawUTF8(), 0);
    // An AU header cut after its first fields.
    dir.getChildFile ("raw.au").replaceWithData (".snd\0\0\0\x18", 8);

    struct Case
    {
        const char* name;
        const char* reason;
    };
    // Each bad input and the reason text its one error line must contain after "lumaspan-analyse:
    // name: ".
    std::vector<Case> cases = {
        { "missing.wav", "no such file" },
        { "notes.txt", "not an audio or video file libsndfile or FFmpeg's libraries read" },
        { "many.wav", "has 25 channels; files of 1 to 24 channels can be analysed" },
        { "empty.wav", "is empty (0 bytes)" },
        { "folder.wav", "is a directory" },
        { "raw.au", "cannot read this AU file" },
    };
    // Root ignores file permissions and would read secret.wav, so the permission case is checked
    // only for other users.
    if (::geteuid() != 0)
        cases.push_back ({ "secret.wav", "permission denied" });

    // good.wav comes first and last, around all the bad inputs, to show that failures in between
    // stop neither output nor order.
    std::vector<std::string> args { "-q", "good.wav" };
    for (const auto& c : cases)
        args.push_back (c.name);
    args.push_back ("good.wav");
    const auto result = run (args);
    EXPECT_EQ (result.exitCode, 1);
    // Exactly one line of standard error per bad input, and no other line.
    EXPECT_EQ (result.errLines(), (int) cases.size()) << result.err;
    for (const auto& c : cases)
        EXPECT_NE (result.err.find (std::string ("lumaspan-analyse: ") + c.name + ": " + c.reason), std::string::npos)
            << c.name << "\n"
            << result.err;

    // Results in the order given, both good copies analysed.
    const auto first = result.out.find ("Input: good.wav (WAV");
    const auto last = result.out.rfind ("Input: good.wav (WAV");
    EXPECT_NE (first, last);
    EXPECT_LT (first, result.out.find ("Input: missing.wav"));
    EXPECT_GT (last, result.out.find ("Input: raw.au"));
    // The closing summary counts the two good copies and every failed case.
    EXPECT_NE (result.out.find ("files: 2 analysed, " + std::to_string (cases.size()) + " failed"), std::string::npos)
        << result.out;
}

// A few bytes whose header claims a chunk of nearly 4 GiB before the sound
// data: from a pipe, where the input's length is unknown, the decoder must still
// refuse the file instead of growing its memory without end.
TEST_F (AnalyseTool, HostileChunkSizesThroughAPipeAreRefusedWithinBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines __SANITIZE_ADDRESS__; Clang reports AddressSanitizer through __has_feature,
    // which the second branch tests.
    constexpr bool addressSanitized = true;
#elif defined(__has_feature)
    constexpr bool addressSanitized = __has_feature (address_sanitizer);
#else
    constexpr bool addressSanitized = false;
#endif
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The length 26 is passed explicitly because the literals contain NUL bytes, where a plain
    // C-string constructor would stop.
    std::vector<Case> cases = {
        { "fver.aifc",
          std::string ("FORM\x30\x00\x01\xd0"
                       "AIFCFVER\xff\xff\xff\xf8\x00\x40\x43\x97\x91\x8f",
                       26) },
        { "junk.wav",
          std::string ("RIFF\xd0\x01\x00\x30"
                       "WAVEJUNK\xf8\xff\xff\xff\x00\x40\x43\x97\x91\x8f",
                       26) },
    };
    // The same chunks in a stream longer than the tool's first look at it,
    // behind an open header, whose length the decoder cannot be told.
    auto longCase = [] (const char* name, std::string bytes)
    {
        // Zeros the outer size field at bytes 4 to 7 and appends 3 MiB of zeros, making each long
        // case the same chunk behind an open header.
        bytes.replace (4, 4, std::string (4, '\0'));
        bytes.append ((size_t) 3 << 20, '\0');
        return Case { name, bytes };
    };
    // longCase takes the bytes by value, so the two short cases stay as they were and all four are
    // run.
    cases.push_back (longCase ("fver-long.aifc", cases[0].bytes));
    cases.push_back (longCase ("junk-long.wav", cases[1].bytes));
    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile (c.name);
        // The bytes reach the tool only through cat into a pipe, so standard input is never a
        // seekable file of known length.
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        // A memory limit and a time limit turn unbounded growth into a quick failure (not under
        // AddressSanitizer, whose shadow memory alone is larger).
        const std::string limit = addressSanitized ? "" : "ulimit -v 2000000; ";
        // timeout 60 ends a tool that would otherwise hang; under the memory limit, runaway
        // allocation makes the tool fail rather than grow.
        const auto result = runProgram ("/bin/sh",
                                        { "-c",
                                          limit + "cat '" + file.getFullPathName().toStdString() + "' | timeout 60 "
                                              + LUMASPAN_ANALYSE_TOOL + " - -q" },
                                        dir);
        // Whatever the limits do, the tool must refuse with exit status 1 and a "cannot decode
        // this" line for standard input.
        EXPECT_EQ (result.exitCode, 1) << c.name << "\n" << result.err;
        EXPECT_NE (result.err.find ("lumaspan-analyse: standard input: cannot decode this "), std::string::npos)
            << c.name << "\n"
            << result.err;
    }
}

// Each malformed command must exit with 2, print one error line and nothing on standard output,
// and leave the directory exactly as it was.
TEST_F (AnalyseTool, UsageErrorsExitWithTwoAndWriteNothing)
{
    sineFile ("good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    dir.getChildFile ("out").createDirectory();
    // With more than one input, each output name needs {} to be replaced by each input's name; two
    // inputs with the same name would still collide, and an output may never overwrite an input.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        { { "good.wav", "--png", "--json" }, "--png needs a file name, not '--json'" },
        { { "good.wav", "--png", "out" }, "--png 'out' is a directory" },
        { { "good.wav", "--png", "out/" }, "is a directory" },
        { { "good.wav", "--png=-p.png" }, "--png needs a file name, not '-p.png'" },
        { { "good.wav", "--curve", "out" }, "--curve 'out' is a directory" },
        { { "good.wav", "good.wav", "--png", "same.png" }, "needs {} in its name" },
        { { "good.wav", "good.wav", "--timeline", "out/loud.json" }, "(e.g. --timeline 'out/{}.json')" },
        { { "good.wav", "good.wav", "--curve", "curves" }, "(e.g. --curve '{}.csv')" },
        { { "good.wav", "good.wav", "--plot", "plot" }, "(e.g. --plot '{}.png')" },
        { { "good.wav", "good.wav", "--png", "{}.png" }, "two inputs would both write 'good.png'" },
        { { "good.wav", "--png", "good.wav" }, "--png: 'good.wav' is an input; it would be overwritten" },
        { { "good.wav", "--curve", "./good.wav" }, "is an input" },
        { { "good.wav", "--size", "12x" }, "--size" },
        { { "good.wav", "--size", "50x50" }, "--size" },
        { { "good.wav", "--jobs", "2x" }, "--jobs" },
        { { "good.wav", "--jobs", "0" }, "--jobs" },
        { { "good.wav", "--weighting", "B" }, "--weighting" },
        { { "good.wav", "--resolution=Mid" }, "--resolution" },
        { { "good.wav", "--frobnicate" }, "--frobnicate" },
        { { "-", "-" }, "standard input ('-') can be read only once" },
    };
    // Snapshot taken once; after every case the directory must still match it.
    const auto before = filesInDir();
    for (const auto& [args, message] : cases)
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE (joined);
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_EQ (result.errLines(), 1) << result.err;
        EXPECT_NE (result.err.find (message), std::string::npos) << result.err;
        EXPECT_TRUE (result.out.empty());
        EXPECT_EQ (filesInDir(), before);
        // Outputs aimed at "out" must not replace the directory with a file.
        EXPECT_TRUE (dir.getChildFile ("out").isDirectory());
    }
}

TEST_F (AnalyseTool, HelpVersionEqualsFormDoubleDashAndStandardInput)
{
    // Spot checks that the help text shows defaults, notes on the meter's readings and the option
    // names.
    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const char* text : { "--size TEXT=800x580",
                              "(default K",
                              "sample peak + 1 dB, not oversampled [TP]",
                              "without the relative gate [I]",
                              "--max-short-term",
                              "--normalise",
                              "--self-test",
                              "every 16 ms of audio",
                              "Exit status: 0 success, 1",
                              "--curve",
                              "--plugin",
                              "--jobs" })
        EXPECT_NE (help.out.find (text), std::string::npos) << text;

    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out, "lumaspan-analyse 1.0.0\n");

    // A name starting with '-' is reached only after "--" ends the options; --weighting=A and
    // --smoothing=1/3 exercise the equals form.
    const auto input = sineFile ("-dash.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0);
    const auto dashed = run ({ "--json", "--weighting=A", "--smoothing=1/3", "-q", "--", "-dash.flac" });
    ASSERT_EQ (dashed.exitCode, 0) << dashed.err;
    EXPECT_EQ (dashed.json()["settings"]["weighting"], "A");
    EXPECT_EQ (dashed.json()["settings"]["smoothing"], "1/3");
    EXPECT_EQ (dashed.json()["files"][0]["input"], "-dash.flac");

    // The same FLAC bytes are fed through standard input via '-'.
    const auto piped = run ({ "--json", "-q", "--plugin", "-" }, input);
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    const auto file = piped.json()["files"][0];
    EXPECT_EQ (file["input"], "-");
    EXPECT_EQ (file["format"], "FLAC");
    // The two runs differ in weighting and smoothing, yet the plug-in meter figures must come out
    // identical.
    EXPECT_EQ (file["plugin"], dashed.json()["files"][0]["plugin"])
        << "the meter does not depend on the display settings";
    EXPECT_NEAR ((double) file["seconds"], 1.0, 0.001);
}

TEST_F (AnalyseTool, JsonIsTheSameOnEveryRunAndNamesSettingsByTheirTexts)
{
    sineFile ("a.wav");
    // Two identical runs; their standard output must be identical byte for byte.
    const auto first = run ({ "a.wav", "--json", "--mode", "Peak", "--response", "Slow", "--resolution", "Lo" });
    const auto second = run ({ "a.wav", "--json", "--mode", "Peak", "--response", "Slow", "--resolution", "Lo" });
    ASSERT_EQ (first.exitCode, 0);
    EXPECT_EQ (first.out, second.out);
    EXPECT_EQ (first.out.find ("real time"), std::string::npos) << "speed goes to standard error";
    EXPECT_NE (first.err.find ("a.wav: "), std::string::npos);
    // Standard error is captured here rather than being a terminal, so no carriage-return progress
    // line may appear.
    EXPECT_EQ (first.err.find ('\r'), std::string::npos) << "no progress when standard error is not a terminal";
    // Options not given keep their defaults: weighting K, smoothing 1/12 and resolution Hi.
    EXPECT_EQ (first.json()["settings"],
               (Json { { "mode", "Peak" },
                       { "weighting", "K" },
                       { "smoothing", "1/12" },
                       { "response", "Slow" },
                       { "resolution", "Lo" } }));
}

TEST_F (AnalyseTool, SavedStateIsAppliedBeforeTheOptionsAndOtherFilesAreRefused)
{
    // The state holds measureMode 1, weighting 0, smoothing 0 and responseMs 2; the expected
    // settings below show them read as Peak, Off and Slow.
    stateFile ("state.bin",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState measureMode=\"1\" "
               "weighting=\"0\" smoothing=\"0\" responseMs=\"2\"/>");
    sineFile ("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);

    // --weighting C comes after --state and wins over the state's weighting; resolution, absent
    // from the state, stays Hi.
    const auto result = run ({ "a.wav", "--json", "--state", "state.bin", "--weighting", "C" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.json()["settings"],
               (Json { { "mode", "Peak" },
                       { "weighting", "C" },
                       { "smoothing", "Off" },
                       { "response", "Slow" },
                       { "resolution", "Hi" } }));

    // A text file holding a state-like attribute is still not a state block and must be refused,
    // just like a missing file: exit 1, one line naming it, and nothing on standard output.
    dir.getChildFile ("notes.txt").replaceWithText ("measureMode=1");
    for (const char* state : { "notes.txt", "missing.bin" })
    {
        const auto refused = run ({ "a.wav", "--state", state });
        EXPECT_EQ (refused.exitCode, 1) << state;
        EXPECT_EQ (refused.errLines(), 1) << refused.err;
        EXPECT_NE (refused.err.find (state), std::string::npos);
        EXPECT_TRUE (refused.out.empty());
    }
}

// A saved state may hold numbers no button shows; the tool applies them as the
// plug-in would and names them by their numbers.
TEST_F (AnalyseTool, SettingsNoButtonShowsAreReportedByTheirNumbers)
{
    // measureMode 3, weighting 7 and smoothing -1 have no name and come out as their numbers;
    // responseMs 1 is read as Mid.
    stateFile ("odd.bin",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState measureMode=\"3\" "
               "weighting=\"7\" smoothing=\"-1\" responseMs=\"1\"/>");
    sineFile ("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);

    const auto result = run ({ "a.wav", "--json", "--state", "odd.bin", "--curve", "a.csv", "-q" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.json()["settings"],
               (Json { { "mode", "3" },
                       { "weighting", "7" },
                       { "smoothing", "-1" },
                       { "response", "Mid" },
                       { "resolution", "Hi" } }));
    const auto rows = juce::StringArray::fromLines (dir.getChildFile ("a.csv").loadFileAsString());
    ASSERT_GT (rows.size(), 1);
    // The CSV's first data row carries the same settings as the JSON, numbers included, after the
    // slot name.
    EXPECT_TRUE (rows[1].startsWith ("Curva 1,3,7,-1,Mid,Hi,")) << rows[1];
}

TEST_F (AnalyseTool, PicturesAreWrittenOnlyWhereAskedAndAreTheSameOnEveryRun)
{
    sineFile ("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0);
    sineFile ("b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, 2, 0.1);

    const auto plain = run ({ "a.wav", "-q" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    // A plain run writes no picture: only the two inputs are in the directory.
    EXPECT_EQ (filesInDir(), (std::vector<juce::String> { "a.wav", "b.wav" })) << "no picture unless asked for";

    dir.getChildFile ("shots").createDirectory();
    // With two inputs, {} becomes each input's name without its extension, giving shots/a.png and
    // shots/b.png at 1200×870.
    const auto first = run ({ "a.wav", "b.wav", "--png", "shots/{}.png", "--size", "1200x870", "-q" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    const auto printed = first.out.find ("Input: a.wav");
    const auto written = first.out.find ("Written: shots/a.png");
    // The results for a.wav are printed before the line naming the picture that was written.
    EXPECT_LT (printed, written) << "results come before the files";
    const auto a = juce::ImageFileFormat::loadFrom (dir.getChildFile ("shots/a.png"));
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getWidth(), 1200);
    EXPECT_EQ (a.getHeight(), 870);
    EXPECT_TRUE (dir.getChildFile ("shots/b.png").existsAsFile());
    // Exactly two entries, so any temporary file used while writing was removed.
    EXPECT_EQ (dir.getChildFile ("shots").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2)
        << "no temporary file left behind";

    juce::MemoryBlock firstBytes, secondBytes;
    dir.getChildFile ("shots/a.png").loadFileAsData (firstBytes);
    const auto second = run ({ "a.wav", "--png", "shots/again.png", "--size", "1200x870", "-q" });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    dir.getChildFile ("shots/again.png").loadFileAsData (secondBytes);
    // The same input and size give a byte-identical PNG on a separate run.
    EXPECT_TRUE (firstBytes == secondBytes) << "the same file gives the same picture";

    // A folder that is not there is reported before any work is done.
    const auto missing = run ({ "a.wav", "--png", "nowhere/a.png" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find ("cannot write 'nowhere/a.png': no folder 'nowhere'"), std::string::npos);
    EXPECT_TRUE (missing.out.empty());

    // An existing picture is replaced as a whole.
    const auto replaced = run ({ "b.wav", "--png", "shots/again.png", "--size", "1200x870", "-q", "--json" });
    ASSERT_EQ (replaced.exitCode, 0);
    juce::MemoryBlock replacedBytes;
    dir.getChildFile ("shots/again.png").loadFileAsData (replacedBytes);
    // Writing b.wav's picture over again.png must leave a complete, valid PNG with new contents.
    EXPECT_FALSE (replacedBytes == secondBytes);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (dir.getChildFile ("shots/again.png")).isValid());
}

// A picture alone skips the spectrum passes whose weight in the live curve has
// died away; the picture must be the one every pass gives (with --curve).
TEST_F (AnalyseTool, PictureWithoutTheOldPassesIsTheSameAsWithAll)
{
    const auto file = dir.getChildFile ("long.wav");
    // Fixed seed for a linear congruential generator, so every run writes the same samples.
    std::uint32_t seed = 1;
    ASSERT_TRUE (writeAudio (file,
                             SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                             192000,
                             2,
                             1536250.0 / 192000.0, // not a whole number of 1024-sample batches
                             [&] (long i, int ch)
                             {
                                 seed = seed * 1664525u + 1013904223u;
                                 // The top 24 bits of the state divided by 2^24 fall in [0, 1);
                                 // centring and scaling give noise within ±0.1.
                                 const float noise = ((float) (seed >> 8) / 16777216.0f - 0.5f) * 0.2f;
                                 // A slow sine, 0.02 radians per sample, louder in the left
                                 // channel (0.3) than in the right (0.1).
                                 return noise + (ch == 0 ? 0.3f : 0.1f) * (float) std::sin (0.02 * (double) i);
                             }));
    const auto some = run ({ "long.wav", "--png", "some.png", "-q" });
    // --curve makes the tool run every spectrum pass, so all.png is the reference for some.png.
    const auto all = run ({ "long.wav", "--png", "all.png", "--curve", "all.csv", "-q" });
    ASSERT_EQ (some.exitCode, 0) << some.err;
    ASSERT_EQ (all.exitCode, 0) << all.err;
    juce::MemoryBlock a, b;
    ASSERT_TRUE (dir.getChildFile ("some.png").loadFileAsData (a));
    ASSERT_TRUE (dir.getChildFile ("all.png").loadFileAsData (b));
    // The pictures must match byte for byte, not just roughly.
    EXPECT_TRUE (a == b);
}

TEST_F (AnalyseTool, CurvesAsCsvOrJsonWithTheSettingsNamed)
{
    sineFile ("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2.0);
    const auto result = run ({ "tone.wav", "--curve", "tone.csv", "-q" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    juce::StringArray lines;
    lines.addLines (dir.getChildFile ("tone.csv").loadFileAsString());
    lines.removeEmptyStrings();
    // At the default Hi resolution the single slot has 4096 bins, plus the header row.
    ASSERT_EQ (lines.size(), 1 + 4096) << "one slot holds a curve, 4096 bins at 8192 points";
    EXPECT_EQ (lines[0], "slot,mode,weighting,smoothing,response,resolution,frequencyHz,liveDb,peakDb");
    // The first row holds the slot name, the default settings and the 0 Hz bin.
    EXPECT_TRUE (lines[1].startsWith ("Curva 1,RMS,K,1/12,Mid,Hi,0.000,"));

    // The loudest bin lies next to the tone.
    double loudest = -1000.0, loudestHz = 0.0;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        ASSERT_EQ (cells.size(), 9);
        // Bin i−1 lies at (i−1) × 48000 / 8192 Hz, steps of about 5.859 Hz.
        EXPECT_NEAR (cells[6].getDoubleValue(), (i - 1) * 48000.0 / 8192.0, 0.001);
        // The 0.01 dB slack allows for rounding in the printed values.
        EXPECT_GE (cells[8].getDoubleValue(), cells[7].getDoubleValue() - 0.01) << "peak holds the live curve";
        if (cells[8].getDoubleValue() > loudest)
        {
            loudest = cells[8].getDoubleValue();
            loudestHz = cells[6].getDoubleValue();
        }
    }
    // 997 Hz falls near bin 170 (997 / 5.859 ≈ 170.2); the peak must be within one bin width of
    // it.
    EXPECT_NEAR (loudestHz, 997.0, 48000.0 / 8192.0);

    // A .json curve name writes JSON instead of CSV; Lo resolution halves the bins to 2048.
    const auto asJson = run ({ "tone.wav", "--curve", "tone.json", "--resolution", "Lo", "-q" });
    ASSERT_EQ (asJson.exitCode, 0) << asJson.err;
    const auto curves = Json::parse (dir.getChildFile ("tone.json").loadFileAsString().toStdString());
    EXPECT_EQ (curves["schemaVersion"], 3);
    EXPECT_EQ (curves["settings"]["resolution"], "Lo");
    ASSERT_EQ (curves["slots"].size(), 1u);
    EXPECT_EQ (curves["slots"][0]["slot"], "Curva 1");
    EXPECT_EQ (curves["slots"][0]["frequencyHz"].size(), 2048u);
    EXPECT_EQ (curves["slots"][0]["liveDb"].size(), 2048u);
    EXPECT_EQ (curves["slots"][0]["peakDb"].size(), 2048u);
    // At Lo the spacing is 48000 / 4096 ≈ 11.719 Hz, so bin 1 lies there.
    EXPECT_NEAR ((double) curves["slots"][0]["frequencyHz"][1], 48000.0 / 4096.0, 0.001);
}

// No file is a usage error, as an empty glob or an xargs with no input would
// otherwise judge the demo signal; the demo plays only when asked for.
TEST_F (AnalyseTool, DemoSignalOnlyWithDemoAndNoFileIsAUsageError)
{
    // The demo run has no input name, is marked as a demo, lasts 6 s and is loud enough to be
    // measured.
    const auto result = run ({ "--demo", "--json", "-q" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto file = result.json()["files"][0];
    EXPECT_TRUE (file["input"].is_null());
    EXPECT_EQ (file["demo"], true);
    EXPECT_NEAR ((double) file["seconds"], 6.0, 0.001);
    EXPECT_GT ((double) file["standard"]["integratedLufs"], -40.0);

    sineFile ("good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    // Each shell command and the text its single error line must contain; ':' writes nothing, so
    // xargs runs the tool with no file at all.
    const std::pair<std::string, const char*> cases[] = {
        { "lumaspan-analyse --json --target ebu-r128",
          "no file given: name a file, or '-' for standard input; --demo" },
        { ": | xargs lumaspan-analyse --json --target ebu-r128", "no file given" },
        { "lumaspan-analyse good.wav --demo", "--demo plays the demo signal on its own" },
        { "lumaspan-analyse '' --json", "an empty file name" },
    };
    for (const auto& [command, message] : cases)
    {
        SCOPED_TRACE (command);
        auto line = command;
        // 16 is the length of "lumaspan-analyse", swapped for the built tool's path.
        line.replace (line.find ("lumaspan-analyse"), 16, LUMASPAN_ANALYSE_TOOL);
        // xargs reports a child's exit status 1 to 125 as its own 123.
        line += "; echo \"status $?\"";
        const auto ran = runProgram ("/bin/sh", { "-c", line }, dir);
        const bool viaXargs = command.find ("xargs") != std::string::npos;
        // Directly the tool exits with 2; behind xargs the same failure shows as 123.
        EXPECT_NE (ran.out.find (viaXargs ? "status 123" : "status 2"), std::string::npos) << ran.out;
        // Nothing may be analysed: no "files" key appears in the output.
        EXPECT_EQ (ran.out.find ("\"files\""), std::string::npos) << "nothing analysed";
        EXPECT_EQ (ran.errLines(), 1) << ran.err;
        EXPECT_NE (ran.err.find (message), std::string::npos) << ran.err;
    }
}
