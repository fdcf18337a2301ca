/*
 * Builds a headless application over fakes for each test and takes it down again. SetUp puts the
 * volume query, the power status and the message boxes under the fixture's control through
 * process-wide hooks, then NewApp makes a hub and an application over it. Start runs InitInstance,
 * and Pump dispatches what was posted. Tests steer a run through answers, duringBox, mains and the
 * manager's status, and read it back from boxes and the hub's ledger. The order matters on the way
 * out: window, then hooks, then application, then hub.
 */
#include "QuickoraFixture.h"

#include <unistd.h>

#include "Base/Utf8.h"
#include "FileSystem/VolumeQuery.h"
#include "Power/Power.h"
#include "Sound/Sound.h"
#include "Utility/LRegistry.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

namespace DcaroATest {

using namespace Varnis;

namespace {

// Both folders on one roomy volume, whatever the machine has.
class PinnedVolume final : public Discaro::FileSystem::VolumeQuery {
public:
    bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
    {
        space.totalBytes = 256ull << 30;
        space.availableBytes = 200ull << 30;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
};

// SetVolumeQuery is given this object's address, so it lives at namespace scope and outlasts each
// fixture.
PinnedVolume g_volume;

} // namespace

std::vector<std::string> RecordingLink::Events()
{
    // The copy is made under the lock, so a caller can compare it while another thread notes
    // further events.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
}

void RecordingLink::Reset()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.clear();
    openResult = 0;
}

void RecordingLink::Note(const std::string& what)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(what);
}

void QuickoraTest::SetUp()
{
    HeadlessTest::SetUp();
    // A table's rows run SetUp again on the same fixture.
    link.Reset();
    giveHub = giveLink = mains = true;
    boxes.clear();
    answers.clear();
    duringBox = nullptr;
    Discaro::FileSystem::SetVolumeQuery(&g_volume);
    hives = std::make_unique<SettingsTest::ScopedHives>("dcaro-a");
    std::filesystem::create_directories(hives->root + "/work");
    std::filesystem::create_directories(hives->root + "/capture");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(hives->root + "/work/"))));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(hives->root + "/capture/"))));
    LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
    // The hook reads mains on each query, so SetMains takes effect in the middle of a test.
    Discaro::Power::SetPowerStatusHook([this](SYSTEM_POWER_STATUS& status) {
        status = SYSTEM_POWER_STATUS{};
        status.ACLineStatus = mains ? 1 : 0;
        return TRUE;
    });
    // The request is recorded and duringBox has run before the answer is looked up, so duringBox
    // can still queue an answer for the very box it sees. With {IDNO, IDYES} queued for an id, its
    // first box gets IDNO, the second IDYES and later ones IDOK.
    Varnis::Quickora::SetBoxHook([this](const Varnis::Quickora::BoxRequest& request) -> INT_PTR {
        boxes.push_back(request);
        if (duringBox) duringBox(request);
        auto it = answers.find(request.stringId);
        if (it == answers.end() || it->second.empty()) return IDOK;
        const INT_PTR answer = it->second.front();
        it->second.pop_front();
        return answer;
    });
    NewApp();
}

void QuickoraTest::TearDown()
{
    // A test that already closed the program has no main window left, so nothing is ended twice.
    if (app && app->m_pMainWnd) {
        app->m_pMainWnd->DestroyWindow();
        Pump();
        app->ExitInstance();
    }
    HeadlessTest::TearDown();
    // The box and power hooks capture this fixture and must be cleared before it is destroyed.
    Varnis::Quickora::SetBoxHook(nullptr);
    Discaro::Power::SetPowerStatusHook(nullptr);
    Discaro::FileSystem::SetVolumeQuery(nullptr);
    LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
    // The application goes first because its factories hand it plain pointers into the hubs.
    // themesHub is built over hub, so it goes before hub.
    app.reset();
    themesHub.reset();
    hub.reset();
    hives.reset();
}

