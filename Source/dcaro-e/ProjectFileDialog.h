#pragma once
// The open and save choosers of the project commands: a path field that
// starts in the folder last used, with the choice checked as the flags ask
// (the file must exist, its folder must exist, replacing a file asks
// first) and the default extension added to a name without one. Tests
// answer the choosers through a hook instead of showing them.
#include <functional>
#include <string>

#include "Base/WinTypes.h"

#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

namespace Varnis {

struct FileChoice {
    bool save = false;
    DWORD flags = 0;
    std::u16string defaultExtension; // without the dot
    std::u16string proposedName; // empty: none
    std::u16string filter; // "Text|*.ext|" pairs
    std::u16string initialFolder; // empty: the current folder
    std::u16string chosen; // the full path after IDOK
};

// IDOK with `chosen` set, or IDCANCEL.
int RunFileChoice(FileChoice& choice);

// Checks a typed path against the flags; the path made absolute (and given
// the default extension when it has none) goes to `full`. The answer names
// what is wrong: 0 when nothing is, else the flag that refused it.
DWORD CheckFileChoice(const FileChoice& choice, const std::u16string& typed, std::u16string& full);

using FileChoiceHook = std::function<int(FileChoice&)>;
void SetFileChoiceHook(FileChoiceHook hook);

} // namespace Varnis
