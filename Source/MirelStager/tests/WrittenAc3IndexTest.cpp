// The index of an AC-3 stream made from its bytes as they are written: the
// same files as the analysis of the finished stream, whatever the sizes of
// the writes, and nothing at all where the analysis would refuse the stream
// or unless every byte of the whole stream was seen in order and committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/IndexFileNames.h"
#include "MirelStager/PrePackEngine.h"
#include "MirelStager/WrittenAc3Index.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::Bytes;

namespace {

namespace fs = std::filesystem;

bool MakeAc3(const std::string& path, const std::string& args)
{
    return TestSupport::Output("ffmpeg -v error -y " + args + " -c:a ac3 -f ac3 '" + path + "' </dev/null && echo ok")
               .find("ok") != std::string::npos;
}

std::string IndexOf(const std::string& clip)
{
    return IndexFilePath(clip, IndexFileKind::Index);
}
std::string PlanOf(const std::string& clip)
{
    return IndexFilePath(clip, IndexFileKind::PackPlan);
}

void WriteInSteps(WrittenAc3Index& index, const std::string& bytes, std::size_t step)
{
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t n = std::min(step, bytes.size() - at);
        index.Write(at, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
    }
}

// The clip indexed from its bytes in writes of `step`: whether it was
// committed; its files are then in place.
bool IndexAsWritten(const std::string& clip, std::size_t step)
{
    fs::remove(IndexOf(clip));
    fs::remove(PlanOf(clip));
    WrittenAc3Index written;
    if (!written.Begin(clip)) return false;
    WriteInSteps(written, TestSupport::ReadFile(clip), step);
    return written.Commit();
}

// The analysis's own files of the clip, or false when it refuses it.
bool Analyse(const std::string& clip, std::string& index, std::string& plan)
{
    fs::remove(IndexOf(clip));
    fs::remove(PlanOf(clip));
    CPrePackEngine engine;
    try {
        engine.SetFile(clip);
        engine.Identify();
        engine.PrePack(nullptr);
    } catch (...) {
        return false;
    }
    index = TestSupport::ReadFile(IndexOf(clip));
    plan = TestSupport::ReadFile(PlanOf(clip));
    return true;
}

// A 192 kbit/s stereo syncframe at 48 kHz, its body filler.
void AppendFrame(Bytes& out)
{
    out.insert(out.end(), {0x0B, 0x77, 0x00, 0x00, 20, 0x08, 0x40});
    out.insert(out.end(), 768 - 7, 0x22);
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WrittenAc3Index, AStreamIndexedAsItIsWrittenGivesTheFilesItsOwnAnalysisWrites)
{
    TestSupport::TempDir dir;
    // Time stamps between the frames, which the analysis counts as padding.
    Bytes stamped;
    for (int i = 0; i < 40; ++i) {
        stamped.insert(stamped.end(), {0x01, 0x10, 0x00, 0x00});
        AppendFrame(stamped);
    }
    const struct Stream {
        const char* name;
        const char* ffmpeg; // or empty: the stamped stream
    } streams[] = {
        {"stereo.ac3", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 -b:a 192k"},
        {"surround.ac3", "-f lavfi -i sine=sample_rate=48000:duration=2 -ac 6 -b:a 448k"},
        {"mono.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1 -ac 1 -b:a 96k"},
        {"stamped.ac3", ""},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        const std::string clip = dir / stream.name;
        if (*stream.ffmpeg)
            ASSERT_TRUE(MakeAc3(clip, stream.ffmpeg));
        else
            TestSupport::WriteFile(clip, PrepackTest::AsString(stamped));
        std::string index, plan;
        ASSERT_TRUE(Analyse(clip, index, plan));
        ASSERT_FALSE(index.empty());
        ASSERT_FALSE(plan.empty());
        // Writes that cut syncwords, headers, frames and time stamps apart,
        // a frame's worth, the encoder's runs and the whole stream at once.
        for (const std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{768}, std::size_t{4099},
                                       std::size_t{64 * 1792}, std::size_t{1} << 24}) {
            SCOPED_TRACE(step);
            ASSERT_TRUE(IndexAsWritten(clip, step));
            EXPECT_TRUE(TestSupport::ReadFile(IndexOf(clip)) == index);
            EXPECT_TRUE(TestSupport::ReadFile(PlanOf(clip)) == plan);
            CPrePackEngine check;
            EXPECT_TRUE(check.IsPrePacked(clip));
        }
    }
}

// Damaged streams (cut short, bytes flipped, syncwords and zeros dropped
// in): where the analysis takes one, the index made as it is written is its
// very files; where the analysis refuses one, nothing is written, and the
// analysis, reading the stream itself, tells why.
TEST(WrittenAc3Index, ADamagedStreamIsIndexedAsTheAnalysisDoesOrNotAtAll)
{
    TestSupport::TempDir dir;
    Bytes base;
    for (int i = 0; i < 30; ++i) AppendFrame(base);
    const std::string clip = dir / "a.ac3";
    int taken = 0, refused = 0;
    for (const Bytes& damaged : PrepackTest::Mutations(base, 7, 48)) {
        SCOPED_TRACE(taken + refused);
        TestSupport::WriteFile(clip, PrepackTest::AsString(damaged));
        std::string index, plan;
        const bool analysed = Analyse(clip, index, plan);
        for (const std::size_t step : {std::size_t{3}, std::size_t{1000}}) {
            const bool written = IndexAsWritten(clip, step);
            EXPECT_EQ(written, analysed && !damaged.empty());
            if (written) {
                EXPECT_TRUE(TestSupport::ReadFile(IndexOf(clip)) == index);
                EXPECT_TRUE(TestSupport::ReadFile(PlanOf(clip)) == plan);
            } else {
                EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.ac3"});
            }
        }
        ++(analysed ? taken : refused);
    }
    // The damage both ways.
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

TEST(WrittenAc3Index, WritesNothingUnlessTheWholeStreamWasSeenAndCommitted)
{
    TestSupport::TempDir dir;
    Bytes frames;
    for (int i = 0; i < 20; ++i) AppendFrame(frames);
    const std::string bytes = PrepackTest::AsString(frames);
    const std::string half = bytes.substr(0, bytes.size() / 2);

    enum class Way { Dropped, Gap, LongerOnDisc, ShorterOnDisc, Empty, NotAc3 };
    const struct Case {
        const char* what;
        Way way;
    } cases[] = {
        {"released before its commit (a conversion stopped or failed)", Way::Dropped},
        {"a write that does not follow on", Way::Gap},
        {"a stream on disc longer than the bytes seen", Way::LongerOnDisc},
        {"a stream on disc shorter than the bytes seen", Way::ShorterOnDisc},
        {"no bytes", Way::Empty},
        {"a stream the analysis does not index as AC-3", Way::NotAc3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempDir folder;
        const std::string name = c.way == Way::NotAc3 ? "clip.m2v" : "clip.ac3";
        const std::string clip = folder / name;
        std::string onDisc = bytes, seen = bytes;
        if (c.way == Way::LongerOnDisc) seen = half;
        if (c.way == Way::ShorterOnDisc) onDisc = half;
        if (c.way == Way::Empty) onDisc = seen = std::string();
        TestSupport::WriteFile(clip, onDisc);
        {
            WrittenAc3Index written;
            if (c.way == Way::NotAc3) {
                EXPECT_FALSE(written.Begin(clip));
                continue;
            }
            ASSERT_TRUE(written.Begin(clip));
            if (c.way == Way::Gap) {
                const auto* data = reinterpret_cast<const std::uint8_t*>(seen.data());
                written.Write(0, data, 1000);
                written.Write(2000, data + 2000, seen.size() - 2000);
            } else {
                WriteInSteps(written, seen, 2048);
            }
            if (c.way != Way::Dropped) {
                EXPECT_FALSE(written.Commit());
            }
        }
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{name});
        CPrePackEngine check;
        if (!onDisc.empty()) {
            EXPECT_FALSE(check.IsPrePacked(clip));
        }
    }
}
