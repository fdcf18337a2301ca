#pragma once
// The automatic-mode program in process, headless: the application object
// over a hub of fakes (its automatic-mode manager answers on its own event
// thread), a camcorder link that records what it is told, boxes answered
// by a hook keyed by string id, mains power, and a pump for posted
// messages.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hubward/testing/FakeHubward.h"
#include "Hubward/testing/ThemesHub.h"
#include "Liaisor/ILLiaisor.h"
#include "User/testing/Headless.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-a/MainFrm.h"
#include "dcaro-a/QuickoraApp.h"
#include "dcaro-a/QuickoraBoxes.h"
#include "dcaro-a/QuickoraView.h"

namespace DcaroATest {

// A camcorder link that records "Open", "Reply 0", "End", "Release".
class RecordingLink final : public Varnis::ILLiaisor {
public:
    void Release() override { Note("Release"); }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int Open() override
    {
        Note("Open");
        return openResult;
    }
    void Close() override { }
    void SendStart(int) override { }
    void SendEnd(int) override { Note("End"); }
    int SendCode(int, int) override { return 0; }
    int SendStatus(int, int, int, int, bool, int) override { return 0; }
    int SendReply(int code, int) override
    {
        Note("Reply " + std::to_string(code));
        return 0;
    }
    std::vector<std::string> Events();
    void Reset();
    int openResult = 0;

private:
    void Note(const std::string& what);
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// Calls of PlaySound since the sound events were last cleared: the file
// ("" stops).
std::vector<std::u16string> SoundCalls();

class QuickoraTest : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // A new application object (the last must have ended).
    void NewApp();
    BOOL Start(std::vector<std::u16string> arguments = {});
    // Posted messages dispatched until none is left; false once WM_QUIT came.
    bool Pump();
    // The manager's queued notifications delivered, then a pump.
    bool Settle();
    Varnis::CMainFrame* Frame();
    Varnis::CVarnisQuickoraView* View();
    Varnis::Testing::FakeQuickoraManager& Manager() { return *hub->Quickora(); }
    // The box ids shown so far.
    std::vector<UINT> BoxIds() const;
    // The manager's calls of the run ("Quickora.Abort", ...), without the
    // status requests and observer changes.
    std::vector<std::string> ManagerCalls();
    void SetGeneralDword(const char16_t* name, std::uint32_t value);
    std::optional<std::uint32_t> GeneralDword(const char16_t* name);
    void SetDiscState(int state);
    void SetMains(bool onMains) { mains = onMains; }
    // Ends the program as closing its window does.
    void Close();
    // The settings name the build's themes as the theme folder.
    void PointAtBuiltThemes();
    // Start over the real theme manager (themesHub) in the fake hub's place.
    BOOL StartOverThemes(std::vector<std::u16string> arguments);

    std::unique_ptr<SettingsTest::ScopedHives> hives;
    std::unique_ptr<Varnis::Testing::FakeHubward> hub;
    std::unique_ptr<Varnis::Testing::ThemesHub> themesHub;
    std::unique_ptr<Varnis::CVarnisQuickoraApp> app;
    RecordingLink link;
    bool giveHub = true;
    bool giveLink = true;
    bool mains = true;
    std::vector<Varnis::Quickora::BoxRequest> boxes;
    // Answers by string id, taken in order; IDOK once none is left.
    std::map<UINT, std::deque<INT_PTR>> answers;
    // Runs while a box is shown (before it is answered).
    std::function<void(const Varnis::Quickora::BoxRequest&)> duringBox;
};

} // namespace DcaroATest
