/*
 * Formats analysis results for people and for programs. It writes a plain-text report and a JSON
 * entry for each file, the run's JSON wrapper and its summary line, and the spectrum curves as
 * JSON or CSV. Levels go through level or shown, which share one rule for a missing reading:
 * non-finite, or at or below a threshold. A missing reading gives null in JSON and "--" in text.
 * fileJson gives every entry the same keys whatever failed, while fileText stops after the input
 * line for a failed file.
 */
#include "ReportFormat.h"

#include "AnalyseOptions.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
using Json = nlohmann::ordered_json;

// Rounded to 0.01 so that the numbers read as the levels they are; no
// reading is null.
Json level (double value, double noReadingAtOrBelow = -std::numeric_limits<double>::infinity())
{
    // Example: -23.456 gives -23.46; a value at or below the threshold gives null.
    if (! std::isfinite (value) || value <= noReadingAtOrBelow)
        return nullptr;
    return std::round (value * 100.0) / 100.0;
}

// Values at or below LoudnessReadings::none count as no reading.
Json readout (float value) { return level (value, LoudnessReadings::none); }

std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

// One decimal, or "--" like the editor.
std::string shown (double value, double noReadingAtOrBelow = -std::numeric_limits<double>::infinity())
{
    if (! std::isfinite (value) || value <= noReadingAtOrBelow)
        return "--";
    return fixed (value, 1);
}

std::string padded (const std::string& text, size_t width)
{
    // Right-aligns: padded("-23.0", 6) gives " -23.0"; text as wide or wider is returned
    // unchanged.
    return text.size() >= width ? text : std::string (width - text.size(), ' ') + text;
}

// Slots count from 0 in the code and from 1 in reports.
std::string slotName (int slot) { return "Curva " + std::to_string (slot + 1); }

// "stereo", "mono, counted as two channels", "6 channels: L R C LFE Ls Rs,
// usual order assumed".
std::string channelsText (const FileReport& r)
{
    // Dual mono changes only the wording; the count stays one channel.
    if (r.channels == 1)
        return r.dualMono ? "mono, counted as two channels" : "mono";
    if (r.channels == 2)
        return "stereo";
    return std::to_string (r.channels) + " channels: " + r.layout.names() + ", " + r.layout.originText();
}

// "L 1.00, R 1.00, C 1.00, LFE 0 (left out), Ls 1.41, Rs 1.41"
std::string weightsText (const FileReport& r)
{
    const auto labels = r.layout.labels();
    std::string text;
    for (std::size_t c = 0; c < r.weights.size(); ++c)
    {
        // With dual mono, or past the last label, channels are shown by number from 1.
        text += (c > 0 ? ", " : "") + (c < labels.size() && ! r.dualMono ? labels[c] : std::to_string (c + 1)) + " ";
        // A weight of exactly 0 is spelled out as left out instead of 0.00.
        text += r.weights[c] == 0.0 ? std::string ("0 (left out)") : fixed (r.weights[c], 2);
    }
    return text;
}

// "audio stream 2 of 3", "tracks 1-6 of the audio streams"
std::string streamText (const FileReport& r)
{
    std::string text;
    // A stream is named only when there are several and the tracks are not taken across them.
    if (r.audioStreams > 1 && ! r.tracksAcrossStreams)
        text += "audio stream " + std::to_string (r.audioStream + 1) + " of " + std::to_string (r.audioStreams);
    if (! r.tracks.empty())
    {
        text += text.empty() ? "tracks " : ", tracks ";
        for (std::size_t i = 0; i < r.tracks.size(); ++i)
            text += (i > 0 ? "," : "") + std::to_string (r.tracks[i] + 1);
        if (r.tracksAcrossStreams && r.audioStreams > 1)
            text += " across " + std::to_string (r.audioStreams) + " audio streams";
    }
    return text;
}

