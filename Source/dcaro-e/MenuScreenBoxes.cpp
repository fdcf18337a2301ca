/*
 * Settles a box's text first, then hands it either to an installed hook, whose answer is returned
 * in place of the user's, or to the VarnisMessageBox call for its kind.
 */
#include "MenuScreenBoxes.h"

#include <utility>

#include "User/Controls.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis::MenuScreenBoxes {

namespace {

Hook& hook()
{
    // Built on the first call, so a hook can be set even during static initialisation.
    static Hook installed;
    return installed;
}

} // namespace

INT_PTR Show(Kind kind, UINT id, CWnd* owner, const std::u16string& text)
{
    CString shown(text);
    if (text.empty()) {
        shown.LoadString(id);
    }
    if (hook()) {
        return hook()(kind, id, shown.Str());
    }
    switch (kind) {
    case Kind::Information: return VarnisMessageBox::Information(shown, owner);
    case Kind::Warning: return VarnisMessageBox::Warning(shown, owner);
    case Kind::Error: return VarnisMessageBox::Error(shown, owner);
    case Kind::YesNo: return VarnisMessageBox::YesNo(shown, owner);
    }
    return IDCANCEL;
}

void SetHook(Hook installed)
{
    hook() = std::move(installed);
}

} // namespace Varnis::MenuScreenBoxes
