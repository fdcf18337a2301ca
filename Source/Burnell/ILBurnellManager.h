#pragma once
// The disc writer: writes a finished image folder to a recordable DVD,
// erases rewritable DVDs and ejects the disc. Long operations are commands;
// their outcome, and the progress of a running erase or write, reach the
// observers as LBurnellCommandResult notifications. Observers are called on
// up to three threads (the caller's, the create-by-force command's and the
// job's poll timer), one notification at a time, so none is lost between
// threads and RemoveObserver returns only when no call to the observer is
// under way; they get a copy that is only good during the call. An observer
// hands the result on to its own thread and must not wait there for another
// thread that is itself calling the manager.
#include "BurnellExport.h"
#include "Taskry/ILCommandController.h"
#include "Utility/LCommandResult.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class BURNELL_API LBurnellCommandResult : public LCommandResult {
public:
    LBurnellCommandResult(int id = 0, int code = 0, int percent = 0);
    LBurnellCommandResult(const LBurnellCommandResult& other);
    LBurnellCommandResult& operator=(const LBurnellCommandResult& other);
    ~LBurnellCommandResult() override;

    int commandId;
    int status;
    int progress;
};

// Command ids.
enum BurnellCommandId {
    BURNELL_CREATE = 0,
    BURNELL_FORMAT = 1,
    BURNELL_ABORT_CREATE = 3,
    BURNELL_ABORT_FORMAT = 4,
    BURNELL_CREATE_BY_FORCE = 5,
    BURNELL_ABORT_CREATE_BY_FORCE = 6,
};

// The one table of outcomes and refusals.
enum BurnellStatus {
    BURNELL_DONE = 0,
    BURNELL_NO_ENGINE = 1,
    BURNELL_NO_DRIVE = 2,
    BURNELL_NO_MEDIUM = 3,
    BURNELL_MEDIUM_HOLDS_DATA = 4,
    BURNELL_MEDIUM_UNUSABLE = 5,
    BURNELL_MEDIUM_NOT_ERASABLE = 6,
    BURNELL_IMAGE_TOO_LARGE = 7,
    BURNELL_UNEXPECTED = 8,
    BURNELL_ERASE_RUNNING = 9,
    BURNELL_WRITE_RUNNING = 10,
    BURNELL_MEDIUM_BLANK = 11,
    BURNELL_ERASE_STARTED = 12,
    BURNELL_ERASING = 13,
    BURNELL_ERASE_FINISHED = 14,
    BURNELL_ERASE_ABORTED = 15,
    BURNELL_ERASE_FAILED = 16,
    BURNELL_WRITE_STARTED = 17,
    BURNELL_WRITING = 18,
    BURNELL_WRITING_100 = 19,
    BURNELL_WRITE_FINISHED = 20,
    BURNELL_WRITE_ABORTED = 21,
    BURNELL_WRITE_FAILED = 22,
};

struct WriterDriveStatus {
    unsigned char writerAvailable; // the burning engine is usable
    unsigned char driveFound; // a DVD writer was found
    int mediaKind; // 0 none, 1 blank, 2 rewritable with data, 3 unusable, 4 written
};

class BURNELL_API ILBurnellObservable : public SKObservable {
public:
    ~ILBurnellObservable() override;
};

} // namespace Varnis

class BURNELL_API ILBurnellManager : public ILCommandController {
public:
    ILBurnellManager(ILTaskryManager& taskryManager, Varnis::ILDvdStructManager& structureManager);
    ILBurnellManager(const ILBurnellManager& other);
    virtual ~ILBurnellManager();

    // 0 ejected, 1 no engine, 2 no writer drive. No notification.
    virtual int Eject() = 0;
    virtual int FormatDvd() = 0;
    virtual int CreateDvd(const Varnis::LFolder& image, const Varnis::LString& volumeLabel,
                          const Varnis::LFolder& work) = 0;
    // Runs on a thread of its own and returns at once.
    virtual int CreateDvdByForce(const Varnis::LFolder& image, const Varnis::LString& volumeLabel,
                                 const Varnis::LFolder& work) = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual int AbortFormatDvd() = 0;
    virtual int AbortCreateDvd() = 0;
    virtual int AbortCreateDvdByForce() = 0;
    virtual bool IsWriterAvailable() = 0;
    // Owned by the manager; good until the next call.
    virtual Varnis::WriterDriveStatus* GetDriveStatus() = 0;
    virtual void ResetWriter() = 0;
};

namespace Varnis {

// A new manager (null when it cannot be had); the caller deletes it. It
// works without an engine too, and then reports status 1.
BURNELL_API ILBurnellManager* CreateBurnellManager(ILTaskryManager& taskryManager,
                                                   ILDvdStructManager& structureManager);

} // namespace Varnis
