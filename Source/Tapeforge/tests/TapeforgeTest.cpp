// The converter over a structure manager of fake materials whose source
// files hold real streams: which files are queued, which materials are
// replaced, and the notices of runs that finish, fail and are aborted.
#include "Tapeforge/ILTapeforge.h"

#include "Base/testing/RunFixture.h"
#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "Events/WinEvent.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/ModelHold.h"
#include "Keelform/testing/ManagerTestSupport.h"
#include "Pfsrc/SKObservable.h"
#include "QltMediaObject/testing/TestMedia.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Varnis;
using namespace ManagerTests;

namespace {

// A flat copy of one conversion result, so the checks can read it after the run. In the tests
// below a null cut marks a notice about the whole run. Status 0 opens a run, 1 carries progress, 2
// is a finish, 3 an aborted run and 4 a failed task.
struct Notice {
    int status, error;
    unsigned remaining, total, done;
    ILGlyphCut* cut;
    unsigned progress;
};

// Notices arrive while the test thread waits, so the list sits behind m_lock and is handed out as
// a copy. A recorder must stay alive until Finish has released the converter that calls it.
class Recorder final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // dynamic_cast cannot start from a void pointer, hence the static_cast to the base first.
        // A result of another type gives null and is passed over.
        const auto* r = dynamic_cast<const LTpxFileConversionResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        EXPECT_EQ(r->m_kind, 2);
        std::lock_guard<std::mutex> guard(m_lock);
        notices.push_back(
            {r->m_status, r->m_errorCode, r->m_remaining, r->m_total, r->m_done, r->m_cut, r->m_progress});
        // The callback runs with m_lock held, so it must not call Notices(): std::mutex is not
        // recursive. The reference it gets is good for the call alone, since a later push_back may
        // move the elements.
        if (onNotice) onNotice(notices.back());
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return notices;
    }
    std::function<void(const Notice&)> onNotice;

private:
    std::mutex m_lock;
    std::vector<Notice> notices;
};

// Real streams, made once per run: a short and a long tape-format file, and
// a program stream.
std::string Stream(const std::string& name)
{
    static const std::string folder = TestSupport::RunFixture("tapeforge-media", [](const std::string& dir) {
        const std::string ff = "ffmpeg -nostdin -y -hide_banner -loglevel error ";
        // One second is enough for runs that go to their end; six seconds leave the abort test
        // time to act on a progress notice.
        for (const auto& [stem, seconds] : {std::pair<std::string, int>{"short", 1}, {"long", 6}}) {
            if (QltTest::Run(ff + QltTest::Ramp("720x480", "30000/1001", seconds) + " " +
                             QltTest::Tone(48000, seconds) + " -c:v mpeg2video -b:v 6M -c:a mp2 -ar 48000 -f mpegts '" +
                             dir + "/" + stem + ".ts'") != 0)
                return false;
            // An MPEG transport stream null packet: 188 bytes, sync byte 0x47, then 0x1F and the
            // 0xFF left by the fill, which give PID 0x1FFF, and 0x10 for payload without an
            // adaptation field. Two of them go in front of the plain stream, so its first packet
            // starts at byte 376 and packet alignment is kept.
            std::string null(188, '\xFF');
            null[0] = 0x47;
            null[1] = 0x1F;
            null[3] = 0x10;
            TestSupport::WriteFile(dir + "/" + stem + ".tpx",
                                   null + null + null + TestSupport::ReadFile(dir + "/" + stem + ".ts"));
        }
        return QltTest::Run(ff + QltTest::Ramp("720x480", "30000/1001", 1) + " " + QltTest::Tone(48000, 1) +
                            " -c:v mpeg2video -b:v 4M -c:a mp2 -ar 48000 -f vob '" + dir + "/clip.mpg'") == 0;
    });
    EXPECT_FALSE(folder.empty());
    return folder + "/" + name;
}

// Narrows UTF-16 unit by unit, which gives the right path for ASCII names only.
std::string PathOf(const LFile& file)
{
    const std::u16string text = file.GetPathName().GetString();
    return std::string(text.begin(), text.end());
}

