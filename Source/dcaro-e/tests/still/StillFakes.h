/*
 * Lets the still screens run headless against a package that carries out commands on a list in
 * memory. Each recorded command is stored as text and notified on the calling thread, while
 * rotation and adding go on to send progress and an end result from one worker thread. A hub hands
 * the package to the screen, and the fixture builds list, hub and hooks before a test and takes
 * them down afterwards. The worker reads the list and the package's settings, so it has to be
 * joined before either is changed or freed.
 */
#pragma once
// What the still screens' tests share: a still package of fakes holding a
// real still list, hubs around it or around a real package, and the small
// helpers of a headless screen test.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Events/Clock.h"
#include "Hubward/testing/FakeHubward.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/testing/DiscStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Photarch/LStillListCommandResult.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "User/DropFiles.h"
#include "User/testing/Headless.h"
#include "../ShellFixture.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/StillEditBoxes.h"
#include "dcaro-e/StillEditView.h"
#include "dcaro-e/StillMagnify.h"
#include "dcaro-e/StillProcessDialogs.h"

namespace StillTesting {

using namespace Varnis;
using Discaro::Events::Clock;

// The still package: a real still list, commands recorded and carried out,
// their own results notified during the call; the rotation and the adding
// report from a worker that takes part in the test's clock.
class StillPackage final : public Testing::FakePackage<ILPhotarch, ILPhotarchObservable> {
public:
    StillPackage(ILTaskryManager& processors, ILDvdStructManager& model, Testing::FakeLedger& ledger)
        : FakePackage(processors, model, ledger, "Photarch")
    { }
    // Destroying a std::thread that is still joinable ends the program, and the worker uses this
    // object's members, so it is waited for while they still exist.
    ~StillPackage() override { Join(); }

    void RemoveAllObservers() override { RemoveEveryObserver(); }
    int RotatePictures(int angle) override
    {
        // The previous worker has to finish first: assigning over a joinable thread ends the
        // program, and its turns must be complete before new ones are added.
        Join();
        std::vector<ILGlyphStill*> chosen;
        // The selection is taken on the calling thread before anyone is notified, so an observer
        // that changes it does not alter which stills turn. The worker keeps plain pointers, so
        // the chosen stills must stay in the list until it is joined.
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i)
            if (list->GetChildAt(i)->IsSelected()) chosen.push_back(list->GetStillAt(i));
        Own(CommandRotatePictures, "RotatePictures " + std::to_string(angle));
        Work([this, chosen, angle] {
            const auto n = static_cast<std::uint32_t>(chosen.size());
            for (std::uint32_t k = 0; k < n; ++k) {
                // The remainder brings a full turn back to the start: 2700 plus 900 gives 0. Each
                // still is turned before its progress is reported, so an observer of step k + 1
                // already sees the new angle.
                if (turn) chosen[k]->SetAngle((chosen[k]->GetAngle() + angle) % 3600);
                Report(CommandRotatePictures, StillListInProgress, k + 1, n);
            }
            // With three stills chosen the reports run 1, 2 and 3 of 3, then completed with 3 of
            // 3. With none chosen only the completed report arrives, with 0 of 0.
            Report(CommandRotatePictures, StillListCompleted, n, n);
        });
        return 0;
    }
    int RotatePictureDirect(ILGlyphStill* still, int angle) override
    {
        // A null still changes nothing, yet the call is recorded and notified like any other.
        if (still) still->SetAngle((still->GetAngle() + angle) % 3600);
        return Own(CommandRotatePictureDirect, "RotatePictureDirect " + std::to_string(angle));
    }
    int SetPictureDate(ILGlyphStill* still, int time) override
    {
        if (still) still->SetPhotoDateTime(time);
        return Own(CommandSetPictureDate, "SetPictureDate " + std::to_string(time));
    }
    int SortPicturesByDate() override
    {
        list->SortByDate();
        return Own(CommandSortPicturesByDate, "SortPicturesByDate");
    }
    int SortPicturesByName() override
    {
        list->SortByName();
        return Own(CommandSortPicturesByName, "SortPicturesByName");
    }
    int DeletePictures() override
    {
        // Counting down keeps the indexes still to be visited valid when a deletion moves later
        // children forward. The test comes before the decrement, so an empty list ends at once
        // even though the counter is unsigned.
        for (std::uint32_t i = list->GetChildCount(); i-- > 0;)
            if (list->GetChildAt(i)->IsSelected()) list->DeleteChildAt(i);
        return Own(CommandDeletePictures, "DeletePictures");
    }
    int DeletePictureDirect(ILGlyphStill* still) override
    {
        list->DeleteChild(still);
        return Own(CommandDeletePictureDirect, "DeletePictureDirect");
    }
    int AddNewStill(LFileList* files) override { return Add(files, "AddNewStill"); }
    int AddNewStillWithoutDuplicateCheck(LFileList* files) override
    {
        return Add(files, "AddNewStillWithoutDuplicateCheck");
    }
    int ChangeSelectPictureOrder(int index) override
    {
        list->MoveSelectedStills(static_cast<std::uint32_t>(index));
        return Own(CommandChangeSelectPictureOrder, "ChangeSelectPictureOrder " + std::to_string(index));
    }
    // The overrides here that return 0 or do nothing leave no entry in calls, so a test cannot
    // count them.
    int ChangePictureOrder(ILGlyphStill*, int) override { return 0; }
    int ChangePictureOrderAt(int, int) override { return 0; }
    ILGlyphStillList* GetStillList() override { return list; }
    // There is no set to return a reference to, so a screen that asks for one fails with an
    // exception.
    ILStillInformationSet& GetStillInformationSet(int) override { throw IllegalStateException("unused"); }
    void ApplyStillInformationSet() override { }
    void WaitForStillConversions() override { }
    void AbortStillConversions() override { }
    int EncodeStillsToMpeg() override { return 0; }
    void AbortConversions() override { }
    int GetStillCount() override { return static_cast<int>(list->GetChildCount()); }
    void CopyStillsTo(const LString&) override { }

