// The movie edit screen in process, headless, over a hub of fakes whose
// movie package holds a real story board of fake materials and notifies on
// a worker, and whose player records what it is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Brevant/testing/FakePackages.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Hubward/testing/FakeHubward.h"
#include "Base/testing/Commands.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Pfsrc/SKObservable.h"
#include "User/DropFiles.h"
#include "User/testing/Headless.h"
#include "UserSeam/UserWindowSystem.h"
#include "Viewick/ILViewickManager.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/MovieEditView.h"
#include "dcaro-e/FakeLumoraClient.h"
#include "dcaro-e/MovieOpenFileDialog.h"
#include "dcaro-e/NetworkImport.h"
#include "dcaro-e/ScreenFramework.h"
#include "dcaro-e/MainFrm.h"
#include "dcaro-e/OrvelleImportProgressDialog.h"
#include "dcaro-e/ShellBoxes.h"
#include "Orvelle/testing/FakeOrvelle.h"
#include "../CapsuleStoreFixture.h"

namespace {

using namespace Varnis;

// The player: records the calls, answers the progress the test sets.
class RecordingPlayer final : public ILViewickManager {
public:
    void Release() override { }
    void SetPlayList(ILPlayable* list) override { calls.push_back(list ? "SetPlayList" : "SetPlayList(null)"); }
    void Play() override { calls.push_back("Play"); }
    void Pause() override { calls.push_back("Pause"); }
    void StepForward() override { calls.push_back("StepForward"); }
    void StepBackward() override { calls.push_back("StepBackward"); }
    PlayerProgress* GetProgress(PlayerProgress* out) override
    {
        *out = progress;
        return out;
    }
    void Seek(int ms) override { calls.push_back("Seek " + std::to_string(ms)); }
    void SetWindow(const LWindow&) override { calls.push_back("SetWindow"); }
    void AddObserver(SKObserver* o) override { observable.addObserver(o); }
    void RemoveObserver(SKObserver* o) override { observable.deleteObserver(o); }
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;
    PlayerProgress progress;
    SKSafeObservable observable;
};

// The movie package: a real story board, commands recorded, results
// notified on a worker thread.
class BoardCutlane final : public NullCutlane {
public:
    ILGlyphCutList* GetStoryBoard() override { return board; }
    ILGlyphCutList* GetMovieTrash() override { return trash; }
    ILViewickManager* GetViewickManager() override { return &player; }
    ILPlayable* GetPlayingCutList() override { return board ? board->GetPlayingCutList() : nullptr; }
    void AddObserver(SKObserver* o) override { observable.addObserver(o); }
    void RemoveObserver(SKObserver* o) override { observable.deleteObserver(o); }
    int RemoveCut() override { return Note("RemoveCut"); }
    int RestoreCut() override { return Note("RestoreCut"); }
    int MoveSelectedCutsTo(std::uint32_t i) override { return Note("MoveSelectedCutsTo " + std::to_string(i)); }
    int CombineCut(std::uint32_t a, std::uint32_t b) override
    {
        return Note("CombineCut " + std::to_string(a) + " " + std::to_string(b));
    }
    int DivideCut(std::uint32_t i, std::int32_t at) override
    {
        return Note("DivideCut " + std::to_string(i) + " " + std::to_string(at));
    }
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& list) override
    {
        return Note("CreateCutsWithoutDuplicateCheck " + std::to_string(list.GetCount()));
    }
    int Note(const std::string& call)
    {
        calls.push_back(call);
        return 0;
    }
    // Notifies from a worker while the calling (user-interface) thread keeps
    // taking messages; true when the worker's notify had returned.
    template <class Check>
    void NotifyOnWorker(LMovieCommandResult& result, Check&& atReturn)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            observable.setChanged();
            observable.notifyObservers(&result);
            atReturn();
            done = true;
        });
        MSG m;
        while (!done)
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        worker.join();
    }

    ILGlyphCutList* board = nullptr;
    ILGlyphCutList* trash = nullptr;
    RecordingPlayer player;
    SKSafeObservable observable;
    std::vector<std::string> calls;
};

// The fakes' hub with the board's movie package in place of its own.
class BoardHub final : public ILHubward {
public:
    ILDvdThemeManager* GetThemeManager() override { return fakes.GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return fakes.GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return fakes.GetPhotarch(); }
    ILCutlane* GetCutlane() override { return &movies; }
    ILWorkara* GetWorkara() override { return fakes.GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return fakes.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return fakes.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return nullptr; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return nullptr; }
    ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    void Release() override { }

    Testing::FakeHubward fakes;
    BoardCutlane movies;
};

