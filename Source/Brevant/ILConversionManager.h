#pragma once
// The edit-mode conversion manager: what the editing program's writer
// screen and authoring dialog drive to preview or write the project as the
// movie package, the still package and the producer hold it. The commands
// post an event to the manager's event thread and return at once; the run
// reports to the observers as LQuickoraCommandResult notifications on the
// threads that produced them (the packages' workers, the previewer's wait
// thread). The record is the manager's and is reused: copy it before
// returning. Eject and GetDriveStatus ask the writer at once, on the
// caller's thread.
//
// Destroy the manager while no run is under way; a run still going is
// stopped first (its current state is left, its threads ended), but the
// work a package already started runs on inside that package.
#include "BrevantExport.h"
#include "Burnell/ILBurnellManager.h"

class SKObserver;

class BREVANT_API ILConversionManager {
public:
    virtual ~ILConversionManager();

    // Convert what is left, build a preview disc in the DVD image folder and
    // play it in the previewer until the user closes it.
    virtual void StartPreview() = 0;
    // Convert what is left, build the disc image and write it; then wait for
    // Continue (one more copy), Overwrite (erase first), Eject or Abort.
    virtual void StartWrite() = 0;
    virtual void Abort() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void Continue() = 0;
    virtual void Overwrite() = 0;
    // The writer's answer: 0 ejected, 1 no burning engine, 2 no writer drive.
    virtual int Eject() = 0;
    // The writer's drive and medium, asked again on each call.
    virtual Varnis::WriterDriveStatus GetDriveStatus() = 0;

protected:
    ILConversionManager();
    ILConversionManager(const ILConversionManager& other);
    ILConversionManager& operator=(const ILConversionManager& other);
};
