#pragma once
// The automatic-mode program's message boxes by string id, over the kit's
// boxes, and the terminator through which a camcorder's command ends the
// box the user is looking at. Tests answer boxes through a hook instead of
// showing them: the hook sees what would be shown and returns the answer.
#include <functional>

#include "Mfc/Afx.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis::Quickora {

enum class BoxKind { Warning, Error, YesNo, Cancel, OkCancel };

class DialogTerminator;

struct BoxRequest {
    BoxKind kind = BoxKind::Warning;
    UINT stringId = 0;
    CString text; // the string, formatted
    HWND owner = nullptr;
    bool closeOnDisc = false; // a disc going in or out ends it with IDOK
    DialogTerminator* terminator = nullptr;
};

// The box's answer (IDOK, IDCANCEL, IDYES, IDNO).
INT_PTR ShowBox(const BoxRequest& request);

INT_PTR Warning(UINT stringId, CWnd* owner = nullptr, DialogTerminator* terminator = nullptr);
INT_PTR WarningText(UINT stringId, const CString& text, CWnd* owner = nullptr);
INT_PTR Error(UINT stringId, CWnd* owner = nullptr);
INT_PTR YesNo(UINT stringId, CWnd* owner = nullptr, bool closeOnDisc = false,
              DialogTerminator* terminator = nullptr);
INT_PTR Cancel(UINT stringId, CWnd* owner, bool closeOnDisc, DialogTerminator* terminator);
// OK reads string 40000.
INT_PTR OkCancel(UINT stringId);

CString LoadQuickoraString(UINT id);

using BoxHook = std::function<INT_PTR(const BoxRequest&)>;
void SetBoxHook(BoxHook hook);

// The kit's terminator, which under a test hook (no box window) keeps the
// code for the hook to answer with.
class DialogTerminator final : public VarnisMessageBox::DialogTerminator {
public:
    void Attach(VarnisDialog* box) override;
    void Detach(VarnisDialog* box) override;
    void Terminate(INT_PTR code);
    // The code a Terminate gave while the box was attached; 0 for none.
    INT_PTR TerminatedWith() const { return m_terminatedWith; }
    bool Attached() const { return m_attached; }

private:
    friend INT_PTR ShowBox(const BoxRequest& request);
    bool m_attached = false;
    INT_PTR m_terminatedWith = 0;
};

} // namespace Varnis::Quickora
