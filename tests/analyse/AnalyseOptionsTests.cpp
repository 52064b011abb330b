/*
 * Tests the analyse tool's command-line parsing. Option texts become setting indices and an FFT
 * order, and omitted settings stay unset. A missing value gives exit code 2 and help gives 0.
 * Output templates put the input's name in place of {}.
 */
#include "AnalyseOptions.h"

#include <gtest/gtest.h>

// Option texts map to the processor's setting indices; outputs are named per input.
TEST (AnalyseOptionsParsing, OptionTextsMapToSettingIndices)
{
    const auto parsed = parseAnalyseOptions ({ "--mode",
                                               "Peak",
                                               "--weighting=C",
                                               "--smoothing",
                                               "1/6",
                                               "--response",
                                               "Slow",
                                               "--resolution",
                                               "Lo",
                                               "a.wav" });
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    const auto& chosen = parsed.options->settings;
    EXPECT_EQ (*chosen[AnalysisSettings::measureMode.position], 1);
    EXPECT_EQ (*chosen[AnalysisSettings::weighting.position], 2);
    EXPECT_EQ (*chosen[AnalysisSettings::smoothing.position], 2);
    EXPECT_EQ (*chosen[AnalysisSettings::responseMs.position], 2);
    // Resolution Lo asks for an FFT order of 12.
    EXPECT_EQ (*parsed.options->fftOrder, 12);
    EXPECT_EQ (parsed.options->inputs, (std::vector<std::string> { "a.wav" }));

    const auto defaults = parseAnalyseOptions ({ "a.wav", "b.wav" });
    ASSERT_TRUE (defaults.options.has_value());
    EXPECT_FALSE (defaults.options->settings[AnalysisSettings::weighting.position].has_value())
        << "left to the saved state or the default";
    EXPECT_EQ (defaults.options->width, 800);
    EXPECT_EQ (defaults.options->height, 580);
    EXPECT_FALSE (defaults.options->wantsPicture());

    // An option that needs a value but gets none is a usage error with exit code 2; --help
    // succeeds with 0.
    EXPECT_EQ (parseAnalyseOptions ({ "--mode" }).exitCode, 2);
    EXPECT_EQ (parseAnalyseOptions ({ "--help" }).exitCode, 0);
}

TEST (AnalyseOptionsParsing, OutputNamesFollowTheInput)
{
    // Only the last extension and the folder are dropped; standard input "-" becomes stdin, an
    // empty name becomes demo, and a dot-file keeps its whole name.
    const std::pair<const char*, const char*> cases[] = {
        { "mixes/final.mix.wav", "out/final.mix.png" },
        { "-", "out/stdin.png" },
        { "", "out/demo.png" },
        { ".hidden", "out/.hidden.png" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (outputPathFor ("out/{}.png", input), expected);
    // A template without {} is used as it stands.
    EXPECT_EQ (outputPathFor ("fixed.png", "a.wav"), "fixed.png");
}
