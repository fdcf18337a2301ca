#pragma once
// CPreview: the previewer's hold on the preview control. The control is a
// component object made by class id; the previewer reaches its methods by
// dispatch id only (IDispatch::Invoke), hands it its place in the dialog
// through the hosting interface, and takes its events through a sink on the
// control's connection point. Where the control is made is a seam, so the
// dialog can be driven by a recording stand-in.
#include <functional>
#include <string>

#include "Base/WinTypes.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"

namespace Previewer {

// What the dialog does with the control's events (on the thread that made
// the control).
class PreviewEventHandler {
public:
    virtual ~PreviewEventHandler() = default;
    virtual void OnPlayComplete() = 0;
    virtual void OnDvdError(const std::u16string& text) = 0;
    virtual void OnCallRemoconDialog(long x, long y) = 0;
    virtual void OnCancelFullScreen() = 0;
};

class CPreview {
public:
    // Makes the control object; the default creates the coclass Preview.
    using Factory = std::function<IDispatch*()>;
    static void SetFactoryForTesting(Factory factory);

    CPreview();
    ~CPreview();
    CPreview(const CPreview&) = delete;
    CPreview& operator=(const CPreview&) = delete;

    // Makes the control, connects the handler to its events and has the
    // control make its window in place of the dialog's item `id`, which the
    // control's window then takes over (same id, same place). False, with
    // nothing held, when any step fails.
    bool Create(HWND dialog, int id, PreviewEventHandler* handler);
    // Disconnects and lets the control go (its window goes with it).
    void Destroy();
    bool IsCreated() const { return m_control != nullptr; }

    // Methods by dispatch id. Results of methods that answer a number; 0
    // when the call fails.
    long Open(const std::u16string& folder);
    void Close();
    void Stop();
    void UpperButtonSelect();
    void LowerButtonSelect();
    void LeftButtonSelect();
    void RightButtonSelect();
    void ButtonActivate();
    void MenuCall(long menu);
    void ForwardScan(double speed);
    void BackwardScan(double speed);
    void NextChapter();
    void PreviousChapter();
    long DvdPlayState();
    void SetFullScreen();
    long GetNumberOfAudios();
    long GetCurrentAudio();
    void SetCurrentAudio(long audio);
    void SetCurrentSubpicture(long subpicture);
    void SetCurrentSubpictureDisplay(long display);
    void FirstPlay();
    void Pause();
    long GetCurrentDomain();
    void ReturnFromSubmenu();
    void CloseRemoconDialog();
    void CancelFullScreen();

private:
    class Sink;
    HRESULT Call(int id, WORD flags, VARIANT* args, UINT count, VARIANT* result);
    void CallNone(int id);
    void CallLong(int id, long value);
    long CallGetLong(int id, WORD flags = DISPATCH_METHOD);

    IDispatch* m_control = nullptr;
    Sink* m_sink = nullptr;
    DWORD m_cookie = 0;
};

} // namespace Previewer
