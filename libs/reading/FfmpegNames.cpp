/*
 * Turns FFmpeg's identifiers into the names a report shows. A container name comes from the
 * demuxer's name, with the ISO family told apart by the file's major brand. A codec name comes
 * from a short table and otherwise from FFmpeg's codec descriptor. withArticle chooses "a" or "an"
 * for either kind of name.
 */
#include "reading/FfmpegNames.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

std::string FfmpegNames::container (const char* demuxer, const AVDictionary* metadata)
{
    const std::string name = demuxer != nullptr ? demuxer : "";
    // A major brand of "qt  " gives MOV and one starting "M4A" gives M4A; any other brand, or
    // none, gives MP4.
    if (name.rfind ("mov,", 0) == 0)
    {
        const auto* brand = av_dict_get (metadata, "major_brand", nullptr, 0);
        const std::string b = brand != nullptr ? brand->value : "";
        return b == "qt  " ? "MOV" : b.rfind ("M4A", 0) == 0 ? "M4A" : "MP4";
    }
    static const std::pair<const char*, const char*> known[] = {
        { "matroska,webm", "Matroska" },
        { "mxf", "MXF" },
        { "ac3", "AC-3" },
        { "eac3", "E-AC-3" },
        { "aac", "AAC (ADTS)" },
        { "mp3", "MPEG audio" },
        { "wv", "WavPack" },
        { "au", "AU" },
        { "ogg", "Ogg" },
        { "flac", "FLAC" },
        { "wav", "WAV" },
        { "aiff", "AIFF" },
        { "caf", "CAF" },
        { "w64", "W64" },
        { "mpegts", "MPEG-TS" },
        { "mpeg", "MPEG-PS" },
        { "avi", "AVI" },
        { "asf", "ASF" },
        { "dts", "DTS" },
        { "truehd", "TrueHD" },
        { "ape", "Monkey's Audio" },
        { "tta", "TTA" },
        { "dsf", "DSF" },
        { "amr", "AMR" },
        { "flv", "FLV" },
        { "rm", "RealMedia" },
        { "s337m", "SMPTE 337M" },
        { "gxf", "GXF" },
    };
    for (const auto& [id, text] : known)
        if (name == id)
            return text;
    // An unlisted demuxer gives its first comma-separated part in capitals: "nut" gives "NUT" and
    // "x,y" gives "X". An empty name gives "unknown".
    auto first = name.substr (0, name.find (','));
    std::transform (
        first.begin(), first.end(), first.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    return first.empty() ? "unknown" : first;
}

std::string FfmpegNames::codec (int codecId)
{
    const auto id = (AVCodecID) codecId;
    static const std::pair<AVCodecID, const char*> known[] = {
        { AV_CODEC_ID_AAC, "AAC" },         { AV_CODEC_ID_ALAC, "ALAC" },     { AV_CODEC_ID_AC3, "AC-3" },
        { AV_CODEC_ID_EAC3, "E-AC-3" },     { AV_CODEC_ID_MP2, "MP2" },       { AV_CODEC_ID_MP3, "MP3" },
        { AV_CODEC_ID_OPUS, "Opus" },       { AV_CODEC_ID_VORBIS, "Vorbis" }, { AV_CODEC_ID_FLAC, "FLAC" },
        { AV_CODEC_ID_WAVPACK, "WavPack" }, { AV_CODEC_ID_DTS, "DTS" },       { AV_CODEC_ID_TRUEHD, "TrueHD" },
    };
    for (const auto& [knownId, text] : known)
        if (id == knownId)
            return text;
    // An unlisted id takes the descriptor's short name, and every pcm_ variant is reported as PCM.
    // An id with no descriptor gives "unknown".
    const auto* descriptor = avcodec_descriptor_get (id);
    if (descriptor == nullptr)
        return "unknown";
    if (std::strncmp (descriptor->name, "pcm_", 4) == 0)
        return "PCM";
    return descriptor->name;
}

std::string FfmpegNames::withArticle (const std::string& name)
{
    if (name.empty())
        return "a";
    // An acronym is read letter by letter: "an MP4", "an AU"; a word by its sound.
    const bool acronym = std::all_of (name.begin(),
                                      name.begin() + (std::ptrdiff_t) std::min<std::size_t> (name.size(), 2),
                                      [] (unsigned char c) { return std::isupper (c) || std::isdigit (c); });
    const char first = (char) std::toupper ((unsigned char) name[0]);
    const bool vowelSound =
        acronym ? std::strchr ("AEFHILMNORSX", first) != nullptr : std::strchr ("AEIOU", first) != nullptr;
    return (vowelSound ? "an " : "a ") + name;
}
