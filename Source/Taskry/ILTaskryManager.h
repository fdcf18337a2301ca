#pragma once
// One plain processor, one macro processor and the null observable, handed
// out to the package controllers.
#include "ILTaskry.h"
#include "TaskryExport.h"

class TASKRY_API ILTaskryManager {
public:
    ILTaskryManager();
    ILTaskryManager(const ILTaskryManager&);
    ILTaskryManager& operator=(const ILTaskryManager&);
    virtual ~ILTaskryManager();

    virtual ILTaskry& getMacroTaskry() = 0;
    virtual ILTaskry& getTaskry() = 0;
    virtual ILCommandObservable& getNullCommandObservable() = 0;
};

namespace Varnis {

// A new manager with an empty history and no current macro; the caller owns
// it.
TASKRY_API ILTaskryManager* CreateTaskryManager();

} // namespace Varnis
