#pragma once
// Commands: the work a package does for its clients. A plain command runs on
// the caller's thread and notifies its non-null result; an accessor command
// answers its result without notifying; a threaded command runs and notifies
// on a thread of its own; a macro runs the commands it collected, in order,
// on its own thread.
#include <vector>

#include "CommandExecutionException.h"
#include "ILCommandObservable.h"
#include "TaskryExport.h"

class ThreadedTaskry;

class TASKRY_API ILCommand {
public:
    enum CommandType {
        ONE_SHOT = 0,
        KEEP_IN_HISTORY = 1,
        CLEAR_HISTORY = 2,
    };

    ILCommand(ILCommandObservable& observable, CommandType type);
    ILCommand(const ILCommand& other);
    ILCommand& operator=(const ILCommand&) = delete;
    virtual ~ILCommand();

    virtual void* Execute();
    virtual void* ProceedExecution();
    // Deletes the command.
    virtual void Finalize();
    virtual void* executeProcess() = 0;

    CommandType GetType() const;

protected:
    void notifyObservers(void* result);

private:
    CommandType type;
    ILCommandObservable& observable;
};

class TASKRY_API ILAccessorCommand : public ILCommand {
public:
    ILAccessorCommand(ILCommandObservable& observable, CommandType type);
    ILAccessorCommand(const ILAccessorCommand& other);
    ~ILAccessorCommand() override;

    // Answers the result to the caller and notifies nobody.
    void* ProceedExecution() override;
};

class TASKRY_API ILThreadedCommand : public ILCommand {
public:
    ILThreadedCommand(ILCommandObservable& observable, CommandType type);
    ILThreadedCommand(const ILThreadedCommand& other);
    ~ILThreadedCommand() override;

    // Makes the command's thread, suspended, and answers it (type 1 starts it
    // at once). Throws Varnis::CommandExecutionException when no thread can be
    // made.
    void* Execute() override;
    // Starts the thread, which runs the command, notifies from its own thread
    // and then deletes the command. The caller must not touch the command
    // (nor the answered thread) afterwards.
    void Finalize() override;

protected:
    ThreadedTaskry* thread;
};

class TASKRY_API MacroCommand : public ILThreadedCommand {
public:
    explicit MacroCommand(ILCommandObservable& observable);
    ~MacroCommand() override;

    // The macro owns the command from now on.
    void addCommand(ILCommand* command);
    void* executeProcess() override;

private:
    std::vector<ILCommand*> commands;
};