Json normalisedJson (const NormalisedCopy& n)
{
    // These keys appear whether or not the copy was written; refused and error are null when
    // empty.
    Json json { { "path", n.path },
                { "written", n.written() },
                { "gainDb", level (n.gainDb) },
                // Unrounded, so that a check can multiply the input by it.
                { "linearGain", n.linearGain },
                { "refused", n.refused.empty() ? Json (nullptr) : Json (n.refused) },
                { "error", n.error.empty() ? Json (nullptr) : Json (n.error) } };
    // A copy that was not written has no format, figures or verdict to report.
    if (! n.written())
        return json;
    json["format"] = n.format;
    json["dither"] = n.dithered ? Json ("TPDF") : Json (nullptr);
    json["clippedSamples"] = n.clippedSamples;
    // pass is null for a copy that was written but could not be measured again, since no verdict
    // was formed.
    json["pass"] = n.verdict.has_value() ? Json (n.verdict->pass) : Json (nullptr);
    json["reasons"] = n.verdict.has_value() ? Json (n.verdict->reasons) : Json::array();
    json["standard"] = { { "integratedLufs", level (n.figures.integratedLufs) },
                         { "loudnessRangeLu", level (n.figures.loudnessRangeLu) },
                         { "maxMomentaryLufs", level (n.figures.maxMomentaryLufs) },
                         { "maxShortTermLufs", level (n.figures.maxShortTermLufs) },
                         { "truePeakDbtp", level (n.figures.truePeakDbtp) },
                         { "samplePeakDbfs", level (n.figures.samplePeakDbfs) } };
    return json;
}

std::string normalisedText (const NormalisedCopy& n)
{
    // Refusal is tested first; a refused copy is not on disk and has an empty error.
    if (! n.refused.empty())
        return "Normalised copy '" + n.path + "': not written: " + n.refused + "\n";
    if (! n.written())
        return "Normalised copy '" + n.path + "': not written: " + n.error + "\n";
    auto text = "Normalised copy: " + n.path + " (" + n.format + ", gain " + (n.gainDb >= 0.0 ? "+" : "")
                + fixed (n.gainDb, 2) + " dB" + (n.dithered ? ", TPDF dither" : "") + ")\n";
    if (n.clippedSamples > 0)
        text += "  " + std::to_string (n.clippedSamples) + " samples held at full scale\n";
    // A written copy that has an error could not be measured again, so no figures follow.
    if (! n.error.empty())
        return text + "  " + n.error + "\n";
    const auto& f = n.figures;
    text += "  measured again: integrated " + shown (f.integratedLufs) + " LUFS, true peak " + shown (f.truePeakDbtp)
            + " dBTP, loudness range " + shown (f.loudnessRangeLu) + " LU, max short-term " + shown (f.maxShortTermLufs)
            + " LUFS\n";
    if (n.verdict.has_value())
    {
        text += std::string ("  the copy against the target: ") + (n.verdict->pass ? "PASS" : "FAIL") + "\n";
        for (const auto& reason : n.verdict->reasons)
            text += "    " + reason + "\n";
    }
    return text;
}

double binHz (const FileReport& report, const SlotCurve& curve)
{
    // Bins span 0 Hz to half the sample rate: 48000 Hz with 1024 bins gives 23.4375 Hz each; an
    // empty curve gives 0.
    return curve.live.empty() ? 0.0 : (double) report.sampleRate / (2.0 * (double) curve.live.size());
}
} // namespace

std::string ReportFormat::inputLabel (const std::string& input)
{
    // An empty input means the demo signal, and "-" means standard input.
    if (input.empty())
        return "demo signal";
    if (input == "-")
        return "standard input";
    // Other names are escaped so that control characters show as escapes instead of reaching the
    // terminal raw.
    return printable (input);
}

std::string ReportFormat::printable (const std::string& name)
{
    std::string text;
    text.reserve (name.size());
    for (size_t i = 0; i < name.size(); ++i)
    {
        const auto c = (unsigned char) name[i];
        const auto next = i + 1 < name.size() ? (unsigned char) name[i + 1] : 0u;
        char escaped[8] {};
        // Newline, tab and return get their C-style escapes; other C0 controls and DEL get a \x
        // code, so byte 0x1b prints as \x1b.
        if (c == '\n' || c == '\t' || c == '\r')
            text += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else if (c < 0x20 || c == 0x7f)
        {
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", c);
            text += escaped;
        }
        else if (c == 0xc2 && next >= 0x80 && next <= 0x9f)
        {
            // U+0080 to U+009F in UTF-8: the C1 controls, CSI among them.
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", next);
            text += escaped;
            ++i;
        }
        else
            text += (char) c;
    }
    return text;
}