class Tapeforge : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseWorkFolder(work.path());
        // The model's own conversion queue stays still, so that every
        // movie keeps its source file until the converter replaces it.
        fixture.Manager().StopConversions();
    }

    // The work folder belongs to a process-wide singleton, so a change outlives the test that
    // makes it. Bytes are widened one by one, which again suits ASCII paths only.
    void UseWorkFolder(const std::string& path)
    {
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(std::u16string(path.begin(), path.end()).c_str())));
    }

    // A cut on the story board whose movie file holds the given stream.
    ILGlyphCut* CutOf(const std::string& name, const std::string& stream)
    {
        ILGlyphCut* cut = fixture.AddCut(name);
        EXPECT_NE(cut, nullptr);
        // copy_file reports an error when the target exists, so overwriting is needed wherever the
        // cut's file is already there. The cut keeps its path; just the content under it changes.
        std::filesystem::copy_file(Stream(stream), fixture.scope.folder + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
        return cut;
    }
    void SetBitRate(std::uint32_t rate)
    {
        // Reads the whole format, changes one field and writes it back, so the other settings of
        // the story board stay as they were.
        LMovieFormat format = fixture.StoryBoard().GetMovieFormat();
        format.bitRate = rate;
        fixture.StoryBoard().SetMovieFormat(format);
    }
    // Releases the converter, then lets the model's own queue (which the
    // converter restarts at the end of its run) settle before the glyphs are read.
    void Finish(ILTapeforge* converter)
    {
        converter->Release();
        fixture.Queue().WaitForConversion();
    }
    std::vector<std::string> WorkFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work.path()))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    }
    // An unused output goes with its task's last reference, which a worker
    // may still hold for a moment after the run reported its end.
    std::vector<std::string> WorkFilesLeft()
    {
        // Polls every 10 ms and returns at the first empty listing. If something stays behind, the
        // call takes the full ten seconds and returns the names still there.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> names = WorkFiles();
        while (!names.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            names = WorkFiles();
        }
        return names;
    }

    // Members are destroyed in reverse order, so the manager fixture goes before the work folder
    // object it was set up with.
    TestSupport::TempDir work;
    ManagerFixture fixture;
};

TEST_F(Tapeforge, ConvertsTapeFormatFilesAndHandsThemToTheModel)
{
    ILGlyphCut* tape = CutOf("a.tpx", "short.tpx");
    ILGlyphCut* plain = CutOf("b.mpg", "clip.mpg");
    SetBitRate(5000000);
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    ASSERT_NE(converter, nullptr);
    Recorder recorder;
    converter->AddObserver(&recorder);
    // The return value is the number of tasks queued: the tape-format file makes one, the program
    // stream beside it none.
    EXPECT_EQ(converter->ConvertFiles(), 1u);
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);

    const std::string converted = PathOf(tape->GetVideo(0)->GetFile());
    // rfind with position 0 can match at the very start only, so a result of 0 means "begins
    // with". The same test with EXPECT_NE shows further down that a file was not replaced.
    EXPECT_EQ(converted.rfind(work / "tpx", 0), 0u) << converted;
    EXPECT_EQ(converted.substr(converted.size() - 4), ".mpg");
    EXPECT_EQ(QltTest::Probe(converted, "stream=codec_name"), "mpeg2video");
    EXPECT_FALSE(tape->GetVideo(0)->IsTapeFormatFile());
    EXPECT_NE(PathOf(plain->GetVideo(0)->GetFile()).rfind(work / "tpx", 0), 0u) << "not converted here";

    const auto notices = recorder.Notices();
    // The opening notice, the task's finish and the closing notice make three; at least one more
    // has to come in between.
    ASSERT_GE(notices.size(), 4u);
    EXPECT_EQ(notices.front().status, 0);
    EXPECT_EQ(notices.front().cut, nullptr);
    EXPECT_EQ(notices.front().remaining, 1u);
    const Notice& end = notices.back();
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.cut, nullptr);
    EXPECT_EQ(end.total, 1u);
    EXPECT_EQ(end.done, 1u);
    EXPECT_EQ(end.remaining, 0u);
    bool taskFinished = false;
    // Collected over the whole list, because the place of the task's finish among the other
    // notices is not fixed.
    for (const Notice& n : notices) taskFinished |= n.cut == tape && n.status == 2 && n.error == 0;
    EXPECT_TRUE(taskFinished);
}

