// The writer screen on the real packages: a project made by discaro-project
// is written by the screen's write sequence to a blank "stdio:" disc, a
// second copy to another blank file the test swaps in; outside readers
// judge both discs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Assemblo/DVDBuildRemote.h"
#include "Assemblo/testing/road/RoadMedia.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/testing/FakePackages.h"
#include "Burnell/ILBurnellManager.h"
#include "Hubward/ILHubward.h"
#include "Keelform/ILDvdStructManager.h"
#include "Liaisor/ILLiaisor.h"
#include "Power/Power.h"
#include "Taskry/ILTaskryManager.h"
#include "User/testing/Headless.h"
#include "Utility/LRegistry.h"
#include "Workara/ILWorkara.h"
#include "Pfsrc/SKThread.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/BurnellView.h"

namespace fs = std::filesystem;
using namespace Varnis;

namespace {

LString L(const std::string& text) { return LString(Discaro::Text::Utf8ToUtf16(text).c_str()); }

// The program's composition root with the conversion manager it does not
// make yet: the writer, the inert camcorder side and the managers' facade.
class RoadHub final : public ILHubward {
public:
    // Builds in order of need: the writer from the wrapped hub's managers, the link, then the
    // facade on top of them. If a part cannot be made, the facade stays null and Ready() answers
    // false.
    RoadHub() : m_hub(CreateHubward(nullptr))
    {
        if (!m_hub) return;
        m_writer.reset(CreateBurnellManager(*m_hub->GetTaskryManager(), *m_hub->GetDvdStructManager()));
        m_link = CreateLiaisor();
        if (m_writer && m_link)
            m_managers.reset(CreateQuickoraAndConversionManager(m_devices, *m_hub->GetCutlane(), *m_hub->GetPhotarch(),
                                                                *m_hub->GetThemeManager(), *m_hub->GetAuthorly(),
                                                                *m_writer, *m_link));
    }
    ~RoadHub() override
    {
        // Taken down in reverse, each part before those it was built on. Left to the members' own
        // destructors, the facade and the writer would go after the hub's Release().
        m_managers.reset();
        m_writer.reset();
        if (m_link) m_link->Release();
        if (m_hub) m_hub->Release();
    }
    // The facade is made only when the writer and the link exist, so these two pointers answer for
    // all four. The getters below use m_hub unchecked, so ask this first.
    bool Ready() const { return m_hub && m_managers; }
    ILDvdThemeManager* GetThemeManager() override { return m_hub->GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return m_hub->GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return m_hub->GetPhotarch(); }
    ILCutlane* GetCutlane() override { return m_hub->GetCutlane(); }
    ILWorkara* GetWorkara() override { return m_hub->GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return m_hub->GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return m_hub->GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return m_hub->GetTapeforge(); }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return m_managers.get(); }
    ILOrvelleManager* GetOrvelleManager() override { return m_hub->GetOrvelleManager(); }
    // Nothing to do: the test owns this object through a unique_ptr, and the destructor does the
    // releasing.
    void Release() override { }

private:
    ILHubward* m_hub;
    BrevantTest::FakeVideoDeviceManager m_devices;
    std::unique_ptr<ILBurnellManager> m_writer;
    ILLiaisor* m_link = nullptr;
    std::unique_ptr<ILQuickoraAndConversionManager> m_managers;
};

// Counts the run's ends (command 1) the manager reports.
class Ends : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The void pointer is first taken as the base type, since dynamic_cast cannot start from
        // void. A result of another kind gives null and is not counted.
        auto* result = dynamic_cast<LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (result && result->code == 1) ++ends;
        if (result && result->code == 47) ++discs;
    }
    std::atomic<int> ends{0};
    std::atomic<int> discs{0};
};

// Gives the writer screen the surroundings it runs in: resources, kit host, power state and box
// hook. A box is recorded and cancelled, so the run goes on and the test can demand that none
// came.
class WriterScreenRoad : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        HMODULE resources = ::LoadLibraryExW(u"qdpRes-e", nullptr, 0);
        ASSERT_NE(resources, nullptr);
        AfxSetResourceHandle(resources);
        InstallKitHost(&kitHost);
        InstallKitResourceIds(EditingKitResourceIds());
        // Reports mains power, so the outcome does not depend on whether the machine runs on a
        // battery.
        Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& s) {
            s.ACLineStatus = 1;
            return TRUE;
        });
        SetWriteBoxHook([this](const WriteBox& box) -> INT_PTR {
            boxes.push_back(box.stringId);
            return IDCANCEL;
        });
        RegisterWriterScreen();
    }
    void TearDown() override
    {
        SetWriteBoxHook(nullptr);
        Discaro::Power::SetPowerStatusHook(nullptr);
        HeadlessTest::TearDown();
        BitmapFactory::ReleaseAll();
        // The host is a member of this fixture, so its pointer is withdrawn before the fixture is
        // destroyed. The bitmaps are released while it is still installed.
        InstallKitHost(nullptr);
    }
    SettableKitHost kitHost;
    std::vector<UINT> boxes;
};

