#pragma once
// The report routine of this module and the seam of the outside
// error-report object. Every error and trace of the field model leaves the
// module through ReportError, with the argument list the component layer's
// routine has; until that layer is in the tree the call ends here, at a
// recorder that tests (and later the real object) install. With nothing
// installed a report is dropped, exactly as when the outside object cannot
// be created: no caller's result ever depends on a report.
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

#define ORBISANT_API __attribute__((visibility("default")))

namespace Orbisant {

struct ReportGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    bool IsNull() const;
    // Registry form: braced, upper-case hexadecimal.
    std::u16string ToRegistryForm() const;
};

// {DCA69E68-BB2F-4337-A0CA-99FAC9FE75D6}
ORBISANT_API extern const ReportGuid IID_IDVDMuxer;
ORBISANT_API extern const ReportGuid GUID_NULL_REPORT;

// What the description argument holds: a text, a string-table id of this
// module (1..0xFFFF), or nothing (the HRESULT's own message is used).
struct ReportText {
    enum class Kind { None, Text, StringId };
    Kind kind = Kind::None;
    std::u16string text;
    std::uint32_t id = 0;
    static ReportText Of(std::u16string t) { ReportText r; r.kind = Kind::Text; r.text = std::move(t); return r; }
    static ReportText Id(std::uint32_t i) { ReportText r; r.kind = Kind::StringId; r.id = i; return r; }
};

// One report as the outside object receives it, in the order of its setters.
struct FiledReport {
    std::int32_t severity = 0;
    std::int32_t kind = 0;
    std::optional<std::u16string> description; // null when a string id was not found
    HRESULT result = 0;
    std::optional<std::u16string> sourceFile;
    std::optional<std::int32_t> sourceLine;
    std::optional<std::u16string> classId;
    std::optional<std::u16string> interfaceId;
    std::optional<std::u16string> extraText;
    std::optional<std::int32_t> extraNumber;
};

// The outside error-report object, as this module sees it.
class ORBISANT_API IErrorReportSink {
public:
    virtual HRESULT Submit(const FiledReport& report) = 0;
protected:
    ~IErrorReportSink() = default;
};

// Installs the object every later report goes to (null: none registered).
ORBISANT_API void SetErrorReportSink(IErrorReportSink* sink);

// A sink that keeps what it receives, for tests and diagnostics.
class ORBISANT_API RecordingErrorReportSink : public IErrorReportSink {
public:
    HRESULT Submit(const FiledReport& report) override;
    std::vector<FiledReport> reports;
};

// Installs a recorder for the life of the object.
class ORBISANT_API ScopedReportRecorder {
public:
    ScopedReportRecorder();
    ~ScopedReportRecorder();
    ScopedReportRecorder(const ScopedReportRecorder&) = delete;
    ScopedReportRecorder& operator=(const ScopedReportRecorder&) = delete;
    RecordingErrorReportSink sink;
};

// Files one report. Arguments in the order of the component layer's
// routine: severity, kind, description, source file (null: none), line,
// class id, interface id, extra text (null: none), extra number, HRESULT.
ORBISANT_API HRESULT ReportError(std::int32_t severity, std::int32_t kind, const ReportText& description,
                                 const char16_t* sourceFile, std::int32_t line, const ReportGuid& classId,
                                 const ReportGuid& interfaceId, const char16_t* extraText,
                                 std::int32_t extraNumber, HRESULT result);

// The text of a string-table id of this module in the user-interface
// language (at most 512 characters); nothing when the id has no entry.
ORBISANT_API std::optional<std::u16string> LoadModuleString(std::uint32_t id);

// printf-style formatting of UTF-16 texts: %d %i %u %x %X %s (UTF-16), %c,
// %%, with flags 0 and -, a width and the length letters l/ll (ignored).
// The result is cut at maxUnits code units.
ORBISANT_API std::u16string FormatText(std::size_t maxUnits, const char16_t* format, ...);
ORBISANT_API std::u16string FormatTextV(std::size_t maxUnits, const char16_t* format, va_list args);

ORBISANT_API std::u16string FromUtf8(const char* text);
ORBISANT_API std::string ToUtf8(const std::u16string& text);

} // namespace Orbisant