    // Waits for the worker's last report.
    void Join()
    {
        // The check makes repeated joins harmless, since joining a thread that was never started
        // or is already joined throws.
        if (m_worker.joinable()) m_worker.join();
    }
    // Compares the whole recorded text, argument included: "RotatePictures 900" does not count a
    // call recorded as "RotatePictures 1800".
    int Calls(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    // Not owned. It must point to a living list before any command is called, and until the worker
    // is joined.
    DiscStillList* list = nullptr;
    std::vector<std::string> calls;
    // What the adding's end reports: refused as duplicates (the first
    // adding only) and a full disk.
    std::vector<LFile> duplicates;
    // Read on the worker thread, as are workerDelay and turn, so set them before the command and
    // leave them alone until Join. The duplicates are copied during the call instead.
    bool diskFull = false;
    // Sleeps the worker this long before its first report (microseconds).
    int workerDelay = 0;
    // Whether the rotation turns the stills (remaking their pictures) or
    // only reports.
    bool turn = true;

private:
    // Records before notifying, so an observer that looks at calls already finds this command. No
    // state is set on the result, which tells it apart from the worker's progress reports.
    int Own(int id, const std::string& call)
    {
        calls.push_back(call);
        LStillListCommandResult result(list);
        result.SetCommandID(id);
        Notify(&result, Testing::NotifyOn::Caller);
        return 0;
    }
    void Report(int id, int state, std::uint32_t progress, std::uint32_t range)
    {
        LStillListCommandResult result(list);
        result.SetCommandID(id);
        result.SetState(state);
        result.SetRange(range);
        result.SetProgress(progress);
        Notify(&result, Testing::NotifyOn::Caller);
    }
    // The worker has joined the clock before the call returns, so a loop
    // waiting for its reports never counts as idle.
    template <class Fn>
    void Work(Fn fn)
    {
        // The worker refers to this local by reference, which holds only because the loop at the
        // end does not let the function return before the flag is set, and the worker does not
        // touch it afterwards. The function object is copied, as it runs on after the return.
        std::atomic<bool> joined{false};
        m_worker = std::thread([this, fn, &joined] {
            Clock::JoinThread();
            joined = true;
            if (workerDelay > 0) std::this_thread::sleep_for(std::chrono::microseconds(workerDelay));
            fn();
            // Left only after the last report, so the worker takes part in the clock through its
            // delay and all of its notifications.
            Clock::LeaveThread();
        });
        while (!joined) std::this_thread::yield();
    }
    // Serves both kinds of adding, which share one command id and differ in the recorded name and
    // in the duplicates. It puts no stills into the list; it only reports as if files were being
    // added.
    int Add(LFileList* files, const char* name)
    {
        Join();
        // Only the count is taken, during the call, so the worker never touches the caller's file
        // list. A null list counts as 0 and leads straight to the end result.
        const std::uint32_t n = files ? files->GetCount() : 0;
        Own(CommandAddNewStill, std::string(name) + " " + std::to_string(n));
        std::vector<LFile> refused;
        if (std::string(name) == "AddNewStill") refused = duplicates;
        Work([this, n, refused] {
            for (std::uint32_t k = 0; k < n; ++k) Report(CommandAddNewStill, StillListInProgress, k + 1, n);
            LStillListCommandResult end(list);
            end.SetCommandID(CommandAddNewStill);
            // A full disk changes the end result only; progress has already been reported for
            // every file. Otherwise the end result keeps its default state.
            if (diskFull) {
                end.SetState(StillListFailedState);
                end.SetResult(StillListDiskFull);
            }
            for (const LFile& file : refused) end.AddDuplicationStillList(new LFile(file));
            Notify(&end, Testing::NotifyOn::Caller);
        });
        return 0;
    }

    std::thread m_worker;
};

// Handles what is queued for this thread, including messages posted by the handlers meanwhile, and
// returns once the queue is empty. It does not wait, so a report still to come from a worker needs
// Join or a waiting loop first.
inline void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A 24-bit BMP of the size: red rising to the right, green to the top.
inline void WriteBmp(const std::string& path, int width, int height)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t size = 54u + static_cast<std::uint32_t>(stride * height);
    unsigned char header[54] = {'B', 'M'};
    // Copies bytes because offsets such as 2 and 10 are not aligned for a 32-bit write. The host's
    // byte order goes into the file, which suits BMP on little-endian machines.
    auto put32 = [&header](int at, std::uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height means the rows are stored bottom up, so the row written first, y = 0, is
    // the lowest one and has no green.
    put32(22, static_cast<std::uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), 54);
    std::vector<char> row(static_cast<std::size_t>(stride), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* pixel = row.data() + x * 3;
            pixel[0] = static_cast<char>(0x60);
            // Pixels are stored blue, green, red. For a height of 3 green takes 0, 127 and 255;
            // the max keeps a single row from dividing by zero.
            pixel[1] = static_cast<char>(y * 255 / std::max(height - 1, 1));
            pixel[2] = static_cast<char>(x * 255 / std::max(width - 1, 1));
        }
        out.write(row.data(), stride);
    }
}