TEST_F(WriterScreenRoad, WritesTheProjectAndAnotherCopyToBlankDiscs)
{
    const std::string media = Road::Media();
    ASSERT_FALSE(media.empty()) << "no media";
    TestSupport::TempDir dir;
    const std::string d = dir.path();
    int status = -1;
    // Still menus: the write sequence is the same for either kind, and the
    // motion menus' fifteen seconds of video, rendered for each build, are
    // the producer's and the project tool's roads to judge.
    const std::string made =
        Road::Shell("'" + std::string(DISCARO_PROJECT) + "' make --still-menus '" + d + "/make' '" + d + "/trip.qdp' '" + media +
                        "/ntsc43-ac3.mpg' '" + media + "/photo1.jpg' '" + media + "/music.wav'",
                    &status);
    ASSERT_EQ(0, status) << made;

    const std::string work = d + "/write";
    fs::create_directories(work + "/work/DVDImage");
    LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", L(work + "/work/DVDImage"));
    Road::Steps::Settings(work);
    const std::string disc = d + "/disc.iso";
    // The "stdio:" prefix makes a plain file serve as the drive. The file does not exist yet,
    // which stands for a blank disc.
    ASSERT_TRUE(LRegistry(u"Tervane\\Discaro\\1.3\\Burnell").Save(u"DriveZ", L("stdio:" + disc)));
    DeclareDVDBuildRemote();

    auto hub = std::make_unique<RoadHub>();
    ASSERT_TRUE(hub->Ready());
    // A null result leaves nothing to wait for. Otherwise the join lets the loading thread finish
    // before IsEmpty() looks at the project.
    if (auto* thread = static_cast<SKThread*>(hub->GetWorkara()->LoadProject(L(d + "/trip.qdp")))) thread->join();
    ASSERT_FALSE(hub->GetAuthorly()->IsEmpty());
    Ends ends;
    ILConversionManager* manager = hub->GetQuickoraAndConversionManager()->GetConversionManager();
    manager->AddObserver(&ends);

    HWND top = ::CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1018, 610, nullptr, nullptr, nullptr,
                                 nullptr);
    auto* view = new BurnellView(hub.get());
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), CWnd::FromHandle(top),
                             159, nullptr));
    // No frame window sends the initial update here, so the test makes both calls itself: the
    // view's own, then that of the step table's entry for 159, the id the view was created with.
    view->OnInitialUpdate();
    StepViewTable::Find(159)->initialise(*view);

    // After each disc: the first is kept aside and a blank file (none)
    // takes its place; after the second the offer is declined.
    int offers = 0;
    view->SetAnotherCopyHook([&]() -> INT_PTR {
        // The first call raises offers to 1, moves the disc aside and answers IDOK for another
        // copy. The second raises it to 2 and declines, so the second image stays at the original
        // path.
        if (++offers > 1) return IDCANCEL;
        std::error_code error;
        fs::rename(disc, d + "/disc1.iso", error);
        EXPECT_FALSE(error) << error.message();
        return IDOK;
    });
    // The wait that follows lasts at most 600 times 100 ms, 60 s, and stops at the first counted
    // end.
    view->SendMessage(WM_VARNIS_WRITER_EDIT_START, 0, 0);
    // The manager settles after the abort before it goes.
    for (int i = 0; i < 600 && ends.ends.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager->RemoveObserver(&ends);
    view->DestroyWindow();
    ::DestroyWindow(top);

    EXPECT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << (boxes.empty() ? 0 : boxes[0]);
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(ends.discs.load(), 2);
    for (const std::string& image : {d + "/disc1.iso", disc}) {
        SCOPED_TRACE(image);
        ASSERT_TRUE(fs::exists(image));
        // Two readers look at different layers: lsdvd must find a first title in the DVD
        // structure, xorriso the IFO file in the file system.
        const std::string listing = Road::Shell("lsdvd '" + image + "' 2>&1");
        EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
        const std::string found = Road::Shell("xorriso -indev '" + image + "' -find / 2>/dev/null");
        EXPECT_NE(found.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << found;
    }
    // Starts at -1, so the check needs a real exit status of 0, which cmp gives for identical
    // files.
    int same = -1;
    Road::Shell("cmp '" + d + "/disc1.iso' '" + disc + "'", &same);
    EXPECT_EQ(same, 0);
    // Explicit, so that the hub goes while ends still exists; declared later, ends would otherwise
    // be destroyed first.
    hub.reset();
}

} // namespace
