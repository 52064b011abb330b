#include "ToolRunner.h"

#include <gtest/gtest.h>

// Inputs cut short, damaged or built to mislead, wherever the fault lies, as
// the tool meets them from a file and through a pipe: a cut is reported with
// the length declared and the length decoded, a lie past the first megabyte
// is caught as in the first, a hostile chunk is refused within bounded memory
// and time, and a pipe is never stored.
namespace
{
using Json = nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
constexpr bool addressSanitized = __has_feature (address_sanitizer);
#else
constexpr bool addressSanitized = false;
#endif

class DamagedInput : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-damaged");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block));
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    juce::File save (const char* name, const std::string& bytes)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    juce::File sine (const char* name, int format, double seconds)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (writeAudio (file, format, 48000, 2, seconds, ::sine (997.0, 0.5, 48000))) << name;
        return file;
    }

    // The tool reading a file, then the same bytes through a pipe, under a
    // memory limit (not under AddressSanitizer, whose shadow alone is
    // larger), a time limit and, with noFiles, a limit on what it may write
    // to disk, so that unbounded growth or spooling is a quick failure.
    std::pair<ToolRun, ToolRun> fileAndPipe (const juce::File& file, const std::string& args, bool noFiles = false)
    {
        std::string limits = addressSanitized ? "" : "ulimit -v 2000000; ";
        if (noFiles)
            limits += "ulimit -f 64; ";
        const auto path = "'" + file.getFullPathName().toStdString() + "'";
        const std::string tool = std::string ("timeout 60 ") + LUMASPAN_ANALYSE_TOOL;
        return { runProgram ("/bin/sh", { "-c", limits + tool + " " + path + " " + args }, dir),
                 runProgram ("/bin/sh", { "-c", limits + "cat " + path + " | " + tool + " - " + args }, dir) };
    }
};

std::string le32 (std::uint32_t v)
{
    std::string s (4, '\0');
    for (int i = 0; i < 4; ++i)
        s[(size_t) i] = (char) (v >> (8 * i));
    return s;
}

std::string be32 (std::uint32_t v)
{
    std::string s (4, '\0');
    for (int i = 0; i < 4; ++i)
        s[(size_t) i] = (char) (v >> (8 * (3 - i)));
    return s;
}

std::string be64 (std::uint64_t v) { return be32 ((std::uint32_t) (v >> 32)) + be32 ((std::uint32_t) v); }

// The same container with a chunk of padding in front of its first chunk,
// which moves everything after it past the tool's first look at the input.
std::string padded (const std::string& bytes, std::size_t padding)
{
    const std::string zeros (padding, '\0');
    if (bytes.compare (0, 4, "RIFF") == 0)
        return bytes.substr (0, 12) + "JUNK" + le32 ((std::uint32_t) padding) + zeros + bytes.substr (12);
    if (bytes.compare (0, 4, "FORM") == 0)
        return bytes.substr (0, 12) + "JUNK" + be32 ((std::uint32_t) padding) + zeros + bytes.substr (12);
    return bytes.substr (0, 8) + "free" + be64 (padding) + zeros + bytes.substr (8);
}
} // namespace

