#pragma once
// Command processors: the plain processor executes a command at once and then
// finalizes it, keeps it or clears its history by the command's type; the
// macro processor only records commands into the current macro.
#include <vector>

#include "ILCommand.h"
#include "TaskryExport.h"

class TASKRY_API ILTaskry {
public:
    ILTaskry();
    ILTaskry(const ILTaskry&);
    ILTaskry& operator=(const ILTaskry&);

    // Runs or records a command made with new, and answers its result.
    // Who owns the command afterwards:
    //  - the plain processor, once Execute has returned: a one-shot or
    //    clearing command is finalized (deleted, or for a threaded command
    //    deleted by its thread when done); a history command stays in the
    //    history until a clearing command deletes it, and is dropped with
    //    the processor, not deleted;
    //  - if Execute throws, the command stays the caller's;
    //  - the macro processor: the current macro, which deletes it after
    //    running it; without a recording the command stays the caller's.
    virtual void* execute(ILCommand* command) = 0;

protected:
    ~ILTaskry();
};

class TASKRY_API Taskry final : public ILTaskry {
public:
    Taskry();
    // Releases the history without deleting the commands in it.
    ~Taskry();

    void* execute(ILCommand* command) override;

private:
    std::vector<ILCommand*> history;
};

class TASKRY_API MacroTaskry final : public ILTaskry {
public:
    MacroTaskry();
    ~MacroTaskry();

    void setMacroCommand(MacroCommand* macro);
    // Adds the command to the current macro and answers null; it runs when
    // the macro runs.
    void* execute(ILCommand* command) override;

private:
    MacroCommand* macro = nullptr;
};

// Swallows results, for commands recorded into a macro.
class TASKRY_API NullCommandObservable final : public ILCommandObservable {
public:
    void notifyObservers(void* result) override;
    void setChanged() override;
};
