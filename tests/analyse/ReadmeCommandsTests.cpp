/*
 * Pulls the shell commands out of the README's "## Analysing a file" section and runs each one, as
 * written, in a temporary folder that holds every file they name. readmeCommands collects each
 * ```sh block of that section, strips trailing "  #" comments and joins backslash-continued lines
 * into one command string. The test writes tones with libsndfile, makes the container deliveries
 * with the ffmpeg command, which must be found by the shell, and stores a state block. It then
 * swaps the documented build path for the built tool and expects every command to exit 0 and the
 * named outputs to exist.
 */
#include "ToolRunner.h"
#include "common/StateBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Every command the README shows for lumaspan-analyse runs as written, in a
// folder holding the files it names.
namespace
{
std::vector<std::string> readmeCommands()
{
    const auto readme = juce::File (LUMASPAN_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    // The cut ends at the next level-two heading: a "### " subsection line does not match "\n## "
    // because its third character is '#', so subsections stay in. If the heading is absent, JUCE
    // returns an empty string and no commands are found.
    const auto section = readme.fromFirstOccurrenceOf ("## Analysing a file", false, false)
                             .upToFirstOccurrenceOf ("\n## ", false, false);
    // Every shell block of the section, its subsections included.
    juce::StringArray lines;
    // Each pass jumps past the next opening ```sh fence, keeps the text up to its closing fence,
    // then moves past that fence so the next search starts after this block. Blocks fenced with
    // another language are never taken.
    for (auto rest = section; rest.contains ("```sh\n");)
    {
        rest = rest.fromFirstOccurrenceOf ("```sh\n", false, false);
        lines.addLines (rest.upToFirstOccurrenceOf ("```", false, false));
        rest = rest.fromFirstOccurrenceOf ("```", false, false);
    }

    std::vector<std::string> commands;
    std::string pending;
    for (auto line : lines)
    {
        // Comments start at "  #" after a command.
        const auto comment = line.indexOf ("  #");
        // Only a '#' with two spaces before it counts as a comment, so a '#' inside an argument is
        // kept.
        if (comment >= 0)
            line = line.substring (0, comment);
        line = line.trimEnd();
        if (line.isEmpty())
            continue;
        // A continued line loses its backslash, and each piece is trimmed and followed by one
        // space: "a \" then "  --b x" become "a --b x ". The trailing space is harmless to sh.
        const bool continues = line.endsWithChar ('\\');
        pending += (continues ? line.dropLastCharacters (1) : line).trim().toStdString() + " ";
        if (! continues)
        {
            commands.push_back (pending);
            pending.clear();
        }
    }
    return commands;
}
} // namespace

TEST (ReadmeCommands, EveryAnalyseCommandRuns)
{
    const auto commands = readmeCommands();
    // Four is a floor, so a moved or renamed section, which would leave the list empty and the
    // loop below vacuous, fails here.
    ASSERT_GE (commands.size(), 4u);

    const auto dir = juce::File::createTempFile ("lumaspan-readme");
    ASSERT_TRUE (dir.createDirectory());
    // The generator takes its phase step from 48000 Hz, so in the 44.1 kHz AIFF the tone sounds
    // near 404 Hz. Only the run's success is checked, not the pitch.
    const auto tone = sine (440.0, 0.3, 48000);
    ASSERT_TRUE (writeAudio (dir.getChildFile ("mix.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 2.0, tone));
    ASSERT_TRUE (writeAudio (dir.getChildFile ("mix.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 2.0, tone));
    ASSERT_TRUE (writeAudio (dir.getChildFile ("mix.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, 2.0, tone));
    ASSERT_TRUE (
        writeAudio (dir.getChildFile ("master.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 2, 2.0, tone));
    ASSERT_TRUE (writeAudio (dir.getChildFile ("surround.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 6, 2.0, tone));
    // The delivery examples pass their targets: a 1 kHz stereo tone reads its
    // peak level in LUFS.
    const auto toneAt = [] (double lufs, int rate = 48000) { return sine (997.0, std::pow (10.0, lufs / 20.0), rate); };
    // toneAt (-23) has a peak amplitude of 10^(-23/20), about 0.0708, so by the rule above
    // episode.wav reads about -23 LUFS, master.wav -16 and each album track -14.
    ASSERT_TRUE (
        writeAudio (dir.getChildFile ("episode.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 5.0, toneAt (-23.0)));
    ASSERT_TRUE (
        writeAudio (dir.getChildFile ("master.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 5.0, toneAt (-16.0)));
    // These tracks pass 44100 to toneAt as well, so their tone stays at 997 Hz at that rate.
    for (const auto* name : { "track1.flac", "track2.flac" })
        ASSERT_TRUE (writeAudio (
            dir.getChildFile (name), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, 5.0, toneAt (-14.0, 44100)));
    ASSERT_TRUE (
        writeAudio (dir.getChildFile ("immersive.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 12, 2.0, tone));
    // The deliveries FFmpeg's libraries read, made by its command: an AAC
    // episode, a film's eight mono tracks beside its picture, a show with two
    // audio streams.
    const auto in = "cd '" + dir.getFullPathName().toStdString() + "' && ffmpeg -nostdin -loglevel error -y ";
    // film.mxf takes the left channel of mix.wav, splits it into eight mono 24-bit streams and
    // adds a 2 s black 320x240 MPEG-2 picture. show.mkv carries mix and episode as two AAC
    // streams. The failing call is named in the assertion.
    for (const std::string made :
         { "-i episode.wav -c:a aac episode.m4a",
           "-i mix.wav -f lavfi -i color=black:s=320x240:r=25:d=2 -filter_complex "
           "\"[0]pan=mono|c0=c0,asplit=8[a][b][c][d][e][f][g][h]\" -map 1:v -c:v mpeg2video "
           "-map [a] -map [b] -map [c] -map [d] -map [e] -map [f] -map [g] -map [h] -c:a pcm_s24le film.mxf",
           "-i mix.wav -i episode.wav -map 0:a -map 1:a -c:a aac show.mkv" })
        ASSERT_EQ (std::system ((in + made + " 2>&1").c_str()), 0) << made;

    // stateBlockWithText wraps this XML into the binary state block written to saved-state.bin,
    // the file the README reads a saved state from.
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState measureMode=\"1\" "
                             "weighting=\"1\" smoothing=\"2\" responseMs=\"0\"/>";
    const auto state = stateBlockWithText (xml);
    ASSERT_TRUE (dir.getChildFile ("saved-state.bin").replaceWithData (state.getData(), state.getSize()));

    for (auto command : commands)
    {
        SCOPED_TRACE (command);
        // The README gives the tool's release-build path; only its first occurrence in each
        // command is replaced by LUMASPAN_ANALYSE_TOOL, and a command without it fails.
        const std::string documented = "build/release/bin/lumaspan-analyse";
        const auto at = command.find (documented);
        ASSERT_NE (at, std::string::npos);
        command.replace (at, documented.size(), LUMASPAN_ANALYSE_TOOL);
        // Going through /bin/sh keeps the README's quoting, pipes and redirects working, with the
        // temporary folder as the working directory.
        const auto result = runProgram ("/bin/sh", { "-c", command }, dir);
        EXPECT_EQ (result.exitCode, 0) << result.err;
    }
    // Outputs are checked only after every command has run, since any command may be the one that
    // writes them.
    EXPECT_TRUE (dir.getChildFile ("mix.png").existsAsFile());
    for (const auto* written : { "master-loudness.png", "episode.csv", "episode.png", "album.json", "master-r128.wav" })
        EXPECT_TRUE (dir.getChildFile (written).existsAsFile()) << written;
    dir.deleteRecursively();
}
