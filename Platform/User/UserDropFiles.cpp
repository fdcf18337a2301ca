/*
 * Carries a list of dropped file paths from a screen point to a window in a WM_DROPFILES message.
 * A window opts in through DragAcceptFiles, which sets an extended style bit that DropFilesAt
 * looks for from the window under the point upwards. The list travels as the message's wParam, and
 * the receiver reads it with DragQueryFileW and must end with DragFinish.
 */
#include "User/DropFiles.h"

#include <algorithm>
#include <cstring>

struct HDROP__ {
    std::vector<std::u16string> paths;
};

void DragAcceptFiles(HWND window, BOOL accept)
{
    if (!IsWindow(window)) return;
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    style = accept ? (style | WS_EX_ACCEPTFILES) : (style & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES));
    SetWindowLongPtrW(window, GWL_EXSTYLE, style);
}

// Index 0xFFFFFFFF asks for the number of paths, and a null buffer for a path's length without its
// terminator. Copies are cut to fit and terminated: a 10-unit path into a buffer of 5 gives 4
// units and returns 4.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    if (!drop) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::u16string& path = drop->paths[index];
    if (!buffer) return static_cast<UINT>(path.size());
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    delete drop;
}

namespace Discaro::User {

HDROP CreateDropFiles(const std::vector<std::u16string>& paths)
{
    return new HDROP__{paths};
}

bool DropFilesAt(POINT screen, const std::vector<std::u16string>& paths)
{
    if (paths.empty()) return false;
    HWND window = WindowFromPoint(screen);
    while (window && !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) window = GetParent(window);
    if (!window) return false;
    HDROP drop = CreateDropFiles(paths);
    // Once posted, the list belongs to the receiver; if posting fails nobody will get it, so it is
    // freed here.
    if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        DragFinish(drop);
        return false;
    }
    return true;
}

} // namespace Discaro::User
