/*
 * Connects a screen's window messages to the menu facade and the write function. A start message
 * hands the write function a fresh set of dialog callbacks; command results come back through
 * update on the raising thread, are stored there, and are finished by a posted message on the
 * window's thread. Eject, abort and disc-fill messages go straight to the facade.
 */
#include "WriteStepView.h"

#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

BEGIN_MESSAGE_MAP(WriteStepView, StepScreenView)
    ON_REGISTERED_MESSAGE(WM_VARNIS_EJECTMEDIA, OnEjectMedia)
    ON_REGISTERED_MESSAGE(WM_VARNIS_AUTHORINGDIALOG_CLOSE, OnAuthoringDialogClose)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateDvdCapacity)
    ON_REGISTERED_MESSAGE(WM_RECEIVE_QUICKORA_COMMAND_RESULT, OnQuickoraCommandResult)
END_MESSAGE_MAP()

WriteStepView::WriteStepView(UINT templateId, UINT titleId, ILHubward* hub)
    : StepScreenView(templateId, titleId), m_facade(hub), m_write(&m_facade),
      m_dialogs(this, m_facade, [this](bool paused) { PauseStepPanel(paused); })
{
}

void WriteStepView::update(SKObservable*, void* argument)
{
    try {
        if (!argument || !m_hWnd || !::IsWindowVisible(m_hWnd)) return;
        // The cast from void* is unchecked, so a sender must pass a pointer to the LCommandResult
        // base itself; the dynamic casts then tell the kinds apart.
        auto* result = static_cast<LCommandResult*>(argument);
        if (auto* command = dynamic_cast<LQuickoraCommandResult*>(result)) {
            m_write.SetResult(*command);
            // Posted, not sent, so the raising thread does not wait for the window. The result is
            // stored first, because the message itself carries nothing.
            if (!m_write.IsBusy()) PostMessage(WM_RECEIVE_QUICKORA_COMMAND_RESULT, 0, 0);
            return;
        }
        // Anything else, a run's progress among it, is the authoring dialog's.
        if (auto* produced = dynamic_cast<LAuthorlyCommandResult*>(result)) OnMenuProduced(*produced);
    } catch (...) {
        // A notification never ends the thread that raised it.
    }
}

LRESULT WriteStepView::OnPreviewStart(WPARAM, LPARAM)
{
    m_write.PreviewSequence(m_dialogs.MakeScreen());
    return 0;
}

LRESULT WriteStepView::OnWriteStart(WPARAM, LPARAM)
{
    m_write.WriteSequence(m_dialogs.MakeScreen());
    return 0;
}

LRESULT WriteStepView::OnEjectMedia(WPARAM, LPARAM)
{
    m_facade.Eject();
    return 0;
}

LRESULT WriteStepView::OnAuthoringDialogClose(WPARAM, LPARAM)
{
    m_facade.Abort();
    return 0;
}

LRESULT WriteStepView::OnCalculateDvdCapacity(WPARAM, LPARAM)
{
    const unsigned long capacity = m_facade.GetDiscCapacity();
    // Starts at 0 so that the indicator gets a defined amount even if the call leaves it
    // untouched.
    unsigned long needed = 0;
    m_facade.CalculateDvdCapacity(needed);
    if (DvdIndicator& disc = DiscIndicator(); disc.m_hWnd) disc.SetState(DvdIndicatorState(needed, capacity));
    return 0;
}

LRESULT WriteStepView::OnQuickoraCommandResult(WPARAM, LPARAM)
{
    m_write.OnCommandResult();
    return 0;
}

} // namespace Varnis
