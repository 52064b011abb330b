#include "ProgrammeSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// --timeline on a stepped 1 kHz tone: every row against the loudness computed
// here from the steps' levels, as BS.1770 defines it (mean square over 400 ms
// and 3 s, gated integration over the 400 ms blocks so far).
namespace
{
using Json = nlohmann::json;
using Value = std::optional<double>;

struct Segment
{
    double dbfs; // -inf: digital silence
    double seconds; // whole tenths, so every 100 ms holds one level
};

const std::vector<Segment> stepped { { -20.0, 2.0 }, { -30.0, 1.5 }, { -HUGE_VAL, 1.0 }, { -26.0, 2.5 } };

struct Row
{
    double time;
    Value momentary, shortTerm, integrated, truePeak;
};

Value loudnessOf (double meanSquare)
{
    if (meanSquare <= 0.0)
        return std::nullopt;
    const double lufs = 10.0 * std::log10 (meanSquare);
    return lufs > -70.0 ? Value (lufs) : std::nullopt;
}

// Level and mean square of each 100 ms; a 1 kHz stereo sine at L dBFS reads L LUFS.
std::vector<Row> expectedRows (const std::vector<Segment>& segments)
{
    std::vector<double> levels;
    for (const auto& s : segments)
        for (int i = 0; i < (int) std::lround (s.seconds * 10.0); ++i)
            levels.push_back (s.dbfs);
    const auto energy = [&] (size_t i) { return std::isfinite (levels[i]) ? std::pow (10.0, levels[i] / 10.0) : 0.0; };
    const auto windowMean = [&] (size_t end, size_t length)
    {
        double sum = 0.0;
        for (size_t i = end - length; i < end; ++i)
            sum += energy (i);
        return sum / (double) length;
    };

    std::vector<Row> rows;
    std::vector<double> blocks; // mean square of every 400 ms block so far
    for (size_t n = 1; n <= levels.size(); ++n)
    {
        Row row { (double) n / 10.0, {}, {}, {}, {} };
        if (n >= 4)
        {
            blocks.push_back (windowMean (n, 4));
            row.momentary = loudnessOf (blocks.back());
        }
        if (n >= 30)
            row.shortTerm = loudnessOf (windowMean (n, 30));

        std::vector<double> aboveAbsolute;
        for (const auto b : blocks)
            if (loudnessOf (b).has_value())
                aboveAbsolute.push_back (b);
        if (! aboveAbsolute.empty())
        {
            double sum = 0.0;
            for (const auto b : aboveAbsolute)
                sum += b;
            const double relativeGate = 10.0 * std::log10 (sum / (double) aboveAbsolute.size()) - 10.0;
            double gatedSum = 0.0;
            int gated = 0;
            for (const auto b : aboveAbsolute)
                if (10.0 * std::log10 (b) > relativeGate)
                {
                    gatedSum += b;
                    ++gated;
                }
            row.integrated = loudnessOf (gatedSum / gated);
        }
        if (std::isfinite (levels[n - 1]))
            row.truePeak = levels[n - 1];
        rows.push_back (row);
    }
    return rows;
}

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const auto end = text.find (separator, start);
        parts.push_back (text.substr (start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The true peak of the 100 ms before or after row i where it is louder than row i's.
Value louderNeighbour (const std::vector<Row>& rows, size_t i)
{
    Value louder;
    // Before the first row, i - 1 wraps past the end and is skipped.
    for (const auto j : { i - 1, i + 1 })
        if (j < rows.size() && rows[j].truePeak.has_value()
            && (! rows[i].truePeak.has_value() || *rows[j].truePeak > *rows[i].truePeak + 0.01))
            louder = std::max (louder.value_or (-HUGE_VAL), *rows[j].truePeak);
    return louder;
}

Value csvValue (const std::string& field) { return field.empty() ? Value() : Value (std::stod (field)); }
Value jsonValue (const Json& v) { return v.is_null() ? Value() : Value (v.get<double>()); }

class LoudnessTimeline : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-timeline");

    void SetUp() override
    {
        ASSERT_TRUE (dir.createDirectory());
        ProgrammeSignals::Stereo tone;
        double start = 0.0;
        for (const auto& s : stepped)
        {
            tone.append (ProgrammeSignals::sine (s.seconds, s.dbfs, start));
            start += s.seconds;
        }
        ASSERT_TRUE (tone.write (dir.getChildFile ("stepped.wav")));
    }
    void TearDown() override { dir.deleteRecursively(); }
};

void expectNear (const Value& actual, const Value& expected, double tolerance, const std::string& what)
{
    SCOPED_TRACE (what);
    ASSERT_EQ (actual.has_value(), expected.has_value()) << (actual ? std::to_string (*actual) : "empty") << " against "
                                                         << (expected ? std::to_string (*expected) : "empty");
    if (expected.has_value())
    {
        EXPECT_NEAR (*actual, *expected, tolerance);
    }
}
} // namespace

TEST_F (LoudnessTimeline, RowsOfASteppedToneMatchTheLoudnessComputedHere)
{
    const auto result = runTool ({ "stepped.wav", "--timeline", "stepped.csv", "-q" }, dir);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("Written: stepped.csv"), std::string::npos);

