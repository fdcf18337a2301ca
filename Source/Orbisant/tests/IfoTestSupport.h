#pragma once
// Helpers of the IFO model's tests: the code a call raises, hex text of
// numbers, and a compile-target root around any record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Com/ErrorReporter.h"
#include "Orbisant/cdvdbaseclasses.h"

namespace IfoTest {

// One report as the error-report object received it, field by field, and
// the order of the setter calls.
struct FiledReport {
    std::int32_t severity = 0;
    std::int32_t kind = 0;
    std::optional<std::u16string> description;
    HRESULT result = 0;
    std::optional<std::u16string> sourceFile;
    std::optional<std::int32_t> sourceLine;
    std::optional<std::u16string> classId;
    std::optional<std::u16string> interfaceId;
    std::optional<std::u16string> extraText;
    std::optional<std::int32_t> extraNumber;
    std::vector<Discaro::Com::ReportField> order;
};

// Records every report while it lives (tests run with reports discarded
// otherwise).
class ScopedReportRecorder {
public:
    ScopedReportRecorder();
    ~ScopedReportRecorder();
    ScopedReportRecorder(const ScopedReportRecorder&) = delete;
    ScopedReportRecorder& operator=(const ScopedReportRecorder&) = delete;

    struct Sink : Discaro::Com::ErrorReportSink {
        HRESULT OnReport(const Discaro::Com::ErrorReport& report) override;
        std::vector<FiledReport> reports;
    } sink;

private:
    Discaro::Com::ErrorReportSink* m_previous;
};

// The code of the CMuxerException the call raises, 0 when it raises none.
template <class F>
std::uint32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const Orbisant::CMuxerException& e) {
        return e.GetCode();
    }
    return 0;
}

// The text of a text-carrying CMuxerException, empty when none is raised.
template <class F>
std::u16string TextOf(F&& f)
{
    try {
        f();
    } catch (const Orbisant::CMuxerException& e) {
        return e.GetText();
    }
    return {};
}

// The path of names down to the first incomplete field, empty when the
// tree is complete: what a failed completeness check is missing.
inline std::u16string FirstIncomplete(Orbisant::CDvdBase& node)
{
    if (node.IsComplete()) return {};
    const char16_t* name = node.GetName();
    std::u16string here = name != nullptr ? name : u"?";
    for (std::size_t i = 0; i < node.GetChildCount(); ++i) {
        const std::u16string below = FirstIncomplete(*node.GetChild(i));
        if (!below.empty()) return here + u"/" + below;
    }
    return here;
}

inline std::u16string Hex(std::uint64_t value, int bytes)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string s(static_cast<std::size_t>(2 * bytes), u'0');
    for (int i = 2 * bytes - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return s;
}

inline std::u16string Zeros(int bytes)
{
    return Hex(0, bytes);
}

inline std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
        b[at + 3];
}
inline std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// A compile target whose only child is one record.
template <class Record>
struct Target : Orbisant::CFieldCursor {
    Target()
    {
        Add(record);
        Restart();
    }
    Record record;
};

std::u16string U(const char* ascii);

} // namespace IfoTest

using IfoTest::FiledReport;
using IfoTest::ScopedReportRecorder;