// A window that keeps the registered messages it gets.
class Host final : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 0xC000) got.push_back({message, wParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> got;
};

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class MovieEditScreen : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        HMODULE resources = ::LoadLibraryExW(u"qdpRes-e", nullptr, 0);
        ASSERT_NE(resources, nullptr) << "qdpRes-e beside the test program";
        AfxSetResourceHandle(resources);
        RegisterGuiMessages();
        InstallUserWindowSystem();
        InstallKitResourceIds(EditingKitResourceIds());
        BitmapFactory::ReleaseAll();
        materials = std::make_unique<KeelformFakes::FakeMaterialsScope>();
        board = KeelformFakes::MakeList();
        trash = KeelformFakes::MakeList();
        MovieEditView::SetBoxHook([this](int kind, UINT id, const std::u16string& text) -> INT_PTR {
            asked.push_back({id, text});
            return kind == 1 ? answer : IDOK;
        });
    }
    void TearDown() override
    {
        if (view && view->m_hWnd) view->DestroyWindow();
        if (top.m_hWnd) top.DestroyWindow();
        MovieEditView::SetBoxHook(nullptr);
        StepViewTable::Unregister(131);
        board.reset();
        trash.reset();
        materials.reset();
        BitmapFactory::ReleaseAll();
        HeadlessTest::TearDown();
    }
    void AddCuts(KeelformFakes::GlyphCutList& list, std::initializer_list<std::uint32_t> lengths)
    {
        for (std::uint32_t ms : lengths)
            list.AddLastChild(
                KeelformFakes::MakeCut(*materials, "cut" + std::to_string(made++) + ".mpg", KeelformFakes::Clip(ms))
                    .release());
    }
    // The screen as the frame makes it, activated.
    void MakeScreen(std::initializer_list<std::uint32_t> lengths, int layout = 0)
    {
        AddCuts(*board, lengths);
        hub.movies.board = board.get();
        hub.movies.trash = trash.get();
        MakeView(hub, layout);
    }
    void MakeView(ILHubward& screenHub, int layout = 0)
    {
        RegisterMovieEditScreen();
        top.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr);
        const StepViewEntry* entry = StepViewTable::Find(131);
        ASSERT_NE(entry, nullptr);
        view = static_cast<MovieEditView*>(entry->make(&screenHub));
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), &top, 131, nullptr));
        view->OnInitialUpdate();
        entry->setLayoutMode(*view, layout);
        entry->initialise(*view);
        entry->changeMode(*view); // the view takes its layout's size
        view->ActivateStep(true);
        Pump();
        tray = view->GetEditDialog().GetChapterTray();
    }
    void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        view->PostMessage(message, wParam, lParam);
        Pump();
    }
    bool Selected(int i) { return board->GetChildAt(static_cast<std::uint32_t>(i))->IsSelected(); }
    void SelectOnly(int i)
    {
        tray->DeselectAll(false);
        tray->SelectItem(i, true);
        view->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, 0, 0);
        Pump();
    }
    bool Enabled(CWnd& parent, int id) { return ::IsWindowEnabled(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }

    std::unique_ptr<KeelformFakes::FakeMaterialsScope> materials;
    std::unique_ptr<KeelformFakes::GlyphCutList> board;
    std::unique_ptr<KeelformFakes::GlyphCutList> trash;
    int made = 0;
    BoardHub hub;
    CWnd top;
    MovieEditView* view = nullptr;
    MovieChapterTray* tray = nullptr;
    std::vector<std::pair<UINT, std::u16string>> asked;
    INT_PTR answer = IDYES;
};

TEST_F(MovieEditScreen, ActivationShowsTheBoardAndHandsTheSelectionToThePlayer)
{
    MakeScreen({10000, 10000, 10000});
    EXPECT_EQ(tray->GetItemCount(), 3u);
    EXPECT_EQ(tray->GetMoveToButtons().size(), 4u);
    EXPECT_EQ(tray->GetCombineButtons().size(), 2u);
    EXPECT_EQ(view->GetPlayerState(), 1);
    EXPECT_TRUE(view->GetPlayTable().empty());
    EXPECT_EQ(hub.movies.player.Count("SetWindow"), 1);
    char16_t total[64] = {};
    ::GetWindowTextW(::GetDlgItem(view->GetEditDialog().m_hWnd, 1067), total, 64);
    EXPECT_EQ(std::u16string(total), u"0:00:30");
    // Nothing selected: the preview controls are off, play-all is on.
    EXPECT_FALSE(Enabled(view->GetEditDialog(), 1063));
    EXPECT_TRUE(Enabled(view->GetEditDialog(), 1064));
}

TEST_F(MovieEditScreen, ANewCutFromTheWorkerLeavesOnlyTheLastSelectedBeforeTheNotifyReturns)
{
    MakeScreen({10000, 10000});
    tray->SelectAll(true);
    AddCuts(*board, {4000});
    for (int command : {1, 3, 7}) {
        LMovieCommandResult result(board.get());
        result.commandId = command;
        std::size_t itemsAtReturn = 0;
        bool lastSelectedAtReturn = false;
        hub.movies.NotifyOnWorker(result, [&] {
            itemsAtReturn = tray->GetItemCount();
            lastSelectedAtReturn = Selected(2);
        });
        Pump();
        EXPECT_EQ(itemsAtReturn, 3u) << command;
        EXPECT_TRUE(lastSelectedAtReturn) << command;
        EXPECT_FALSE(Selected(0));
        EXPECT_FALSE(Selected(1));
        EXPECT_TRUE(Selected(2));
        EXPECT_EQ(tray->GetShiftAnchor(), 3);
        EXPECT_EQ(view->GetPlayTable(), (std::vector<std::pair<int, std::uint32_t>>{{3, 4000}}));
        tray->SelectAll(false);
    }
    // A result without a story board, and other commands, change nothing.
    tray->SelectAll(false);
    LMovieCommandResult other(board.get());
    other.commandId = 2;
    hub.movies.NotifyOnWorker(other, [] {});
    LMovieCommandResult none;
    none.commandId = 1;
    hub.movies.NotifyOnWorker(none, [] {});
    EXPECT_TRUE(Selected(0) && Selected(1) && Selected(2));
}

TEST_F(MovieEditScreen, PlayStatesGuardTheStepsAndThumbTrackingSeeksEveryFifthMessage)
{
    MakeScreen({10000, 10000});
    SelectOnly(0);
    RecordingPlayer& player = hub.movies.player;
    player.calls.clear();
    Post(WM_VARNIS_MOVIE_EDIT_STEPFORWARD);
    Post(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE);
    EXPECT_EQ(view->GetPlayerState(), 2);
    Post(WM_VARNIS_MOVIE_EDIT_STEPFORWARD); // not while playing
    Post(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE);
    EXPECT_EQ(view->GetPlayerState(), 1);
    Post(WM_VARNIS_MOVIE_EDIT_RETURNTOTOP);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"StepForward", "Play", "Pause", "Seek 0"}));

    player.calls.clear();
    VarnisSliderCtrl& slider = view->GetEditDialog().GetSlider();
    slider.SendMessage(TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    int seeks = 0;
    for (int i = 1; i <= 25; ++i) {
        slider.SendMessage(TBM_SETPOS, TRUE, i * 4);
        view->SendMessage(WM_VARNIS_MOVIE_EDIT_SLIDER_MOVE, SB_THUMBTRACK, i * 4);
    }
    for (const std::string& call : player.calls) seeks += call.rfind("Seek ", 0) == 0;
    EXPECT_EQ(seeks, 5);
    EXPECT_EQ(player.calls.back(), "Seek 10000"); // 10 s × 100 / 100
}

