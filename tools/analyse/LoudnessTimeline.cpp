/*
 * Turns a list of 100 ms loudness steps into a CSV or JSON timeline, with the names of the limits
 * each step breaks when limits are given. Both writers round levels to 0.01 and times to 0.1 s
 * through the same helpers. The JSON is put together by hand around nlohmann dumps so that each
 * step sits on one line.
 */
#include "LoudnessTimeline.h"

#include "ReportFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using Json = nlohmann::ordered_json;

// The separator is always appended, so a non-finite value leaves an empty field and every row
// keeps its column count; adding 0.0 turns a rounded -0.0 into 0.0.
void appendField (std::string& row, double value)
{
    row += ',';
    if (! std::isfinite (value))
        return;
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", std::round (value * 100.0) / 100.0 + 0.0);
    row += text;
}

// Uses the same rounding as appendField, so CSV and JSON agree: -23.456 becomes -23.46.
Json field (double value)
{
    if (! std::isfinite (value))
        return nullptr;
    return std::round (value * 100.0) / 100.0 + 0.0;
}

// Steps fall on whole tenths; printing them from the rounded count keeps
// 0.30000000000000004 out of the file.
double tenthOf (double seconds) { return std::round (seconds * 10.0) / 10.0; }
} // namespace

std::string LoudnessTimeline::csv (const std::vector<LoudnessStep>& steps, const std::optional<StepLimits>& limits)
{
    // The limits column is added to the header only when limits are given, matching the extra
    // field each row then gets.
    std::string text = std::string (csvHeader) + (limits.has_value() ? std::string (",") + limitsColumn : "") + "\n";
    text.reserve (text.size() + steps.size() * 40);
    for (const auto& step : steps)
    {
        char time[32];
        std::snprintf (time, sizeof (time), "%.1f", tenthOf (step.timeSeconds));
        std::string row = time;
        appendField (row, step.momentaryLufs);
        appendField (row, step.shortTermLufs);
        appendField (row, step.integratedLufs);
        appendField (row, step.truePeakDbtp);
        if (limits.has_value())
            row += "," + limitsBrokenBy (*limits, step);
        text += row + "\n";
    }
    return text;
}

std::string LoudnessTimeline::json (const std::string& input,
                                    const std::vector<LoudnessStep>& steps,
                                    const std::optional<StepLimits>& limits)
{
    // One step a line: a long programme stays a file one can page through.
    const Json head { { "schemaVersion", ReportFormat::schemaVersion },
                      { "input", input.empty() ? Json (nullptr) : Json (input) },
                      { "stepSeconds", 0.1 } };
    auto text = head.dump (2);
    // dump(2) ends the object with a newline and a closing brace; cutting those two characters
    // leaves it open for the steps array to be appended.
    text.resize (text.size() - 2);
    text += ",\n  \"steps\": [";
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        Json row { { "timeSeconds", tenthOf (step.timeSeconds) },
                   { "momentaryLufs", field (step.momentaryLufs) },
                   { "shortTermLufs", field (step.shortTermLufs) },
                   { "integratedLufs", field (step.integratedLufs) },
                   { "truePeakDbtp", field (step.truePeakDbtp) } };
        if (limits.has_value())
        {
            auto names = Json::array();
            const auto broken = limitsBrokenBy (*limits, step);
            // "true-peak;short-term" gives two names; an empty string gives an empty array because
            // the loop never runs.
            for (size_t from = 0; from < broken.size();)
            {
                const auto to = std::min (broken.find (';', from), broken.size());
                names.push_back (broken.substr (from, to - from));
                from = to + 1;
            }
            row["limitsBroken"] = names;
        }
        text += (i == 0 ? "\n    " : ",\n    ") + row.dump();
    }
    // With no steps the array closes at once, giving "steps": [].
    return text + (steps.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

bool LoudnessTimeline::wantsJson (const std::string& path)
{
    // The match is case-sensitive: "report.JSON" gives false.
    return path.size() >= 5 && path.compare (path.size() - 5, 5, ".json") == 0;
}
