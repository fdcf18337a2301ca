#pragma once
// The elementary-stream lists of a VOB: es.list, written by the scheduler
// (a stream part in access units of its encoded stream), and es.list2,
// written here (the same part in bytes of real files, with the framing
// remarks the composer needs). es.list2 is UTF-16LE without a byte-order
// mark, lines ending in LF; its lines are split like command lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"

namespace Vobsmith {

inline constexpr HRESULT ES_E_TOO_MANY_ITEMS = static_cast<HRESULT>(0x80004553);
inline constexpr HRESULT ES_E_TOO_FEW_ITEMS = static_cast<HRESULT>(0x80004554);
inline constexpr HRESULT ES_E_NO_FILE = static_cast<HRESULT>(0x80004555);
inline constexpr HRESULT ES_E_FILE_SHORT = static_cast<HRESULT>(0x80004556);
inline constexpr HRESULT ES_E_COPY = static_cast<HRESULT>(0x80004557);
inline constexpr HRESULT ES_E_AU_TO_BYTES = static_cast<HRESULT>(0x80004558);
inline constexpr HRESULT ES_E_APPEND_ADR = static_cast<HRESULT>(0x80004559);
inline constexpr HRESULT ES_E_REMARK = static_cast<HRESULT>(0x8000455A);
inline constexpr HRESULT ES_E_NO_VIDEO = static_cast<HRESULT>(0x8000455B);

inline constexpr std::uint32_t HLI_UNIT_BYTES = 694;

enum StreamKind : std::int32_t {
    KIND_VIDEO = 0,
    KIND_M1A = 1,
    KIND_AC3 = 2,
    KIND_DTS = 3,
    KIND_LPCM = 5,
    KIND_SUBP = 6,
    KIND_VBI = 7,
    KIND_PCI = 8,
    KIND_DSI = 9,
    KIND_NAVI = 10,
    KIND_AUDIO_MAIN = 11,
    KIND_AUDIO_EXT = 12,
    KIND_PADDING = 13,
    KIND_HLI = 14,
};

enum RemarkKind : std::int32_t {
    REMARK_NONE = 0,
    REMARK_IEC958 = 1,
    REMARK_WAV16 = 2,
    REMARK_WAV8 = 3,
    REMARK_WAV24 = 4,
};

struct EsListEntry {
    std::int32_t seq = 0;
    std::int32_t encNo = 0;
    std::int32_t kind = 0;
    std::int32_t streamNo = 0;
    std::uint32_t firstAu = 0;
    std::uint32_t auCount = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::u16string path;
    std::int32_t pathFlag = 0; // 1 ":….adr", 2 "….adr", 3 any other path
    std::uint32_t unitSize = 0;
    std::int32_t remarkKind = REMARK_NONE;
    std::int32_t unitExtra = 0;
    std::int32_t padding = 0;
    std::int32_t channels = 2; // of 24-bit WAVE audio: WAV_24BITS_<channels>
};

// The item count; the entry is filled for 7, 9, 10 and 11 items and left all
// zero for any other count.
int ParseEsListLine(std::u16string_view line, EsListEntry& entry);
// The es.list2 line without its remark (and without a newline unless asked).
std::u16string FormatEsListLine(const EsListEntry& entry, bool withNewline);

// For VOB 1..vobCount: es.list copied to es.list2 and passes A to D run on
// it; stops at the first failure. 0 or a failure code.
HRESULT CreateEsList2(const std::string& workFolder, int vobCount);
// Every es.list2 against the files it names.
HRESULT CheckEsFiles(const std::string& workFolder, int vobCount);

// The text of a list code (empty when it has none).
const char* EsListCodeText(HRESULT code);

} // namespace Vobsmith
