#pragma once
// Shared by the prepacker's test programs: a report sink that records what
// the analysis files and logs, an expectation helper for the prepack error,
// and byte builders for hand-made streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "MirelStager/PrePackEngine.h"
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
        entries.push_back(
            {e.severity, e.kind, std::string(e.text), e.stringId, e.sourceFile ? e.sourceFile : "", e.line, e.result});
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

inline std::string AsString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Damaged copies of a good input: cut short, bytes flipped, zeros and
// start-code-like patterns dropped in. Deterministic for a seed.
inline std::vector<Bytes> Mutations(const Bytes& base, unsigned seed, int count)
{
    std::vector<Bytes> out;
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int i = 0; i < count && !base.empty(); ++i) {
        Bytes b = base;
        switch (i % 4) {
        case 0: b.resize(next() % b.size()); break;
        case 1:
            for (int k = 0; k < 8; ++k) b[next() % b.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
            break;
        case 2: {
            const std::size_t at = next() % b.size();
            static const std::uint8_t kPatterns[][4] = {{0, 0, 1, 0xB3},       {0, 0, 1, 0x00},
                                                        {0, 0, 1, 0xB5},       {0x0B, 0x77, 0, 0},
                                                        {0xFF, 0xFC, 0xB4, 0}, {0x7F, 0xFE, 0x80, 1}};
            const auto& p = kPatterns[next() % 6];
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), p, p + 4);
            break;
        }
        default: {
            const std::size_t at = next() % b.size();
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), next() % 40000, 0);
            break;
        }
        }
        out.push_back(std::move(b));
    }
    return out;
}

// An index and pack plan as a crash may leave them (`index`, `plan`) are no
// analysis of `clip`: not prepacked, not loaded, and the analysis makes the
// whole files (`wholeIndex`, `wholePlan`) again.
inline void ExpectMadeAgain(const std::string& clip, const std::string& indexPath, const std::string& planPath,
                            const std::string& index, const std::string& plan, const std::string& wholeIndex,
                            const std::string& wholePlan)
{
    TestSupport::WriteFile(indexPath, index);
    TestSupport::WriteFile(planPath, plan);
    MirelStager::CPrePackEngine engine;
    bool prepacked = true;
    EXPECT_NO_THROW(prepacked = engine.IsPrePacked(clip));
    EXPECT_FALSE(prepacked);
    EXPECT_ANY_THROW(engine.LoadPrePack(clip));
    engine.SetFile(clip);
    engine.Identify();
    engine.PrePack(nullptr);
    EXPECT_TRUE(TestSupport::ReadFile(indexPath) == wholeIndex);
    EXPECT_TRUE(TestSupport::ReadFile(planPath) == wholePlan);
    EXPECT_TRUE(engine.IsPrePacked(clip));
    EXPECT_NO_THROW(engine.LoadPrePack(clip));
}

} // namespace PrepackTest