Json ReportFormat::settingsJson (const ResolvedSettings& s)
{
    Json json;
    for (const auto& setting : AnalysisSettings::all)
    {
        // Keys come from each setting's toolKey in the order of AnalysisSettings::all, and values
        // are indexed by its position.
        const auto i = (size_t) setting.position;
        json[setting.toolKey] = SettingTexts::textOf (setting, s.values[i]);
    }
    // The resolution is derived from fftOrder and added after the settings.
    json["resolution"] = SettingTexts::resolutionText (s.fftOrder);
    return json;
}

Json ReportFormat::fileJson (const FileReport& r)
{
    // An entry has the same keys whether or not its file could be analysed:
    // what is not known is null, so a filter needs no special case.
    const bool analysed = ! r.failed();
    // A non-empty format counts as opened, even when the analysis then failed.
    const bool opened = ! r.format.empty();
    // Passes the value through when it is known, and null otherwise.
    const auto known = [] (bool isKnown, Json value) { return isKnown ? std::move (value) : Json (nullptr); };
    Json file { { "input", r.input.empty() ? Json (nullptr) : Json (r.input) } };
    // Only a demo entry carries the demo key.
    if (r.input.empty())
        file["demo"] = true;
    file["error"] = known (! analysed, r.error);
    file["format"] = known (opened, r.format);
    file["codec"] = known (opened && ! r.codec.empty(), r.codec);
    file["decoder"] = known (opened, r.decoder);
    // index is null when tracks are taken across streams, since no single stream applies;
    // otherwise it counts from 1.
    file["audioStream"] = known (opened,
                                 { { "index", r.tracksAcrossStreams ? Json (nullptr) : Json (r.audioStream + 1) },
                                   { "of", r.audioStreams } });
    if (! r.tracks.empty())
    {
        Json tracks = Json::array();
        for (const int t : r.tracks)
            tracks.push_back (t + 1);
        file["tracks"] = tracks;
    }
    file["sampleRate"] = known (opened, r.sampleRate);
    file["channels"] = known (opened, r.channels);
    file["channelLayout"] = known (opened, r.layout.names());
    file["channelLayoutFrom"] = known (opened, r.layout.originText());
    file["channelWeights"] = known (opened, r.weights);
    file["dualMono"] = known (opened, r.dualMono);
    // Seconds are rounded to the millisecond: 12.34567 gives 12.346.
    file["seconds"] = known (analysed, std::round (r.seconds * 1000.0) / 1000.0);
    // The declared length is shown whenever it is finite, even for a failed file, so it does not
    // go through known.
    file["declaredSeconds"] = r.declaredSeconds.has_value() && std::isfinite (*r.declaredSeconds)
                                  ? Json (std::round (*r.declaredSeconds * 1000.0) / 1000.0)
                                  : Json (nullptr);
    file["truncated"] = r.truncation.has_value() ? Json { { "headerSeconds", level (r.truncation->headerSeconds) },
                                                          { "dataSeconds", level (r.truncation->dataSeconds) } }
                                                 : Json (nullptr);
    file["nonFiniteSamples"] = known (analysed, r.nonFiniteSamples);
    file["firstNonFiniteSeconds"] =
        known (analysed && r.nonFiniteSamples > 0, std::round (r.firstNonFiniteSeconds * 1000.0) / 1000.0);
    // Read-outs exist only for an analysed file the plug-in was not skipped for; otherwise
    // pluginSkipped holds the reason.
    const bool playedByPlugin = analysed && r.pluginSkipped.empty();
    file["plugin"] = known (playedByPlugin,
                            { { "TP", readout (r.plugin.truePeakDb) },
                              { "RMS", readout (r.plugin.rmsDb) },
                              { "M", readout (r.plugin.momentaryLufs) },
                              { "I", readout (r.plugin.integratedLufs) },
                              { "highestM", readout (r.plugin.highestMomentaryLufs) } });
    file["pluginSkipped"] = r.pluginSkipped.empty() ? Json (nullptr) : Json (r.pluginSkipped);
    // Standard figures are null for a failed file and rounded like other levels otherwise.
    const auto figure = [analysed] (double value) { return analysed ? level (value) : Json (nullptr); };
    file["standard"] = { { "integratedLufs", figure (r.standard.integratedLufs) },
                         { "loudnessRangeLu", figure (r.standard.loudnessRangeLu) },
                         { "maxMomentaryLufs", figure (r.standard.maxMomentaryLufs) },
                         { "maxShortTermLufs", figure (r.standard.maxShortTermLufs) },
                         { "truePeakDbtp", figure (r.standard.truePeakDbtp) },
                         { "samplePeakDbfs", figure (r.standard.samplePeakDbfs) } };
    if (! r.perChannel.empty())
    {
        Json channels = Json::array();
        for (const auto& c : r.perChannel)
            channels.push_back ({ { "label", c.label },
                                  { "weight", c.weight },
                                  { "samplePeakDbfs", level (c.samplePeakDbfs) },
                                  { "truePeakDbtp", level (c.truePeakDbtp) },
                                  { "integratedLufs", level (c.integratedLufs) } });
        file["perChannel"] = channels;
    }
    if (r.target.has_value())
        file["target"] = r.verdict.has_value() ? TargetReport::json (*r.target, *r.verdict) : Json (nullptr);
    if (r.normalised.has_value())
        file["normalised"] = normalisedJson (*r.normalised);
    return file;
}