    const auto lines = split (dir.getChildFile ("stepped.csv").loadFileAsString().toStdString(), '\n');
    const auto expected = expectedRows (stepped);
    ASSERT_EQ (lines.size(), expected.size() + 2) << "a header, one row per 100 ms and the final newline";
    EXPECT_EQ (lines[0], "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp");
    EXPECT_EQ (lines.back(), "");

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto fields = split (lines[i + 1], ',');
        SCOPED_TRACE (lines[i + 1]);
        ASSERT_EQ (fields.size(), 5u);
        EXPECT_NEAR (std::stod (fields[0]), e.time, 1e-9);
        // The K-weighting's short ring after each step is well inside 0.1 LU.
        expectNear (csvValue (fields[1]), e.momentary, 0.1, "momentary");
        expectNear (csvValue (fields[2]), e.shortTerm, 0.1, "short-term");
        expectNear (csvValue (fields[3]), e.integrated, 0.1, "integrated so far");
        // The reconstruction filter rings a few samples either side of a step,
        // so a 100 ms next to a louder one may read up to that level.
        const auto peak = csvValue (fields[4]);
        const auto louder = louderNeighbour (expected, i);
        if (louder.has_value() && peak.has_value())
        {
            EXPECT_GE (*peak, e.truePeak.value_or (-HUGE_VAL) - 0.15) << "true peak beside a step";
            EXPECT_LE (*peak, *louder + 0.15) << "true peak beside a step";
        }
        else
            expectNear (peak, e.truePeak, 0.15, "true peak of the 100 ms");
    }
}

// The JSON timeline holds the same rows, with null where the CSV is empty;
// "-" sends the CSV to standard output and the results to standard error.
TEST_F (LoudnessTimeline, JsonAndStandardOutputCarryTheSameRows)
{
    ASSERT_EQ (runTool ({ "stepped.wav", "--timeline", "stepped.csv", "-q" }, dir).exitCode, 0);
    const auto csv = dir.getChildFile ("stepped.csv").loadFileAsString().toStdString();

    const auto json = runTool ({ "stepped.wav", "--timeline", "{}-timeline.json", "--json", "-q" }, dir);
    ASSERT_EQ (json.exitCode, 0) << json.err;
    const auto document = Json::parse (dir.getChildFile ("stepped-timeline.json").loadFileAsString().toStdString());
    EXPECT_EQ (document["input"], "stepped.wav");
    EXPECT_EQ (document["stepSeconds"], 0.1);
    const auto lines = split (csv, '\n');
    ASSERT_EQ (document["steps"].size(), lines.size() - 2);
    for (size_t i = 0; i < document["steps"].size(); ++i)
    {
        const auto& step = document["steps"][i];
        const auto fields = split (lines[i + 1], ',');
        SCOPED_TRACE (lines[i + 1]);
        EXPECT_NEAR (step["timeSeconds"].get<double>(), std::stod (fields[0]), 1e-9);
        const char* keys[] = { "momentaryLufs", "shortTermLufs", "integratedLufs", "truePeakDbtp" };
        for (size_t k = 0; k < 4; ++k)
            expectNear (jsonValue (step[keys[k]]), csvValue (fields[k + 1]), 0.0051, keys[k]);
    }

    const auto piped = runTool ({ "stepped.wav", "--timeline", "-", "-q" }, dir);
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.out, csv);
    EXPECT_NE (piped.err.find ("Input: stepped.wav"), std::string::npos) << "the results go to standard error";
    EXPECT_EQ (piped.err.find ("Written:"), std::string::npos);

    // Asked for nothing, nothing is written.
    const auto before = dir.findChildFiles (juce::File::findFiles, false, "*").size();
    ASSERT_EQ (runTool ({ "stepped.wav", "-q" }, dir).exitCode, 0);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), before);
}
