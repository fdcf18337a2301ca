#pragma once
// Menu videos: each queued menu page is drawn on a menu canvas and encoded
// into an MPEG-2 video in the work folder by a worker thread, one menu after
// the other, and the video is attached to the menu with its play time. A
// menu with moving content is drawn frame by frame over its play time; any
// other becomes a one-frame video; a menu that still has its image is
// attached again without drawing.
//
// Observers get LMotionryResult reports on the caller's thread (command
// results), the worker's thread and the encoder's thread; each report is
// good only during the call. A menu's "completed" comes from the worker
// after its video is attached and its prepackaging queued.
#include "MotionryExport.h"
#include "Pfsrc/SKObservable.h"
#include "Taskry/ILCommandController.h"
#include "Utility/LCommandResult.h"

namespace Varnis {

class ILGlyphMenu;

class MOTIONRY_API LMotionryResult : public LCommandResult {
public:
    enum Command { CREATE = 0, CANCEL = 1 };
    enum State {
        DONE = 0, // the command ran
        ENCODER_READY = 1, // frames follow
        FRAME = 2, // value: percent of the menu's time encoded before this frame
        COMPLETED = 3, // value: percent, at most 100; the video is attached by then
        CANCELLED = 4,
        FAILED = 5, // the encoder could not write, or attaching the video failed
        OUT_OF_MEMORY = 6,
        NO_MENU = 7, // CreateDvdMenu without a menu
    };
    LMotionryResult(int command = CREATE, int state = DONE, int value = 0);
    LMotionryResult(const LMotionryResult& other);
    LMotionryResult& operator=(const LMotionryResult& other);
    ~LMotionryResult() override;

    int GetCommand() const { return m_command; }
    int GetState() const { return m_state; }
    int GetValue() const { return m_value; }
    void Set(int state, int value)
    {
        m_state = state;
        m_value = value;
    }

private:
    int m_command;
    int m_state;
    int m_value;
};

// Observers recognise the package's reports by this class.
class MOTIONRY_API ILMotionryObservable : public SKObservable {
public:
    ~ILMotionryObservable() override;
};

} // namespace Varnis

class MOTIONRY_API ILDvdMenuCreateManager : public ILCommandController {
public:
    ILDvdMenuCreateManager(const ILDvdMenuCreateManager& other);
    virtual ~ILDvdMenuCreateManager();

    // Queues the menu with its play time in milliseconds; the report is
    // state 0, or 7 without a menu. What it answers carries nothing.
    virtual int CreateDvdMenu(Varnis::ILGlyphMenu* menu, int playTime) = 0;
    // Stops the worker: the menu being encoded reports state 4, queued menus
    // are dropped unreported. Returns when the worker has ended; reports
    // command 1, state 0.
    virtual int CancelCreateDvdMenu() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    ILDvdMenuCreateManager(ILTaskryManager& taskryManager, Varnis::ILDvdStructManager& structureManager);
};

namespace Varnis {

// A new manager for the disc's TV system and aspect as they are now (null
// when memory is short); the caller deletes it.
MOTIONRY_API ILDvdMenuCreateManager* CreateDvdMenuCreateManager(ILTaskryManager& taskryManager,
                                                                ILDvdStructManager& structureManager);

} // namespace Varnis
