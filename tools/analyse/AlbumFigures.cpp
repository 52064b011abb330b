/*
 * Combines per-track loudness results into album figures and renders them as JSON or as text.
 * `albumFigures` pools all tracks' gating blocks for the integrated and range figures. It then
 * raises true peak, maximum short-term and maximum momentary to the largest value among the pooled
 * result and the tracks. It judges the album against the target only when one is given. Both
 * reports append the target section only when a target and a verdict are both present.
 */
#include "AlbumFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
nlohmann::ordered_json level (double value)
{
    if (! std::isfinite (value))
        return nullptr;
    return std::round (value * 100.0) / 100.0 + 0.0;
}

std::string shown (double value)
{
    if (! std::isfinite (value))
        return "    --";
    char text[32];
    std::snprintf (text, sizeof (text), "%6.1f", std::round (value * 10.0) / 10.0 + 0.0);
    return text;
}
} // namespace

AlbumFigures albumFigures (const std::vector<AlbumTrack>& tracks, const std::optional<DeliveryTarget>& target)
{
    AlbumFigures album;
    std::vector<const GatingBlocks*> programmes;
    for (const auto& track : tracks)
    {
        programmes.push_back (track.blocks);
        album.seconds += track.seconds;
    }
    album.files = (int) tracks.size();
    // The maxima below start from the pooled result's own values, not from the lowest possible
    // value.
    album.figures = StandardLoudness::pooled (programmes);
    for (const auto& track : tracks)
    {
        album.figures.truePeakDbtp = std::max (album.figures.truePeakDbtp, track.figures.truePeakDbtp);
        album.figures.maxShortTermLufs = std::max (album.figures.maxShortTermLufs, track.figures.maxShortTermLufs);
        album.figures.maxMomentaryLufs = std::max (album.figures.maxMomentaryLufs, track.figures.maxMomentaryLufs);
    }
    if (target.has_value())
        album.verdict = judgeTarget (*target, album.figures, album.seconds);
    return album;
}

nlohmann::ordered_json AlbumReport::json (const AlbumFigures& album, const std::optional<DeliveryTarget>& target)
{
    nlohmann::ordered_json json { { "files", album.files },
                                  { "seconds", std::round (album.seconds * 1000.0) / 1000.0 },
                                  { "integratedLufs", level (album.figures.integratedLufs) },
                                  { "loudnessRangeLu", level (album.figures.loudnessRangeLu) },
                                  { "maxShortTermLufs", level (album.figures.maxShortTermLufs) },
                                  { "truePeakDbtp", level (album.figures.truePeakDbtp) } };
    if (target.has_value() && album.verdict.has_value())
        json["target"] = TargetReport::json (*target, *album.verdict);
    return json;
}

std::string AlbumReport::text (const AlbumFigures& album, const std::optional<DeliveryTarget>& target)
{
    auto text = "Album (" + std::to_string (album.files) + " files, their blocks pooled):\n"
                + "  Integrated:     " + shown (album.figures.integratedLufs) + " LUFS\n"
                + "  Loudness range: " + shown (album.figures.loudnessRangeLu) + " LU\n"
                + "  Max short-term: " + shown (album.figures.maxShortTermLufs) + " LUFS\n"
                + "  True peak:      " + shown (album.figures.truePeakDbtp) + " dBTP\n";
    if (target.has_value() && album.verdict.has_value())
        text += TargetReport::text (*target, *album.verdict);
    return text;
}
