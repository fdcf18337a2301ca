/*
 * Files error reports through a COM error-report object. ReportError creates one object per call,
 * sets the fields that were given and submits it; DescriptionFor turns the tagged description into
 * a BSTR, using the HRESULT's message when no description is given. TraceMessage formats its text
 * with FormatReportTextV and files it through ReportError with fixed fields. The shared state is
 * the resource module, which SetReportResources has to set before a report by id that needs it.
 */
#include "Com/ReportError.h"

#include <cstdio>

#include "Base/TextFormat.h"
#include "Com/Com.h"
#include "Com/ErrorReporter.h"
#include "Com/Object.h"

namespace Discaro::Com {

namespace {

// One per module: this library is compiled into each reporting server.
HMODULE g_resources = nullptr;

constexpr int STRING_BUFFER = 512;
constexpr IID IID_IPREPACK = MakeGuid("3F0B8744-1912-4098-9A8A-06477E380DAC");

BSTR DescriptionFor(const ReportText& description, HRESULT hr)
{
    switch (description.GetKind()) {
    case ReportText::Kind::Text: return SysAllocString(description.GetText());
    case ReportText::Kind::Id: {
        const UINT id = description.GetId();
        // String ids are 16 bits wide and zero is refused, so 0x10000 gives a null description
        // instead of a lookup of a wrapped id.
        if (id < 1 || id > 0xFFFF) return nullptr;
        char16_t buffer[STRING_BUFFER];
        HMODULE module = g_resources ? g_resources : GetModuleHandleA(nullptr);
        const int units = LoadStringW(module, id, buffer, STRING_BUFFER);
        return units > 0 ? SysAllocStringLen(buffer, static_cast<UINT>(units)) : nullptr;
    }
    // Reached by None alone: a failed id lookup has already returned null and does not fall back
    // to the system's message.
    case ReportText::Kind::None: break;
    }
    if (auto message = SystemMessage(hr)) return AllocBstr(*message);
    char text[40];
    // The code is a 32-bit value; long is wider here.
    std::snprintf(text, sizeof text, "Unknown error 0x%0lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    return AllocBstr(wide);
}

} // namespace

void SetReportResources(HMODULE module)
{
    g_resources = module;
}

HRESULT ReportError(LONG severity, LONG kind, const ReportText& description, const char16_t* sourceFile, LONG line,
                    REFCLSID clsid, REFIID iid, const char16_t* extraText, LONG extraNumber, HRESULT hr)
{
    Ptr<IErrorReporter> reporter;
    HRESULT created =
        CoCreateInstance(CLSID_ErrorReporter, nullptr, CLSCTX_ALL, IID_IErrorReporter, reporter.OutVoid());
    if (FAILED(created)) return created;
    if (!reporter) return E_UNEXPECTED;
    // The setters' results are not looked at; the caller learns only of a failed creation or of
    // Submit's answer.
    reporter->SetSeverity(severity);
    reporter->SetKind(kind);
    {
        Bstr text;
        text.Attach(DescriptionFor(description, hr));
        reporter->SetDescription(text.Get());
    }
    reporter->SetResult(hr);
    // The line number goes with the file name and is dropped without one, as extraNumber is below
    // without extraText.
    if (sourceFile) {
        Bstr file(sourceFile);
        reporter->SetSourceFile(file.Get());
        reporter->SetSourceLine(line);
    }
    if (!IsNullGuid(clsid)) {
        Bstr text(GuidToString(clsid));
        reporter->SetClassId(text.Get());
    }
    if (!IsNullGuid(iid)) {
        Bstr text(GuidToString(iid));
        reporter->SetInterfaceId(text.Get());
    }
    if (extraText) {
        Bstr text(extraText);
        reporter->SetExtraText(text.Get());
        reporter->SetExtraNumber(extraNumber);
    }
    return reporter->Submit();
}

std::u16string FormatReportTextV(const char16_t* format, va_list args)
{
    std::u16string text = Discaro::Text::FormatV(format ? format : u"", args);
    if (text.size() > REPORT_TEXT_LIMIT) text.resize(REPORT_TEXT_LIMIT);
    return text;
}

std::u16string FormatReportText(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = FormatReportTextV(format, args);
    va_end(args);
    return text;
}

void TraceMessage(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string text = FormatReportTextV(format, args);
    va_end(args);
    // ReportText keeps only the pointer, so text has to live until ReportError returns. The result
    // is ignored: a trace that cannot be filed is dropped.
    ReportError(4, 32, ReportText::Text(text.c_str()), u"prepackexception", 31, CLSID_NULL, IID_IPREPACK, nullptr, 0,
                0x00100002);
}

} // namespace Discaro::Com
