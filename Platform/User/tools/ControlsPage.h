#pragma once
// The pages of discaro-uidemo that show the standard controls: "controls"
// (a 640 x 480 popup of buttons, statics, a list and the drop-down combo
// 1055 at 20,100-220,120, reporting every WM_COMMAND as (id, code)) and
// "dialog" (a modal dialog over a page, reporting its result).
#include <functional>

#include "User/User.h"

namespace demo {

constexpr int kComboId = 1055;

HWND CreateControlsPage(const std::function<void(int id, int code)>& onNotify);
// Runs the modal dialog over a fresh page; `shown` is called once the dialog
// is on the screen. Returns the dialog's result.
INT_PTR RunDialogPage(const std::function<void()>& shown);

} // namespace demo