// The local time zone for one test.
class ScopedZone {
public:
    // The old value is copied because setenv may invalidate the pointer from getenv. The zone
    // belongs to the whole process, so it also changes for other threads.
    explicit ScopedZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        m_had = previous != nullptr;
        if (previous) m_saved = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone()
    {
        // An unset variable is removed again rather than set to empty, which are different
        // settings.
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_saved;
};

// Text beyond 511 characters is cut off; a window without text gives an empty string.
inline std::u16string Text(HWND window)
{
    char16_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// The fakes' hub with a real still package in place of the recording one,
// and the model that package works on (the fakes' one when none is given).
class RealStillHub : public ILHubward {
public:
    explicit RealStillHub(ILPhotarch& stills, ILDvdStructManager* model = nullptr) : m_stills(stills), m_model(model)
    { }
    ILDvdThemeManager* GetThemeManager() override { return fakes.GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return fakes.GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return &m_stills; }
    ILCutlane* GetCutlane() override { return fakes.GetCutlane(); }
    ILWorkara* GetWorkara() override { return fakes.GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return m_model ? m_model : fakes.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return fakes.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return nullptr; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return nullptr; }
    ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    void Release() override { }
    Testing::FakeHubward fakes;

private:
    ILPhotarch& m_stills;
    ILDvdStructManager* m_model;
};

// The hub over the still package of fakes.
class StillHub final : public RealStillHub {
public:
    // The base is built before the stills member, so it may only bind the reference here and not
    // call through it.
    StillHub() : RealStillHub(stills) { }
    // Built from the base's fakes, which already exist by now. Destruction runs the other way, so
    // the worker is joined before the fakes and their ledger go.
    StillPackage stills{*fakes.GetTaskryManager(), *fakes.GetDvdStructManager(), fakes.Ledger()};
};

// Paints the window and its children during the call, then handles the messages that painting left
// in the queue.
inline void Redraw(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
}

// What the still screens' tests set up alike: a headless screen with the
// editing resources, the settings in hives of the test's own, a fake
// material store with a still list under the fake package, the boxes
// answered (duplicates by duplicateAnswer) and recorded.
class StillScreenTest : public Discaro::User::Testing::HeadlessTest {
protected:
    // Only the pointer is kept until SetUp, so pass a string literal.
    explicit StillScreenTest(const char* tag) : m_tag(tag) { }
    void SetUp() override
    {
        HeadlessTest::SetUp();
        EditShellTest::PinWorkVolume(true);
        hives = std::make_unique<SettingsTest::ScopedHives>(m_tag);
        HMODULE resources = ::LoadLibraryExW(u"qdpRes-e", nullptr, 0);
        // A failure leaves SetUp here, but TearDown still runs; it copes because the pointers not
        // yet filled are null and Join does nothing without a worker.
        ASSERT_NE(resources, nullptr) << "qdpRes-e beside the test program";
        AfxSetResourceHandle(resources);
        RegisterGuiMessages();
        InstallUserWindowSystem();
        InstallKitResourceIds(EditingKitResourceIds());
        BitmapFactory::ReleaseAll();
        materials = std::make_unique<KeelformFakes::FakeMaterialsScope>();
        list = std::make_unique<DiscStillList>();
        hub.stills.list = list.get();
        // The hook captures this fixture, so TearDown has to remove it. duplicateAnswer is read at
        // each box, so a test can change it between two questions; other kinds are answered with
        // IDOK.
        StillEditBoxes::SetHook([this](int kind, UINT id, const std::u16string& text) -> INT_PTR {
            asked.push_back({id, text});
            return kind == StillEditBoxes::kDuplicate ? duplicateAnswer : IDOK;
        });
    }
    // After the screen's windows are gone.
    void TearDown() override
    {
        EditShellTest::PinWorkVolume(false);
        // The worker must be finished before the list is freed below, since its reports and turns
        // use the list and its stills.
        hub.stills.Join();
        StillEditBoxes::SetHook(nullptr);
        StillEditView::SetModalHook(nullptr);
        InstallKitHost(nullptr);
        // Freed in the reverse order of SetUp: the list goes before the material store it was
        // created under.
        list.reset();
        materials.reset();
        TImageFactory::ReleaseAll();
        BitmapFactory::ReleaseAll();
        hives.reset();
        HeadlessTest::TearDown();
    }

    std::unique_ptr<SettingsTest::ScopedHives> hives;
    std::unique_ptr<KeelformFakes::FakeMaterialsScope> materials;
    std::unique_ptr<DiscStillList> list;
    StillHub hub;
    SettableKitHost host;
    std::vector<std::pair<UINT, std::u16string>> asked;
    INT_PTR duplicateAnswer = IDYES;

private:
    const char* m_tag;
};

} // namespace StillTesting
