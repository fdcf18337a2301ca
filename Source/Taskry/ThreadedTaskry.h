#pragma once
// The thread that runs a threaded command (inside Taskry only).
#include "ILCommand.h"
#include "Pfsrc/SKThread.h"

class SK_HIDDEN ThreadedTaskry : public SKThread {
public:
    explicit ThreadedTaskry(ILThreadedCommand* command);
    ~ThreadedTaskry() override;

    void deleteWhenDone();
    void run() override;

private:
    ILThreadedCommand* command;
    bool deleteCommandWhenDone = false;
};
