/*
 * Separates running a command from disposing of it. Execute is the entry point for a processor,
 * and ProceedExecution does the work through executeProcess and reports a non-null result. A
 * threaded command overrides both ends: its Execute only builds a ThreadedTaskry around the
 * command, and Finalize starts that thread, whose run calls ProceedExecution. Execute must
 * therefore come before Finalize.
 */
#include <new>

#include "ILCommand.h"
#include "ThreadedTaskry.h"

ILCommand::ILCommand(ILCommandObservable& to, CommandType kind) : type(kind), observable(to)
{ }

ILCommand::ILCommand(const ILCommand& other) : type(other.type), observable(other.observable)
{ }

ILCommand::~ILCommand() = default;

void* ILCommand::Execute()
{
    return ProceedExecution();
}

void* ILCommand::ProceedExecution()
{
    void* result = executeProcess();
    if (result) notifyObservers(result);
    return result;
}

void ILCommand::notifyObservers(void* result)
{
    observable.setChanged();
    observable.notifyObservers(result);
}

void ILCommand::Finalize()
{
    delete this;
}

ILCommand::CommandType ILCommand::GetType() const
{
    return type;
}

// ---------------------------------------------------------------------------

ILAccessorCommand::ILAccessorCommand(ILCommandObservable& to, CommandType kind) : ILCommand(to, kind)
{ }

ILAccessorCommand::ILAccessorCommand(const ILAccessorCommand& other) = default;

ILAccessorCommand::~ILAccessorCommand() = default;

void* ILAccessorCommand::ProceedExecution()
{
    return executeProcess();
}

// ---------------------------------------------------------------------------

ILThreadedCommand::ILThreadedCommand(ILCommandObservable& to, CommandType kind) : ILCommand(to, kind), thread(nullptr)
{ }

// The copy shares the original's thread pointer; no second thread is made.
ILThreadedCommand::ILThreadedCommand(const ILThreadedCommand& other) : ILCommand(other), thread(other.thread)
{ }

ILThreadedCommand::~ILThreadedCommand() = default;

void* ILThreadedCommand::Execute()
{
    try {
        thread = new ThreadedTaskry(this);
    } catch (const std::bad_alloc&) {
        throw Varnis::CommandExecutionException("ILThreadedCommand::Execute");
    }
    ThreadedTaskry* started = thread;
    // A history command is not finalized after Execute, so its thread has to start here;
    // deleteWhenDone is not called on this path, and the command outlives its run.
    if (GetType() == KEEP_IN_HISTORY) started->start();
    // Callers take the answer for the thread object itself.
    return static_cast<SKThread*>(started);
}

void ILThreadedCommand::Finalize()
{
    // Null until Execute has run, and not checked here.
    ThreadedTaskry* t = thread;
    t->deleteWhenDone();
    // Nobody joins the thread of a finalized command: let it reclaim its own
    // object when its run ends.
    t->setJoinable(false);
    // The thread may delete this command (and itself) at once: nothing after
    // the start may touch either.
    t->start();
}

// ---------------------------------------------------------------------------

MacroCommand::MacroCommand(ILCommandObservable& to) : ILThreadedCommand(to, ONE_SHOT)
{ }

MacroCommand::~MacroCommand()
{
    // Plain delete rather than Finalize, which would start the thread of a recorded threaded
    // command.
    for (ILCommand* c : commands) delete c;
}

void MacroCommand::addCommand(ILCommand* command)
{
    commands.push_back(command);
}

void* MacroCommand::executeProcess()
{
    // ProceedExecution, not Execute, keeps recorded threaded commands on the macro's own thread,
    // so each ends before the next begins.
    for (ILCommand* c : commands) c->ProceedExecution();
    return nullptr;
}

// ---------------------------------------------------------------------------

ThreadedTaskry::ThreadedTaskry(ILThreadedCommand* owned) : SKThread(SKThread::DEFAULT_STACK_SIZE), command(owned)
{ }

ThreadedTaskry::~ThreadedTaskry() = default;

void ThreadedTaskry::deleteWhenDone()
{
    deleteCommandWhenDone = true;
}

void ThreadedTaskry::run()
{
    command->ProceedExecution();
    // Must stay last, as the command is gone afterwards. Its destructor leaves this thread object
    // alone.
    if (deleteCommandWhenDone) delete command;
}
