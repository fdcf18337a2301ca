#pragma once
// Files dropped on a window from outside the program (the desktop's file
// manager through the SDL back end): a window that accepts files gets
// WM_DROPFILES with a drop handle it reads and frees, as on Win32.
#include <string>
#include <vector>

#include "User/User.h"

#ifndef WM_DROPFILES
#define WM_DROPFILES 0x0233
#endif
#ifndef WS_EX_ACCEPTFILES
#define WS_EX_ACCEPTFILES 0x00000010L
#endif

struct HDROP__;
typedef HDROP__* HDROP;

USER_API void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files; a null buffer: the length of the
// path (without its terminator); else copies at most size - 1 characters.
USER_API UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
USER_API void DragFinish(HDROP drop);

namespace Discaro::User {
// A drop handle of these paths (the receiver frees it with DragFinish).
USER_API HDROP CreateDropFiles(const std::vector<std::u16string>& paths);
// Posts WM_DROPFILES to the window under the screen point, or to its
// nearest ancestor, that accepts files; false (and nothing posted) when
// none does or there are no paths.
USER_API bool DropFilesAt(POINT screen, const std::vector<std::u16string>& paths);
} // namespace Discaro::User
