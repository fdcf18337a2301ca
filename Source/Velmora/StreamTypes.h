#pragma once
// The stream type codes of the working folder and the names that its file
// names use ("%s.%d.eaui", "%s.%d.aui").
namespace Velmora {

inline constexpr int ST_VIDEO = 0;
inline constexpr int ST_M1A = 1;
inline constexpr int ST_AC3 = 2;
inline constexpr int ST_DTS = 3;
inline constexpr int ST_SDDS = 4;
inline constexpr int ST_LPCM = 5;
inline constexpr int ST_SUBP = 6;
inline constexpr int ST_VBI = 7;
inline constexpr int ST_AUDIO_MAIN = 11;
inline constexpr int ST_AUDIO_EXT = 12;

// The 13 names of the line-based stages (code 4 has an empty name).
inline const char* StageTypeName(int code)
{
    static const char* const names[13] = {"Video", "M1A", "AC3", "DTS",  "",       "LPCM",  "SubP",
                                          "VBI",   "PCI", "DSI", "Navi", "AudioM", "AudioE"};
    return code >= 0 && code < 13 ? names[code] : "";
}

inline bool IsAudioType(int code)
{
    return code == ST_AC3 || code == ST_DTS || code == ST_SDDS || code == ST_LPCM || code == ST_AUDIO_MAIN ||
        code == ST_AUDIO_EXT;
}

} // namespace Velmora
