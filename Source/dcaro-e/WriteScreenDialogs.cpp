/*
 * Runs the modal dialogs of a preview or a write, and wraps them as the two callbacks through
 * which a write sequence reaches its screen.
 */
#include "WriteScreenDialogs.h"

#include "AuthoringDialog.h"
#include "DvdMenuFacade.h"
#include "WidgetKit/SmallDialogs.h"

namespace Varnis {

WriteScreenDialogs::WriteScreenDialogs(CWnd* owner, DvdMenuFacade& facade, std::function<void(bool)> pause)
    : m_owner(owner), m_facade(facade), m_pause(std::move(pause))
{ }

bool WriteScreenDialogs::RunAuthoringDialog(int mode)
{
    AuthoringDialog dialog(nullptr);
    m_facade.addObserver(&dialog);
    dialog.SetOwnerView(m_owner);
    dialog.SetMode(mode);
    m_pause(true);
    if (m_authoringHook) m_authoringHook(dialog);
    const INT_PTR result = dialog.DoModal();
    m_pause(false);
    // The dialog is a local, so it must be off the facade's observer list before this function
    // returns and destroys it.
    m_facade.deleteObserverAndWait(&dialog);
    return result == IDOK;
}

DvdWriteFunction::Screen WriteScreenDialogs::MakeScreen()
{
    DvdWriteFunction::Screen screen;
    // Both callbacks capture this object, so the screen must not be used after it is gone.
    screen.runAuthoring = [this](int mode) { return RunAuthoringDialog(mode); };
    screen.offerAnotherCopy = [this]() -> INT_PTR {
        if (m_anotherCopyHook) return m_anotherCopyHook();
        WorkFinishDialog dialog(nullptr);
        dialog.SetNotifyWindow(m_owner);
        return dialog.DoModal();
    };
    return screen;
}

} // namespace Varnis
