/*
 * Stateless queries on a window handle: topmost child, own visibility and outer size.
 */
#include "OwnerWindow.h"

#include "User/User.h"

namespace TessaroGraphTesting {

HWND FirstChild(HWND owner)
{
    return GetWindow(owner, GW_CHILD);
}

bool Shown(HWND window)
{
    // Unlike IsWindowVisible, the style bit does not depend on the parents being shown.
    return (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_VISIBLE) != 0;
}

SIZE Size(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

} // namespace TessaroGraphTesting
