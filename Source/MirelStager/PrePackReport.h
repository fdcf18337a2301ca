#pragma once
// Where the prepacker's reports and diagnostics go. The analysis files a
// report for every syntax unit it reads and two for every failure; the COM
// server installs a sink that hands them to the outside error-report object,
// tests install sinks that record them, and without a sink they are dropped.
// Diagnostics that change nothing (the syntax units' "ARRAY ERROR", "NO SO
// GOOD" lines) go to the debug log, which is standard error unless a sink
// takes them.
#include <cstdint>
#include <string_view>

#include "Base/WinTypes.h"

namespace MirelStager {

// The interface a report names (the outside object wants its id).
enum class ReportInterface { IPREPACK, IMirelStager };

inline constexpr HRESULT kTraceResult = 0x00100002; // first of an error's two reports, traces
inline constexpr HRESULT kUnitTraceResult = 0x00100000; // traces of the video syntax units

struct ReportEntry {
    std::int32_t severity = 1;
    std::int32_t kind = -1;
    std::string_view text; // empty with a string id
    std::uint32_t stringId = 0; // 1..0xFFFF: text from the string table
    const char* sourceFile = nullptr;
    std::int32_t line = 0;
    bool withClassId = false; // the PrePack class id
    ReportInterface interfaceId = ReportInterface::IPREPACK;
    HRESULT result = E_FAIL;
};

class ReportSink {
public:
    virtual ~ReportSink();
    virtual void File(const ReportEntry& entry) = 0;
    // One diagnostic line of no consequence.
    virtual void Debug(std::string_view line);
    // Trace reports of the syntax units are only built when this answers
    // true, so an analysis without a listener pays nothing for them.
    virtual bool WantsUnitTraces() const { return true; }
};

// The process's sink (null: reports dropped, diagnostics to standard error).
// The sink must outlive every analysis that may use it.
void SetReportSink(ReportSink* sink);
ReportSink* GetReportSink();

void FileReport(const ReportEntry& entry);
void DebugLog(std::string_view line);
// A prepacker trace: severity 4, kind 32, "prepackexception" line 31.
void TraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace MirelStager