TEST_F(MovieEditScreen, DividingAsksNearAnEndAndDividesTheSelectedCutAtTheOffset)
{
    MakeScreen({10000, 10000, 10000});
    SelectOnly(1);
    struct Case {
        std::int32_t offset;
        INT_PTR answer;
        bool asks;
        const char* divided;
    } cases[] = {{0, IDYES, false, nullptr},
                 {999, IDNO, true, nullptr},
                 {999, IDYES, true, "DivideCut 1 999"},
                 {1000, IDYES, false, "DivideCut 1 1000"},
                 {10000, IDYES, false, nullptr}};
    for (const Case& c : cases) {
        hub.movies.calls.clear();
        asked.clear();
        answer = c.answer;
        hub.movies.player.progress = PlayerProgress{c.offset, c.offset, 0};
        Post(WM_VARNIS_MOVIE_EDIT_DIVIDE);
        EXPECT_EQ(!asked.empty(), c.asks) << c.offset;
        if (c.asks) {
            EXPECT_EQ(asked[0].first, 20086u);
        }
        EXPECT_EQ(hub.movies.calls,
                  c.divided ? std::vector<std::string>{c.divided} : std::vector<std::string>{}) << c.offset;
    }
    EXPECT_EQ(view->GetOperationKind(), MovieEdit::kOperationDivide);
}

TEST_F(MovieEditScreen, TaskListFollowsTheSelection)
{
    MakeScreen({10000, 10000, 10000});
    MovieEditClipTasklistView& clips = view->GetClipTasklist();
    auto on = [&](int id) { return clips.GetButton(id)->IsWindowEnabled() != FALSE; };
    struct Case {
        int selected;
        bool remove, combine;
    } cases[] = {{-1, false, false}, {0, true, true}, {2, true, false}};
    for (const Case& c : cases) {
        if (c.selected < 0) {
            tray->DeselectAll(true);
            view->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, 0, 0);
            Pump();
        } else {
            SelectOnly(c.selected);
        }
        EXPECT_EQ(on(1170), c.remove) << c.selected;
        EXPECT_EQ(on(1175), c.combine) << c.selected;
        EXPECT_FALSE(on(1171)); // the trash is empty
        EXPECT_TRUE(on(1176));
        EXPECT_TRUE(on(1177));
    }
}

// Data carrying a format of the given name.
IDataObject* Payload(const char16_t* format, const void* bytes, std::size_t size)
{
    IDataObject* data = CreateDataObject();
    HGLOBAL block = GlobalAlloc(GHND, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    FORMATETC f{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(format)), nullptr, DVASPECT_CONTENT, -1,
                TYMED_HGLOBAL};
    STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
    data->SetData(&f, &medium, TRUE);
    return data;
}

