#pragma once
// What the dialog tests share: the dialog on top of the dialog stack, and
// scripted presses of its buttons and of its caption's close button.
#include "User/UserBackend.h"
#include "WidgetKit/VarnisDialog.h"

namespace KitTesting {

inline HWND TopDialog()
{
    return VarnisDialog::Stack().IsEmpty() ? nullptr : VarnisDialog::Stack().Top()->m_hWnd;
}

// When its turn comes: a click of the top dialog's control `id`.
inline void ScriptPress(int id)
{
    Discaro::User::ScriptCall([id] {
        ::SendMessageW(TopDialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(TopDialog(), id)));
    });
}

inline void ScriptClose()
{
    Discaro::User::ScriptCall([] { ::SendMessageW(TopDialog(), WM_SYSCOMMAND, SC_CLOSE, 0); });
}

} // namespace KitTesting
