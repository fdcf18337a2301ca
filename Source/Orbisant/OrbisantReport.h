#pragma once
// The one door through which every error and trace of the field model
// leaves the module: the component layer's report routine, told to take
// string ids from this module's table. A report that cannot be filed is
// dropped; no caller's result ever depends on a report.
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

#include "Base/WinTypes.h"
#include "Com/Guid.h"

#define ORBISANT_API __attribute__((visibility("default")))

namespace Orbisant {

// {DCA69E68-BB2F-4337-A0CA-99FAC9FE75D6}
inline constexpr IID IID_IDVDMuxer = Discaro::Com::MakeGuid("DCA69E68-BB2F-4337-A0CA-99FAC9FE75D6");

// What the description argument holds: a text, a string-table id of this
// module (1..0xFFFF), or nothing (the HRESULT's own message is used).
struct ReportText {
    enum class Kind { None, Text, StringId };
    Kind kind = Kind::None;
    std::u16string text;
    std::uint32_t id = 0;
    static ReportText Of(std::u16string t)
    {
        ReportText r;
        r.kind = Kind::Text;
        r.text = std::move(t);
        return r;
    }
    static ReportText Id(std::uint32_t i)
    {
        ReportText r;
        r.kind = Kind::StringId;
        r.id = i;
        return r;
    }
};

// Files one report through the component layer's report routine, with this
// module's string table (in the user-interface language) answering ids.
// Arguments in its order: severity, kind, description, source file (null:
// none), line, class id, interface id, extra text (null: none), extra
// number, HRESULT.
ORBISANT_API HRESULT ReportError(std::int32_t severity, std::int32_t kind, const ReportText& description,
                                 const char16_t* sourceFile, std::int32_t line, REFCLSID classId, REFIID interfaceId,
                                 const char16_t* extraText, std::int32_t extraNumber, HRESULT result);

// The text of a string-table id of this module in the user-interface
// language (at most 512 characters); nothing when the id has no entry.
ORBISANT_API std::optional<std::u16string> LoadModuleString(std::uint32_t id);

// printf-style formatting of UTF-16 texts: %d %i %u %x %X %s (UTF-16), %c,
// %%, with flags 0 and -, a width and the length letters l/ll/h.
// The result is cut at maxUnits code units.
ORBISANT_API std::u16string FormatText(std::size_t maxUnits, const char16_t* format, ...);
ORBISANT_API std::u16string FormatTextV(std::size_t maxUnits, const char16_t* format, va_list args);

ORBISANT_API std::u16string FromUtf8(const char* text);
ORBISANT_API std::string ToUtf8(const std::u16string& text);

} // namespace Orbisant
