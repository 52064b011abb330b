#pragma once

#include <string>

struct AVDictionary;

// The names a user knows for what FFmpeg's libraries found: "MP4", "MOV",
// "Matroska", "AC-3" rather than "mov,mp4,m4a,3gp,3g2,mj2" or "ac3".
namespace FfmpegNames
{
// From a demuxer's name and, for the ISO family, the file's major brand.
std::string container (const char* demuxer, const AVDictionary* metadata);
// From an AVCodecID.
std::string codec (int codecId);
// "an MP4", "a MOV", "a Matroska"
std::string withArticle (const std::string& name);
} // namespace FfmpegNames