// Each new application also gets a new hub, and so an empty ledger and a fresh manager. The
// factories read giveLink and giveHub only when called, so a test can clear them after SetUp and
// before Start.
void QuickoraTest::NewApp()
{
    app.reset();
    themesHub.reset();
    hub = std::make_unique<Testing::FakeHubward>();
    app = std::make_unique<CVarnisQuickoraApp>();
    app->SetInstanceName("dcaro-a-test-" + std::to_string(getpid()));
    app->SetCommunicatorFactory([this]() -> ILLiaisor* { return giveLink ? &link : nullptr; });
    app->SetHubwardFactory([this](ILLiaisor*) -> ILHubward* { return giveHub ? hub.get() : nullptr; });
}

BOOL QuickoraTest::Start(std::vector<std::u16string> arguments)
{
    app->SetArguments(std::move(arguments));
    const BOOL started = app->InitInstance();
    CSplashWnd::Hide();
    return started;
}

bool QuickoraTest::Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT ends the pump at once, and messages behind it stay in the queue.
        if (m.message == WM_QUIT) return false;
        if (app->PreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

bool QuickoraTest::Settle()
{
    // Waiting comes first: notifications delivered on the manager's thread may post messages,
    // which the pump then picks up.
    hub->Quickora()->WaitIdle();
    return Pump();
}

CMainFrame* QuickoraTest::Frame()
{
    return dynamic_cast<CMainFrame*>(app->m_pMainWnd);
}

CVarnisQuickoraView* QuickoraTest::View()
{
    CMainFrame* frame = Frame();
    return frame ? dynamic_cast<CVarnisQuickoraView*>(frame->GetActiveView()) : nullptr;
}

std::vector<UINT> QuickoraTest::BoxIds() const
{
    std::vector<UINT> ids;
    for (const auto& box : boxes) ids.push_back(box.stringId);
    return ids;
}

std::vector<std::string> QuickoraTest::ManagerCalls()
{
    std::vector<std::string> calls;
    for (const std::string& call : hub->Ledger().Calls()) {
        // The prefix is nine characters long, so "Quickora.ReportDiscState 2" comes back as
        // "ReportDiscState 2".
        if (call.rfind("Quickora.", 0) != 0) continue;
        if (call == "Quickora.RequestStatus" || call == "Quickora.AddObserver" || call == "Quickora.RemoveObserver")
            continue;
        calls.push_back(call.substr(9));
    }
    return calls;
}

void QuickoraTest::SetGeneralDword(const char16_t* name, std::uint32_t value)
{
    SettingsTest::PutDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\General", name, value);
}

std::optional<std::uint32_t> QuickoraTest::GeneralDword(const char16_t* name)
{
    return SettingsTest::GetDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\General", name);
}

void QuickoraTest::SetDiscState(int state)
{
    ::Quickora::LQuickoraStatus status;
    // All but the disc is in order, so a check that fails after this call fails because of the
    // disc state.
    status.writerAvailable = true;
    status.driveFound = true;
    status.discState = state;
    status.camcorderConnected = true;
    status.playbackMode = true;
    Manager().SetStatus(status);
}

void QuickoraTest::PointAtBuiltThemes()
{
    LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
    themes.Save(LString(u"ThemeFolder"), LString(Discaro::Text::Utf8ToUtf16(DISCARO_THEME_FOLDER).c_str()));
    themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
}

BOOL QuickoraTest::StartOverThemes(std::vector<std::u16string> arguments)
{
    themesHub = std::make_unique<Testing::ThemesHub>(*hub);
    if (!themesHub->GetThemeManager()) return FALSE;
    // Replaces the factory set by NewApp, so giveHub has no effect here. Calling NewApp afterwards
    // would drop themesHub again.
    app->SetHubwardFactory([this](ILLiaisor*) -> ILHubward* { return themesHub.get(); });
    return Start(std::move(arguments));
}

std::vector<std::u16string> SoundCalls()
{
    std::vector<std::u16string> calls;
    for (const auto& e : Discaro::Sound::SoundEvents())
        if (e.kind == Discaro::Sound::SoundEvent::Call) calls.push_back(e.file);
    return calls;
}

void QuickoraTest::Close()
{
    if (!app->m_pMainWnd) return;
    app->m_pMainWnd->DestroyWindow();
    // Messages posted while the window is destroyed are dispatched before ExitInstance.
    Pump();
    app->ExitInstance();
}

} // namespace DcaroATest
