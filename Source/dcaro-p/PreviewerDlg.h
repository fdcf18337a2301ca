#pragma once
// CPreviewerDlg: the previewer's one window. It hosts the preview control
// and seventeen image buttons laid out as a remote control in one of three
// layouts (small and large by the desktop's height, a small floating remote
// over full-screen video), turns buttons, keys and the control's events into
// the control's calls, and plays the folder it was given as it opens.
#include <array>
#include <functional>
#include <string>

#include "CaptionDialog.h"
#include "PreviewControl.h"
#include "PreviewerIds.h"

namespace Previewer {

enum class Layout { Small, Large, Remote };

// One control's place in a layout, in the dialog's client coordinates.
struct ControlPlace {
    int id;
    int x, y, width, height;
};

// The window's place and the controls' places of a layout, in the order
// they are applied.
struct LayoutTable {
    int x, y, width, height;
    const ControlPlace* places;
    std::size_t count;
};
const LayoutTable& LayoutFor(Layout layout);
// Small under 768 pixels of desktop height, else large.
Layout DesktopLayout(int desktopHeight);

// The dialog's message boxes (text, caption; answers the box's result).
using MessageBoxHook = std::function<int(HWND owner, const std::u16string& text, const std::u16string& caption)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);

// Posted to end the dialog as the stop button does, in any mode (the
// session or the starter ends the previewer).
constexpr UINT WM_PREVIEWER_END = WM_APP + 84;

class CPreviewerDlg : public CCaptionDialog, private PreviewEventHandler {
    DECLARE_DYNAMIC(CPreviewerDlg)
    DECLARE_MESSAGE_MAP()
public:
    // folder: the preview folder, its enclosing quotes already dropped.
    explicit CPreviewerDlg(std::u16string folder, CWnd* parent = nullptr);
    ~CPreviewerDlg() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Posts message to the running dialog, from any thread; WM_PREVIEWER_END
    // asked before the dialog has a window is posted once it has one.
    static void AskRunning(UINT message);

    // Runs a button's command as its click would.
    void RunCommand(int id);
    void ApplyLayout(Layout layout);

    bool FullScreen() const { return m_fullScreen; }
    bool AudioButtonMode() const { return m_audioButtonMode; }
    long AudioNumber() const { return m_audio; }
    Layout CurrentLayout() const { return m_layout; }
    CImageButton& Button(int id);
    PreviewerToolTips& ToolTips() { return m_tips; }
    // The tool tip's string id currently set on button 1019.
    UINT FullScreenTip() const { return m_fullScreenTip; }

protected:
    void OnClose();
    void OnDestroy();
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnTimer(UINT_PTR id);
    LRESULT OnEndNow(WPARAM, LPARAM);

private:
    void Play();
    void PlayByState();
    void StopWatching();
    void ToggleFullScreen();
    void LeaveFullScreen();
    void NextAudio();
    void KeyDown(UINT key, POINT at);
    void ShowRemoteAt(POINT at);
    bool DvdOpen();
    void SetButtonTexts();
    int MessageBox(UINT stringId);

    // PreviewEventHandler.
    void OnPlayComplete() override;
    void OnDvdError(const std::u16string& text) override;
    void OnCallRemoconDialog(long x, long y) override;
    void OnCancelFullScreen() override;

    std::u16string m_folder;
    CPreview m_preview;
    std::array<CImageButton, std::size(kImageButtons)> m_buttons;
    PreviewerToolTips m_tips;
    Layout m_layout = Layout::Small;
    bool m_fullScreen = false;
    bool m_shiftDown = false;
    bool m_ctrlDown = false;
    long m_audio = 0;
    bool m_audioButtonMode = false;
    UINT m_fullScreenTip = kTipFullScreen;
    bool m_watching = false;
    bool m_watchSawOpen = false;
};

} // namespace Previewer