TEST_F(MovieEditScreen, ACutDroppedOnTheEmptyTrashRemovesOnceAndTheBitmapFollowsTheView)
{
    MakeScreen({10000, 10000});
    SelectOnly(0);
    MovieTrashboxStatic& trashbox = view->GetEditDialog().GetTrashbox();
    IDropTarget* target = trashbox.GetDropTarget();
    EXPECT_EQ(trashbox.GetShownBitmapId(), 1368u);
    IDataObject* data = MovieCutDrag::Begin(nullptr);
    DWORD effect = DROPEFFECT_NONE;
    target->DragEnter(data, MK_LBUTTON, POINTL{0, 0}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(trashbox.GetShownBitmapId(), 1369u);
    target->Drop(data, 0, POINTL{0, 0}, &effect);
    EXPECT_EQ(trashbox.GetShownBitmapId(), 1368u);
    data->Release();
    MovieCutDrag::End();
    Pump();
    EXPECT_EQ(hub.movies.calls, (std::vector<std::string>{"RemoveCut"}));
    // The package moved the cut: the view reports a filled trash.
    trash->AddLastChild(board->GetChildAt(0));
    board->DetachChild(board->GetChildAt(0));
    LMovieCommandResult removed(board.get());
    removed.commandId = 8;
    hub.movies.NotifyOnWorker(removed, [] {});
    Pump();
    EXPECT_EQ(trashbox.GetShownBitmapId(), 1365u);
}

TEST_F(MovieEditScreen, ForgedOrForeignDragsAreRefusedByEveryTarget)
{
    MakeScreen({10000, 10000});
    MovieTrashboxStatic& trashbox = view->GetEditDialog().GetTrashbox();
    MovieEditMoveToButton* button = tray->GetMoveToButtons()[1];
    const std::uint64_t forged = 0x1234;
    const std::uint32_t address = 0x8000;
    IDataObject* payloads[] = {Payload(u"CF_VARNIS_MOVIE", &forged, sizeof forged),
                               Payload(u"CF_VARNIS_MOVIE", &address, sizeof address),
                               Payload(u"FileNames", &address, sizeof address)};
    IDataObject* real = MovieCutDrag::Begin(nullptr); // a drag is under way
    for (IDataObject* data : payloads) {
        for (IDropTarget* target : {trashbox.GetDropTarget(), button->GetDropTarget()}) {
            DWORD effect = DROPEFFECT_MOVE;
            target->DragEnter(data, MK_LBUTTON, POINTL{0, 0}, &effect);
            EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
            target->Drop(data, 0, POINTL{0, 0}, &effect);
            EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
        }
        data->Release();
    }
    real->Release();
    MovieCutDrag::End();
    Pump();
    EXPECT_EQ(trashbox.GetShownBitmapId(), 1368u);
    EXPECT_TRUE(hub.movies.calls.empty());
}

TEST_F(MovieEditScreen, ADropOnMoveToButtonKMovesTheSelectionToK)
{
    MakeScreen({10000, 10000, 10000});
    SelectOnly(0);
    for (std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
        MovieEditMoveToButton* button = tray->GetMoveToButtons()[k];
        EXPECT_EQ(button->GetDlgCtrlID(), static_cast<int>(k + 1));
        IDataObject* data = MovieCutDrag::Begin(nullptr);
        DWORD effect = DROPEFFECT_NONE;
        button->GetDropTarget()->DragEnter(data, MK_LBUTTON, POINTL{0, 0}, &effect);
        button->GetDropTarget()->Drop(data, 0, POINTL{0, 0}, &effect);
        data->Release();
        MovieCutDrag::End();
        Pump();
        // A click goes the same way.
        tray->SendMessage(WM_COMMAND, MAKEWPARAM(k + 1, BN_CLICKED), 0);
        Pump();
    }
    EXPECT_EQ(hub.movies.calls,
              (std::vector<std::string>{"MoveSelectedCutsTo 0", "MoveSelectedCutsTo 0", "MoveSelectedCutsTo 2",
                                        "MoveSelectedCutsTo 2", "MoveSelectedCutsTo 3", "MoveSelectedCutsTo 3"}));
}

TEST_F(MovieEditScreen, CapsuleDropsReplaceOnMultiAppendOnSinglesAndRefuseBadLayouts)
{
    MakeScreen({10000});
    MovieChapterTrayDropTarget& target = tray->GetDropTarget();
    auto drop = [&](const char16_t* format, const std::vector<unsigned char>& bytes) {
        IDataObject* data = Payload(format, bytes.data(), bytes.size());
        DWORD effect = DROPEFFECT_NONE;
        target.DragEnter(data, MK_LBUTTON, POINTL{0, 0}, &effect);
        target.Drop(data, 0, POINTL{0, 0}, &effect);
        data->Release();
        return effect;
    };
    auto multi = [](std::int32_t count, std::size_t size) {
        std::vector<unsigned char> bytes(size, 0);
        std::memcpy(bytes.data(), &count, 4);
        for (std::int32_t i = 0; i < count && 8 + 8 * static_cast<std::size_t>(i) + 4 <= size; ++i) {
            const std::uint32_t id = 100 + static_cast<std::uint32_t>(i);
            std::memcpy(bytes.data() + 8 + 8 * i, &id, 4);
        }
        return bytes;
    };
    const std::uint32_t single = 7;
    const std::vector<unsigned char> one(reinterpret_cast<const unsigned char*>(&single),
                                         reinterpret_cast<const unsigned char*>(&single) + 4);
    EXPECT_NE(drop(u"VidhavenCapsuleTape", one), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_NE(drop(u"VidhavenCapsuleMulti", multi(3, 32)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target.GetDroppedCapsules(), (std::list<std::uint32_t>{100, 101, 102}));
    drop(u"VidhavenCapsuleNotPlay", one);
    EXPECT_EQ(target.GetDroppedCapsules(), (std::list<std::uint32_t>{100, 101, 102, 7}));
    for (const auto& bad : {multi(3, 31), multi(-1, 64), std::vector<unsigned char>{1, 2}})
        EXPECT_EQ(drop(bad.size() == 2 ? u"VidhavenCapsuleList" : u"VidhavenCapsuleMulti", bad),
                  static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target.GetDroppedCapsules().size(), 4u);
}

TEST_F(MovieEditScreen, DroppedFilesBecomeOneImportAndItsErrorsOneWarningPerCode)
{
    MakeScreen({10000});
    HDROP drop = Discaro::User::CreateDropFiles({u"/media/a.mpg", u"/media/notes.txt", u"/media/pal.mpg"});
    tray->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    Pump();
    EXPECT_EQ(hub.movies.calls, (std::vector<std::string>{"CreateCutsWithoutDuplicateCheck 3"}));
    EXPECT_EQ(view->GetOperationKind(), MovieEdit::kOperationFileImport);
    // The package made one cut and refused two files.
    AddCuts(*board, {3000});
    LMovieCommandResult result(board.get());
    result.commandId = 7;
    result.resultCode = 10;
    result.errorFiles.AddErrorFile(LString(u"/media/notes.txt"), 5);
    result.errorFiles.AddErrorFile(LString(u"/media/pal.mpg"), 8);
    hub.movies.NotifyOnWorker(result, [] {});
    Pump();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, 20008u);
    EXPECT_NE(asked[0].second.find(u"\nnotes.txt"), std::u16string::npos);
    EXPECT_EQ(asked[0].second.find(u"pal.mpg"), std::u16string::npos);
    EXPECT_TRUE(asked[1].first == 20020u || asked[1].first == 20021u);
    EXPECT_NE(asked[1].second.find(u"\npal.mpg"), std::u16string::npos);
}

TEST_F(MovieEditScreen, TrashBoxButtonsFollowTheSelectionAndCancelDeselects)
{
    MakeScreen({10000});
    AddCuts(*trash, {1000, 2000, 3000});
    MovieTrashboxDialog dialog(trash.get(), view);
    ASSERT_TRUE(dialog.Create(583, view));
    auto on = [&](int id) { return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, id)) != FALSE; };
    auto state = [&] { return std::vector<bool>{on(1120), on(1121), on(IDOK)}; };
    EXPECT_EQ(dialog.GetTray()->GetItemCount(), 3u);
    EXPECT_EQ(state(), (std::vector<bool>{true, false, false}));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1120, BN_CLICKED), 0);
    EXPECT_EQ(state(), (std::vector<bool>{false, true, true}));
    // A Ctrl-click takes one cut out of the selection.
    dialog.GetTray()->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 2);
    Pump();
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true}));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(trash->GetChildAt(i)->IsSelected());
    dialog.DestroyWindow();
}

