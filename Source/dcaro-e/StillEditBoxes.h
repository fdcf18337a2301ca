#pragma once
// The boxes of the still screens: confirmations that the user can switch
// off (shown only while their value is exactly 1), reports, and the
// duplicate question of the import. Tests answer them through a hook.
#include <functional>
#include <string>

#include "Mfc/Afx.h"

namespace Varnis::StillEditBoxes {

enum Kind { kCheckInformation = 0, kInformation = 1, kDuplicate = 2 };
// Answers a box in place of showing it: its kind, string id and text.
using Hook = std::function<INT_PTR(int kind, UINT stringId, const std::u16string& text)>;
void SetHook(Hook hook);

// IDOK at once while the value does not hold 1.
INT_PTR CheckInformation(UINT stringId, const char16_t* valueName, CWnd* owner);
INT_PTR CheckInformation(UINT stringId, const std::u16string& text, const char16_t* valueName, CWnd* owner);
INT_PTR Information(UINT stringId, const std::u16string& text, CWnd* owner);
// IDYES, IDNO, IDCANCEL or 11 (this and every following file).
INT_PTR AskDuplicate(const std::u16string& text, CWnd* owner);

} // namespace Varnis::StillEditBoxes