// The end of a run walks and edits the whole tree on the processor thread:
// it waits while the user-interface thread holds the model (building menus).
TEST_F(Tapeforge, TheRunPutsItsOutputsInPlaceOnlyOnceTheModelIsFree)
{
    ILGlyphCut* tape = CutOf("m.tpx", "short.tpx");
    const std::string source = PathOf(tape->GetVideo(0)->GetFile());
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    ASSERT_NE(converter, nullptr);
    Recorder recorder;
    std::mutex lock;
    std::condition_variable changed;
    bool converted = false;
    // Called on a converter thread. The flag is set under the mutex the test waits with, so the
    // wake-up cannot fall between the test's look at the flag and its sleep.
    recorder.onNotice = [&](const Notice& n) {
        if (n.cut != tape || n.status != 2) return;
        std::lock_guard<std::mutex> hold(lock);
        converted = true;
        changed.notify_all();
    };
    converter->AddObserver(&recorder);
    {
        // The hold must be taken before the run starts; otherwise a quick conversion could put its
        // output in place before the model is held.
        ModelHold building(&fixture.Manager());
        EXPECT_EQ(converter->ConvertFiles(), 1u);
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(120), [&] { return converted; }));
        // Unlocked before the sleep, so that a further matching notice would not block the
        // converter thread in the callback.
        hold.unlock();
        // The processor looks for finished workers every half second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // A timeout of 0 only polls. After 1500 ms, about three looks by the processor, the task
        // is converted but the run is still open and the cut still names its source.
        EXPECT_EQ(converter->WaitForCompletion(0), static_cast<unsigned long>(WAIT_TIMEOUT));
        EXPECT_EQ(PathOf(tape->GetVideo(0)->GetFile()), source);
    }
    // This wait has to come after the hold's scope: with the model still held the run could not
    // end and the wait would not return.
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);
    EXPECT_EQ(PathOf(tape->GetVideo(0)->GetFile()).rfind(work / "tpx", 0), 0u);
}

TEST_F(Tapeforge, RegulatedMpegReplacesItsSource)
{
    ILGlyphCut* cut = CutOf("c.mpg", "clip.mpg");
    fixture.StoryBoard().RequireRegulation(false);
    // Asserted first, because this file is no tape-format file: the need for regulation is what
    // gets it queued, and without it the test would prove nothing.
    ASSERT_TRUE(cut->GetVideo(0)->NeedsRegulation());
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    EXPECT_EQ(converter->ConvertFiles(), 1u);
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);
    const std::string converted = PathOf(cut->GetVideo(0)->GetFile());
    EXPECT_EQ(converted.rfind(work / "tpx", 0), 0u) << converted;
    // The new file no longer asks for regulation, so the replacement meets the need that queued
    // it.
    EXPECT_FALSE(cut->GetVideo(0)->NeedsRegulation());
}

