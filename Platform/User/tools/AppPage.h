#pragma once
// The class layer's page of discaro-uidemo ("app"): a borderless 640 x 400
// frame at (0, 0) with a dialog bar from a template (button 2001 at
// 10,10-90,40) over a form view from another (button 2002, a name and a
// date). Every command reaches `onCommand` through the frame's route. The
// class layer implements these (Platform/Mfc/tools/AppPage.cpp), so that
// this folder includes nothing of it.
#include <functional>

#include "User/User.h"

namespace demo {

constexpr int kBarButtonId = 2001;

HWND CreateAppPage(const std::function<void(int id)>& onCommand);
// The idle update the application runs between messages (controls whose
// command no handler takes go grey).
void UpdateAppPage();
// The application's loop until the frame is closed.
int RunAppPage();

} // namespace demo
