#include "OrbisantReport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Base/Utf8.h"
#include "Resource/Resource.h"

HMODULE DiscaroResourceModule_Orbisant();

namespace Orbisant {

namespace {

std::atomic<IErrorReportSink*> g_sink{nullptr};

// The string table keeps the Japanese variant of a text at its id plus this.
constexpr std::uint32_t JAPANESE_VARIANT_OFFSET = 10000;
constexpr int MAX_LOADED_TEXT = 512;

bool PrefersJapanese()
{
    // No language setting exists yet: the locale of messages decides, as it
    // does when the setting is unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

std::optional<std::u16string> LoadFromTable(std::uint32_t id)
{
    char16_t buffer[MAX_LOADED_TEXT + 1];
    const int n = LoadStringW(DiscaroResourceModule_Orbisant(), id, buffer, MAX_LOADED_TEXT + 1);
    if (n <= 0) return std::nullopt;
    return std::u16string(buffer, static_cast<std::size_t>(n));
}

std::u16string SystemMessage(HRESULT hr)
{
    switch (static_cast<std::uint32_t>(hr)) {
    case 0x80004005u: return u"Unspecified error";
    case 0x8007000Eu: return u"Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return u"The parameter is incorrect.";
    case 0x8000FFFFu: return u"Catastrophic failure";
    default: break;
    }
    return FormatText(1023, u"Unknown error 0x%0lX", static_cast<unsigned>(hr));
}

void AppendNumber(std::u16string& out, unsigned long long value, unsigned base, bool upper, bool negative,
                  int width, bool zeroPad, bool leftAlign)
{
    char digits[32];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= base;
    } while (value != 0);
    const int length = n + (negative ? 1 : 0);
    const int fill = width > length ? width - length : 0;
    if (!leftAlign && !zeroPad) out.append(static_cast<std::size_t>(fill), u' ');
    if (negative) out += u'-';
    if (!leftAlign && zeroPad) out.append(static_cast<std::size_t>(fill), u'0');
    while (n > 0) out += static_cast<char16_t>(digits[--n]);
    if (leftAlign) out.append(static_cast<std::size_t>(fill), u' ');
}

} // namespace

const ReportGuid IID_IDVDMuxer{0xDCA69E68, 0xBB2F, 0x4337, {0xA0, 0xCA, 0x99, 0xFA, 0xC9, 0xFE, 0x75, 0xD6}};
const ReportGuid GUID_NULL_REPORT{};

bool ReportGuid::IsNull() const
{
    if (data1 != 0 || data2 != 0 || data3 != 0) return false;
    for (auto b : data4)
        if (b != 0) return false;
    return true;
}

std::u16string ReportGuid::ToRegistryForm() const
{
    return FormatText(64, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, unsigned(data2),
                      unsigned(data3), unsigned(data4[0]), unsigned(data4[1]), unsigned(data4[2]),
                      unsigned(data4[3]), unsigned(data4[4]), unsigned(data4[5]), unsigned(data4[6]),
                      unsigned(data4[7]));
}

void SetErrorReportSink(IErrorReportSink* sink) { g_sink.store(sink); }

HRESULT RecordingErrorReportSink::Submit(const FiledReport& report)
{
    reports.push_back(report);
    return S_OK;
}

ScopedReportRecorder::ScopedReportRecorder() { SetErrorReportSink(&sink); }
ScopedReportRecorder::~ScopedReportRecorder() { SetErrorReportSink(nullptr); }

std::optional<std::u16string> LoadModuleString(std::uint32_t id)
{
    if (PrefersJapanese()) {
        if (auto ja = LoadFromTable(id + JAPANESE_VARIANT_OFFSET)) return ja;
    }
    return LoadFromTable(id);
}

HRESULT ReportError(std::int32_t severity, std::int32_t kind, const ReportText& description,
                    const char16_t* sourceFile, std::int32_t line, const ReportGuid& classId,
                    const ReportGuid& interfaceId, const char16_t* extraText, std::int32_t extraNumber,
                    HRESULT result)
{
    IErrorReportSink* sink = g_sink.load();
    if (sink == nullptr) return E_FAIL; // the object cannot be created: the report is dropped
    FiledReport r;
    r.severity = severity;
    r.kind = kind;
    switch (description.kind) {
    case ReportText::Kind::Text: r.description = description.text; break;
    case ReportText::Kind::StringId: r.description = LoadModuleString(description.id); break;
    case ReportText::Kind::None: r.description = SystemMessage(result); break;
    }
    r.result = result;
    if (sourceFile != nullptr) {
        r.sourceFile = std::u16string(sourceFile);
        r.sourceLine = line;
    }
    if (!classId.IsNull()) r.classId = classId.ToRegistryForm();
    if (!interfaceId.IsNull()) r.interfaceId = interfaceId.ToRegistryForm();
    if (extraText != nullptr) {
        r.extraText = std::u16string(extraText);
        r.extraNumber = extraNumber;
    }
    return sink->Submit(r);
}

std::u16string FormatTextV(std::size_t maxUnits, const char16_t* format, va_list args)
{
    std::u16string out;
    for (const char16_t* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        bool zeroPad = false, leftAlign = false;
        for (; *p == u'0' || *p == u'-'; ++p) (*p == u'0' ? zeroPad : leftAlign) = true;
        int width = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) width = width * 10 + (*p - u'0');
        int longs = 0;
        for (; *p == u'l' || *p == u'h'; ++p)
            if (*p == u'l') ++longs;
        switch (*p) {
        case u'd':
        case u'i': {
            long long v = longs >= 2 ? va_arg(args, long long) : va_arg(args, int);
            const bool neg = v < 0;
            AppendNumber(out, neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v),
                         10, false, neg, width, zeroPad, leftAlign);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v = longs >= 2 ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
            AppendNumber(out, v, *p == u'u' ? 10 : 16, *p == u'X', false, width, zeroPad, leftAlign);
            break;
        }
        case u'c': out += static_cast<char16_t>(va_arg(args, int)); break;
        case u's': {
            const char16_t* s = va_arg(args, const char16_t*);
            std::u16string text = s != nullptr ? std::u16string(s) : std::u16string(u"(null)");
            const std::size_t fill = width > static_cast<int>(text.size()) ? width - text.size() : 0;
            if (!leftAlign) out.append(fill, u' ');
            out += text;
            if (leftAlign) out.append(fill, u' ');
            break;
        }
        case 0: --p; break;
        default: out += u'%'; out += *p; break;
        }
        if (out.size() > maxUnits) break;
    }
    if (out.size() > maxUnits) out.resize(maxUnits);
    return out;
}

std::u16string FormatText(std::size_t maxUnits, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string s = FormatTextV(maxUnits, format, args);
    va_end(args);
    return s;
}

std::u16string FromUtf8(const char* text)
{
    std::u16string out;
    Discaro::Text::DecodeUtf8(text != nullptr ? text : "", out);
    return out;
}

} // namespace Orbisant

namespace Orbisant {
std::string ToUtf8(const std::u16string& text) { return Discaro::Text::Utf16ToUtf8(text, U'?'); }
} // namespace Orbisant
