#pragma once
// The still package: the project's still list (the disc's still title) as
// editing commands. Adding pictures, deleting, reordering, sorting by name
// or date, rotating, dating, chapter marks, copying the stills out and
// encoding the whole list to MPEG.
//
// Every command runs on the caller's thread and its LStillListCommandResult
// reaches the observers (through an ILPhotarchObservable) before the
// operation returns. Long work reports later from its own thread as further
// results: picture adding (id 8), rotating a selection (2), the MPEG
// encoding (12). Observers copy what they receive and marshal it to their
// own thread.
//
// The operations keep the order of the package's table.
#include <cstdint>

#include "ILStillInformation.h"
#include "Keelform/ILGlyphFwd.h"
#include "PhotarchExport.h"
#include "Taskry/ILCommandController.h"
#include "Utility/LString.h"

class SKObserver;

namespace Varnis {

class LFileList;

class PHOTARCH_API ILPhotarch : public ILCommandController {
public:
    ILCommandObservable& getObservable() override = 0;
    // Deletes the package (its observers are not told).
    virtual ~ILPhotarch();

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    // The selected stills, on a thread of their own (angle: tenths of a
    // degree, added to each still's own).
    virtual int RotatePictures(int angle) = 0;
    virtual int RotatePictureDirect(ILGlyphStill* still, int angle) = 0;
    // Seconds since 1970, UTC.
    virtual int SetPictureDate(ILGlyphStill* still, int dateTime) = 0;
    virtual int SortPicturesByDate() = 0;
    virtual int SortPicturesByName() = 0;
    // The selected stills.
    virtual int DeletePictures() = 0;
    virtual int DeletePictureDirect(ILGlyphStill* still) = 0;
    // Copies the pictures into the still folder on a thread of the still
    // list; a picture already in the list is refused.
    virtual int AddNewStill(LFileList* files) = 0;
    virtual int AddNewStillWithoutDuplicateCheck(LFileList* files) = 0;
    virtual int ChangeSelectPictureOrder(int index) = 0;
    virtual int ChangePictureOrder(ILGlyphStill* still, int index) = 0;
    virtual int ChangePictureOrderAt(int from, int to) = 0;
    virtual ILGlyphStillList* GetStillList() = 0;
    // One page of the still menu's chapter settings (a page holds the
    // still list's maximum per menu group); valid until the next call or
    // ApplyStillInformationSet.
    virtual ILStillInformationSet& GetStillInformationSet(int page) = 0;
    // The chapter marks of the page go to the stills; the page empties.
    virtual void ApplyStillInformationSet() = 0;
    virtual void WaitForStillConversions() = 0;
    virtual void AbortStillConversions() = 0;
    // Reports command 12 from the conversion queue's thread.
    virtual int EncodeStillsToMpeg() = 0;
    virtual void AbortConversions() = 0;
    virtual int GetStillCount() = 0;
    // Every still as a DCF-named picture into the folder.
    virtual void CopyStillsTo(const LString& folder) = 0;

protected:
    ILPhotarch(ILTaskryManager& processors, ILDvdStructManager& model)
        : ILCommandController(processors, model) { }
};

// The package, or null when no memory can be had.
PHOTARCH_API ILPhotarch* CreatePhotarch(ILTaskryManager& processors, ILDvdStructManager& structure);

} // namespace Varnis