TEST_F(Tapeforge, OneTaskPerSourceNamingTheLaterCutAndARefusedStartFails)
{
    ILGlyphCut* first = CutOf("same.tpx", "short.tpx");
    // The manager takes a file once; a second cut of it goes on directly.
    const std::string path = fixture.scope.folder + "/same.tpx";
    ILGlyphCut* second =
        fixture.StoryBoard().CreateCut(LString(std::u16string(path.begin(), path.end()).c_str()), 0, 0, nullptr, false);
    ASSERT_NE(second, nullptr);
    fixture.StoryBoard().AddLastChild(second);
    // A story board rate the splitter refuses.
    SetBitRate(3000000);
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    Recorder recorder;
    converter->AddObserver(&recorder);
    // Two cuts share one path, yet a single task is queued for it.
    EXPECT_EQ(converter->ConvertFiles(), 1u);
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);
    const auto notices = recorder.Notices();
    int failed = 0;
    for (const Notice& n : notices) {
        // Notices without a cut concern the whole run; those with one must name the later cut, not
        // the first.
        if (n.cut) {
            EXPECT_EQ(n.cut, second);
        }
        // Error 4 is the refused start; the full disk test gets the same status with error 3.
        if (n.status == 4) {
            ++failed;
            EXPECT_EQ(n.error, 4);
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(notices.back().status, 2) << "the run still finishes";
    // The failed task leaves both cuts on their source, not just the one named in the notices.
    for (ILGlyphCut* cut : {first, second})
        EXPECT_NE(PathOf(cut->GetVideo(0)->GetFile()).rfind(work / "tpx", 0), 0u) << "not replaced";
    EXPECT_TRUE(WorkFilesLeft().empty()) << "the unused output goes with its task";
}

TEST_F(Tapeforge, NothingToConvertQueuesNothing)
{
    CutOf("plain.mpg", "clip.mpg");
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    // A converter that has not started counts as complete, and an empty ConvertFiles call leaves
    // it so; a poll with timeout 0 returns 0 both times.
    EXPECT_EQ(converter->WaitForCompletion(0), 0u);
    EXPECT_EQ(converter->ConvertFiles(), 0u);
    EXPECT_EQ(converter->WaitForCompletion(0), 0u);
    Finish(converter);
}

TEST_F(Tapeforge, AbortedRunReplacesNothingAndLeavesNoOutput)
{
    ILGlyphCut* cut = CutOf("long.tpx", "long.tpx");
    SetBitRate(5000000);
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    Recorder recorder;
    // Aborts from inside a notice, once progress reaches 5, so the task is surely under way and
    // has output to drop. Later progress notices may call Abort again.
    recorder.onNotice = [&](const Notice& n) {
        if (n.status == 1 && n.progress >= 5) converter->Abort();
    };
    converter->AddObserver(&recorder);
    EXPECT_EQ(converter->ConvertFiles(), 1u);
    // An aborted run also ends with 0 here; what tells it from a finished one is the last notice,
    // with status 3 instead of 2.
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);
    const auto notices = recorder.Notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().status, 3);
    EXPECT_EQ(notices.back().cut, nullptr);
    EXPECT_NE(PathOf(cut->GetVideo(0)->GetFile()).rfind(work / "tpx", 0), 0u) << "not replaced";
    EXPECT_TRUE(WorkFilesLeft().empty());
}

TEST_F(Tapeforge, FullDiskFailsTheTaskWithStatus4)
{
    TestSupport::SmallTmpfs disk(32);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // Set before the converter is created, so the output goes to the small disk while the source
    // stays in the fixture's own folder.
    UseWorkFolder(disk.path());
    ILGlyphCut* cut = CutOf("d.tpx", "short.tpx");
    SetBitRate(7000000);
    ILTapeforge* converter = CreateTapeforge(fixture.Manager());
    Recorder recorder;
    converter->AddObserver(&recorder);
    EXPECT_EQ(converter->ConvertFiles(), 1u);
    EXPECT_EQ(converter->WaitForCompletion(INFINITE), 0u);
    Finish(converter);
    bool full = false;
    // Looks for one notice that has the cut, status 4 and error 3 together; matching them in
    // separate notices would not count.
    for (const Notice& n : recorder.Notices()) full |= n.cut == cut && n.status == 4 && n.error == 3;
    EXPECT_TRUE(full);
    EXPECT_NE(PathOf(cut->GetVideo(0)->GetFile()).rfind(disk / "tpx", 0), 0u) << "not replaced";
    // The disk object ends with this test, so the singleton must not go on naming its folder.
    UseWorkFolder(work.path());
}

} // namespace