TEST_F(MovieEditScreen, ShiftClicksSelectRangesFromTheFirstAnchorAndTheBackgroundClearsAll)
{
    MakeScreen({1000, 1000, 1000, 1000, 1000});
    auto click = [&](WPARAM keys, int number) {
        tray->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_LBUTTONDOWN, MK_LBUTTON | keys, number);
        Pump();
    };
    auto selection = [&] {
        std::vector<bool> on;
        for (int i = 0; i < 5; ++i) on.push_back(Selected(i));
        return on;
    };
    click(MK_CONTROL, 1);
    click(MK_SHIFT, 4); // the Ctrl-click set the anchor
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, true, true, false}));
    click(MK_SHIFT, 2);
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(tray->GetShiftAnchor(), 1);
    click(0, 5);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(view->GetPlayTable(), (std::vector<std::pair<int, std::uint32_t>>{{5, 1000}}));
    // Playing, then a click on the tray's own background: the preview
    // pauses, nothing stays selected, no anchor.
    Post(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE);
    tray->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 140));
    Pump();
    EXPECT_EQ(view->GetPlayerState(), 1);
    EXPECT_EQ(selection(), (std::vector<bool>(5, false)));
    EXPECT_EQ(tray->GetShiftAnchor(), 0);
    // Without an anchor a Shift-click adds the item and anchors there.
    click(0, 2);
    tray->SetShiftAnchor(0);
    click(MK_SHIFT, 4);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(tray->GetShiftAnchor(), 4);
}

TEST_F(MovieEditScreen, PlayerProgressMovesTheTextsAndTheSlider)
{
    MakeScreen({60000, 3725000});
    tray->SelectAll(true);
    view->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, 0, 0);
    Pump();
    VarnisSliderCtrl& slider = view->GetEditDialog().GetSlider();
    slider.SendMessage(TBM_SETRANGE, TRUE, MAKELPARAM(0, 99));
    LPlayerCommandResult progress(PlayerProgressNotice, 0, PlayerProgress{3785000 / 2, 1832500, 1});
    hub.movies.player.observable.setChanged();
    hub.movies.player.observable.notifyObservers(&progress);
    Pump();
    char16_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(view->GetEditDialog().m_hWnd, 1030), text, 64);
    EXPECT_EQ(std::u16string(text), u"0:31:32");
    ::GetWindowTextW(::GetDlgItem(view->GetEditDialog().m_hWnd, 1044), text, 64);
    EXPECT_EQ(std::u16string(text), u"Cut 2");
    ::GetWindowTextW(::GetDlgItem(view->GetEditDialog().m_hWnd, 1067), text, 64);
    EXPECT_EQ(std::u16string(text), u"1:03:05");
    EXPECT_EQ(slider.SendMessage(TBM_GETPOS, 0, 0), 50);
    // The end of playback: ready again.
    Post(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE);
    LPlayerCommandResult ended(PlayerEnded, 0);
    hub.movies.player.observable.setChanged();
    hub.movies.player.observable.notifyObservers(&ended);
    EXPECT_EQ(view->GetPlayerState(), 1);
}

TEST_F(MovieEditScreen, TheFileDialogsChoiceIsImportedInOrderAndItsLastFolderKept)
{
    SettingsTest::ScopedHives hives("movie-edit");
    // A chosen file's value makes the file: the choice lies in the test's folder.
    const std::u16string root(hives.root.begin(), hives.root.end());
    MakeScreen({10000});
    std::u16string offered;
    MovieEditView::SetFileChooser([&](CWnd*, const std::u16string& initial) {
        offered = initial;
        return std::vector<std::u16string>{root + u"/a/one.mpg", root + u"/b/two.mpg", root + u"/c/d/three.mpg"};
    });
    Post(WM_VARNIS_MOVIE_EDIT_FILE_OPEN);
    Post(WM_VARNIS_MOVIE_EDIT_FILE_OPEN);
    MovieEditView::SetFileChooser(nullptr);
    EXPECT_EQ(offered, root + u"/c/d/");
    EXPECT_EQ(hub.movies.calls, (std::vector<std::string>{"CreateCutsWithoutDuplicateCheck 3",
                                                          "CreateCutsWithoutDuplicateCheck 3"}));
    LString folder;
    ASSERT_TRUE(LoadRegistryString(u"Tervane\\Discaro\\1.3\\General", u"MovieImportFolder", folder));
    EXPECT_EQ(std::u16string(folder.GetString()), root + u"/c/d/");
}

TEST_F(MovieEditScreen, TheOpenFileDialogListsFoldersFirstThenTheMatchingFiles)
{
    const std::string root = SettingsTest::MakeTempFolder("movie-open");
    std::filesystem::create_directories(root + "/sub");
    for (const char* name : {"b.MPG", "a.mpg", "notes.txt", ".hidden.mpg"}) std::ofstream(root + "/" + name) << "x";
    const auto entries = MovieOpenFileDialog::ListFolder(
        Discaro::Text::Utf8ToUtf16(root), MovieEdit::FirstFilterPatterns(u"Video|*.mpg||"));
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"sub/", u"a.mpg", u"b.MPG"}));
    std::filesystem::remove_all(root);
}

// A cut the project kept because its movie was moved away shows in the
// tray after the cuts, naming its file and marked missing; it takes part in
// no selection, and it goes when the project no longer keeps it.
TEST_F(MovieEditScreen, AMissingMoviesCutShowsAfterTheCutsMarkedMissing)
{
    auto* project = dynamic_cast<Testing::FakeWorkara*>(hub.fakes.GetWorkara());
    ASSERT_NE(project, nullptr);
    LMissingCut beach;
    beach.position = 1;
    beach.chapter = true;
    beach.captionTitle = LString(u"Beach");
    beach.files = {LString(u"/away/beach.mpg")};
    project->SetMissingCuts({beach});
    MakeScreen({3000, 4000});
    ASSERT_EQ(tray->GetItemCount(), 2u);
    ASSERT_EQ(tray->GetMissingItemCount(), 1u);
    TapewellChapterDialog& missing = *tray->GetMissingItem(0);
    EXPECT_TRUE(missing.IsMissing());
    EXPECT_EQ(missing.GetMissingFile(), u"beach.mpg");
    char16_t text[32] = {};
    ::GetWindowTextW(::GetDlgItem(missing.m_hWnd, 1030), text, 32);
    EXPECT_EQ(std::u16string(text), u"Missing");
    RECT last{}, kept{};
    ::GetWindowRect(tray->GetItem(1)->m_hWnd, &last);
    ::GetWindowRect(missing.m_hWnd, &kept);
    EXPECT_GT(kept.left, last.right);
    Discaro::User::Testing::ExpectMatchesReference(tray->m_hWnd, DISCARO_MOVIE_EDIT_REFERENCES, "movie-tray-missing");

    missing.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    Pump();
    EXPECT_FALSE(Selected(0));
    EXPECT_FALSE(Selected(1));

    project->SetMissingCuts({});
    view->ActivateStep(true);
    Pump();
    EXPECT_EQ(tray->GetMissingItemCount(), 0u);
    EXPECT_EQ(tray->GetItemCount(), 2u);
}

