/*
 * Records the setter calls made on a report object and, on Submit, passes them to the installed
 * sink, or to a default one that prints a line. Setters append and do not overwrite, so a sink
 * sees repeated fields in call order, and ErrorReport::Last picks the newest. A static object
 * registers the class when the library loads; g_cookie remembers that registration, so that it can
 * be revoked and made again.
 */
#include "Com/ErrorReporter.h"

#include <atomic>
#include <cstdio>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"

namespace Discaro::Com {

namespace {

class DefaultSink final : public ErrorReportSink {
public:
    HRESULT OnReport(const ErrorReport& report) override
    {
        const std::string line = FormatReportLine(report) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr); // one call: lines of threads do not mix
        return S_OK;
    }
};

DefaultSink g_defaultSink;
// Null stands for g_defaultSink. The pointer is not owned, and it is atomic because reports may be
// submitted while another thread changes the sink.
std::atomic<ErrorReportSink*> g_sink{nullptr};

class ReportObject : public IErrorReporter, public ObjectRoot {
public:
    HRESULT SetDescription(BSTR text) override { return Text(ReportField::Description, text); }
    HRESULT SetResult(LONG result) override { return Number(ReportField::Result, result); }
    HRESULT SetSeverity(LONG severity) override { return Number(ReportField::Severity, severity); }
    HRESULT SetKind(LONG kind) override { return Number(ReportField::Kind, kind); }
    HRESULT SetInterfaceId(BSTR iid) override { return Text(ReportField::InterfaceId, iid); }
    HRESULT SetClassId(BSTR clsid) override { return Text(ReportField::ClassId, clsid); }
    HRESULT SetSourceFile(BSTR file) override { return Text(ReportField::SourceFile, file); }
    HRESULT SetSourceLine(LONG line) override { return Number(ReportField::SourceLine, line); }
    HRESULT SetExtraText(BSTR text) override { return Text(ReportField::ExtraText, text); }
    HRESULT SetExtraNumber(LONG number) override { return Number(ReportField::ExtraNumber, number); }
    HRESULT Submit() override
    {
        // Loaded once, so the null test and the call use the same sink even if another thread
        // replaces it in between.
        ErrorReportSink* sink = g_sink.load();
        // The sink gets a reference to this object's own report and must copy what it wants to
        // keep. The report is not cleared: a second Submit sends the same calls again, with those
        // added since.
        return (sink ? sink : &g_defaultSink)->OnReport(m_report);
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IErrorReporter ? static_cast<IErrorReporter*>(this) : nullptr;
    }

private:
    HRESULT Text(ReportField field, BSTR text)
    {
        // isNull keeps a null BSTR apart from an empty one; FormatReportLine prints the first as
        // "(null)" and the second as "".
        ReportCall call{field, std::u16string(BstrView(text)), text == nullptr, 0};
        m_report.calls.push_back(std::move(call));
        return S_OK;
    }
    HRESULT Number(ReportField field, LONG number)
    {
        m_report.calls.push_back(ReportCall{field, {}, false, number});
        return S_OK;
    }

    ErrorReport m_report;
};

HRESULT CreateReportObject(IUnknown* outer, REFIID iid, void** out)
{
    return CreateObject<ReportObject>(outer, iid, out);
}

// Registered for every context the callers ask (0x17): in-process answers.
std::atomic<DWORD> g_cookie{0};

struct AutoRegistration {
    // Runs with the library's static initialization, so no caller has to register the class first.
    AutoRegistration() { Testing::RestoreErrorReporterClass(); }
} g_autoRegistration;

const char* FieldName(ReportField f)
{
    // There is no default case, so a compiler can warn when a new ReportField lacks a name; the
    // "?" below is left for values outside the enum.
    switch (f) {
    case ReportField::Description: return "description";
    case ReportField::Result: return "result";
    case ReportField::Severity: return "severity";
    case ReportField::Kind: return "kind";
    case ReportField::InterfaceId: return "interface";
    case ReportField::ClassId: return "class";
    case ReportField::SourceFile: return "source";
    case ReportField::SourceLine: return "line";
    case ReportField::ExtraText: return "extra";
    case ReportField::ExtraNumber: return "extra-number";
    }
    return "?";
}

struct MessageEntry {
    HRESULT code;
    const char16_t* text;
};

// The system's texts for the codes the suite's servers return.
const MessageEntry MESSAGES[] = {
    {S_OK, u"The operation completed successfully."},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_NOTIMPL, u"Not implemented"},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_HANDLE, u"The handle is invalid."},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_ACCESSDENIED, u"Access is denied."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {HRESULT_FROM_WIN32(2), u"The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(3), u"The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(112), u"There is not enough space on the disk."},
};

} // namespace

