// The index of a video stream made from its bytes as they are written: the
// same files as the analysis of the finished stream, whatever the sizes of
// the writes, and nothing at all unless every byte of the whole stream was
// seen in order, scanned and committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/IndexFileNames.h"
#include "MirelStager/PrePackEngine.h"
#include "MirelStager/WrittenVideoIndex.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;

namespace {

namespace fs = std::filesystem;

bool MakeStream(const std::string& path, const std::string& source, const std::string& codecArgs)
{
    return TestSupport::Output("ffmpeg -v error -y -f lavfi -i " + source + " " + codecArgs + " '" + path +
                               "' </dev/null && echo ok")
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

// Shows the bytes to the index in writes of `step` bytes each.
void WriteInSteps(WrittenVideoIndex& index, const std::string& bytes, std::size_t step)
{
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t n = std::min(step, bytes.size() - at);
        index.Write(at, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
    }
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WrittenVideoIndex, AStreamIndexedAsItIsWrittenGivesTheFilesItsOwnAnalysisWrites)
{
    TestSupport::TempDir dir;
    const struct Stream {
        const char* name;
        const char* source;
        const char* codec;
    } streams[] = {
        // A second of MPEG-2: one piece of the scan and a short one.
        {"short.m2v", "testsrc=size=720x480:rate=30000/1001:duration=1",
         "-c:v mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 4M -f mpeg2video"},
        // Past the size the analysis reads with helpers (which map runs of
        // zeros for it), its constant rate stuffed with zeros.
        {"long.m2v", "testsrc=size=720x480:rate=30000/1001:duration=5",
         "-c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 15M -minrate 15M -maxrate 15M -bufsize 1835k "
         "-sc_threshold 1000000000 -f mpeg2video"},
        {"first.m1v", "testsrc=size=352x240:rate=30000/1001:duration=1", "-c:v mpeg1video -aspect 4:3 -b:v 1M -f mpeg1video"},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        const std::string clip = dir / stream.name;
        ASSERT_TRUE(MakeStream(clip, stream.source, stream.codec));
        const std::string bytes = TestSupport::ReadFile(clip);
        ASSERT_GT(bytes.size(), 4096u);

        CPrePackEngine engine;
        engine.SetFile(clip);
        engine.Identify();
        engine.PrePack(nullptr);
        const std::string index = TestSupport::ReadFile(IndexOf(clip));
        const std::string plan = TestSupport::ReadFile(PlanOf(clip));
        ASSERT_FALSE(index.empty());

        // Writes of the scan's piece, less and more than one, and steps
        // that end anywhere, start codes and runs of stuffing cut apart.
        for (const std::size_t step : {std::size_t{3}, std::size_t{2048}, CVideoIPF::kScanPiece,
                                       CVideoIPF::kScanPiece + 1, std::size_t{100003}, std::size_t{1} << 20}) {
            SCOPED_TRACE(step);
            fs::remove(IndexOf(clip));
            fs::remove(PlanOf(clip));
            WrittenVideoIndex written;
            ASSERT_TRUE(written.Begin(clip));
            WriteInSteps(written, bytes, step);
            ASSERT_TRUE(written.Commit());
            EXPECT_TRUE(TestSupport::ReadFile(IndexOf(clip)) == index);
            EXPECT_TRUE(TestSupport::ReadFile(PlanOf(clip)) == plan);
            // And the analysis takes the stream for analysed.
            CPrePackEngine check;
            EXPECT_TRUE(check.IsPrePacked(clip));
        }
    }
}

TEST(WrittenVideoIndex, WritesNothingUnlessTheWholeStreamWasSeenScannedAndCommitted)
{
    TestSupport::TempDir dir;
    const std::string made = dir / "made.m2v";
    ASSERT_TRUE(MakeStream(made, "testsrc=size=720x480:rate=30000/1001:duration=1",
                           "-c:v mpeg2video -aspect 4:3 -b:v 4M -f mpeg2video"));
    const std::string bytes = TestSupport::ReadFile(made);
    fs::remove(made);
    const std::string half = bytes.substr(0, bytes.size() / 2);

    enum class Way { Dropped, Gap, LongerOnDisc, ShorterOnDisc, Refused, Empty, NotVideo };
    const struct Case {
        const char* what;
        Way way;
    } cases[] = {
        {"released before its commit (a conversion stopped or failed)", Way::Dropped},
        {"a write that does not follow on", Way::Gap},
        {"a stream on disc longer than the bytes seen", Way::LongerOnDisc},
        {"a stream on disc shorter than the bytes seen", Way::ShorterOnDisc},
        {"bytes the analysis refuses", Way::Refused},
        {"no bytes", Way::Empty},
        {"a stream the analysis does not index as video", Way::NotVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempDir folder;
        const std::string clip = folder / (c.way == Way::NotVideo ? "clip.ac3" : "clip.m2v");
        std::string onDisc = bytes;
        std::string seen = bytes;
        if (c.way == Way::LongerOnDisc) seen = half;
        if (c.way == Way::ShorterOnDisc) onDisc = half;
        if (c.way == Way::Refused) onDisc = seen = std::string(300000, '\x5A');
        if (c.way == Way::Empty) onDisc = seen = std::string();
        TestSupport::WriteFile(clip, onDisc);
        {
            WrittenVideoIndex written;
            if (c.way == Way::NotVideo) {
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
        // Only the stream is left: no index, no pack plan, no temporary file.
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"clip.m2v"});
        CPrePackEngine check;
        if (!onDisc.empty()) {
            EXPECT_FALSE(check.IsPrePacked(clip));
        }
    }
}

// The index and pack plan of a stream indexed as it is written are left to
// the write-back like the stream itself: what a crash can leave of them (a
// file renamed into place without all its bytes) is no analysis, and the
// analysis makes them again.
TEST(WrittenVideoIndex, FilesCutShortAreMadeAgain)
{
    TestSupport::TempDir dir;
    const std::string clip = dir / "clip.m2v";
    ASSERT_TRUE(MakeStream(clip, "testsrc=size=720x480:rate=30000/1001:duration=2",
                           "-c:v mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 6M -f mpeg2video"));
    const std::string bytes = TestSupport::ReadFile(clip);
    {
        WrittenVideoIndex written;
        ASSERT_TRUE(written.Begin(clip));
        WriteInSteps(written, bytes, 65536);
        ASSERT_TRUE(written.Commit());
    }
    const std::string index = TestSupport::ReadFile(IndexOf(clip));
    const std::string plan = TestSupport::ReadFile(PlanOf(clip));
    ASSERT_GT(plan.size(), 20u);
    ASSERT_EQ(plan.size() % 10, 0u);

    const struct Case {
        const char* what;
        std::string index;
        std::string plan;
    } cases[] = {
        {"an empty index", "", plan},
        {"an index cut inside its header", index.substr(0, 30), plan},
        {"an index cut inside its GOPs", index.substr(0, index.size() - 7), plan},
        {"an empty pack plan", index, ""},
        {"a pack plan without its last record", index, plan.substr(0, plan.size() - 10)},
        {"a pack plan cut inside a record", index, plan.substr(0, plan.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepackTest::ExpectMadeAgain(clip, IndexOf(clip), PlanOf(clip), c.index, c.plan, index, plan);
        CPrePackEngine engine;
        EXPECT_NO_THROW(engine.LoadPrePack(clip));
        EXPECT_EQ(engine.GetDuration(), 60);
    }
}
