#pragma once
// The program started headless over the hub of fakes, the capture step
// shown; message boxes are recorded. `CaptureScreen` puts a scripted device
// manager behind the screen; the deck tests keep the real one.
#include "../ShellFixture.h"

#include <string>
#include <vector>

#include "ScriptedDevices.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/TapewellView.h"

namespace EditShellTest {

using namespace Varnis;
using CaptureTest::ScriptedDevices;

class CaptureScreenShell : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        TapewellView::SetBoxHook([this](int kind, UINT id, const std::u16string& text) -> INT_PTR {
            shown.push_back(id);
            texts.push_back(text);
            return kind == 2 ? questionAnswer : IDOK;
        });
    }
    void TearDown() override
    {
        Close();
        TapewellView::SetBoxHook(nullptr);
        ShellTest::TearDown();
    }
    // The program started on a screen of the size, the capture step shown;
    // the hub hands out capsules when given.
    void Open(int height = 768, Varnis::ILOrvelleManager* capsules = nullptr)
    {
        Discaro::User::SetHeadlessScreen(1024, height);
        NewApp();
        if (capsules) hub->UseCapsuleManager(capsules);
        ASSERT_TRUE(Start());
        Pump();
        Frame()->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
        Settle();
        view = dynamic_cast<TapewellView*>(Frame()->GetCurrentStepView());
        ASSERT_NE(view, nullptr);
        panel = &view->GetControlPanel();
    }
    // The program ended (a test may open it again).
    void Close()
    {
        if (app && app->m_pMainWnd) {
            app->m_pMainWnd->DestroyWindow();
            Pump();
            Exit();
        }
        view = nullptr;
        panel = nullptr;
    }
    // Until what the devices' threads do has reached the screen.
    virtual void Settle() = 0;
    bool Enabled(int id) { return ::IsWindowEnabled(panel->Control(id)->m_hWnd) != FALSE; }
    bool Visible(int id) { return (::GetWindowLongW(panel->Control(id)->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0; }
    void Send(UINT message)
    {
        view->PostMessage(message, 0, 0);
        Settle();
    }
    void ChooseManual()
    {
        panel->GetManualRadio().SetCheck(BST_CHECKED);
        panel->GetAutoRadio().SetCheck(BST_UNCHECKED);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_RADIO);
    }

    std::vector<UINT> shown;
    std::vector<std::u16string> texts;
    INT_PTR questionAnswer = IDOK;
    TapewellView* view = nullptr;
    TapewellControlDialog* panel = nullptr;
};

class CaptureScreen : public CaptureScreenShell {
protected:
    void SetUp() override
    {
        CaptureScreenShell::SetUp();
        TapewellFacade::SetDeviceManagerFactory([this] { return &devices; });
    }
    void TearDown() override
    {
        CaptureScreenShell::TearDown();
        TapewellFacade::SetDeviceManagerFactory(nullptr);
    }
    // Messages pumped until the scripted thread has nothing left and no
    // posted message waits.
    void Settle() override
    {
        for (int i = 0; i < 5; ++i) {
            devices.thread.Drain();
            Pump();
        }
    }
    void Connect()
    {
        devices.Plug(0, false);
        Settle();
        ASSERT_TRUE(view->IsConnected());
    }

    ScriptedDevices devices;
};

} // namespace EditShellTest
