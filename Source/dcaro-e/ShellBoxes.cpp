/*
 * Loads and formats the program's resource strings and shows its message boxes. The helpers at the
 * end pack their arguments through Show into a BoxRequest, and ShowBox decides what happens: the
 * box may be skipped, answered by an installed hook, or shown by VarnisMessageBox. Answers from
 * real boxes are reduced to a few ids, so callers need not know each button.
 */
#include "ShellBoxes.h"

#include <cstdarg>
#include <mutex>

#include "Base/TextFormat.h"
#include "Resource/Resource.h"
#include "ShellIds.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis::Shell {
namespace {

std::mutex g_hookLock;
// Read and replaced only under g_hookLock.
BoxHook g_hook;

// The arguments are unchecked varargs: the resource string's placeholders must match the type that
// FormatShellString passes, a char16_t pointer or an int.
std::u16string Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = Discaro::Text::FormatV(format, args);
    va_end(args);
    return text;
}

int Show(BoxKind kind, HWND owner, UINT id, std::u16string text, const char16_t* valueName = nullptr)
{
    BoxRequest request;
    request.kind = kind;
    request.stringId = id;
    request.text = std::move(text);
    request.owner = owner;
    if (valueName) request.valueName = valueName;
    return ShowBox(request);
}

} // namespace

std::u16string LoadShellString(UINT id)
{
    // Holds 511 characters and the terminator; a longer string is cut. An id that cannot be loaded
    // gives an empty string.
    char16_t buffer[512] = {};
    const int length = LoadStringW(reinterpret_cast<HMODULE>(AfxGetResourceHandle()), id, buffer, 512);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::u16string FormatShellString(UINT id, const std::u16string& text)
{
    return Format(LoadShellString(id).c_str(), text.c_str());
}

std::u16string FormatShellString(UINT id, long number)
{
    return Format(LoadShellString(id).c_str(), static_cast<int>(number));
}

void SetBoxHook(BoxHook hook)
{
    // An empty hook brings the real boxes back.
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

int ShowBox(const BoxRequest& request)
{
    // These two kinds appear only while their registry value exists and is 1. Otherwise the answer
    // is IDOK at once, and the hook is not asked either.
    if (request.kind == BoxKind::OkCheck || request.kind == BoxKind::CheckWarning) {
        DWORD show = 0;
        if (!LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(request.valueName), show) ||
            show != 1)
            return IDOK;
    }
    // Copied under the lock but called after its release: a hook that itself calls ShowBox or
    // SetBoxHook would otherwise block on the mutex its own thread holds.
    BoxHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
    }
    if (hook) return hook(request);
    CWnd* owner = request.owner ? CWnd::FromHandle(request.owner) : nullptr;
    const CString text(request.text);
    INT_PTR result = IDOK;
    switch (request.kind) {
    case BoxKind::Warning: result = VarnisMessageBox::Warning(text, owner); break;
    case BoxKind::Error: result = VarnisMessageBox::Error(text, owner); break;
    case BoxKind::Information: result = VarnisMessageBox::Information(text, owner); break;
    case BoxKind::OkCheck: result = VarnisMessageBox::OkCheck(text, CString(request.valueName), owner); break;
    case BoxKind::CheckWarning: result = VarnisMessageBox::CheckWarning(text, CString(request.valueName), owner); break;
    case BoxKind::YesNoCancel:
        result = VarnisMessageBox::YesNoCancel(text, owner);
        // Anything but yes or no counts as cancel here, while a YesNo box turns all but yes into
        // no.
        return result == IDYES || result == IDNO ? static_cast<int>(result) : IDCANCEL;
    case BoxKind::YesNo: return VarnisMessageBox::YesNo(text, owner) == IDYES ? IDYES : IDNO;
    }
    return result == IDCANCEL ? IDCANCEL : IDOK;
}

int Warning(HWND owner, UINT stringId)
{
    return Show(BoxKind::Warning, owner, stringId, LoadShellString(stringId));
}
int Error(HWND owner, UINT stringId)
{
    return Show(BoxKind::Error, owner, stringId, LoadShellString(stringId));
}
int WarningWithText(HWND owner, UINT stringId, const std::u16string& text)
{
    // The text is shown as given; the id only travels along in the request, where a hook can read
    // it.
    return Show(BoxKind::Warning, owner, stringId, text);
}
int OkCheck(HWND owner, UINT stringId, const char16_t* valueName)
{
    return Show(BoxKind::OkCheck, owner, stringId, LoadShellString(stringId), valueName);
}
int CheckWarning(HWND owner, UINT stringId, const char16_t* valueName)
{
    return Show(BoxKind::CheckWarning, owner, stringId, LoadShellString(stringId), valueName);
}

int YesNoCancelWithText(HWND owner, UINT stringId, const std::u16string& text)
{
    return Show(BoxKind::YesNoCancel, owner, stringId, text);
}

int YesNo(HWND owner, UINT stringId)
{
    // Reduced once more because a hook's answer leaves ShowBox unchanged: a hook returning IDOK
    // counts as no.
    return Show(BoxKind::YesNo, owner, stringId, LoadShellString(stringId)) == IDYES ? IDYES : IDNO;
}

} // namespace Varnis::Shell
