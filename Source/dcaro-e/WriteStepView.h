#pragma once
// The base of the two screens that end in a preview or a write (the DVD
// menu and the writer): the menu facade they watch, the write function
// and its dialogs, and the handlers that are the same on both: the run
// sequences, the eject and the abort the job dialogs ask for, the run
// results the observer hands over, and the disc-fill indicator.
#include <functional>

#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "DvdMenuFacade.h"
#include "DvdWriteFunction.h"
#include "ScreenFramework.h"
#include "WriteScreenDialogs.h"

namespace Varnis {

class AuthoringDialog;

class WriteStepView : public StepScreenView, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    DvdMenuFacade& GetFacade() { return m_facade; }
    DvdWriteFunction& GetWriteFunction() { return m_write; }

    // The facade's notifications, on the thread that raised them: ignored
    // while the screen is hidden; a run's result is kept for the window's
    // thread; a produced menu goes to OnMenuProduced.
    void update(SKObservable* source, void* argument) override;
    bool isSafe() override { return false; }

    // Tests replace the work-finished dialog (IDOK: another copy) and see
    // each authoring dialog before its modal run.
    void SetAnotherCopyHook(std::function<INT_PTR()> hook) { m_dialogs.SetAnotherCopyHook(std::move(hook)); }
    void SetAuthoringHook(std::function<void(AuthoringDialog&)> hook) { m_dialogs.SetAuthoringHook(std::move(hook)); }

protected:
    WriteStepView(UINT templateId, UINT titleId, ILHubward* hub);

    // The step panel's disk timer stops while an authoring dialog runs.
    virtual void PauseStepPanel(bool paused) = 0;
    virtual DvdIndicator& DiscIndicator() = 0;
    // A producer's result while the screen shows, on the raising thread.
    virtual void OnMenuProduced(LAuthorlyCommandResult& produced) = 0;

    // Each screen maps its own panel's preview and write messages here.
    LRESULT OnPreviewStart(WPARAM, LPARAM);
    LRESULT OnWriteStart(WPARAM, LPARAM);
    LRESULT OnEjectMedia(WPARAM, LPARAM);
    LRESULT OnAuthoringDialogClose(WPARAM, LPARAM);
    LRESULT OnCalculateDvdCapacity(WPARAM, LPARAM);
    LRESULT OnQuickoraCommandResult(WPARAM, LPARAM);

    DvdMenuFacade m_facade;
    DvdWriteFunction m_write;
    WriteScreenDialogs m_dialogs;
};

} // namespace Varnis
