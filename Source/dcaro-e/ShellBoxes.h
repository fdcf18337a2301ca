#pragma once
// The message boxes of the program shell, by string id: a warning or an
// error with an OK button, and the two confirmations the user can switch
// off (shown only while their DWORD under "Tervane\Discaro\1.3\General" is
// exactly 1; otherwise they count as OK). Tests answer boxes through a hook
// keyed by string id instead of showing them.
#include <functional>
#include <string>

#include "Base/WinTypes.h"
#include "User/User.h"

namespace Varnis::Shell {

enum class BoxKind { Warning, Error, OkCheck, CheckWarning, YesNoCancel, YesNo, Information };

struct BoxRequest {
    BoxKind kind = BoxKind::Warning;
    UINT stringId = 0;
    std::u16string text; // the string, formatted
    HWND owner = nullptr;
    std::u16string valueName; // the switch of OkCheck and CheckWarning
};

// IDOK (1) or IDCANCEL (2); a YesNoCancel box IDYES, IDNO or IDCANCEL.
int ShowBox(const BoxRequest& request);

int Warning(HWND owner, UINT stringId);
int Error(HWND owner, UINT stringId);
// The string as a format with one argument.
int WarningWithText(HWND owner, UINT stringId, const std::u16string& text);
int OkCheck(HWND owner, UINT stringId, const char16_t* valueName);
int CheckWarning(HWND owner, UINT stringId, const char16_t* valueName);
// The question with the text given (IDYES, IDNO or IDCANCEL).
int YesNoCancelWithText(HWND owner, UINT stringId, const std::u16string& text);
// The string as a question: IDYES or IDNO.
int YesNo(HWND owner, UINT stringId);

// The string of the resource module (empty when missing).
std::u16string LoadShellString(UINT id);
// The string formatted with one argument (a "%s" takes text, "%d" a number).
std::u16string FormatShellString(UINT id, const std::u16string& text);
std::u16string FormatShellString(UINT id, long number);

// A hook that answers every box instead of showing it; null shows boxes.
using BoxHook = std::function<int(const BoxRequest&)>;
void SetBoxHook(BoxHook hook);

} // namespace Varnis::Shell