Json ReportFormat::runJson (const ResolvedSettings& settings, const std::vector<Json>& files, int failed, int truncated)
{
    // analysed is files minus failed, so truncated files count as analysed.
    return Json { { "schemaVersion", schemaVersion },
                  { "tool", "lumaspan-analyse" },
                  { "version", LUMASPAN_VERSION },
                  { "settings", settingsJson (settings) },
                  { "files", files },
                  { "summary",
                    { { "files", files.size() },
                      { "analysed", (int) files.size() - failed },
                      { "truncated", truncated },
                      { "failed", failed } } } };
}

std::string ReportFormat::readoutsMeaning()
{
    return "Plug-in read-outs are the editor's meter: TP = sample peak + 1 dB (not oversampled), RMS over 0.5 s, "
           "M over 1 s, I gated at -70 LUFS only, mono counted twice.";
}

std::string ReportFormat::fileText (const FileReport& r)
{
    std::ostringstream s;
    s << "Input: " << inputLabel (r.input);
    if (r.failed())
    {
        s << ": not analysed: " << r.error << "\n";
        return s.str();
    }
    // The codec is shown only when it is set and differs from the format name.
    s << " (" << r.format << (r.codec.empty() || r.codec == r.format ? "" : ", " + r.codec) << ", "
      << fixed (r.seconds, 2) << " s"
      << ", " << r.sampleRate << " Hz, " << channelsText (r) << (streamText (r).empty() ? "" : ", " + streamText (r))
      << ")\n";
    // Weights are listed beyond stereo, or when the layout's origin is given.
    if (r.channels > 2 || r.layout.origin == ChannelLayout::Origin::given)
        s << "Weights: " << weightsText (r) << "\n";
    if (r.truncation.has_value())
        s << truncationText (*r.truncation) << " (analysed as far as it goes)\n";

    // What a loudness user asks for comes first: the standard figures and the verdict.
    const auto& t = r.standard;
    s << "Standard (ITU-R BS.1770-4, EBU R128):\n"
      << "  Integrated:     " << padded (shown (t.integratedLufs), 6) << " LUFS\n"
      << "  Loudness range: " << padded (shown (t.loudnessRangeLu), 6) << " LU\n"
      << "  Max momentary:  " << padded (shown (t.maxMomentaryLufs), 6) << " LUFS\n"
      << "  Max short-term: " << padded (shown (t.maxShortTermLufs), 6) << " LUFS\n"
      << "  True peak:      " << padded (shown (t.truePeakDbtp), 6) << " dBTP\n"
      << "  Sample peak:    " << padded (shown (t.samplePeakDbfs), 6) << " dBFS\n";
    if (! r.perChannel.empty())
    {
        s << "Per channel:        weight  sample peak  true peak  integrated\n";
        for (const auto& c : r.perChannel)
            s << "  " << c.label << std::string (c.label.size() < 16 ? 16 - c.label.size() : 1, ' ')
              << padded (c.weight == 0.0 ? "0" : fixed (c.weight, 2), 8) << padded (shown (c.samplePeakDbfs), 8)
              << " dBFS" << padded (shown (c.truePeakDbtp), 6) << " dBTP" << padded (shown (c.integratedLufs), 7)
              << " LUFS\n";
    }
    if (r.target.has_value() && r.verdict.has_value())
        s << TargetReport::text (*r.target, *r.verdict);
    if (r.normalised.has_value())
        s << normalisedText (*r.normalised);

    // Unasked, the plug-in's read-outs would only stand beside the standard
    // figures under the same names.
    const auto& p = r.plugin;
    // Unless the plug-in's read-outs were asked for, the report ends here.
    if (! r.pluginAsked)
        return s.str();
    if (! r.pluginSkipped.empty())
        s << "Plug-in meter (the editor's read-outs): none (" << r.pluginSkipped << ")\n";
    else
        s << "Plug-in meter (the editor's read-outs, not the standard figures):\n"
          << "  TP:  " << padded (shown (p.truePeakDb, LoudnessReadings::none), 6) << " dB\n"
          << "  RMS: " << padded (shown (p.rmsDb, LoudnessReadings::none), 6) << " dB\n"
          << "  M:   " << padded (shown (p.momentaryLufs, LoudnessReadings::none), 6) << " LUFS\n"
          << "  I:   " << padded (shown (p.integratedLufs, LoudnessReadings::none), 6) << " LUFS\n"
          << "  Highest M: " << padded (shown (p.highestMomentaryLufs, LoudnessReadings::none), 6) << " LUFS\n";
    return s.str();
}

