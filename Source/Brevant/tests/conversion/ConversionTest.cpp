// The edit-mode conversion manager over packages that play their part on
// threads of their own: the preview and the write road, the abort of each
// state, a full work folder, the previewer's start and end, the DVDML
// document of each run, and the manager's destruction in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Brevant/ConversionManager.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/PreviewLaunch.h"
#include "Brevant/WriteStage.h"
#include "Brevant/testing/ConversionPackages.h"
#include "Brevant/testing/Recorders.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;
namespace fs = std::filesystem;

namespace {

SettingsTest::ScopedHives g_hives("brevant-conversion");
// The DVD image folder is a folder of its own inside the work folder, as
// the installation sets it up.
const bool g_dvdFolderNamed = SettingsTest::PutText(g_hives.Machine(), u"Software\\Tervane\\Discaro\\1.3",
                                                    u"DvdImageFolder", Varnis::Utf8ToUtf16(g_hives.root + "/DVDImage"));

std::string Native(const Varnis::LString& path)
{
    return Varnis::Utf16ToUtf8(path.str());
}

// Result codes (what the authoring dialog sees) of the write road before
// the writer: the contents' one conversion, two movie sources, stills,
// slide show, menus, then the image build's steps without 2510.
const std::vector<std::int32_t> kToTheImage = {10, 10, 10, 14, 14, 14, 14, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24,
                                               25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38};
// The first disc: a rewritable disc with data is erased, then written.
const std::vector<std::int32_t> kFirstDisc = {42, 43, 44, 45, 46, 47};
const std::vector<std::int32_t> kPreviewRoad = {10, 10, 10, 14, 14, 14, 14, 14, 15, 17, 18,
                                                19, 20, 21, 22, 23, 24, 25, 39, 40, 49, 50};

// The theme manager as far as the conversion asks it: the content title.
using TitleThemes = BrevantTest::BlankThemes;

class QuickoraConversion : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(g_dvdFolderNamed);
        // A blank in the path: the previewer must get the folder whole.
        const std::string work = m_temp.path() + "/work folder";
        fs::create_directories(work);
        UseWorkFolder(work);
        m_workFolder = work;
        m_imageFolder = Native(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath());
        fs::create_directories(m_imageFolder);
        m_previewer = m_temp.path() + "/previewer";
        WritePreviewer("");
    }
    void TearDown() override
    {
        m_manager.reset();
        ConversionPreviewingWaitThread::SetPreviewerPathForTesting("");
    }

    // A previewer that records its arguments and what the folder holds;
    // `wait` holds it until the file <previewer>.go exists.
    void WritePreviewer(const std::string& wait)
    {
        {
            std::ofstream script(m_previewer);
            script << "#!/bin/sh\n"
                   << "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                   << "ls \"$1\" > \"$0.ls\"\n"
                   << wait;
        }
        ::chmod(m_previewer.c_str(), 0755);
        ConversionPreviewingWaitThread::SetPreviewerPathForTesting(m_previewer);
    }
    void HoldPreviewer() { WritePreviewer("while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n"); }
    void ReleasePreviewer() { std::ofstream(m_previewer + ".go") << ""; }

    ConversionManager& Manager()
    {
        if (!m_manager) {
            m_manager = std::make_unique<ConversionManager>(movies, stills, producer, themes, writer);
            m_manager->AddObserver(&results);
        }
        return *m_manager;
    }
    bool WaitState(std::int32_t state) { return WaitUntil([&] { return Manager().CurrentStateId() == state; }); }
    std::vector<std::int32_t> Codes()
    {
        std::vector<std::int32_t> codes;
        for (const LQuickoraCommandResult& r : results.Results()) codes.push_back(r.code);
        return codes;
    }
    bool WaitCodes(std::size_t n) { return results.WaitFor(n); }
    std::size_t CountCode(std::int32_t code)
    {
        std::size_t n = 0;
        for (const std::int32_t c : Codes()) n += c == code ? 1 : 0;
        return n;
    }
    std::vector<std::string> DvdmlDocuments()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_workFolder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("LOM", 0) == 0 && entry.path().extension() == ".xml") found.push_back(entry.path().string());
        }
        return found;
    }
    std::vector<std::string> FilesDirectlyInImageFolder()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_imageFolder))
            if (entry.is_regular_file()) found.push_back(entry.path().filename().string());
        return found;
    }
    // Runs the write road to the finished first disc.
    void WriteFirstDisc()
    {
        Manager().StartWrite();
        ASSERT_TRUE(WaitCodes(kToTheImage.size() + kFirstDisc.size())) << ::testing::PrintToString(Codes());
        ASSERT_TRUE(WaitState(WriteState::ID));
    }

    TestSupport::TempDir m_temp;
    std::string m_workFolder;
    std::string m_imageFolder;
    std::string m_previewer;
    CallLog log;
    RoadCutlane movies{log};
    RoadPhotarch stills{log};
    RoadAuthorly producer{log};
    RoadBurnell writer{log};
    TitleThemes themes;
    ResultRecorder results;
    std::unique_ptr<ConversionManager> m_manager; // last: goes before the packages
};

