// The conversion queue over scripted converters: what it reports, in which
// order, what it does with waiting tasks on abort and stop, and how it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Base/testing/TempDir.h"
#include "ConversionFakes.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/Conversion/QueueTasksInternal.h"
#include "Keelform/StillGlyphs.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

using namespace Varnis;
using namespace ConversionFakes;
namespace fs = std::filesystem;

namespace {

constexpr int MEDIA = 0, PREPACK = 3, STILLS = 5;

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedFiltrow::config = {};
        ScriptedFiltrow::made = 0;
        ScriptedSectora::mode = ScriptedSectora::DONE_AT_ONCE;
        ScriptedSectora::paths.clear();
        m_previousFiltrow = ConverterFactories::SetFiltrow(&ScriptedFiltrow::Create);
        m_previousSectora = ConverterFactories::SetSectora(&ScriptedSectora::Create);
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(dir.path()))));
        manager.reset(CreateFileConversionManager());
        manager->AddCutObserver(&recorder);
    }
    void TearDown() override
    {
        manager.reset();
        EXPECT_EQ(0, ScriptedFiltrow::alive.load());
        ConverterFactories::SetFiltrow(m_previousFiltrow);
        ConverterFactories::SetSectora(m_previousSectora);
    }

    // A file that goes when its last value goes: alive while a task holds it.
    LFile Doomed(const std::string& name)
    {
        LFile file(LString(Utf8ToUtf16(dir.path() + "/" + name)));
        file.SetFileRemovedAfterDestroy(true);
        return file;
    }
    void AddAudio() { manager->AddAudioConversionTask(Doomed("in.pcm"), AUDIO_FORMAT_PCM, AUDIO_FORMAT_AC3, nullptr); }
    std::vector<Report> Settle(std::size_t n)
    {
        EXPECT_TRUE(recorder.Wait(n)) << "only " << recorder.Reports().size() << " reports";
        manager->WaitForConversion();
        return recorder.Reports();
    }

    TestSupport::TempDir dir;
    Recorder recorder;
    std::unique_ptr<FileConversionManager> manager;
    ConverterFactories::FiltrowFactory m_previousFiltrow = nullptr;
    ConverterFactories::SectoraFactory m_previousSectora = nullptr;
};

// The media converter's reports become the queue's: a first progress of 0
// is the start, statuses the table does not know are dropped; a failure
// names the file that could not be converted.
TEST_F(QueueTest, MediaConverterReportsMapOntoQueueReports)
{
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::vector<Report> expected;
        std::vector<std::string> files;
    };
    const std::string in = dir.path() + "/in.pcm";
    const Case cases[] = {
        {"finished",
         {{0, 0}, {0, 40}, {1, 100}},
         {{0, 0, 0, MEDIA}, {1, 40, 0, MEDIA}, {2, 100, 0, MEDIA}},
         {"", "", ""}},
        {"aborted", {{0, 0}, {2, 0}}, {{0, 0, 0, MEDIA}, {3, 0, 0, MEDIA}}, {"", ""}},
        {"error", {{0, 30}, {3, 0}}, {{1, 30, 0, MEDIA}, {4, 0, 0, MEDIA}}, {"", in}},
        {"unknown status", {{9, 5}, {1, 100}}, {{2, 100, 0, MEDIA}}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        ScriptedFiltrow::config.script = c.script;
        AddAudio();
        EXPECT_EQ(c.expected, Settle(c.expected.size()));
        EXPECT_EQ(c.files, recorder.Files());
    }
}

// A converter that cannot be made, a setter or start it refuses: the task
// fails at once with status 4 and the queue goes on.
TEST_F(QueueTest, TaskThatCannotStartFailsAndQueueGoesOn)
{
    ScriptedFiltrow::config.refuseStart = true;
    manager->StopConversion();
    AddAudio();
    manager->AddVideoConversionTask(Doomed("in.mpg"), VIDEO_FORMAT_MPEG2_PS, VIDEO_FORMAT_UNKNOWN, 0, nullptr);
    manager->AddNoConversionTask();
    manager->StartConversion();
    EXPECT_EQ((std::vector<Report>{{4, 0, 2, MEDIA}, {4, 0, 1, MEDIA}, {2, 100, 0, MEDIA}}), Settle(3));
    EXPECT_EQ((std::vector<std::string>{dir.path() + "/in.pcm", dir.path() + "/in.mpg", ""}), recorder.Files());
}

