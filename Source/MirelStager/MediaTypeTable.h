#pragma once
// What a clip is, decided by its extension alone: one static table of
// media types, searched in order. The stream kind of a row selects the
// analysis; -1 marks files the suite knows but does not prepack (stills,
// authoring data).
#include <cstdint>
#include <optional>
#include <string_view>

namespace MirelStager {

enum class StreamKind : std::int32_t { None = -1, AC3 = 0, DTS = 1, LPCM = 2, MpegVideo = 3, MpegAudio = 4 };

// Same layout as the component layer's GUID.
struct PrepackGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

struct MediaTypeRow {
    const char* extension; // upper case, no dot
    PrepackGuid mediaType;
    PrepackGuid subType; // all zeros where none
    const char* typeName;
    bool rawData; // the caller must describe the format (raw LPCM)
    bool dvdmlCompatible;
    StreamKind kind;
};

// The rows in search order.
const MediaTypeRow* MediaTypeRows();
std::size_t MediaTypeRowCount();

// The row for an extension (any case), or none.
std::optional<std::size_t> FindMediaTypeRow(std::string_view extension);

// The kind the analysis gives a file by its name alone (its extension's
// row), None where the name has no extension the table knows.
StreamKind StreamKindOfName(std::string_view path);

} // namespace MirelStager
