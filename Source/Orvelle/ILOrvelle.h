#pragma once
// One imported recording of the TV recording software (a capsule): its MPEG
// file, its properties and, once the import completed, its scenes. Capsules
// are reference counted: whoever keeps one beyond a notification AddRefs it
// and Releases it when done; the last Release destroys it.
#include "OrvelleExport.h"

namespace Varnis {

class LFile;
class LString;

class ORVELLE_API ILScene {
public:
    ILScene() = default;
    ILScene(const ILScene&) = default;
    ILScene& operator=(const ILScene&) { return *this; }

    virtual const LString& GetName() = 0;
    // Milliseconds from the beginning of the recording.
    virtual unsigned long GetStart() = 0;
    virtual unsigned long GetEnd() = 0;

protected:
    virtual ~ILScene() = default;
};

class ORVELLE_API ILOrvelle {
public:
    ILOrvelle() = default;
    ILOrvelle(const ILOrvelle&) = default;
    ILOrvelle& operator=(const ILOrvelle&) { return *this; }

    // The new reference count.
    virtual long AddRef() = 0;
    // Always 0; the last reference destroys the capsule.
    virtual long Release() = 0;
    virtual unsigned long GetCapsuleNo() = 0;
    virtual const LString& GetCapsuleName() = 0;
    virtual LFile& GetFile() = 0;
    // The TV software's recording date value; 0xFFFFFFFF when it gave none.
    virtual unsigned long GetRecordingDate() = 0;
    // 0 until the import completed.
    virtual unsigned int GetNumberOfScenes() = 0;
    // Throws IndexOutOfBoundsException for an index not below the count.
    virtual ILScene& GetScene(unsigned int index) = 0;
    virtual bool IsBilingual() = 0;
    // Recorded in the recorder format that needs MPEG regulation.
    virtual bool IsYARROW() = 0;
    // Scene changes dropped for coming too soon after the scene before.
    virtual unsigned int GetNumberOfMergedScenes() = 0;

protected:
    virtual ~ILOrvelle() = default;
};

} // namespace Varnis
