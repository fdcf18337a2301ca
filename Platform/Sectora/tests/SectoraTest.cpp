// The pre-packer over streams made by ffmpeg: what it answers, what its
// observers are told and in which order, and which index files it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/IndexFileNames.h"
#include "Pfsrc/SKObservable.h"
#include "Sectora/Sectora.h"

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

struct Report {
    int type, state, value;
};

class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        if (auto* r = dynamic_cast<LSectoraResult*>(static_cast<LCommandResult*>(argument)))
            reports.push_back({r->GetType(), r->GetState(), r->GetValue()});
    }
    std::vector<Report> reports;
};

std::string Clips()
{
    return TestSupport::RunFixture("sectora-clips-2", [](const std::string& dir) {
        const std::string ff = "ffmpeg -v error -nostdin -y ";
        return std::system(
                   (ff +
                    "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 1 -c:v mpeg2video -aspect 4:3 -b:v 4M -g 15 " +
                    dir + "/clip.m2v")
                       .c_str()) == 0 &&
            std::system((ff + "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 1 -c:a ac3 -b:a 192k " + dir +
                         "/clip.ac3")
                            .c_str()) == 0 &&
            std::system(
                (ff + "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 1 -f s16be " + dir + "/clip.pcm")
                    .c_str()) == 0;
    });
}

LFile FileOf(const std::string& path)
{
    return LFile(LString(Utf8ToUtf16(path)));
}

bool HasIndex(const std::string& path)
{
    return fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::Index)) &&
        fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::PackPlan));
}

bool HasAnyIndex(const std::string& path)
{
    return fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::Index)) ||
        fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::PackPlan));
}

class SectoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clips = Clips();
        ASSERT_FALSE(clips.empty()) << "ffmpeg could not make the clips";
        sectora.reset(CreateSectora());
        ASSERT_TRUE(sectora);
        sectora->AddObserver(&recorder);
    }
    // A private copy, so that index files of one case never meet another's.
    std::string Copy(const std::string& name)
    {
        const std::string target = dir.path() + "/" + name;
        fs::copy_file(clips + "/" + name, target);
        return target;
    }

    std::string clips;
    TestSupport::TempDir dir;
    Recorder recorder;
    std::unique_ptr<ILSectora> sectora;
};

// Each kind of stream the batches hand in: started at 0, progress only
// upward, finished with 100 before the call returns, index files beside it;
// the same stream again is done at once and tells nobody.
TEST_F(SectoraTest, PrepacksEachKindOnceThenAnswersDone)
{
    for (const char* name : {"clip.m2v", "clip.ac3", "clip.pcm"}) {
        SCOPED_TRACE(name);
        recorder.reports.clear();
        const std::string path = Copy(name);
        EXPECT_EQ(0, sectora->Prepack(FileOf(path), 1));
        ASSERT_GE(recorder.reports.size(), 2u);
        EXPECT_EQ(1, recorder.reports.front().state);
        EXPECT_EQ(0, recorder.reports.front().value);
        for (std::size_t i = 1; i + 1 < recorder.reports.size(); ++i) {
            EXPECT_EQ(1, recorder.reports[i].state);
            EXPECT_GT(recorder.reports[i].value, recorder.reports[i - 1].value);
            EXPECT_LT(recorder.reports[i].value, 100);
        }
        EXPECT_EQ(2, recorder.reports.back().state);
        EXPECT_EQ(100, recorder.reports.back().value);
        for (const Report& r : recorder.reports) EXPECT_EQ(0, r.type);
        EXPECT_TRUE(HasIndex(path));

        recorder.reports.clear();
        EXPECT_EQ(2, sectora->Prepack(FileOf(path), 0));
        EXPECT_TRUE(recorder.reports.empty());
    }
}

// Index files that no longer describe the stream are written again.
TEST_F(SectoraTest, StreamChangedSinceItsIndexIsPrepackedAgain)
{
    const std::string path = Copy("clip.m2v");
    ASSERT_EQ(0, sectora->Prepack(FileOf(path), 1));
    fs::resize_file(path, fs::file_size(path) / 2);
    recorder.reports.clear();
    EXPECT_EQ(0, sectora->Prepack(FileOf(path), 1));
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(2, recorder.reports.back().state);
}

// A stream the engine cannot prepack has started: it ends with a failed
// state, the call still answers 0, and no index file is left behind.
TEST_F(SectoraTest, EngineFailureIsNotifiedAndLeavesNoIndex)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"noise.m2v", std::string(4096, '\x5a')},
        {"noise.ac3", std::string(4096, '\x33')},
        {"empty.m2v", ""},
        {"clip.xyz", "not a stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reports.clear();
        const std::string path = TestSupport::WriteFile(dir.path() + "/" + c.name, c.content);
        EXPECT_EQ(0, sectora->Prepack(FileOf(path), 1));
        ASSERT_FALSE(recorder.reports.empty());
        EXPECT_NE(2, recorder.reports.back().state);
        EXPECT_NE(1, recorder.reports.back().state);
        EXPECT_FALSE(HasAnyIndex(path));
    }
}

// Only a call that cannot start answers something else, and tells nobody.
TEST_F(SectoraTest, CallThatCannotStartAnswersOneSilently)
{
    LFile missing = FileOf(dir.path() + "/gone.m2v");
    fs::remove(dir.path() + "/gone.m2v");
    EXPECT_EQ(1, sectora->Prepack(LFile(), 1));
    EXPECT_EQ(1, sectora->Prepack(missing, 1));
    EXPECT_TRUE(recorder.reports.empty());
}

// Attaching twice still reports once; a detached observer hears nothing.
TEST_F(SectoraTest, ObserverListIgnoresDuplicatesAndRemovals)
{
    Recorder other;
    sectora->AddObserver(&recorder);
    sectora->AddObserver(nullptr);
    sectora->AddObserver(&other);
    sectora->RemoveObserver(&other);
    const std::string path = Copy("clip.ac3");
    ASSERT_EQ(0, sectora->Prepack(FileOf(path), 1));
    int finished = 0;
    for (const Report& r : recorder.reports) finished += r.state == 2;
    EXPECT_EQ(1, finished);
    EXPECT_TRUE(other.reports.empty());
}

} // namespace