ErrorReportSink::~ErrorReportSink() = default;

const ReportCall* ErrorReport::Last(ReportField field) const
{
    // Searches from the newest call back: after SetResult(1) and SetResult(2) the entry with 2 is
    // found. The pointer leads into calls, so adding another call may invalidate it.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->field == field) return &*it;
    return nullptr;
}

ErrorReportSink* SetErrorReportSink(ErrorReportSink* sink)
{
    // The swap is one atomic step, so the caller gets exactly the sink it replaced and can put it
    // back later.
    return g_sink.exchange(sink);
}

std::string FormatReportLine(const ErrorReport& report)
{
    std::string line = "report:";
    for (const ReportCall& call : report.calls) {
        line += ' ';
        line += FieldName(call.field);
        line += '=';
        switch (call.field) {
        case ReportField::Result: {
            char hex[16];
            // Failure codes are negative as LONG; the cast gives %X the unsigned value it expects,
            // so -2147467259 prints as 0x80004005. With the terminator that takes 11 of the 16
            // characters.
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(call.number));
            line += hex;
            break;
        }
        case ReportField::Severity:
        case ReportField::Kind:
        case ReportField::SourceLine:
        case ReportField::ExtraNumber: line += std::to_string(call.number); break;
        default: {
            // Texts may hold line ends; the report stays one line.
            std::u16string text = call.isNull ? u"(null)" : call.text;
            // Works on a copy, so the report keeps its line ends. Each character is replaced by
            // itself: a CR LF pair becomes two spaces.
            for (char16_t& c : text)
                if (c == u'\r' || c == u'\n') c = u' ';
            line += '"' + Text::Utf16ToUtf8(text, 0xFFFD) + '"';
            break;
        }
        }
    }
    return line;
}

std::optional<std::u16string> SystemMessage(HRESULT hr)
{
    // Only an exact match counts: S_OK has a text, while S_FALSE, also a success code, gives
    // nothing.
    for (const MessageEntry& m : MESSAGES)
        if (m.code == hr) return std::u16string(m.text);
    return std::nullopt;
}

HRESULT RecordingSink::OnReport(const ErrorReport& report)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Stores a copy, because the report belongs to the submitting object and may be gone after
    // this call.
    m_reports.push_back(report);
    return S_OK;
}

std::vector<ErrorReport> RecordingSink::Reports() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy is made while the lock is held, so the caller can walk it while other threads go on
    // reporting.
    return m_reports;
}

void RecordingSink::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reports.clear();
}

namespace Testing {

void RevokeErrorReporterClass()
{
    // Taking the cookie and clearing it is one step, so of two concurrent callers only one revokes
    // the registration.
    const DWORD cookie = g_cookie.exchange(0);
    if (cookie) CoRevokeClassObject(cookie);
}

void RestoreErrorReporterClass()
{
    if (g_cookie.load()) return;
    IUnknown* factory = nullptr;
    if (FAILED(CreateClassFactory(&CreateReportObject, nullptr, IID_IUnknown, reinterpret_cast<void**>(&factory))))
        return;
    DWORD cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(CLSID_ErrorReporter, factory, CLSCTX_ALL, REGCLS_MULTIPLEUSE, &cookie))) {
        DWORD expected = 0;
        // Another thread may have registered since the check at the top. The first cookie stored
        // stays, and the later registration is taken back, so one remains.
        if (!g_cookie.compare_exchange_strong(expected, cookie)) CoRevokeClassObject(cookie);
    }
    // Gives up the reference from CreateClassFactory whether or not the registration succeeded; a
    // registration has to hold its own.
    factory->Release();
}

} // namespace Testing

} // namespace Discaro::Com
