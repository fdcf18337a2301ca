#pragma once
// The project package behind ILWorkara, and its three commands.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ILWorkara.h"
#include "Pfsrc/SKThread.h"
#include "ProjectData.h"
#include "Taskry/ILCommand.h"
#include "Utility/LString.h"

class SKThread;

namespace Varnis {

class ILReader;
class ILWriter;

class WorkaraObservable : public ILWorkaraObservable, public ILCommandObservable {
public:
    void notifyObservers(void* result) override { SKObservable::notifyObservers(result); }
    void setChanged() override { SKObservable::setChanged(); }
};

// What the last load kept for missing movies, as the screens show it:
// written by the commands, read by any thread.
struct MissingCutBoard {
    std::mutex lock;
    std::vector<LMissingCut> cuts;
    void Set(std::vector<LMissingCut> now)
    {
        std::lock_guard<std::mutex> hold(lock);
        cuts = std::move(now);
    }
};

// What a command and its package share: the package waits for the end of
// a command's run before it starts the next or goes, and learns there
// whether the project's path must be dropped.
struct WorkaraCommandState {
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    bool dropPath = false;
};

class WorkaraCommand;

// The thread a command runs on, made before the command is known: the
// package makes the next command's thread once a command has started, so
// that the next request does not wait for a thread to be made and run.
class CommandThread : public SKThread {
public:
    CommandThread();
    // The command it runs once started; before the start.
    void Bind(WorkaraCommand* command) { m_command = command; }
    void run() override;

private:
    WorkaraCommand* m_command = nullptr;
};

class WorkaraCommand : public ILThreadedCommand {
public:
    WorkaraCommand(ILCommandObservable& observable, ILDvdStructManager& structure, int commandId);
    ~WorkaraCommand() override;
    // Keeps the thread answered, to start it joinable in Finalize: the
    // thread given by UseThread, else one made now.
    void* Execute() override;
    void UseThread(std::unique_ptr<CommandThread> spare) { m_spare = std::move(spare); }
    // Starts the thread; unlike other threaded commands this one is
    // deleted by its package, not by its thread.
    void Finalize() override;
    void* ProceedExecution() override;
    void* executeProcess() override;
    const std::shared_ptr<WorkaraCommandState>& State() const { return m_state; }

protected:
    virtual void process() = 0;
    // After the result has gone to the observers (whose screen may show it
    // by now), before the command counts as finished.
    virtual void afterReport() { }
    ILDvdStructManager& m_structure;
    LWorkaraCommandResult m_result;
    bool m_dropPath = false;

private:
    std::shared_ptr<WorkaraCommandState> m_state;
    SKThread* m_thread = nullptr;
    std::unique_ptr<CommandThread> m_spare;
};

// Clears the modified flags of the story board, still list, slide show,
// theme manager and structure manager, in this order.
void ClearModifiedFlags(ILDvdStructManager& structure, ILDvdThemeManager& themes);

class CommandNewProject : public WorkaraCommand {
public:
    CommandNewProject(ILCommandObservable& observable, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                      ILTapeforge& tapeforge, std::shared_ptr<KeptCuts> kept, std::shared_ptr<MissingCutBoard> board);

private:
    void process() override;
    ILDvdThemeManager& m_themes;
    ILTapeforge& m_tapeforge;
    std::shared_ptr<KeptCuts> m_kept;
    std::shared_ptr<MissingCutBoard> m_board;
};

class CommandLoadProject : public WorkaraCommand {
public:
    // Takes the reader, and closes it: the command opens it again on its
    // own thread.
    CommandLoadProject(ILCommandObservable& observable, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                       ILTapeforge& tapeforge, ILReader* reader, std::shared_ptr<KeptCuts> kept,
                       std::shared_ptr<MissingCutBoard> board);
    ~CommandLoadProject() override;

private:
    void process() override;
    // The still conversions held while reading start now.
    void afterReport() override;
    void read();
    ILDvdThemeManager& m_themes;
    ILTapeforge& m_tapeforge;
    ILReader* m_reader;
    std::shared_ptr<KeptCuts> m_kept;
    std::shared_ptr<MissingCutBoard> m_board;
};

class CommandSaveProject : public WorkaraCommand {
public:
    // Takes the writer and drops the document it prepared: the command
    // opens it again on its own thread.
    CommandSaveProject(ILCommandObservable& observable, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                       ILWriter* writer, std::shared_ptr<const KeptCuts> kept);
    ~CommandSaveProject() override;

private:
    void process() override;
    void write();
    ILDvdThemeManager& m_themes;
    ILWriter* m_writer;
    std::shared_ptr<const KeptCuts> m_kept;
};

class Workara : public ILWorkara {
public:
    Workara(ILTaskryManager& taskry, ILDvdStructManager& structure, ILDvdThemeManager& themes, ILTapeforge& tapeforge);
    ~Workara() override;

    ILCommandObservable& getObservable() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveAllObservers() override;
    void* NewProject() override;
    void* LoadProject(const LString& path) override;
    void* SaveProject() override;
    void* SaveProjectAs(const LString& path) override;
    bool IsModified() override;
    const LString& GetProjectFileName() override;
    const LString& GetProjectPath() override;
    bool HasProjectPath() override;
    std::vector<LMissingCut> GetMissingCuts() override;

private:
    void setProjectPath(const LString& path);
    void dropProjectPath();
    // Waits for the running command's end and deletes it.
    void waitForCommand();
    // Waits for the running command's end and hands it over, for the caller
    // to delete (null when none ran).
    std::unique_ptr<WorkaraCommand> finishCommand();
    // Drops the path when the last command asked for that.
    void settle();
    void* run(WorkaraCommand* command);
    void* save();

    LString projectPath;
    LString projectName;
    ILDvdThemeManager& themeManager;
    ILTapeforge& tapeforge;
    WorkaraObservable observable;
    WorkaraCommand* m_command = nullptr; // ran by the plain processor, ours to delete
    std::shared_ptr<WorkaraCommandState> m_state;
    // The story board's cuts of movies missing at the last load; only the
    // command running touches them (commands run one at a time).
    std::shared_ptr<KeptCuts> m_kept = std::make_shared<KeptCuts>();
    std::shared_ptr<MissingCutBoard> m_board = std::make_shared<MissingCutBoard>();
    // The next command's thread, made while the last one runs.
    std::unique_ptr<CommandThread> m_spareThread;
};

} // namespace Varnis