// A compressed file says how long it is (FLAC's sample count, an Ogg stream's
// last page, an MP3's frame count and its last frame's length); cut anywhere,
// it is reported as truncated with the figures of what decoded, exit status 1,
// from a file and through a pipe alike.
TEST_F (DamagedInput, CompressedFilesCutShortAreTruncated)
{
    const std::pair<const char*, int> formats[] = {
        { "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "cut.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
    };
    for (const auto& [name, format] : formats)
    {
        const auto whole = bytesOf (sine (name, format, 6.0));
        {
            SCOPED_TRACE (std::string (name) + " whole");
            const auto [file, pipe] = fileAndPipe (dir.getChildFile (name), "--json -q");
            for (const auto* run : { &file, &pipe })
            {
                ASSERT_EQ (run->exitCode, 0) << run->err;
                const auto json = run->json()["files"][0];
                EXPECT_TRUE (json["truncated"].is_null());
                EXPECT_NEAR ((double) json["declaredSeconds"], 6.0, 0.05);
            }
        }
        for (const auto size : { whole.size() / 4, whole.size() / 2, whole.size() - 1 })
        {
            SCOPED_TRACE (std::string (name) + " cut to " + std::to_string (size) + " of "
                          + std::to_string (whole.size()));
            const auto cut = save (name, whole.substr (0, size));
            const auto [file, pipe] = fileAndPipe (cut, "--json -q");
            for (const auto* run : { &file, &pipe })
            {
                EXPECT_EQ (run->exitCode, 1) << run->err;
                EXPECT_NE (run->err.find ("truncated: header "), std::string::npos) << run->err;
                EXPECT_EQ (run->errLines(), 1) << run->err;
                const auto json = run->json()["files"][0];
                ASSERT_TRUE (json["truncated"].is_object()) << json.dump();
                // A cut Ogg stream has lost the last page that told its length.
                if (! json["truncated"]["headerSeconds"].is_null())
                {
                    EXPECT_NEAR ((double) json["truncated"]["headerSeconds"], 6.0, 0.05);
                }
                EXPECT_LT ((double) json["truncated"]["dataSeconds"], 6.0 - 0.01);
                if (json["error"].is_null())
                {
                    EXPECT_NEAR ((double) json["seconds"], (double) json["truncated"]["dataSeconds"], 0.01);
                }
            }
            EXPECT_EQ (file.json()["files"][0]["truncated"], pipe.json()["files"][0]["truncated"]);
        }
    }
}

// A damaged MP3 is refused in the tool's words, and what the decoder's library
// would print about damaged frames stays off the terminal.
TEST_F (DamagedInput, DamagedMp3IsToldInTheToolsWordsAndTheDecoderKeepsQuiet)
{
    const auto whole = bytesOf (sine ("tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 4.0));

    // A first frame header and nothing decodable after it.
    std::string broken = "\xff\xfb\x94\x44";
    for (int i = 0; i < 6000; ++i)
        broken += (char) (i * 37 % 251);
    const auto [file, pipe] = fileAndPipe (save ("broken.mp3", broken), "-q");
    for (const auto* run : { &file, &pipe })
    {
        EXPECT_EQ (run->exitCode, 1);
        EXPECT_EQ (run->errLines(), 1) << run->err;
        EXPECT_NE (run->err.find ("cannot decode this MP3 file: "), std::string::npos) << run->err;
        EXPECT_EQ (run->err.find ("does not exist"), std::string::npos) << run->err;
    }

    // Frames damaged in the middle: decoded around, reported, never printed by the library.
    std::string middle = whole;
    for (std::size_t i = middle.size() / 2; i < middle.size() / 2 + 3000; ++i)
        middle[i] = (char) (i * 13 % 256);
    const auto [damagedFile, damagedPipe] = fileAndPipe (save ("middle.mp3", middle), "-q");
    for (const auto* run : { &damagedFile, &damagedPipe })
    {
        EXPECT_LE (run->errLines(), 1) << run->err;
        EXPECT_EQ (run->err.find ("Note:"), std::string::npos) << run->err;
        EXPECT_EQ (run->err.find ("[src/"), std::string::npos) << run->err;
        EXPECT_EQ (run->err.find ("mpg123"), std::string::npos) << run->err;
    }
}

// The fuzz corpus's hostile seeds (and a chunk claiming nearly 4 GiB) placed
// behind 1, 2 and 8 MiB of padding: refused quickly within bounded memory
// from a file and through a pipe, as they are at the start.
TEST_F (DamagedInput, HostileSeedsBehindPaddingAreRefusedWithinBoundedMemory)
{
    const auto corpus = juce::File (LUMASPAN_SOURCE_DIR).getChildFile ("tests/fuzz/audio-corpus");
    std::vector<std::pair<std::string, std::string>> seeds = {
        { "junk.wav", std::string ("RIFF\xd0\x01\x00\x30WAVEJUNK\xf8\xff\xff\xff\x00\x40\x43\x97\x91\x8f", 26) },
    };
    for (const auto* name : { "hostile-caf-data-size.caf", "hostile-fver-size.aifc" })
        seeds.emplace_back (name, bytesOf (corpus.getChildFile (name)));
    for (const std::size_t mib : std::initializer_list<std::size_t> { 1, 2, 8 })
        for (const auto& [name, bytes] : seeds)
        {
            SCOPED_TRACE (name + " behind " + std::to_string (mib) + " MiB");
            const auto [file, pipe] = fileAndPipe (save (name.c_str(), padded (bytes, mib << 20)), "-q");
            for (const auto* run : { &file, &pipe })
            {
                EXPECT_EQ (run->exitCode, 1) << run->err;
                EXPECT_EQ (run->errLines(), 1) << run->err;
                EXPECT_NE (run->err.find ("cannot decode this "), std::string::npos) << run->err;
            }
            EXPECT_EQ (file.err.substr (file.err.find (": cannot")), pipe.err.substr (pipe.err.find (": cannot")));
        }
}

// Lengths are checked against what arrives wherever their chunk lies: a data
// chunk past the first megabyte declaring far more than it holds is a
// truncation, and a cue chunk whose count overruns its bytes changes nothing.
TEST_F (DamagedInput, LengthsThatLiePastTheHead)
{
    const auto plain = bytesOf (sine ("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    ASSERT_EQ (plain.substr (36, 4), "data");

    const auto lying = padded (plain.substr (0, 40) + le32 (0x7fffffff) + plain.substr (44), (std::size_t) 1100 << 10);
    const auto [file, pipe] = fileAndPipe (save ("lying.wav", lying), "--json -q");
    for (const auto* run : { &file, &pipe })
    {
        EXPECT_EQ (run->exitCode, 1) << run->err;
        EXPECT_NE (run->err.find ("truncated: header 11184.81 s, data 1.00 s"), std::string::npos) << run->err;
        EXPECT_NEAR ((double) run->json()["files"][0]["seconds"], 1.0, 0.001);
    }

    // 2,500 cue points claimed in 28 bytes, before and after the first megabyte.
    const std::string cue = std::string ("cue ") + le32 (28) + le32 (2500) + std::string (24, '\0');
    for (const std::size_t padding : { (std::size_t) 0, (std::size_t) 1100 << 10 })
    {
        SCOPED_TRACE (padding);
        const auto withCue = padded (plain.substr (0, 36) + cue + plain.substr (36), padding);
        const auto [cueFile, cuePipe] = fileAndPipe (save ("cue.wav", withCue), "--json -q");
        for (const auto* run : { &cueFile, &cuePipe })
        {
            EXPECT_EQ (run->exitCode, 0) << run->err;
            EXPECT_NEAR ((double) run->json()["files"][0]["seconds"], 1.0, 0.001);
            EXPECT_NEAR ((double) run->json()["files"][0]["declaredSeconds"], 1.0, 0.001);
        }
    }
}

// Chunks that are not sound data are skipped as they arrive: a pipe carrying
// a 3 MiB chunk before the audio and another after it is analysed without a
// byte written to disk (the run may write only 32 KiB of files), and gives
// what the file gives.
TEST_F (DamagedInput, APipeIsNeverStored)
{
    const auto plain = bytesOf (sine ("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
    const std::string list = std::string ("LIST") + le32 (12) + "INFOISFT" + le32 (0);
    auto bytes = padded (plain + list, (std::size_t) 3 << 20);
    const auto riffSize = (std::uint32_t) (bytes.size() - 8);
    bytes.replace (4, 4, le32 (riffSize));
    const auto [file, pipe] = fileAndPipe (save ("padded.wav", bytes), "--json -q", true);
    ASSERT_EQ (file.exitCode, 0) << file.err;
    ASSERT_EQ (pipe.exitCode, 0) << pipe.err;
    EXPECT_EQ (pipe.json()["files"][0]["standard"], file.json()["files"][0]["standard"]);
    EXPECT_NEAR ((double) pipe.json()["files"][0]["seconds"], 2.0, 0.001);
}

// An MP3 behind an ID3v2 tag larger than the tool's first look (a big cover
// picture) is read from a file and a pipe, with the figures of the same MP3
// without the tag.
TEST_F (DamagedInput, Mp3BehindALargeId3Tag)
{
    const auto mp3 = bytesOf (sine ("tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 3.0));
    const std::size_t body = (std::size_t) 3 << 20;
    std::string tag = std::string ("ID3\x04\x00\x00", 6);
    for (const int shift : { 21, 14, 7, 0 })
        tag += (char) ((body >> shift) & 0x7f);
    tag += std::string ("APIC") + be32 ((std::uint32_t) body - 10) + std::string (2, '\0');
    tag += std::string (body - 10, '\x5a');
    const auto tagged = save ("tagged.mp3", tag + mp3);
    const auto reference = runTool ({ "tone.mp3", "--json", "-q" }, dir);
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto [file, pipe] = fileAndPipe (tagged, "--json -q");
    for (const auto* run : { &file, &pipe })
    {
        ASSERT_EQ (run->exitCode, 0) << run->err;
        const auto json = run->json()["files"][0];
        EXPECT_EQ (json["format"], "MP3");
        EXPECT_EQ (json["standard"], reference.json()["files"][0]["standard"]);
        EXPECT_EQ (json["seconds"], reference.json()["files"][0]["seconds"]);
    }
}
