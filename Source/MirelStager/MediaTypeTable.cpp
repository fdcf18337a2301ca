/*
 * Maps file name extensions to rows that pair media type GUIDs with a stream kind.
 * FindMediaTypeRow searches the table in order and returns a position, which callers can use with
 * the pointer from MediaTypeRows. StreamKindOfName runs the same search on a path and keeps just
 * the kind.
 */
#include "MediaTypeTable.h"

#include <string>

namespace MirelStager {

namespace {

// The media subtypes of the MPEG-2 family differ in their first field only.
constexpr PrepackGuid Mpeg2Subtype(std::uint32_t first)
{
    return {first, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}; // not a DVD number: GUID bytes
}

constexpr PrepackGuid kNone{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr PrepackGuid kStill{0x598C4E08, 0xF038, 0x49AB, {0xB8, 0xF5, 0xDD, 0x10, 0xA7, 0xE5, 0x3D, 0xDA}};
constexpr PrepackGuid kVideo{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr PrepackGuid kAudio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr PrepackGuid kMpeg2Video = Mpeg2Subtype(0xE06D8026);
constexpr PrepackGuid kMpeg1Payload{0xE436EB86, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr PrepackGuid kAc3 = Mpeg2Subtype(0xE06D802C);
constexpr PrepackGuid kDts = Mpeg2Subtype(0xE06D8033);
constexpr PrepackGuid kLpcm = Mpeg2Subtype(0xE06D8032);
constexpr PrepackGuid kMpeg2Audio = Mpeg2Subtype(0xE06D802B);
constexpr PrepackGuid kAuthoring{0x0A642028, 0x5915, 0x466F, {0xB4, 0x37, 0x3F, 0x1F, 0x61, 0x0B, 0xF1, 0x0F}};
constexpr PrepackGuid kNavigation{0x2E92D3B6, 0x2636, 0x43B9, {0xB0, 0xE7, 0x50, 0x06, 0xF8, 0xF7, 0xFE, 0xD8}};
constexpr PrepackGuid kDocument{0x084E71A0, 0x454D, 0x42BA, {0x9A, 0x49, 0x01, 0x4B, 0xF9, 0xA7, 0xE7, 0xAC}};

constexpr StreamKind kNoKind = StreamKind::None;

// Extensions must be in upper case, because the search raises only its argument. MPV, CPT and M2A
// repeat the M2V, DTS and MPA rows apart from the extension. Lookups hand out positions, so
// inserting or moving a row changes the numbers callers receive.
constexpr MediaTypeRow kRows[] = {
    {"BMP", kStill, kNone, "BMP", false, true, kNoKind},
    {"JPG", kStill, kNone, "JPG", false, false, kNoKind},
    {"PNG", kStill, kNone, "PNG", false, false, kNoKind},
    {"TGA", kStill, kNone, "TGA", false, false, kNoKind},
    {"TIF", kStill, kNone, "TIF", false, false, kNoKind},
    {"GIF", kStill, kNone, "GIF", false, false, kNoKind},
    {"PSD", kStill, kNone, "PSD", false, false, kNoKind},
    {"PCX", kStill, kNone, "PCX", false, false, kNoKind},
    {"RLE", kStill, kNone, "RLE", false, false, kNoKind},
    {"M2V", kVideo, kMpeg2Video, "M2V", false, true, StreamKind::MpegVideo},
    {"MPV", kVideo, kMpeg2Video, "M2V", false, true, StreamKind::MpegVideo},
    {"M1V", kVideo, kMpeg1Payload, "M1V", false, true, StreamKind::MpegVideo},
    {"AC3", kAudio, kAc3, "AC3", false, true, StreamKind::AC3},
    {"DTS", kAudio, kDts, "DTS", false, true, StreamKind::DTS},
    {"CPT", kAudio, kDts, "DTS", false, true, StreamKind::DTS},
    {"PCM", kAudio, kLpcm, "PCM", true, true, StreamKind::LPCM},
    {"WAV", kAudio, kLpcm, "WAV", false, true, StreamKind::LPCM},
    {"NAV", kAuthoring, kNavigation, "NAV", false, false, kNoKind},
    {"XML", kAuthoring, kDocument, "MirelDOM XML", false, false, kNoKind},
    {"MPA", kAudio, kMpeg2Audio, "MPA", false, true, StreamKind::MpegAudio},
    {"M2A", kAudio, kMpeg2Audio, "MPA", false, true, StreamKind::MpegAudio},
};

} // namespace

const MediaTypeRow* MediaTypeRows()
{
    return kRows;
}
std::size_t MediaTypeRowCount()
{
    // Taken from the array itself, so a new row is counted without a change here.
    return sizeof kRows / sizeof kRows[0];
}

std::optional<std::size_t> FindMediaTypeRow(std::string_view extension)
{
    // Works on a copy, as the view is read-only, and raises ASCII letters only, whatever the
    // locale. "m2v" becomes "M2V" and yields position 9. The dot must already be gone: ".m2v"
    // matches nothing.
    std::string upper(extension);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 0; i < MediaTypeRowCount(); ++i)
        if (upper == kRows[i].extension) return i;
    return std::nullopt;
}

StreamKind StreamKindOfName(std::string_view path)
{
    // This is the last dot of the whole path. For /a.b/clip the text looked up is "b/clip", which
    // no row holds, so the result is still None.
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos) return StreamKind::None;
    const auto row = FindMediaTypeRow(path.substr(dot + 1));
    // None covers both an unlisted extension and a listed one without a stream kind, such as BMP
    // or NAV. A caller that must tell them apart needs FindMediaTypeRow.
    return row ? kRows[*row].kind : StreamKind::None;
}

} // namespace MirelStager
