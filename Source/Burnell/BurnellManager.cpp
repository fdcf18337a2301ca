/*
 * Turns disc requests into command objects that call one shared WriterEngine, and merges what the
 * commands and the drive report into one stream for the observers. A request to write, erase or
 * abort becomes a command and goes to the task manager through Run; ejecting, asking for status
 * and resetting call the engine directly on the caller's thread. The engine gets the relay as its
 * observer, so the progress of a job arrives in the same place as the command results. The result
 * of a write or erase command tells whether the job was started or refused; later notifications
 * from the drive tell how it went.
 */
#include <algorithm>
#include <mutex>
#include <vector>
#include <new>

#include "ILBurnellManager.h"
#include "Taskry/ILCommand.h"
#include "WriterEngine.h"

namespace Varnis {

LBurnellCommandResult::LBurnellCommandResult(int id, int code, int percent)
    : commandId(id), status(code), progress(percent)
{ }
LBurnellCommandResult::LBurnellCommandResult(const LBurnellCommandResult& other) = default;
LBurnellCommandResult& LBurnellCommandResult::operator=(const LBurnellCommandResult& other) = default;
LBurnellCommandResult::~LBurnellCommandResult() = default;

ILBurnellObservable::~ILBurnellObservable() = default;

namespace {

// Relays the drive's notifications and the commands' results to the
// manager's observers. The three threads that report take turns, so no
// report is lost between one thread's setChanged and another's notify, and
// observers are never called two at a time.
class BurnellObservable : public ILBurnellObservable, public ILCommandObservable, public SKObserver {
public:
    // There is no changed flag to set: notifyObservers delivers whether or not this was called.
    void setChanged() override { }
    // Over a copy of the list: an observer may leave it (or add another)
    // from inside its update.
    void notifyObservers(void* result) override
    {
        // Recursive, because an observer may call Add or Remove from inside its update, on the
        // thread that already holds the lock; a plain mutex would lock up there.
        std::lock_guard<std::recursive_mutex> hold(lock);
        const std::vector<SKObserver*> snapshot = observers;
        // The live list is asked again before each call. If the first observer removes the second,
        // the second is still in the snapshot but is skipped, so it may be deleted right after its
        // removal. One added during the round waits for the next report.
        for (SKObserver* o : snapshot)
            if (std::find(observers.begin(), observers.end(), o) != observers.end())
                o->update(static_cast<SKObservable*>(this), result);
    }
    // The drive's report passes through unchanged, but observers see this relay as the source, not
    // the drive.
    void update(SKObservable*, void* argument) override { notifyObservers(argument); }
    void Add(SKObserver* observer)
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        addObserver(observer);
    }
    void Remove(SKObserver* observer)
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        deleteObserver(observer);
    }

private:
    std::recursive_mutex lock;
};

// A derived command stores the engine's answer in result and returns its address. The result is a
// member, so that pointer is good only as long as the command lives.
class WriterCommand : public ILCommand {
public:
    WriterCommand(ILCommandObservable& o, WriterEngine* e, int id) : ILCommand(o, ONE_SHOT), engine(e), result(id, 0, 0)
    { }

protected:
    WriterEngine* engine;
    LBurnellCommandResult result;
};

class CommandCreateDvd : public WriterCommand {
public:
    CommandCreateDvd(ILCommandObservable& o, WriterEngine* e, const LFolder& imageFolder, const LString& volumeLabel,
                     const LFolder& workFolder)
        : WriterCommand(o, e, BURNELL_CREATE), image(imageFolder), label(volumeLabel), work(workFolder)
    { }
    void* executeProcess() override
    {
        result.status = engine->CreateDvd(image, label, work);
        return &result;
    }

private:
    // Held by value, so the folders and the label passed in need not outlast the call that made
    // the command.
    LFolder image;
    LString label;
    LFolder work;
};

class CommandFormatDvd : public WriterCommand {
public:
    CommandFormatDvd(ILCommandObservable& o, WriterEngine* e) : WriterCommand(o, e, BURNELL_FORMAT) { }
    void* executeProcess() override
    {
        result.status = engine->FormatDvd();
        return &result;
    }
};

class CommandAbortCreateDvd : public WriterCommand {
public:
    CommandAbortCreateDvd(ILCommandObservable& o, WriterEngine* e) : WriterCommand(o, e, BURNELL_ABORT_CREATE) { }
    void* executeProcess() override
    {
        result.status = engine->AbortCreateDvd();
        return &result;
    }
};

