#pragma once
// Shared by the prepacker's test programs: a report sink that records what
// the analysis files and logs, an expectation helper for the prepack error,
// and byte builders for hand-made streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MirelStager/PrePackException.h"
#include "MirelStager/PrePackReport.h"

namespace PrepackTest {

class RecordingSink : public MirelStager::ReportSink {
public:
    struct Entry {
        std::int32_t severity, kind;
        std::string text;
        std::uint32_t stringId;
        std::string source;
        std::int32_t line;
        HRESULT result;
    };
    RecordingSink() { MirelStager::SetReportSink(this); }
    ~RecordingSink() override { MirelStager::SetReportSink(nullptr); }
    void File(const MirelStager::ReportEntry& e) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({e.severity, e.kind, std::string(e.text), e.stringId, e.sourceFile ? e.sourceFile : "",
                           e.line, e.result});
    }
    void Debug(std::string_view line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        debug.emplace_back(line);
    }
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::string> debug;
};

// Runs f and answers the prepack error's text ("" when none was raised).
template <typename F>
std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const MirelStager::CPrePackException& e) {
        return e.what();
    }
    return "";
}

template <typename F>
HRESULT ErrorResult(F&& f)
{
    try {
        f();
    } catch (const MirelStager::CPrePackException& e) {
        return e.GetResult();
    }
    return S_OK;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes& operator<<(Bytes& out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes);
    return out;
}

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace PrepackTest
