#pragma once
// The base of every package manager that runs commands. It holds what a
// package needs to build and run them: the disc model's structure manager,
// the processor manager, the processor commands are handed to and the
// observable they report to. Between BeginMacro and EndMacro commands are
// only recorded, with reports switched off; EndMacro runs them in order on
// one thread of their own.
//
// A package operation has the shape: make the command with
// getCommandObservable() and the operation's arguments, then
// getTaskry().execute(command), and return or drop the result.
//
// No lock: the processor and observable are switched by the thread that
// calls BeginMacro and EndMacro, and must not be switched while another
// thread runs operations of the same controller.
#include "ILCommand.h"
#include "ILCommandObservable.h"
#include "ILTaskry.h"
#include "ILTaskryManager.h"
#include "TaskryExport.h"
#include "Base/WinTypes.h"

namespace Varnis {
class ILDvdStructManager;
class ILGlyph;
class ILGlyphComposite;
class ILSelectedGlyphList;
} // namespace Varnis

class TASKRY_API ILCommandController {
public:
    // The copy shares the model, the processor manager, the processor and
    // the observable, but not a recording: it starts outside one, and each
    // copy records into its own macro.
    ILCommandController(const ILCommandController& other);
    ILCommandController& operator=(const ILCommandController&) = delete;

    // Starts recording: commands go into a new macro and report nowhere. A
    // recording that was still open is dropped unrun. Each controller
    // records through a macro processor of its own, so controllers that
    // record at the same time over one processor manager keep their
    // commands apart.
    void BeginMacro();
    // Reports go to the package again, the plain processor is current, and
    // the recorded macro runs on a thread of its own, which deletes it and
    // its commands when done. Outside a recording only the first two
    // happen.
    void EndMacro();

    // Selects the glyph of the subtree under the point (through the
    // structure manager); during a recording the selection happens when the
    // macro runs.
    void SelectGlyph(Varnis::ILGlyph* glyph, const POINT& point);
    // The composite's current selection; null during a recording.
    const Varnis::ILSelectedGlyphList* GetSelectedGlyphList(Varnis::ILGlyphComposite* composite);

protected:
    // The current processor is the manager's plain one; no observable is set
    // (getCommandObservable answers the package's own until one is).
    ILCommandController(ILTaskryManager& manager, Varnis::ILDvdStructManager& structure);
    // Drops an open recording unrun.
    ~ILCommandController();

    // The package's own observable, where reports go outside a recording.
    virtual ILCommandObservable& getObservable() = 0;

    ILTaskryManager& getTaskryManager() const;
    Varnis::ILDvdStructManager& getDvdStructManager() const;
    ILCommandObservable& getCommandObservable() const;
    void setCommandObservable(ILCommandObservable* observable);
    ILTaskry& getTaskry();
    void setTaskry(ILTaskry* taskry);

private:
    Varnis::ILDvdStructManager& structure;
    ILTaskryManager& manager;
    ILCommandObservable* observable = nullptr;
    ILTaskry* taskry;
    MacroCommand* macro = nullptr; // the open recording, owned
    MacroTaskry recorder;
};