std::string ReportFormat::summaryText (int files, int failed, int truncated)
{
    // Example: 5 files, 1 failed and 2 truncated give "5 files: 4 analysed (2 truncated), 1
    // failed".
    std::string text = std::to_string (files) + " files: " + std::to_string (files - failed) + " analysed";
    if (truncated > 0)
        text += " (" + std::to_string (truncated) + " truncated)";
    return text + ", " + std::to_string (failed) + " failed\n";
}

std::string ReportFormat::curveFile (const FileReport& r, const ResolvedSettings& settings, bool asJson)
{
    if (asJson)
    {
        Json slots = Json::array();
        for (const auto& curve : r.curves)
        {
            Json frequency = Json::array(), live = Json::array(), peak = Json::array();
            const double hz = binHz (r, curve);
            for (size_t k = 0; k < curve.live.size(); ++k)
            {
                // A bin's frequency is k times the bin width, to 0.001 Hz; levels are rounded to
                // 0.01 dB.
                frequency.push_back (std::round ((double) k * hz * 1000.0) / 1000.0);
                live.push_back (std::round ((double) curve.live[k] * 100.0) / 100.0);
                // peak is read at the same bin, or at its last entry when it is shorter than live.
                peak.push_back (std::round ((double) curve.peak[(std::min) (k, curve.peak.size() - 1)] * 100.0)
                                / 100.0);
            }
            slots.push_back ({ { "slot", slotName (curve.slot) },
                               { "frequencyHz", frequency },
                               { "liveDb", live },
                               { "peakDb", peak } });
        }
        const Json document { { "schemaVersion", schemaVersion },
                              { "input", r.input.empty() ? Json (nullptr) : Json (r.input) },
                              { "sampleRate", r.sampleRate },
                              { "settings", settingsJson (settings) },
                              { "slots", slots } };
        return document.dump (2) + "\n";
    }

    // A column per setting, named and filled as in the JSON.
    std::string settingNames, settingColumns;
    // The CSV takes names and values from the same JSON as the JSON file, so both match;
    // get<std::string> expects each value to be text.
    const auto named = settingsJson (settings);
    for (const auto& [key, text] : named.items())
    {
        settingNames += key + ",";
        settingColumns += text.get<std::string>() + ",";
    }
    std::ostringstream csv;
    // settingNames ends in a comma, so the header reads slot, then the settings, then
    // frequencyHz,liveDb,peakDb.
    csv << "slot," << settingNames << "frequencyHz,liveDb,peakDb\n";
    for (const auto& curve : r.curves)
    {
        const double hz = binHz (r, curve);
        // Rows stop at the shorter of live and peak, and every row repeats all the settings.
        for (size_t k = 0; k < curve.live.size() && k < curve.peak.size(); ++k)
            csv << slotName (curve.slot) << "," << settingColumns << fixed ((double) k * hz, 3) << ","
                << fixed (curve.live[k], 2) << "," << fixed (curve.peak[k], 2) << "\n";
    }
    return csv.str();
}
