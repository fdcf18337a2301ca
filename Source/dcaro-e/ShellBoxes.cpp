#include "ShellBoxes.h"

#include <cstdarg>
#include <mutex>

#include "Base/TextFormat.h"
#include "Mfc/AfxDialog.h"
#include "Resource/Resource.h"
#include "ShellIds.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis::Shell {
namespace {

std::mutex g_hookLock;
BoxHook g_hook;

std::u16string Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = Discaro::Text::FormatV(format, args);
    va_end(args);
    return text;
}

// The shell's own box: the text and an OK button (with Cancel for the
// confirmations), on the program's template.
class PlainBox final : public CDialog {
public:
    PlainBox(const BoxRequest& request) : CDialog(ShellIds::kBoxTemplate), m_request(request) { }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemText(kTextControl, m_request.text.c_str());
        if (m_request.kind == BoxKind::Warning || m_request.kind == BoxKind::Error)
            if (HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL)) {
                ::ShowWindow(cancel, SW_HIDE);
                if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) {
                    CRect place;
                    ::GetWindowRect(cancel, &place);
                    ScreenToClient(&place);
                    ::MoveWindow(ok, place.left, place.top, place.Width(), place.Height(), TRUE);
                }
            }
        // Centred on the screen's work area.
        CRect box;
        GetWindowRect(&box);
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        SetWindowPos(nullptr, work.left + (work.right - work.left - box.Width()) / 2,
                     work.top + (work.bottom - work.top - box.Height()) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }

private:
    static constexpr int kTextControl = 20211;
    BoxRequest m_request;
};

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
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

int ShowBox(const BoxRequest& request)
{
    if (request.kind == BoxKind::OkCheck || request.kind == BoxKind::CheckWarning) {
        DWORD show = 0;
        if (!LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(request.valueName), show) ||
            show != 1)
            return IDOK;
    }
    BoxHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
    }
    if (hook) return hook(request);
    PlainBox box(request);
    box.m_pParentWnd = CWnd::FromHandle(request.owner);
    const INT_PTR result = box.DoModal();
    return result == IDCANCEL ? IDCANCEL : IDOK;
}

int Warning(HWND owner, UINT stringId) { return Show(BoxKind::Warning, owner, stringId, LoadShellString(stringId)); }
int Error(HWND owner, UINT stringId) { return Show(BoxKind::Error, owner, stringId, LoadShellString(stringId)); }
int WarningWithText(HWND owner, UINT stringId, const std::u16string& text)
{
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

} // namespace Varnis::Shell