// Work files are named by their target format; an unlisted format still
// gets one ("tmp") and the converter's type 0.
TEST_F(QueueTest, OutputFileAndConverterTypesFollowTheFormats)
{
    struct Case {
        bool audio;
        int from, to;
        const char* extension;
        int fromType, toType;
    };
    const Case cases[] = {
        {true, AUDIO_FORMAT_PCM, AUDIO_FORMAT_AC3, ".ac3", 1, 2},
        {true, AUDIO_FORMAT_MPEG_TYPE1, AUDIO_FORMAT_PCM, ".pcm", 8, 1},
        {true, AUDIO_FORMAT_KIND2, AUDIO_FORMAT_MP3, ".mp3", 5, 4},
        {true, AUDIO_FORMAT_WAV, 42, ".tmp", 3, 0},
        {false, VIDEO_FORMAT_MPEG2_PS, VIDEO_FORMAT_MPEG2_VIDEO, ".m2v", 5, 7},
        {false, VIDEO_FORMAT_MPEG1, VIDEO_FORMAT_MPEG1_VIDEO, ".m1v", 3, 4},
        {false, VIDEO_FORMAT_KIND2, VIDEO_FORMAT_MPEG2_PS, ".mpg", 1, 5},
        {false, VIDEO_FORMAT_MPEG2_TYPE2, 3, ".tmp", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        recorder.Clear();
        {
            std::lock_guard<std::mutex> hold(ScriptedFiltrow::lastLock);
            ScriptedFiltrow::lastTypes.assign(4, -1);
        }
        // Held, so that the output file is there to be seen.
        ScriptedFiltrow::config.script = {{0, 0}, HOLD};
        if (c.audio)
            manager->AddAudioConversionTask(Doomed("in"), static_cast<LAudioFormat>(c.from),
                                            static_cast<LAudioFormat>(c.to), nullptr);
        else
            manager->AddVideoConversionTask(Doomed("in"), static_cast<LVideoFormat>(c.from),
                                            static_cast<LVideoFormat>(c.to), 5000000, nullptr);
        ASSERT_TRUE(recorder.Wait(1));
        std::vector<std::string> work;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("Q2R", 0) == 0) work.push_back(entry.path().filename());
        if (c.toType == 0) {
            // The converter refuses type 0 before it starts.
            manager->WaitForConversion();
        } else {
            ASSERT_EQ(1u, work.size());
            EXPECT_EQ(c.extension, fs::path(work[0]).extension().string());
            EXPECT_EQ(9u, fs::path(work[0]).stem().string().size());
            manager->AbortConversion();
            manager->WaitForConversion();
        }
        std::lock_guard<std::mutex> hold(ScriptedFiltrow::lastLock);
        EXPECT_EQ(c.fromType, ScriptedFiltrow::lastTypes[c.audio ? 0 : 2]);
        EXPECT_EQ(c.toType, ScriptedFiltrow::lastTypes[c.audio ? 1 : 3]);
    }
    // No finished conversion handed its file on, so none is left.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(0u, entry.path().filename().string().rfind("Q2R", 0)) << entry.path();
}

