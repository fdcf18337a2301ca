#pragma once
#include "TaskryExport.h"

// Where a command's result goes. A package implements it in its observable,
// forwarding both calls to its SKObservable, so the result reaches the
// package's observers on the thread that ran the command.
class TASKRY_API ILCommandObservable {
public:
    virtual void notifyObservers(void* result) = 0;
    virtual void setChanged() = 0;

protected:
    ~ILCommandObservable() = default;
};
