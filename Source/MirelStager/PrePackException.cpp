/*
 * Turns failures into exceptions that carry an HRESULT plus either a bounded text or a numeric
 * message code, and passes report entries and debug lines to one process-wide sink. The throw
 * helpers format their text, then throw; filing happens separately, when Report is called on the
 * exception. Report and TraceMessage both go through FileReport, which drops the entry while no
 * sink is set, so a sink must be installed beforehand.
 */
#include "PrePackException.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "PrePackReport.h"

namespace MirelStager {

namespace {

constexpr std::size_t kMaxText = 1023;

// Uses up args, so a caller needs a fresh va_start for another pass. vsnprintf returns the
// untruncated length: for a 1500-character message it returns 1500 while the buffer holds 1023
// plus the terminator, and the min keeps the copy inside the buffer. A formatting error gives an
// empty string.
std::string FormatV(const char* format, va_list args)
{
    char buffer[kMaxText + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return std::string();
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxText));
}

std::atomic<ReportSink*>& Sink()
{
    // A function-local static is built on first use, so code running during another file's static
    // initialisation can already reach it.
    static std::atomic<ReportSink*> sink{nullptr};
    return sink;
}

} // namespace

CPrePackException::CPrePackException(HRESULT result, std::string text)
    : result_(result), hasText_(true), text_(std::move(text))
{
    if (text_.size() > kMaxText) text_.resize(kMaxText);
}

CPrePackException::CPrePackException(HRESULT result, std::uint32_t code) : result_(result), code_(code)
{ }

CPrePackException::~CPrePackException() = default;

const char* StringTableText(std::uint32_t code)
{
    switch (code) {
    case 2000: return "AC3 error - Support fixed byte length of IEC958 TimeStamp. ";
    case 2001: return "AC3 error - Support only a file began from SYNCWORD or IEC958 SYNCWORD.. ";
    case 2200: return "DTS Error - Allow 188 to 1509 k bit rate - DVD spec restriction VIX-47";
    case 2201: return "DTS error - Support fixed padding byte length.";
    case 19777: return "MPEG Audio Error - Not found a correct sync word. May be not MPEG Audio file or VBR file. ";
    case 19778: return "MPEG Audio Error - Unsupported MPEG Audio VBR.";
    default: return nullptr;
    }
}

const char* CPrePackException::what() const noexcept
{
    // Tests the flag, not the length, so an empty text is returned as empty. The pointer belongs
    // to the exception and dies with it.
    if (hasText_) return text_.c_str();
    const char* text = StringTableText(code_);
    return text ? text : "prepack error";
}

void CPrePackException::Report() const
{
    ReportEntry first;
    first.severity = hasText_ ? 2 : 4;
    first.kind = 32;
    first.sourceFile = "prepackexception";
    first.line = hasText_ ? 102 : 107;
    first.result = kTraceResult;
    if (hasText_)
        first.text = text_;
    else
        first.stringId = code_;
    FileReport(first);
    // The second entry repeats the text or code, but carries the exception's own result in place
    // of kTraceResult.
    ReportEntry second = first;
    second.severity = 1;
    second.kind = -1;
    second.line = hasText_ ? 103 : 108;
    second.result = result_;
    FileReport(second);
}

void ThrowPrepack(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    throw CPrePackException(E_FAIL, std::move(text));
}

void ThrowPrepackResult(HRESULT result, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    throw CPrePackException(result, std::move(text));
}

void ThrowUndefined()
{
    throw CPrePackException(E_FAIL, std::string(kUndefinedError));
}

void ThrowOutOfMemory()
{
    // Code 0 has no table entry, so what() answers "prepack error"; no message string is built
    // while memory is short.
    throw CPrePackException(E_OUTOFMEMORY, std::uint32_t{0});
}

ReportSink::~ReportSink() = default;

void ReportSink::Debug(std::string_view line)
{
    std::cerr << line;
}

void SetReportSink(ReportSink* sink)
{
    Sink().store(sink);
}
ReportSink* GetReportSink()
{
    return Sink().load();
}

void FileReport(const ReportEntry& entry)
{
    // A single load serves both the test and the call, so a concurrent SetReportSink(nullptr)
    // cannot slip a null in between. The sink is not owned and must outlive calls already under
    // way.
    if (ReportSink* sink = Sink().load()) sink->File(entry);
}

void DebugLog(std::string_view line)
{
    if (ReportSink* sink = Sink().load())
        sink->Debug(line);
    else
        std::cerr << line;
}

void TraceMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    ReportEntry entry;
    entry.severity = 4;
    entry.kind = 32;
    entry.text = text;
    entry.sourceFile = "prepackexception";
    entry.line = 31;
    entry.result = kTraceResult;
    FileReport(entry);
}

} // namespace MirelStager
