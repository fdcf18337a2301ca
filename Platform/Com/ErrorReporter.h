#pragma once
// The error-report object that the back-end servers file their errors and
// traces with: a process class of this layer (registered when the library
// loads), one object per report. What happens to a submitted report is the
// business of the installed sink: tests record, the suite's default writes
// one line to the debug output (standard error).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Unknown.h"

inline constexpr CLSID CLSID_ErrorReporter = Discaro::Com::MakeGuid("B83029D1-1A63-11D3-B304-00C04FB15845");
inline constexpr IID IID_IErrorReporter = Discaro::Com::MakeGuid("B83029D5-1A63-11D3-B304-00C04FB15845");

struct DISCARO_COM_INTERFACE IErrorReporter : IUnknown {
    virtual HRESULT SetDescription(BSTR text) = 0;
    virtual HRESULT SetResult(LONG result) = 0;
    virtual HRESULT SetSeverity(LONG severity) = 0;
    virtual HRESULT SetKind(LONG kind) = 0;
    virtual HRESULT SetInterfaceId(BSTR iid) = 0; // registry text
    virtual HRESULT SetClassId(BSTR clsid) = 0; // registry text
    virtual HRESULT SetSourceFile(BSTR file) = 0;
    virtual HRESULT SetSourceLine(LONG line) = 0;
    virtual HRESULT SetExtraText(BSTR text) = 0;
    virtual HRESULT SetExtraNumber(LONG number) = 0;
    virtual HRESULT Submit() = 0;
};

namespace Discaro::Com {

enum class ReportField {
    Description,
    Result,
    Severity,
    Kind,
    InterfaceId,
    ClassId,
    SourceFile,
    SourceLine,
    ExtraText,
    ExtraNumber,
};

// One setter call on a report object, in the order it was made. Text
// fields carry the text (isNull for a null BSTR), number fields the number.
struct ReportCall {
    ReportField field;
    std::u16string text;
    bool isNull = false;
    LONG number = 0;

    bool operator==(const ReportCall&) const = default;
};

struct COM_API ErrorReport {
    std::vector<ReportCall> calls;

    // The last value set for a field, if any.
    const ReportCall* Last(ReportField field) const;
};

class COM_API ErrorReportSink {
public:
    virtual ~ErrorReportSink();
    // Called on the submitting thread; sinks guard their own state.
    virtual HRESULT OnReport(const ErrorReport& report) = 0;
};

// Installs sink for every report object of the process (null: the default
// line on the debug output) and returns the one installed before. The sink
// must outlive its installation.
COM_API ErrorReportSink* SetErrorReportSink(ErrorReportSink* sink);

// The one line the default sink writes.
COM_API std::string FormatReportLine(const ErrorReport& report);

// The system's message for a code, without its trailing line end; nothing
// when there is none.
COM_API std::optional<std::u16string> SystemMessage(HRESULT hr);

// A sink that keeps every report (tests).
class COM_API RecordingSink : public ErrorReportSink {
public:
    HRESULT OnReport(const ErrorReport& report) override;
    std::vector<ErrorReport> Reports() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<ErrorReport> m_reports;
};

namespace Testing {
// Takes the report class out of the class table, or puts it back.
COM_API void RevokeErrorReporterClass();
COM_API void RestoreErrorReporterClass();
} // namespace Testing

} // namespace Discaro::Com