// The movie chooser lists only what the movie package takes: an H.264 MP4
// and an MPEG-4 AVI of a phone's square pixels are no disc's pictures and
// are left out, with the file that is no movie; a disc's MPEG is listed.
TEST_F(MovieEditScreen, TheOpenFileDialogListsOnlyTheMoviesThePackageTakes)
{
    materials.reset(); // the real material store
    SettingsTest::ScopedHives hives("movie-open-taken");
    const std::string root = hives.root + "/movies";
    std::filesystem::create_directories(root);
    const std::string source = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=2 -f lavfi -i "
                               "sine=duration=2:sample_rate=48000 ";
    for (const std::string& command : {source + "-c:v libx264 -pix_fmt yuv420p -c:a aac '" + root + "/phone.mp4'",
                                    source + "-c:v mpeg4 -c:a mp3 '" + root + "/camera.avi'",
                                    source + "-target ntsc-dvd '" + root + "/disc.mpg'"})
        ASSERT_EQ(TestSupport::Run("ffmpeg -v error -nostdin -y " + command), 0) << command;
    std::ofstream(root + "/notes.mpg") << "not a movie";
    ILDvdStructManager* model = CreateDvdStructManager();
    const auto taken = [model](const std::u16string& path) {
        return model->GetVideoFormatOfFile(LFile(LString(path.c_str()))) != 0;
    };
    const std::vector<std::u16string> patterns = MovieEdit::FirstFilterPatterns(Shell::LoadShellString(11002));
    ASSERT_TRUE(MovieEdit::MatchesPatterns(u"phone.mp4", patterns));
    ASSERT_TRUE(MovieEdit::MatchesPatterns(u"camera.avi", patterns));
    EXPECT_EQ(MovieOpenFileDialog::ListFolder(Discaro::Text::Utf8ToUtf16(root), patterns, taken),
              (std::vector<std::u16string>{u"disc.mpg"}));
    model->Release();
}

// The real movie package behind the screen (its player the recording one).
class NoTapeforge final : public ILTapeforge {
public:
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void RemoveAllObservers() override { }
    unsigned ConvertFiles() override { return 0; }
    unsigned long WaitForCompletion(unsigned long) override { return 0; }
    void Abort() override { }
    void Release() override { }
};

class RealMovies final : public NullCutlane {
public:
    explicit RealMovies(ILCutlane& real) : m_real(real) { }
    ILGlyphCutList* GetStoryBoard() override { return m_real.GetStoryBoard(); }
    ILGlyphCutList* GetMovieTrash() override { return m_real.GetMovieTrash(); }
    ILPlayable* GetPlayingCutList() override { return m_real.GetPlayingCutList(); }
    ILViewickManager* GetViewickManager() override { return &player; }
    void AddObserver(SKObserver* o) override { m_real.AddObserver(o); }
    void RemoveObserver(SKObserver* o) override { m_real.RemoveObserver(o); }
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& list) override
    {
        return m_real.CreateCutsWithoutDuplicateCheck(list);
    }
    int DivideCut(std::uint32_t index, std::int32_t at) override { return m_real.DivideCut(index, at); }
    int CreateCutFromOrvelle(ILOrvelle* capsule) override { return m_real.CreateCutFromOrvelle(capsule); }
    RecordingPlayer player;

private:
    ILCutlane& m_real;
};

class RealHub final : public ILHubward {
public:
    explicit RealHub(ILCutlane& movies) : m_movies(movies) { }
    ILDvdThemeManager* GetThemeManager() override { return fakes.GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return fakes.GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return fakes.GetPhotarch(); }
    ILCutlane* GetCutlane() override { return &m_movies; }
    ILWorkara* GetWorkara() override { return fakes.GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return fakes.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return fakes.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return nullptr; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return nullptr; }
    ILOrvelleManager* GetOrvelleManager() override { return capsules; }
    void Release() override { }
    Testing::FakeHubward fakes;
    ILOrvelleManager* capsules = nullptr;

private:
    ILCutlane& m_movies;
};

// The real movie package over a real structure model, behind the hub. The
// screen made over it must go before it does.
struct RealPackage {
    RealPackage()
        : processors(CreateTaskryManager()), model(CreateDvdStructManager()),
          package(CreateCutlane(*processors, *model, tapeforge)), movies(*package), hub(movies)
    {
    }
    ~RealPackage()
    {
        package->Release();
        model->Release();
    }
    std::unique_ptr<ILTaskryManager> processors;
    ILDvdStructManager* model;
    NoTapeforge tapeforge;
    ILCutlane* package;
    RealMovies movies;
    RealHub hub;
};

// Pumps until done() or 30 s.
template <class Done>
bool PumpUntil(Done&& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
    return done();
}

