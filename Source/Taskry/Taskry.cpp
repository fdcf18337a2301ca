/*
 * Carries out commands in two ways: Taskry runs each one at once and then settles its fate by its
 * type, while MacroTaskry only adds it to the macro last given to setMacroCommand. The manager
 * made at the end holds one of each and a null observable, and the references it hands out last as
 * long as it does.
 */
#include "ILTaskry.h"
#include "ILTaskryManager.h"

ILTaskry::ILTaskry() = default;
ILTaskry::ILTaskry(const ILTaskry&) = default;
ILTaskry& ILTaskry::operator=(const ILTaskry&) = default;
ILTaskry::~ILTaskry() = default;

Taskry::Taskry() = default;

Taskry::~Taskry() = default;

void* Taskry::execute(ILCommand* command)
{
    // An exception from Execute passes through: the command is neither
    // finalized nor kept.
    void* result = command->Execute();
    // The command must still be alive here; a one-shot threaded command is, because its thread
    // waits for Finalize.
    switch (command->GetType()) {
    case ILCommand::ONE_SHOT: command->Finalize(); break;
    case ILCommand::KEEP_IN_HISTORY: history.push_back(command); break;
    case ILCommand::CLEAR_HISTORY:
        for (ILCommand* kept : history) delete kept;
        history.clear();
        command->Finalize();
        break;
    default: break;
    }
    // Only the saved pointer is used, since Finalize may already have deleted the command.
    return result;
}

MacroTaskry::MacroTaskry() = default;

MacroTaskry::~MacroTaskry() = default;

void MacroTaskry::setMacroCommand(MacroCommand* m)
{
    // The macro set before is not deleted, and null turns recording off.
    macro = m;
}

void* MacroTaskry::execute(ILCommand* command)
{
    // Without a recording there is nowhere to put the command; it stays the
    // caller's.
    if (macro) macro->addCommand(command);
    return nullptr;
}

void NullCommandObservable::notifyObservers(void*)
{ }

void NullCommandObservable::setChanged()
{ }

// ---------------------------------------------------------------------------

ILTaskryManager::ILTaskryManager() = default;
ILTaskryManager::ILTaskryManager(const ILTaskryManager&) = default;
ILTaskryManager& ILTaskryManager::operator=(const ILTaskryManager&) = default;
ILTaskryManager::~ILTaskryManager() = default;

namespace {

class TaskryManager : public ILTaskryManager {
public:
    ILTaskry& getMacroTaskry() override { return macroTaskry; }
    ILTaskry& getTaskry() override { return taskry; }
    ILCommandObservable& getNullCommandObservable() override { return nullObservable; }

private:
    NullCommandObservable nullObservable;
    Taskry taskry;
    MacroTaskry macroTaskry;
};

} // namespace

ILTaskryManager* Varnis::CreateTaskryManager()
{
    return new TaskryManager;
}
