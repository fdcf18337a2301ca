#pragma once
// The report routine of the back-end servers, compiled into each server that
// reports (static library PlatformComReport), so that string ids are looked
// up in that server's own string table. One error-report object is created
// per report; a report that cannot be filed is dropped and changes nothing
// for the caller.
#include <cstdarg>
#include <string>

#include "Base/WinTypes.h"
#include "Com/Guid.h"
#include "Resource/Resource.h"

namespace Discaro::Com {

// The description of a report: nothing (the system's message for the
// HRESULT is filed), a text (passed unchanged; a null text stays null), or a
// string-table id of the reporting module. A tagged choice, so that an id
// and a text are never told apart by the pointer's value.
class ReportText {
public:
    enum class Kind { None, Text, Id };

    static ReportText None() { return ReportText(Kind::None, nullptr, 0); }
    static ReportText Text(const char16_t* text) { return ReportText(Kind::Text, text, 0); }
    static ReportText Id(UINT id) { return ReportText(Kind::Id, nullptr, id); }

    Kind GetKind() const { return m_kind; }
    const char16_t* GetText() const { return m_text; }
    UINT GetId() const { return m_id; }

private:
    ReportText(Kind kind, const char16_t* text, UINT id) : m_kind(kind), m_text(text), m_id(id) { }
    Kind m_kind;
    const char16_t* m_text;
    UINT m_id;
};

// The module whose string table answers ids (the reporting server's
// DiscaroResourceModule_<target>()); the main program's when never set.
void SetReportResources(HMODULE module);

// Files one report. sourceFile and extraText null: not given. Class and
// interface ids that are all zeros are not sent. Returns the creation
// failure, or what the report object's Submit answered.
HRESULT ReportError(LONG severity, LONG kind, const ReportText& description, const char16_t* sourceFile, LONG line,
                    REFCLSID clsid, REFIID iid, const char16_t* extraText, LONG extraNumber, HRESULT hr);

// A printf-style wide text cut at 1023 characters, as every formatted report
// text is.
inline constexpr std::size_t REPORT_TEXT_LIMIT = 1023;
std::u16string FormatReportTextV(const char16_t* format, va_list args);
std::u16string FormatReportText(const char16_t* format, ...);

// The prepacker's trace: the formatted text filed as (4, 32, text,
// "prepackexception", 31, no class id, IPREPACK, -, -, 0x00100002).
void TraceMessage(const char16_t* format, ...);

} // namespace Discaro::Com
