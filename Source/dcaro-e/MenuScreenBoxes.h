#pragma once
// The message boxes of the DVD menu screen and its dialogs, by kind and
// string id; tests answer them through a hook instead of showing them.
#include <functional>
#include <string>

#include "Mfc/Afx.h"

namespace Varnis::MenuScreenBoxes {

enum class Kind { Information, Warning, Error, YesNo };

// The text is the string of `id` unless `text` is given.
INT_PTR Show(Kind kind, UINT id, CWnd* owner, const std::u16string& text = {});

using Hook = std::function<INT_PTR(Kind kind, UINT id, const std::u16string& text)>;
// A null hook shows the boxes again.
void SetHook(Hook hook);

} // namespace Varnis::MenuScreenBoxes