class CommandAbortFormatDvd : public WriterCommand {
public:
    CommandAbortFormatDvd(ILCommandObservable& o, WriterEngine* e) : WriterCommand(o, e, BURNELL_ABORT_FORMAT) { }
    void* executeProcess() override
    {
        result.status = engine->AbortFormatDvd();
        return &result;
    }
};

class CommandAbortCreateDvdByForce : public WriterCommand {
public:
    CommandAbortCreateDvdByForce(ILCommandObservable& o, WriterEngine* e)
        : WriterCommand(o, e, BURNELL_ABORT_CREATE_BY_FORCE)
    { }
    void* executeProcess() override
    {
        result.status = engine->AbortCreateDvdByForce();
        return &result;
    }
};

// Has a threaded base instead of WriterCommand and so carries its own engine and result. It needs
// the thread because the engine call sleeps through a whole erase before it can start the write.
class CommandCreateDvdByForce : public ILThreadedCommand {
public:
    CommandCreateDvdByForce(ILCommandObservable& o, WriterEngine* e, const LFolder& imageFolder,
                            const LString& volumeLabel, const LFolder& workFolder)
        : ILThreadedCommand(o, ONE_SHOT),
          engine(e),
          result(BURNELL_CREATE_BY_FORCE, 0, 0),
          image(imageFolder),
          label(volumeLabel),
          work(workFolder)
    { }
    void* executeProcess() override
    {
        result.status = engine->CreateDvdByForce(image, label, work);
        return &result;
    }

private:
    WriterEngine* engine;
    LBurnellCommandResult result;
    LFolder image;
    LString label;
    LFolder work;
};

class BurnellManager : public ILBurnellManager {
public:
    BurnellManager(ILTaskryManager& taskryManager, ILDvdStructManager& structureManager)
        : ILBurnellManager(taskryManager, structureManager), engine(&observable)
    { }
    ~BurnellManager() override = default;

    // Answers with the status itself, unlike the requests that go through Run.
    int Eject() override { return engine.Eject(); }
    int FormatDvd() override { return Run(new CommandFormatDvd(getCommandObservable(), &engine)); }
    int CreateDvd(const LFolder& image, const LString& label, const LFolder& work) override
    {
        return Run(new CommandCreateDvd(getCommandObservable(), &engine, image, label, work));
    }
    int CreateDvdByForce(const LFolder& image, const LString& label, const LFolder& work) override
    {
        return Run(new CommandCreateDvdByForce(getCommandObservable(), &engine, image, label, work));
    }
    void AddObserver(SKObserver* observer) override { observable.Add(observer); }
    void RemoveObserver(SKObserver* observer) override { observable.Remove(observer); }
    int AbortFormatDvd() override { return Run(new CommandAbortFormatDvd(getCommandObservable(), &engine)); }
    int AbortCreateDvd() override { return Run(new CommandAbortCreateDvd(getCommandObservable(), &engine)); }
    int AbortCreateDvdByForce() override
    {
        return Run(new CommandAbortCreateDvdByForce(getCommandObservable(), &engine));
    }
    bool IsWriterAvailable() override { return engine.IsWriterAvailable(); }
    WriterDriveStatus* GetDriveStatus() override { return engine.GetDriveStatus(); }
    void ResetWriter() override { engine.Reset(); }

protected:
    ILCommandObservable& getObservable() override { return observable; }

private:
    // What execute answers is not a status; callers read the notification.
    int Run(ILCommand* command)
    {
        // The 0 says only that the command was handed over. FormatDvd with an empty drive returns
        // 0 here too; the refusal, BURNELL_NO_MEDIUM, is in the command's result.
        getTaskry().execute(command);
        return 0;
    }

    // Must stay declared before engine. The engine is given its address on construction, and the
    // engine's destruction may have to wait for a poll that is still notifying through it, so the
    // relay has to be built first and destroyed last.
    BurnellObservable observable;
    WriterEngine engine;
};

} // namespace

ILBurnellManager* CreateBurnellManager(ILTaskryManager& taskryManager, ILDvdStructManager& structureManager)
{
    // Null when there is no memory for the manager itself. An engine that cannot be opened does
    // not lead to null, since WriterEngine::OpenSession turns that into a null session.
    return new (std::nothrow) BurnellManager(taskryManager, structureManager);
}

} // namespace Varnis

ILBurnellManager::ILBurnellManager(ILTaskryManager& taskryManager, Varnis::ILDvdStructManager& structureManager)
    : ILCommandController(taskryManager, structureManager)
{ }
ILBurnellManager::ILBurnellManager(const ILBurnellManager& other) = default;
ILBurnellManager::~ILBurnellManager() = default;
