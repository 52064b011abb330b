#pragma once

#include "DeliveryTarget.h"
#include "StandardLoudness.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The figures of several programmes taken as one album: integrated loudness
// and loudness range from their gating blocks pooled (as if played one after
// another), the largest true peak and short-term loudness of any of them.
struct AlbumFigures
{
    int files = 0;
    double seconds = 0.0;
    StandardFigures figures;
    std::optional<TargetVerdict> verdict;
};

struct AlbumTrack
{
    const GatingBlocks* blocks;
    StandardFigures figures;
    double seconds;
};

AlbumFigures albumFigures (const std::vector<AlbumTrack>& tracks, const std::optional<DeliveryTarget>& target);

namespace AlbumReport
{
nlohmann::ordered_json json (const AlbumFigures& album, const std::optional<DeliveryTarget>& target);
std::string text (const AlbumFigures& album, const std::optional<DeliveryTarget>& target);
} // namespace AlbumReport