// AC-3 sound is handed to the converter as the program stream it comes in,
// which the converter decodes; an AC-3 file of its own keeps the AC-3 type,
// which the converter refuses as an input.
TEST_F(QueueTest, ProgramStreamSoundGoesToTheConverterAsTheStream)
{
    const auto write = [&](const std::string& name, std::string bytes) {
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << bytes;
        return LFile(LString(Utf8ToUtf16(dir.path() + "/" + name)));
    };
    const LFile stream = write("movie.mpg", std::string("\0\0\1\xBA\x44", 5));
    const LFile elementary = write("sound.ac3", std::string("\x0B\x77\0\0", 4));
    const LFile empty = write("empty.mpg", "");
    const LFile missing(LString(Utf8ToUtf16(dir.path() + "/missing.mpg")));
    const struct {
        const char* name;
        LAudioFormat format;
        const LFile& file;
        int type;
    } cases[] = {
        {"AC-3 in a program stream", AUDIO_FORMAT_AC3, stream, 8},
        {"AC-3 file", AUDIO_FORMAT_AC3, elementary, 2},
        {"empty file", AUDIO_FORMAT_AC3, empty, 2},
        {"missing file", AUDIO_FORMAT_AC3, missing, 2},
        {"MPEG audio in a program stream", AUDIO_FORMAT_MPEG_TYPE1, stream, 8},
        {"PCM", AUDIO_FORMAT_PCM, stream, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.type, FiltrowSourceAudioType(c.format, c.file)) << c.name;
}

// The pre-packer finishing inside its call, later, at once, failing, or
// refusing: each gives its reports, and the queue never hangs on it.
TEST_F(QueueTest, PrepackagingEndsHoweverThePrePackerFinishes)
{
    struct Case {
        ScriptedSectora::Mode mode;
        std::vector<Report> expected;
    };
    const std::vector<Report> finished{{0, 0, 1, PREPACK}, {1, 50, 1, PREPACK}, {2, 77, 1, PREPACK}};
    const Case cases[] = {
        {ScriptedSectora::FINISH_INSIDE, finished},
        {ScriptedSectora::FINISH_LATER, finished},
        {ScriptedSectora::DONE_AT_ONCE, {{2, 100, 1, MEDIA}}},
        {ScriptedSectora::FAIL_INSIDE, {{0, 0, 1, PREPACK}, {4, 0, 1, PREPACK}}},
        {ScriptedSectora::REFUSE, {{4, 0, 1, MEDIA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        recorder.Clear();
        ScriptedSectora::mode = c.mode;
        manager->AddPrepackageTask(Doomed("a.m2v"), false);
        manager->AddNoConversionTask();
        std::vector<Report> expected = c.expected;
        expected.push_back({2, 100, 0, MEDIA});
        // The first report may come before the second task is queued.
        std::vector<Report> got = Settle(expected.size());
        ASSERT_EQ(expected.size(), got.size());
        for (std::size_t i = 0; i + 1 < got.size(); ++i) {
            EXPECT_EQ(expected[i].status, got[i].status);
            EXPECT_EQ(expected[i].value, got[i].value);
            EXPECT_EQ(expected[i].kind, got[i].kind);
        }
        EXPECT_EQ(expected.back(), got.back());
    }
}

// Queued while stopped, tasks wait; started, they run in the order queued,
// and each report counts one task fewer.
TEST_F(QueueTest, StoppedQueueKeepsTasksAndRunsThemInOrderWhenStarted)
{
    manager->StopConversion();
    for (const char* name : {"1.m2v", "2.ac3", "3.pcm"}) manager->AddPrepackageTask(Doomed(name), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder.Reports().empty());
    manager->StartConversion();
    EXPECT_EQ((std::vector<Report>{{2, 100, 2, MEDIA}, {2, 100, 1, MEDIA}, {2, 100, 0, MEDIA}}), Settle(3));
    std::lock_guard<std::mutex> hold(ScriptedSectora::pathsLock);
    ASSERT_EQ(3u, ScriptedSectora::paths.size());
    EXPECT_EQ("1.m2v", fs::path(ScriptedSectora::paths[0]).filename());
    EXPECT_EQ("2.ac3", fs::path(ScriptedSectora::paths[1]).filename());
    EXPECT_EQ("3.pcm", fs::path(ScriptedSectora::paths[2]).filename());
}

// Abort stops the running task and reports every waiting one as aborted,
// deleting it; the queue then runs new tasks as usual. Stop deletes the
// waiting ones without a word.
TEST_F(QueueTest, AbortReportsWaitingTasksStopDropsThemSilently)
{
    for (bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "stop");
        recorder.Clear();
        ScriptedFiltrow::config.script = {{0, 0}, HOLD};
        AddAudio();
        ASSERT_TRUE(recorder.Wait(1));
        for (const char* name : {"w1.m2v", "w2.m2v", "w3.m2v"}) manager->AddPrepackageTask(Doomed(name), false);
        ASSERT_TRUE(fs::exists(dir.path() + "/w1.m2v"));
        if (abort) {
            manager->AbortConversion();
            EXPECT_EQ((std::vector<Report>{
                          {0, 0, 0, MEDIA}, {3, 0, 3, MEDIA}, {3, 0, 2, MEDIA}, {3, 0, 1, MEDIA}, {3, 0, 0, MEDIA}}),
                      Settle(5));
        } else {
            manager->StopConversion();
            EXPECT_FALSE(fs::exists(dir.path() + "/w1.m2v"));
            EXPECT_EQ((std::vector<Report>{{0, 0, 0, MEDIA}, {3, 0, 0, MEDIA}}), Settle(2));
            manager->StartConversion();
        }
        for (const char* name : {"w1.m2v", "w2.m2v", "w3.m2v"}) EXPECT_FALSE(fs::exists(dir.path() + "/" + name));
        recorder.Clear();
        manager->AddNoConversionTask();
        EXPECT_EQ((std::vector<Report>{{2, 100, 0, MEDIA}}), Settle(1));
        EXPECT_TRUE(ScriptedSectora::paths.empty());
    }
}

// An abort with nothing to abort changes nothing for the next task; a wait
// with nothing queued returns at once.
TEST_F(QueueTest, AbortOfIdleQueueIsForgotten)
{
    manager->WaitForConversion();
    manager->AbortConversion();
    manager->WaitForConversion();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    manager->AddNoConversionTask();
    EXPECT_EQ((std::vector<Report>{{2, 100, 0, MEDIA}}), Settle(1));
}

// Ending the queue while a task runs does not wait for that task's end.
TEST_F(QueueTest, DeletingTheManagerEndsARunningTask)
{
    ScriptedFiltrow::config.script = {{0, 0}, HOLD};
    AddAudio();
    AddAudio();
    ASSERT_TRUE(recorder.Wait(1));
    manager.reset();
    EXPECT_EQ(0, ScriptedFiltrow::alive.load());
    EXPECT_FALSE(fs::exists(dir.path() + "/in.pcm"));
}

TEST(QueueConstruction, NoPrePackerMeansNoManager)
{
    const auto previous = ConverterFactories::SetSectora(&ScriptedSectora::CreateNone);
    try {
        delete CreateFileConversionManager();
        ADD_FAILURE() << "made a manager without a pre-packer";
    } catch (const OutOfMemoryException& e) {
        EXPECT_STREQ("FileConversionManager::FileConversionManager", e.what());
    }
    ConverterFactories::SetSectora(previous);
}

// ---- Still encoding ------------------------------------------------------------

struct StillScript {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> encoded;
    int failAt = -1;
    int holdAt = -1;
    bool holding = false, released = false;
};

class ScriptedStill : public GlyphStill {
public:
    ScriptedStill(StillScript& script, int index) : m_script(script), m_index(index) { }
    void StartConversion() override { }
    bool EncodeToMpeg(std::int32_t format) override
    {
        std::unique_lock<std::mutex> hold(m_script.lock);
        if (m_index == m_script.holdAt) {
            m_script.holding = true;
            m_script.changed.notify_all();
            m_script.changed.wait(hold, [this] { return m_script.released; });
        }
        m_script.encoded.push_back(m_index * 100 + format);
        return m_index != m_script.failAt;
    }

private:
    StillScript& m_script;
    int m_index;
};

class ScriptedStillList : public GlyphStillList {
public:
    ScriptedStillList(StillScript& script, int count)
    {
        for (int i = 0; i < count; ++i) AddLastChild(new ScriptedStill(script, i));
    }
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
};

TEST_F(QueueTest, StillListEncodingReportsEachStill)
{
    struct Case {
        const char* name;
        int count, failAt;
        std::vector<Report> expected;
        std::vector<int> encoded;
    };
    const Case cases[] = {
        {"empty", 0, -1, {{2, 100, 0, MEDIA}}, {}},
        {"three",
         3,
         -1,
         {{0, 0, 0, STILLS}, {1, 33, 0, STILLS}, {1, 66, 0, STILLS}, {1, 100, 0, STILLS}, {2, 100, 0, STILLS}},
         {6, 106, 206}},
        {"second fails", 3, 1, {{0, 0, 0, STILLS}, {1, 33, 0, STILLS}, {4, 0, 0, STILLS}}, {6, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        StillScript script;
        script.failAt = c.failAt;
        ScriptedStillList stills(script, c.count);
        manager->AddEncodeToMpegTask(&stills, VIDEO_FORMAT_MPEG2_PS);
        EXPECT_EQ(c.expected, Settle(c.expected.size()));
        EXPECT_EQ(c.encoded, script.encoded);
    }
}

// An abort during a still lets that still end and encodes no other.
TEST_F(QueueTest, AbortedStillListEndsAfterTheStillInProgress)
{
    StillScript script;
    script.holdAt = 0;
    ScriptedStillList stills(script, 3);
    manager->AddEncodeToMpegTask(&stills, VIDEO_FORMAT_MPEG1);
    {
        std::unique_lock<std::mutex> hold(script.lock);
        ASSERT_TRUE(script.changed.wait_for(hold, std::chrono::seconds(5), [&] { return script.holding; }));
    }
    std::thread abort([&] { manager->AbortConversion(); });
    abort.join();
    {
        std::lock_guard<std::mutex> hold(script.lock);
        script.released = true;
        script.changed.notify_all();
    }
    EXPECT_EQ((std::vector<Report>{{0, 0, 0, STILLS}, {1, 33, 0, STILLS}, {3, 0, 0, STILLS}}), Settle(3));
    EXPECT_EQ(std::vector<int>{4}, script.encoded);
}

} // namespace
