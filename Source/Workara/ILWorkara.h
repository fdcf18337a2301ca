#pragma once
// The project package: starts a new project, loads a project file (".qdp")
// into the disc model and the theme manager, and saves them into one. It
// remembers the current project's path, tells whether anything changed since
// the last new, load or save, and reports each command's outcome (and, after
// a load, the editing step to resume at) to its observers as an
// LWorkaraCommandResult, on the command's own thread.
//
// Commands run one at a time. A request answers the command's thread (an
// SKThread*, null while a macro is recorded), which stays joinable until
// the package's next request or its destruction: those first wait for the
// command to end. The caller may join the thread itself (SKThread::join
// deletes it) to wait for the outcome; the package never touches it again.
// An observer must not make a request from its update: the request would
// wait for the command that is notifying it.
#include <cstdint>
#include <vector>

#include "Pfsrc/SKObservable.h"
#include "Taskry/ILCommandController.h"
#include "Utility/LCommandResult.h"
#include "Utility/LString.h"
#include "WorkaraExport.h"

class ILTaskryManager;

namespace Varnis {

class ILDvdStructManager;
class ILDvdThemeManager;
class ILTapeforge;

struct WORKARA_API WorkaraCommandId {
    static constexpr int NEW_PROJECT = 1000;
    static constexpr int LOAD_PROJECT = 1001;
    static constexpr int SAVE_PROJECT = 1002;
    WorkaraCommandId& operator=(const WorkaraCommandId&) = default;
};

struct WORKARA_API WorkaraCommandResultId {
    static constexpr int UNKNOWN_ERROR = 9999;
    static constexpr int SCCEEDED = 10000;
    static constexpr int INTERNAL_ERROR = 10001;
    static constexpr int LOCATION_NOT_FOUND = 10002;
    static constexpr int READ_ACCESS_DENIED = 10003;
    static constexpr int PROJECT_DATA_READ_ERROR = 10004;
    static constexpr int ILLEGAL_PROJECT_DATA_FORMAT = 10005;
    static constexpr int WRITE_ACCESS_DENIED = 10006;
    static constexpr int LOCATION_CAPACITY_FULL = 10007;
    static constexpr int PROJECT_DATA_WRITE_ERROR = 10008;
    static constexpr int LINKED_DATA_NOT_FOUND = 10009;
    WorkaraCommandResultId& operator=(const WorkaraCommandResultId&) = default;
};

struct WORKARA_API WorkaraCommandStepId {
    static constexpr int STARTING_STATE = 20000;
    static constexpr int CAPTURING_MOVIE_STATE = 20001;
    static constexpr int IMPORTING_STILL_STATE = 20002;
    static constexpr int WRITING_DVD_STATE = 20003;
    WorkaraCommandStepId& operator=(const WorkaraCommandStepId&) = default;
};

class WORKARA_API LWorkaraCommandResult : public LCommandResult {
public:
    explicit LWorkaraCommandResult(const int& commandId);
    LWorkaraCommandResult(const LWorkaraCommandResult& other);
    LWorkaraCommandResult& operator=(const LWorkaraCommandResult& other);
    ~LWorkaraCommandResult() override;

    const int& GetCommandId() const;
    const int& GetResult() const;
    const int& GetStep() const;
    void SetResult(const int& result);
    void SetStep(const int& step);
    // After a load: every media file the project names that was not found,
    // in the order the file names them (the project keeps the movie cuts
    // whose files are all missing, and a save writes them back).
    const std::vector<LString>& GetMissingFiles() const;
    void SetMissingFiles(const std::vector<LString>& files);

private:
    int commandId;
    int result;
    int step;
    std::vector<LString> missingFiles;
};

// Observers recognise the package by this class (a run-time checked cast);
// its type information is exported with an out-of-line destructor.
class WORKARA_API ILWorkaraObservable : public SKObservable {
public:
    ~ILWorkaraObservable() override;
};

// A story-board cut that the last load kept because its movie files were
// all missing: the story-board cuts before it, its chapter flag and caption
// title, and the files it names.
struct LMissingCut {
    std::uint32_t position = 0;
    bool chapter = false;
    LString captionTitle;
    std::vector<LString> files;
};

class WORKARA_API ILWorkara : public ILCommandController {
public:
    ILWorkara(const ILWorkara& other);
    virtual ~ILWorkara();

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    virtual void* NewProject() = 0;
    // Throws the reader's exceptions when the file cannot be read or parsed
    // (path and name emptied, no command run).
    virtual void* LoadProject(const LString& path) = 0;
    // IllegalStateException "Workara::SaveProject" when there is no path.
    virtual void* SaveProject() = 0;
    // Appends ".qdp" when the path does not end so (any case).
    virtual void* SaveProjectAs(const LString& path) = 0;
    virtual bool IsModified() = 0;
    virtual const LString& GetProjectFileName() = 0;
    virtual const LString& GetProjectPath() = 0;
    virtual bool HasProjectPath() = 0;
    // The cuts the last load kept for missing movies, in the file's order;
    // none after a new project or a failed load. Safe on any thread.
    virtual std::vector<LMissingCut> GetMissingCuts() = 0;

protected:
    ILWorkara(ILTaskryManager& processors, ILDvdStructManager& model);
};

// The package over the composition root's processor manager, disc model,
// theme manager and tape-format converter; null when it cannot be made.
WORKARA_API ILWorkara* CreateWorkara(ILTaskryManager& taskry, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                                     ILTapeforge& tapeforge);

} // namespace Varnis
