/*
 * Sends the still screens' boxes either to an installed hook, whose return value stands for the
 * pressed button, or to the real message box; a switchable confirmation checks its stored value
 * first, so a box that is switched off reaches neither.
 */
#include "StillEditBoxes.h"

#include "ShellBoxes.h"
#include "WidgetKit/SmallDialogs.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis::StillEditBoxes {

namespace {
Hook& Slot()
{
    // Built on first use, so SetHook also works during static initialisation. An empty hook means
    // the real boxes are shown.
    static Hook hook;
    return hook;
}
} // namespace

void SetHook(Hook hook)
{
    Slot() = std::move(hook);
}

INT_PTR CheckInformation(UINT stringId, const char16_t* valueName, CWnd* owner)
{
    return CheckInformation(stringId, Shell::LoadShellString(stringId), valueName, owner);
}

INT_PTR CheckInformation(UINT stringId, const std::u16string& text, const char16_t* valueName, CWnd* owner)
{
    if (!VarnisMessageBox::ShouldShow(valueName)) return IDOK;
    if (Slot()) return Slot()(kCheckInformation, stringId, text);
    return VarnisMessageBox::CheckInformation(CString(text), CString(valueName), owner);
}

INT_PTR Information(UINT stringId, const std::u16string& text, CWnd* owner)
{
    if (Slot()) return Slot()(kInformation, stringId, text);
    return VarnisMessageBox::Information(CString(text), owner);
}

INT_PTR AskDuplicate(const std::u16string& text, CWnd* owner)
{
    if (Slot()) return Slot()(kDuplicate, 12016, text);
    ImportDuplicateDialog box(CString(text), owner);
    return box.DoModal();
}

} // namespace Varnis::StillEditBoxes
