#pragma once
// The automatic-mode manager as the automatic-mode program drives it. Every
// command posts an event to the manager's event thread and returns at once;
// what happens reaches the observers as LQuickoraCommandResult and
// Quickora::LQuickoraStatus notifications (told apart by a checked cast of
// the Varnis::LCommandResult* they receive), on the thread that produced
// them. The record is the manager's and is reused: copy it before
// returning.
#include "BrevantExport.h"
#include "Utility/LString.h"
#include "VarnisKit/LMovieFormat.h"

class SKObserver;

class BREVANT_API ILQuickoraManager {
public:
    // Ends the event thread after the events queued so far.
    virtual ~ILQuickoraManager();

    // A tape run from the camcorder; the two differ only in the flag handed
    // to the device manager's scan and automatic capture (true, false).
    virtual void Start(const Varnis::LString& title) = 0;
    virtual void StartPlain(const Varnis::LString& title) = 0;
    // A run from a file instead of tape; the file is deleted once the run no
    // longer refers to it. The format goes to the movie package unchanged.
    virtual void StartFromFile(const Varnis::LString& title, const Varnis::LString& path,
                               const Varnis::LMovieFormat& format) = 0;
    virtual void Abort() = 0;
    // Goes on after a question or an error; writes one more disc.
    virtual void Continue() = 0;
    // Overwrites the data of a rewritable disc.
    virtual void Overwrite() = 0;
    virtual void Eject() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // The status record goes to the observers again.
    virtual void RequestStatus() = 0;
    // These two run on the caller's thread and may wait up to 2000 ms for
    // the tray program.
    virtual void ReportDiscState(int discState) = 0;
    virtual void ReplyToCamcorder() = 0;

protected:
    ILQuickoraManager();
    ILQuickoraManager(const ILQuickoraManager& other);
    ILQuickoraManager& operator=(const ILQuickoraManager& other);
};
