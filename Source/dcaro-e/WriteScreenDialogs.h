#pragma once
// The dialogs both write screens (the writer and the DVD menu) show while a
// preview or a write runs: the authoring dialog, watching the menu facade,
// with the screen's step panel paused meanwhile, and the question whether to
// write another copy. Tests hook both.
#include <functional>

#include "Base/WinTypes.h"
#include "DvdWriteFunction.h"

class CWnd;

namespace Varnis {

class AuthoringDialog;
class DvdMenuFacade;

class WriteScreenDialogs {
public:
    // pause(true) before the authoring dialog runs, pause(false) after it.
    WriteScreenDialogs(CWnd* owner, DvdMenuFacade& facade, std::function<void(bool paused)> pause);

    void SetAnotherCopyHook(std::function<INT_PTR()> hook) { m_anotherCopyHook = std::move(hook); }
    void SetAuthoringHook(std::function<void(AuthoringDialog&)> hook) { m_authoringHook = std::move(hook); }

    // Mode 0 write, 1 preview; true when the dialog ended with IDOK.
    bool RunAuthoringDialog(int mode);
    // What the write sequences need of their screen.
    DvdWriteFunction::Screen MakeScreen();

private:
    CWnd* m_owner;
    DvdMenuFacade& m_facade;
    std::function<void(bool)> m_pause;
    std::function<INT_PTR()> m_anotherCopyHook;
    std::function<void(AuthoringDialog&)> m_authoringHook;
};

} // namespace Varnis