TEST_F(MovieEditScreen, TheRealPackageImportsWarnsPerFailingCodeAndDividesAtTwoSeconds)
{
    materials.reset(); // the real material store
    SettingsTest::ScopedHives hives("movie-real");
    const std::string dir = hives.root;
    std::filesystem::create_directories(dir + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(dir + "/work/"))));
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=3 -f lavfi "
                               "-i sine=duration=3 -target ntsc-dvd -y '" + dir + "/ntsc.mpg'"), 0);
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25:duration=3 -f lavfi "
                               "-i sine=duration=3 -target pal-dvd -y '" + dir + "/pal.mpg'"), 0);
    std::ofstream(dir + "/notes.txt") << "not a movie";

    {
        RealPackage real;
        ILCutlane* package = real.package;
        RealMovies& movies = real.movies;
        MakeView(real.hub);
        tray = view->GetEditDialog().GetChapterTray();
        const std::u16string base = Discaro::Text::Utf8ToUtf16(dir);
        HDROP drop = Discaro::User::CreateDropFiles({base + u"/ntsc.mpg", base + u"/notes.txt", base + u"/pal.mpg"});
        tray->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        // The package answers on its own thread; the reports follow the tray.
        PumpUntil([&] { return asked.size() >= 2; });
        EXPECT_EQ(tray->GetItemCount(), 1u);
        ASSERT_EQ(asked.size(), 2u);
        const auto lists = [&](std::size_t i, const char16_t* name) {
            return asked[i].second.find(std::u16string(u"\n") + name) != std::u16string::npos;
        };
        const std::size_t text = lists(0, u"notes.txt") ? 0 : 1;
        EXPECT_TRUE(lists(text, u"notes.txt"));
        EXPECT_FALSE(lists(text, u"pal.mpg"));
        EXPECT_TRUE(lists(1 - text, u"pal.mpg"));
        EXPECT_FALSE(lists(1 - text, u"notes.txt"));
        EXPECT_EQ(asked[1 - text].first, 20020u); // not NTSC like the cut already there

        // The cut divided at 2 s: two cuts, 2 s and the rest.
        asked.clear();
        SelectOnly(0);
        movies.player.progress = PlayerProgress{2000, 2000, 0};
        Post(WM_VARNIS_MOVIE_EDIT_DIVIDE);
        PumpUntil([&] { return tray->GetItemCount() >= 2; });
        ASSERT_EQ(tray->GetItemCount(), 2u);
        EXPECT_TRUE(asked.empty());
        auto* first = dynamic_cast<ILGlyphCut*>(package->GetStoryBoard()->GetChildAt(0));
        ASSERT_NE(first, nullptr);
        EXPECT_NEAR(static_cast<double>(first->GetDuration()), 2000.0, 40.0);
        view->DestroyWindow();
        view = nullptr;
    }
}

// The screen with three cuts, the second selected and paused at 2 s, in
// both layouts, and the trash box, pixel for pixel.
TEST_F(MovieEditScreen, TheScreenInBothLayoutsAndTheTrashBoxLookAsReviewed)
{
    SettableKitHost host;
    InstallKitHost(&host);
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        host.layoutMode = layout;
        MakeScreen({10000, 20000, 30000}, layout);
        SelectOnly(1);
        LPlayerCommandResult paused(PlayerProgressNotice, 0, PlayerProgress{2000, 2000, 0});
        hub.movies.player.observable.setChanged();
        hub.movies.player.observable.notifyObservers(&paused);
        Pump();
        RedrawWindow(top.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_MOVIE_EDIT_REFERENCES,
                                                       layout == 0 ? "movie-edit-normal" : "movie-edit-compact");
        if (layout == 0) {
            AddCuts(*trash, {1000, 2000});
            trash->GetChildAt(0)->SetSelected(true);
            MovieTrashboxDialog dialog(trash.get(), view);
            ASSERT_TRUE(dialog.Create(583, view));
            dialog.ShowWindow(SW_SHOW);
            RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Pump();
            Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_MOVIE_EDIT_REFERENCES,
                                                           "movie-trash-box");
            dialog.DestroyWindow();
        }
        view->DestroyWindow();
        view = nullptr;
        top.DestroyWindow();
        StepViewTable::Unregister(131);
        board = KeelformFakes::MakeList();
        trash = KeelformFakes::MakeList();
    }
    InstallKitHost(nullptr);
}

// The network command runs the home-network import (over the fake client)
// and hands the downloaded recordings to the movie package.
TEST_F(MovieEditScreen, TheNetworkImportCommandAddsTheDownloadedRecordings)
{
    SettingsTest::ScopedHives hives("movie-edit-network");
    MakeScreen({10000});
    const std::string work = SettingsTest::MakeTempFolder("movie-network");
    auto* fake = new Varnis::Testing::FakeLumoraClientManager;
    fake->workFolder = work;
    Varnis::Testing::FakeServer* server = fake->AddServer(u"Living room");
    Varnis::Testing::FakeContainer* folder = server->root.AddContainer(u"Recordings");
    folder->AddVideo(u"Match");
    folder->AddVideo(u"Film");
    const auto settle = [fake] {
        for (int i = 0; i < 3; ++i) {
            fake->Drain();
            Pump();
        }
    };
    NetworkImport::SetClientFactory([fake] { return fake; });
    NetworkImport::SetDialogRunner([&](NetworkImportDialog& dialog) -> INT_PTR {
        if (!dialog.Create(937, nullptr)) return -1;
        settle();
        dialog.GetTree().SelectItem(dialog.TreeItemOf(server));
        settle();
        dialog.GetTree().SelectItem(dialog.TreeItemOf(folder));
        settle();
        for (int row = 0; row < dialog.GetList().GetItemCount(); ++row)
            dialog.GetList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        Pump();
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        dialog.DestroyWindow();
        return IDOK;
    });
    Post(WM_VARNIS_MOVIE_EDIT_NETWORK_FILE_OPEN);
    NetworkImport::SetClientFactory(nullptr);
    NetworkImport::SetDialogRunner(nullptr);
    EXPECT_EQ(hub.movies.calls, (std::vector<std::string>{"CreateCutsWithoutDuplicateCheck 2"}));
    EXPECT_TRUE(asked.empty());
    fake->Drain();
    Varnis::Testing::FakeLumoraClientManager::Destroy(fake);
    std::filesystem::remove_all(work);
}


// A text the frame hands over: allocated with new[], the view frees it.
LPARAM CapsuleText(const char16_t* text)
{
    const std::u16string copy(text);
    auto* owned = new char16_t[copy.size() + 1];
    std::memcpy(owned, copy.c_str(), (copy.size() + 1) * sizeof(char16_t));
    return reinterpret_cast<LPARAM>(owned);
}