std::vector<std::int32_t> Concat(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The disc is named by the title the user gave the project; without one,
// by the suite's name (as above).
TEST_F(QuickoraConversion, TheDiscIsNamedByTheProjectsTitle)
{
    themes.SetContentTitle(Varnis::LString(u"Summer 2026"));
    WriteFirstDisc();
    EXPECT_EQ(log.Count("writer.CreateDvdByForce Summer 2026"), 1u);
    EXPECT_EQ(log.Count("writer.CreateDvdByForce Discaro"), 0u);
}

TEST_F(QuickoraConversion, WriteRoadThenCopiesEjectAndAbort)
{
    WriteFirstDisc();
    std::this_thread::sleep_for(100ms); // the disc's end reaches the run just after its result
    EXPECT_EQ(Codes(), Concat(kToTheImage, kFirstDisc));
    // The image was built in a fresh image folder of the DVD image folder,
    // and the first disc written by force from there, labelled.
    const std::vector<std::string> images = writer.Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(fs::path(images[0]).parent_path(), fs::path(m_imageFolder));
    EXPECT_TRUE(fs::exists(images[0] + "/VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_EQ(log.Count("writer.CreateDvdByForce Discaro"), 1u);
    EXPECT_EQ(log.Count("producer.HasEnoughWorkFolderSpace(false)"), 1u);

    // One more copy, written without erasing.
    Manager().Continue();
    ASSERT_TRUE(WaitCodes(kToTheImage.size() + kFirstDisc.size() + 4));
    EXPECT_EQ(log.Count("writer.CreateDvd"), 1u);
    // Overwrite erases the rewritable disc first.
    std::this_thread::sleep_for(100ms);
    Manager().Overwrite();
    ASSERT_TRUE(WaitCodes(kToTheImage.size() + 2 * kFirstDisc.size() + 4));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.Count("writer.CreateDvdByForce Discaro"), 2u);
    EXPECT_EQ(Codes(), Concat(Concat(Concat(kToTheImage, kFirstDisc), {44, 45, 46, 47}), kFirstDisc));

    // Eject is the writer's at once; the run still waits for a copy.
    writer.mediaKind = 1;
    EXPECT_EQ(Manager().Eject(), 0);
    EXPECT_EQ(Manager().GetDriveStatus().mediaKind, 1);
    std::ofstream(m_imageFolder + "/stray.txt") << "x";
    Manager().Abort();
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    EXPECT_EQ(Codes().back(), 1);
    // Leaving the write state emptied the DVD image folder's own files; the
    // built image stays for the next copy run.
    EXPECT_TRUE(FilesDirectlyInImageFolder().empty());
    EXPECT_TRUE(fs::exists(images[0] + "/VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_EQ(writer.ObserverCount(), 0);
    EXPECT_EQ(movies.ObserverCount() + stills.ObserverCount() + producer.ObserverCount(), 0);
}

TEST_F(QuickoraConversion, WriteFailureWaitsForTheUser)
{
    writer.writerFailure = 22;
    writer.mediaKind = 1;
    Manager().StartWrite();
    // Writing started, then failed: result 48 with the mapped error 24.
    ASSERT_TRUE(WaitCodes(kToTheImage.size() + 2));
    const LQuickoraCommandResult failed = results.Results().back();
    EXPECT_EQ(failed.code, 48);
    EXPECT_EQ(failed.errorCode, 24);
    std::this_thread::sleep_for(100ms);
    Manager().Continue();
    ASSERT_TRUE(WaitCodes(kToTheImage.size() + 4));
    EXPECT_EQ(log.Count("writer.CreateDvd"), 1u);
    EXPECT_EQ(Manager().CurrentStateId(), WriteState::ID);
}

TEST_F(QuickoraConversion, PreviewRoadPlaysTheDiscThenEmptiesTheFolder)
{
    Manager().StartPreview();
    ASSERT_TRUE(WaitCodes(kPreviewRoad.size())) << ::testing::PrintToString(Codes());
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    EXPECT_EQ(Codes(), kPreviewRoad);
    // The previewer got the DVD image folder as one argument and found the
    // preview disc in it.
    std::ifstream args(m_previewer + ".args");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(args, line)) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{m_imageFolder});
    std::ifstream listing(m_previewer + ".ls");
    const std::string seen((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
    EXPECT_NE(seen.find("VIDEO_TS.IFO"), std::string::npos);
    EXPECT_TRUE(FilesDirectlyInImageFolder().empty());
    EXPECT_EQ(log.Count("producer.GeneratePreviewDvdml"), 1u);
    EXPECT_EQ(log.Count("producer.GenerateDvdml"), 0u);
    EXPECT_EQ(log.Count("producer.HasEnoughWorkFolderSpace(false)"), 0u);
}

TEST_F(QuickoraConversion, MissingPreviewerFailsTheRun)
{
    ConversionPreviewingWaitThread::SetPreviewerPathForTesting(m_temp.path() + "/no such previewer");
    Manager().StartPreview();
    ASSERT_TRUE(WaitCodes(kPreviewRoad.size()));
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    const std::vector<LQuickoraCommandResult> seen = results.Results();
    EXPECT_EQ(seen[seen.size() - 2].code, 49);
    EXPECT_EQ(seen.back().code, 51);
    EXPECT_EQ(seen.back().errorCode, 32); // the event's error 31
    EXPECT_TRUE(FilesDirectlyInImageFolder().empty());
}

TEST_F(QuickoraConversion, FullWorkFolderReportsOnceAndEnds)
{
    producer.enoughSpace = false;
    Manager().StartWrite();
    ASSERT_TRUE(WaitCodes(kToTheImage.size() - 12));
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(CountCode(16), 1u);
    EXPECT_EQ(results.Results().back().errorCode, 2);
    EXPECT_EQ(log.Count("producer.BuildImage"), 0u);
    EXPECT_EQ(Manager().CurrentStateId(), CONVERSION_MENU_EDIT);
}

TEST_F(QuickoraConversion, BuildThatDoesNotStartIsReported)
{
    producer.throwOnBuild = true;
    Manager().StartWrite();
    ASSERT_TRUE(WaitUntil([&] { return CountCode(16) == 1; }));
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    EXPECT_EQ(results.Results().back().errorCode, 21);
}

// Settings that name a work folder but no DVD image folder: the disc has
// no place to go, so the build does not start, and neither the stills nor
// the disc are put at the top of the file system.
class QuickoraConversionFresh : public ::testing::TestWithParam<bool> { };

TEST_P(QuickoraConversionFresh, NoDvdImageFolderIsABuildThatDoesNotStart)
{
    const bool preview = GetParam();
    EXPECT_FRESH_PROCESS([preview](SettingsTest::ScopedHives& hives) {
        CHILD_CHECK(StoreWorkFolderWithoutDvdImageFolder(hives.root));
        CallLog log;
        RoadCutlane movies{log};
        RoadPhotarch stills{log};
        RoadAuthorly producer{log};
        RoadBurnell writer{log};
        TitleThemes themes;
        ResultRecorder results;
        producer.copyOriginals = true;
        auto manager = std::make_unique<ConversionManager>(movies, stills, producer, themes, writer);
        manager->AddObserver(&results);
        if (preview)
            manager->StartPreview();
        else
            manager->StartWrite();
        const auto failures = [&] {
            std::size_t n = 0;
            for (const LQuickoraCommandResult& r : results.Results()) n += r.code == 16 ? 1 : 0;
            return n;
        };
        CHILD_CHECK(WaitUntil([&] { return failures() == 1; }));
        CHILD_CHECK(WaitUntil([&] { return manager->CurrentStateId() == CONVERSION_MENU_EDIT; }));
        CHILD_CHECK(results.Results().back().errorCode == 21);
        for (const std::string& call : log.Calls()) {
            CHILD_CHECK(call.rfind("stills.CopyStillsTo", 0) != 0);
            CHILD_CHECK(call != "producer.BuildImage" && call != "producer.BuildPreview");
        }
        manager.reset();
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(Roads, QuickoraConversionFresh, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& road) { return road.param ? "Preview" : "Write"; });

TEST_F(QuickoraConversion, FailedContentConversionEndsTheRun)
{
    movies.failConversion = true;
    Manager().StartWrite();
    ASSERT_TRUE(WaitUntil([&] { return CountCode(12) == 1; }))
        << ::testing::PrintToString(log.Calls()) << ::testing::PrintToString(Codes());
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    EXPECT_EQ(results.Results().back().errorCode, 15); // the event's error 17
    EXPECT_GE(log.Count("movies.StopCutConversion"), 1u);
    // The stopped wait starts no further conversion, so no second failure.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(CountCode(12), 1u);
    EXPECT_EQ(log.Count("movies.StartCutConversion"), 1u);
}

TEST_F(QuickoraConversion, EachRunMakesItsOwnDocumentAndDeletesTheOneBefore)
{
    Manager().StartPreview();
    ASSERT_TRUE(WaitCodes(kPreviewRoad.size()));
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    const std::vector<std::string> afterPreview = DvdmlDocuments();
    ASSERT_EQ(afterPreview.size(), 1u);
    EXPECT_EQ(fs::path(afterPreview[0]).filename().string().size(), std::string("LOM000000.xml").size());

    Manager().StartWrite();
    // The movies are converted by now: no contents results this time.
    ASSERT_TRUE(WaitCodes(kPreviewRoad.size() + kToTheImage.size() - 3 + kFirstDisc.size()));
    ASSERT_TRUE(WaitState(WriteState::ID));
    const std::vector<std::string> afterWrite = DvdmlDocuments();
    ASSERT_EQ(afterWrite.size(), 1u);
    EXPECT_NE(afterWrite[0], afterPreview[0]);
    ASSERT_EQ(producer.DvdmlPaths().size(), 2u);
    EXPECT_EQ(fs::path(producer.DvdmlPaths()[1]), fs::path(afterWrite[0]));

    // The manager's end deletes the document and the build's leftovers.
    std::ofstream(m_workFolder + "/a.pvf") << "x";
    std::ofstream(m_workFolder + "/b.IPF") << "x";
    std::ofstream(m_workFolder + "/c.spu") << "x";
    std::ofstream(m_workFolder + "/keep.mpg") << "x";
    m_manager.reset();
    EXPECT_TRUE(DvdmlDocuments().empty());
    EXPECT_FALSE(fs::exists(m_workFolder + "/a.pvf"));
    EXPECT_FALSE(fs::exists(m_workFolder + "/b.IPF"));
    EXPECT_FALSE(fs::exists(m_workFolder + "/c.spu"));
    EXPECT_TRUE(fs::exists(m_workFolder + "/keep.mpg"));
}

// Work the project does not want is skipped; the movies' image sources are
// prepared all the same.
struct SkipCase {
    const char* name;
    std::uint32_t cuts;
    int stillCount;
    bool stillTitle, slideShow, photo;
    bool sources, encoding, slideShowMade;
};

void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuickoraConversionSkips : public QuickoraConversion, public ::testing::WithParamInterface<SkipCase> { };

TEST_P(QuickoraConversionSkips, OnlyWantedWorkIsAsked)
{
    const SkipCase& c = GetParam();
    movies.cuts = c.cuts;
    stills.stills = c.stillCount;
    producer.stillTitle = c.stillTitle;
    producer.slideShow = c.slideShow;
    producer.photoContent = c.photo;
    Manager().StartWrite();
    ASSERT_TRUE(WaitState(WriteState::ID));
    EXPECT_EQ(log.Count("movies.PrepareDvdImageSources"), 1u);
    EXPECT_EQ(log.Count("movies.StartCreatingDvdImageSources"), c.sources ? 1u : 0u);
    EXPECT_EQ(log.Count("stills.EncodeStillsToMpeg"), c.encoding ? 1u : 0u);
    EXPECT_EQ(log.Count("producer.GenerateSlideShow"), c.slideShowMade ? 1u : 0u);
    EXPECT_EQ(log.Count("producer.CreateMenus"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuickoraConversionSkips,
    ::testing::Values(SkipCase{"NoCuts", 0, 2, true, true, true, false, true, true},
                      SkipCase{"StillsWithoutTitleOrSlideShow", 1, 2, false, false, true, true, false, false},
                      SkipCase{"SlideShowWithoutPhotoContent", 1, 2, true, true, false, true, false, false},
                      SkipCase{"NoStills", 1, 0, true, true, true, true, false, false},
                      SkipCase{"SlideShowOnly", 1, 2, false, true, true, true, true, true}),
    [](const ::testing::TestParamInfo<SkipCase>& p) { return p.param.name; });

// Where a run is held in each state: the abort and destruction tables.
struct HoldCase {
    const char* name;
    bool preview;
    std::function<void(QuickoraConversion&)> hold;
    std::int32_t state;
    const char* started; // the call that shows the state's work is under way ("" none)
    std::vector<const char*> calls; // what the abort must call
    bool ignored; // the state lets the abort pass; released, the run goes on
    std::int32_t settled; // the result that shows the state's work reported its start (0 none)
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<HoldCase> HoldCases()
{
    return {
        {"Idle", false, [](QuickoraConversion&) {}, CONVERSION_MENU_EDIT, "", {}, false, 0},
        {"WaitingForContents", false, [](QuickoraConversion& t) { t.movies.holdConversion = true; },
         CONVERSION_WAIT_FOR_CONTENTS, "movies.WaitForCutConversion",
         {"movies.StopCutConversion", "movies.StartCutConversion"}, false, 0},
        {"MovieSources", false, [](QuickoraConversion& t) { t.movies.holdSources.Hold(); },
         CONVERSION_COMMON_TRANSLATE, "movies.StartCreatingDvdImageSources", {"movies.StopCutConversion"}, false, 0},
        {"Stills", false, [](QuickoraConversion& t) { t.stills.holdEncoding = true; }, CONVERSION_COMMON_TRANSLATE,
         "stills.EncodeStillsToMpeg", {"stills.AbortConversions"}, false, 17},
        {"SlideShow", false, [](QuickoraConversion& t) { t.producer.holdSlideShow = true; },
         CONVERSION_COMMON_TRANSLATE, "producer.GenerateSlideShow", {"producer.AbortGenerateSlideShow"}, false, 20},
        {"Menus", false, [](QuickoraConversion& t) { t.producer.holdMenus = true; }, CONVERSION_COMMON_TRANSLATE,
         "producer.CreateMenus", {"producer.CancelCreateMenus", "producer.ReleaseDvdMenuCreateManager"}, false, 23},
        {"Dvdml", false, [](QuickoraConversion& t) { t.producer.holdDvdml = true; }, CONVERSION_COMMON_TRANSLATE,
         "producer.GenerateDvdml", {}, false, 0},
        {"ImageBuild", false, [](QuickoraConversion& t) { t.producer.holdBuild.Hold(); },
         CONVERSION_TRANSLATE_FOR_WRITE, "producer.BuildImage", {"producer.AbortBuild"}, false, 26},
        {"Writing", false, [](QuickoraConversion& t) { t.writer.holdWrite = true; }, WriteState::ID,
         "writer.CreateDvdByForce Discaro", {"writer.AbortCreateDvdByForce"}, false, 44},
        {"WaitingForACopy", false, [](QuickoraConversion&) {}, WriteState::ID, "writer.CreateDvdByForce Discaro", {},
         false, 47},
        {"PreviewBuild", true, [](QuickoraConversion& t) { t.producer.holdBuild.Hold(); },
         CONVERSION_TRANSLATE_FOR_PREVIEW, "producer.BuildPreview", {}, true, 39},
        {"Previewing", true, [](QuickoraConversion& t) { t.HoldPreviewer(); }, CONVERSION_PREVIEW,
         "producer.BuildPreview", {}, true, 49},
    };
}

class QuickoraConversionHeld : public QuickoraConversion, public ::testing::WithParamInterface<HoldCase> {
public:
    // Starts the run and waits until it is held where the case says.
    void Reach()
    {
        const HoldCase& c = GetParam();
        c.hold(*this);
        Manager();
        if (c.state == CONVERSION_MENU_EDIT) return;
        if (c.preview)
            Manager().StartPreview();
        else
            Manager().StartWrite();
        ASSERT_TRUE(log.WaitFor(c.started)) << ::testing::PrintToString(log.Calls());
        ASSERT_TRUE(WaitState(c.state));
        if (c.settled != 0) {
            ASSERT_TRUE(WaitUntil([&] { return CountCode(c.settled) == 1; }));
            // A result reaches the observers just before its event is
            // queued; the run takes it before the test goes on.
            std::this_thread::sleep_for(100ms);
        }
    }
};

TEST_P(QuickoraConversionHeld, AbortStateByState)
{
    const HoldCase& c = GetParam();
    Reach();
    const std::size_t before = results.Results().size();
    Manager().Abort();
    if (c.ignored) {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Manager().CurrentStateId(), c.state);
        EXPECT_EQ(CountCode(1), 0u);
        producer.holdBuild.Open();
        ReleasePreviewer();
        ASSERT_TRUE(WaitUntil([&] { return CountCode(50) == 1; }));
        ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
        return;
    }
    // One aborted result, whichever package or state reported it.
    ASSERT_TRUE(WaitUntil([&] { return CountCode(1) == 1; }));
    ASSERT_TRUE(WaitState(CONVERSION_MENU_EDIT));
    for (const char* call : c.calls) EXPECT_TRUE(log.WaitFor(call, 2s)) << call;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(results.Results().size(), before + 1) << ::testing::PrintToString(Codes());
    EXPECT_EQ(Manager().CurrentStateId(), CONVERSION_MENU_EDIT);
    EXPECT_EQ(movies.ObserverCount() + stills.ObserverCount() + producer.ObserverCount(), 0);
    // A write run starts the build server before it waits for the movies;
    // its end lets go of a server its image build did not take. A preview
    // starts none.
    if (c.preview || c.state == CONVERSION_MENU_EDIT) {
        EXPECT_EQ(log.Count("producer.StartBuildServer"), 0u);
    } else {
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<std::string> calls = log.Calls();
            const auto started = std::find(calls.begin(), calls.end(), "producer.StartBuildServer");
            return started < std::find(calls.begin(), calls.end(), "movies.WaitForCutConversion") &&
                std::find(started, calls.end(), "producer.DropBuildServer") != calls.end();
        })) << ::testing::PrintToString(log.Calls());
    }
    if (c.state == CONVERSION_WAIT_FOR_CONTENTS) {
        // The background conversion the wait stopped is started again.
        const std::vector<std::string> calls = log.Calls();
        const auto stop = std::find(calls.begin(), calls.end(), "movies.StopCutConversion");
        EXPECT_NE(std::find(stop, calls.end(), "movies.StartCutConversion"), calls.end());
    }
}

// Destroyed wherever the run is, the manager ends its threads, leaves the
// packages unobserved and deletes its document.
TEST_P(QuickoraConversionHeld, DestroyedMidRun)
{
    Reach();
    const auto start = std::chrono::steady_clock::now();
    m_manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(movies.ObserverCount() + stills.ObserverCount() + producer.ObserverCount(), 0);
    EXPECT_EQ(writer.ObserverCount(), 0);
    EXPECT_TRUE(DvdmlDocuments().empty());
    producer.holdBuild.Open();
    movies.holdSources.Open();
}

INSTANTIATE_TEST_SUITE_P(States, QuickoraConversionHeld, ::testing::ValuesIn(HoldCases()),
                         [](const ::testing::TestParamInfo<HoldCase>& p) { return p.param.name; });

// The writer's notifications as the write stage's events.
TEST(QuickoraConversionWriteStage, WriterCodesBecomeEvents)
{
    struct Row {
        int code;
        std::int32_t eventId, error;
    };
    const Row rows[] = {{12, 3000, 0},  {14, 3001, 0},  {17, 3100, 0},  {18, 3101, 0}, {19, 3102, 0}, {20, 3103, 0},
                        {21, 1008, 0},  {16, 3104, 24}, {22, 3104, 23}, {1, 3104, 25}, {2, 3104, 26}, {3, 3104, 27},
                        {4, 3104, 30},  {5, 3104, 29},  {6, 3104, 28},  {7, 3104, 1},  {13, 0, 0},    {15, 0, 0},
                        {8, 0, 0},      {0, 0, 0}};
    WriteEventHandler handler;
    EventRecorder seen;
    handler.AddObserver(&seen);
    std::size_t expected = 0;
    for (const Row& row : rows) {
        Varnis::LBurnellCommandResult result(0, row.code, 42);
        handler.update(nullptr, &result);
        if (row.eventId == 0) continue;
        ++expected;
        ASSERT_EQ(seen.Events().size(), expected) << row.code;
        const SeenEvent e = seen.Events().back();
        EXPECT_EQ(e.id, row.eventId) << row.code;
        EXPECT_EQ(e.error, row.error) << row.code;
        EXPECT_EQ(e.value, 42) << row.code;
    }
    EXPECT_EQ(seen.Events().size(), expected);
}

TEST(QuickoraConversionWriteStage, DiscStateIsTheMediumPlusOne)
{
    CallLog log;
    RoadBurnell writer(log);
    TestTopStage top;
    WriteState* state = new WriteState(&top, writer);
    top.addMainState(state);
    LQuickoraStatus status;
    status.discState = -7;
    for (const int kind : {0, 1, 2, 3, 4}) {
        writer.mediaKind = kind;
        state->FillSubStageStatus(status);
        EXPECT_EQ(status.discState, kind + 1);
        EXPECT_TRUE(status.writerAvailable);
        EXPECT_TRUE(status.driveFound);
    }
    // A status the table does not know leaves the last one.
    writer.mediaKind = 7;
    state->FillSubStageStatus(status);
    EXPECT_EQ(status.discState, 5);
    // The handler watches the writer from the stage's making on.
    EXPECT_EQ(writer.ObserverCount(), 1);
}

TEST(QuickoraConversionTranslator, TwelveIdsBecomeEditModeEvents)
{
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        {2002, 10300}, {2102, 10301}, {2202, 10302}, {2302, 10303}, {2400, 10304}, {2003, 10099}, {2601, 10300},
        {2512, 10500}, {3501, 10400}, {3502, 10099}, {1305, 10099}, {1008, 10001}, {3500, 3500},  {2500, 2500},
        {10200, 10200}};
    ConversionEventTranslator translator;
    for (const auto& [from, to] : rows) {
        LEvent* out = translator.Translate(new EventQuickora(from, 0));
        ASSERT_NE(out, nullptr) << from;
        EXPECT_EQ(out->id, to) << from;
        EXPECT_EQ(dynamic_cast<EventConversionMode*>(out) != nullptr, from != to) << from;
        delete out;
    }
    // Progress is reported, never posted.
    for (const std::int32_t progress : {1302, 2001, 2101, 2201, 2301, 2502, 2507, 2510})
        EXPECT_EQ(translator.Translate(new EventQuickora(progress, 0)), nullptr) << progress;
}

// The contents handler counts the conversions from its first notification.
TEST(QuickoraConversionContents, FirstNotificationSetsTheCount)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> kinds; // {kind, queued}
        std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::int32_t>> events; // id, count, index, error
    };
    const Row rows[] = {
        {"StartedFirst", {{1, 2}, {2, 2}, {3, 1}, {1, 1}}, {{1302, 3, 1, 0}, {1302, 3, 1, 0}, {1302, 3, 1, 0}, {1302, 3, 2, 0}}},
        {"JoinedMidway", {{2, 0}, {3, 0}, {1, 0}}, {{1302, 1, 1, 0}, {1302, 1, 1, 0}, {1302, 2, 2, 0}}},
        {"FailedAndAborted", {{1, 0}, {4, 0}, {5, 0}}, {{1302, 1, 1, 0}, {1305, 1, 1, 17}}},
    };
    for (const Row& row : rows) {
        ContentsConversionEventHandler handler;
        EventRecorder seen;
        handler.AddObserver(&seen);
        Varnis::ILCutlaneObservable source;
        for (const auto& [kind, queued] : row.kinds) {
            Varnis::LMovieCommandResult result;
            result.commandId = 14;
            result.resultCode = kind;
            result.value2 = queued;
            handler.update(&source, &result);
        }
        // Results of other commands are not conversions.
        Varnis::LMovieCommandResult other;
        other.commandId = 1;
        other.resultCode = 1;
        handler.update(&source, &other);
        const std::vector<SeenEvent> events = seen.Events();
        ASSERT_EQ(events.size(), row.events.size()) << row.name;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto& [id, count, index, error] = row.events[i];
            EXPECT_EQ(events[i].id, id) << row.name << " " << i;
            EXPECT_EQ(events[i].count, count) << row.name << " " << i;
            EXPECT_EQ(events[i].index, index) << row.name << " " << i;
            EXPECT_EQ(events[i].error, error) << row.name << " " << i;
        }
    }
}

// The facade keeps what it is given and makes the conversion manager once.
TEST_F(QuickoraConversion, FacadeMakesEachManagerOnce)
{
    FakeVideoDeviceManager camcorders;
    RecordingLiaisor link;
    std::unique_ptr<ILQuickoraAndConversionManager> facade(Varnis::CreateQuickoraAndConversionManager(
        camcorders, movies, stills, themes, producer, writer, link));
    ASSERT_NE(facade, nullptr);
    // The facade alone makes no manager: the writer is not observed yet.
    EXPECT_EQ(writer.ObserverCount(), 0);
    ILConversionManager* manager = facade->GetConversionManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(facade->GetConversionManager(), manager);
    ILQuickoraManager* automatic = facade->GetQuickoraManager();
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(facade->GetQuickoraManager(), automatic);
    manager->AddObserver(&results);
    manager->Abort();
    ASSERT_TRUE(WaitUntil([&] { return CountCode(1) == 1; }));
    manager->RemoveObserver(&results);
    facade.reset();
    EXPECT_EQ(writer.ObserverCount(), 0);
}

} // namespace