// The real capsule manager and movie package behind the screen, over a
// store of capsules.
class MovieEditCapsules : public MovieEditScreen {
protected:
    void SetUp() override
    {
        MovieEditScreen::SetUp();
        materials.reset(); // the real material store
        LUnique::GetInstance()->SetVideoSystemToNTSC();
        store = std::make_unique<CapsuleTest::CapsuleStore>(hives.root);
        ASSERT_TRUE(store->Ready());
        real = std::make_unique<RealPackage>();
        real->hub.capsules = store->manager;
        MakeView(real->hub);
        Shell::SetBoxHook([this](const Shell::BoxRequest& box) {
            warnings.push_back({box.stringId, box.text});
            if (OrvelleImportProgressDialog* running = OrvelleImportProgressDialog::Running())
                atWarning.push_back({running->GetDone(), running->GetTotal()});
            return IDOK;
        });
    }
    void TearDown() override
    {
        if (view && view->m_hWnd) view->DestroyWindow();
        view = nullptr;
        Shell::SetBoxHook(nullptr);
        OrvelleImportProgressDialog::SetShownHook(nullptr);
        real.reset();
        store.reset();
        MovieEditScreen::TearDown();
    }

    SettingsTest::ScopedHives hives{"movie-capsules"};
    std::unique_ptr<CapsuleTest::CapsuleStore> store;
    std::unique_ptr<RealPackage> real;
    std::vector<std::pair<UINT, std::u16string>> warnings;
    std::vector<std::pair<int, int>> atWarning; // the box's done and total
};

TEST_F(MovieEditCapsules, SentCapsulesBecomeCutsAndOnesSentWhileTheBoxRunsJoinIt)
{
    int shownTotal = 0;
    OrvelleImportProgressDialog::SetShownHook([&](OrvelleImportProgressDialog& box) {
        shownTotal = box.GetTotal();
        // The frame sends the recording still being made while the box runs.
        view->SendMessage(WM_VARNIS_SEND_VIDEO_CAPSULE, 0, CapsuleText(u"3"));
        view->SendMessage(WM_USER + 4, 0, 0);
    });
    // A path among the numbers is no capsule: it is dropped.
    Post(WM_VARNIS_SEND_VIDEO_CAPSULE, 0, CapsuleText(u"1 /media/capsule.mpg 2"));
    EXPECT_EQ(shownTotal, 2);
    EXPECT_EQ(OrvelleImportProgressDialog::Running(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tray->GetItemCount() >= 2; }));
    EXPECT_EQ(tray->GetItemCount(), 2u);
    EXPECT_EQ(view->GetOperationKind(), MovieEdit::kOperationCapsuleImport);
    ILGlyphCutList* story = real->package->GetStoryBoard();
    for (std::uint32_t i = 0; i < 2; ++i) {
        auto* cut = dynamic_cast<ILGlyphCut*>(story->GetChildAt(i));
        ASSERT_NE(cut, nullptr);
        EXPECT_NEAR(static_cast<double>(cut->GetDuration()), 3000.0, 100.0);
    }
    // The third capsule failed: one warning naming it, the batch then done.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, 20053u);
    EXPECT_NE(warnings[0].second.find(u"Live"), std::u16string::npos);
    EXPECT_EQ(atWarning, (std::vector<std::pair<int, int>>{{3, 3}}));
    EXPECT_TRUE(asked.empty());
}

TEST_F(MovieEditCapsules, CancellingTheBoxDropsTheRunningAndTheQueuedCapsules)
{
    store->recorder.holdAtProgress = true;
    OrvelleImportProgressDialog::SetShownHook([&](OrvelleImportProgressDialog& box) {
        // The copy of the far capsule is under way when the user cancels.
        ASSERT_TRUE(store->recorder.WaitHeld());
        box.PostMessage(WM_COMMAND, IDCANCEL, 0);
    });
    std::list<std::uint32_t>& dropped = tray->GetDropTarget().GetDroppedCapsules();
    dropped.assign({CapsuleTest::REMOTE, CapsuleTest::EVENING, CapsuleTest::MORNING});
    Post(WM_VARNIS_ORVELLE_DROPPED);
    EXPECT_TRUE(dropped.empty());
    store->recorder.Release();
    ASSERT_TRUE(store->recorder.WaitFinals(1));
    // Long enough for any late capsule to have been told and turned into a cut.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pump();
    const auto statuses = store->recorder.Seen_();
    ASSERT_FALSE(statuses.empty());
    for (const auto& seen : statuses) EXPECT_EQ(seen.number, CapsuleTest::REMOTE);
    EXPECT_EQ(statuses.back().status, LOrvelleAsyncProperty::STATUS_ERROR);
    EXPECT_EQ(statuses.back().value, LOrvelleAsyncProperty::VCR_ERROR_ABORTED);
    EXPECT_EQ(tray->GetItemCount(), 0u);
    EXPECT_TRUE(warnings.empty()); // an aborted capsule is not reported
}

// The box in the middle of a batch, pixel for pixel.
TEST_F(MovieEditScreen, TheCapsuleBoxLooksAsReviewed)
{
    MakeScreen({10000});
    FakeOrvelle capsule;
    capsule.name = LString(u"Evening news");
    OrvelleImportProgressDialog box(3, view);
    ASSERT_TRUE(box.Create(885, view));
    for (const auto& [status, value] :
         {std::pair{LOrvelleAsyncProperty::STATUS_STARTED, 0ul}, std::pair{LOrvelleAsyncProperty::STATUS_COMPLETED, 0ul},
          std::pair{LOrvelleAsyncProperty::STATUS_STARTED, 0ul}, std::pair{LOrvelleAsyncProperty::STATUS_PROGRESS, 40ul}}) {
        LOrvelleAsyncProperty report(capsule, status, value);
        box.update(nullptr, static_cast<LCommandResult*>(&report));
    }
    Pump();
    EXPECT_EQ(box.GetDone(), 1);
    box.ShowWindow(SW_SHOW);
    RedrawWindow(box.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    Discaro::User::Testing::ExpectMatchesReference(box.m_hWnd, DISCARO_MOVIE_EDIT_REFERENCES, "capsule-progress");
    box.DestroyWindow();
}

} // namespace
