#pragma once
// The preview player of the movie-edit screen: plays a play list (the story
// board's selected cuts, as ILPlayable) in a child of the given window, the
// cuts' in/out pieces one after another, with the sound, and reports its
// position as {position on the list, position within the cut, cut index}.
//
// Operations run on the caller's (the window's) thread. Reports made by the
// operations come on that thread; the player's periodic reports (every
// 200 ms while playing), its end and its errors come from the player's
// thread, so observers marshal them (post, never wait for the window's
// thread). Replacing the play list or releasing the manager waits until the
// player thread and every report have ended.
#include "LPlayerCommandResult.h"
#include "ViewickExport.h"

class SKObserver;

namespace Varnis {

class ILPlayable;
class LWindow;

class VIEWICK_API ILViewickManager {
public:
    // Deletes the manager.
    virtual void Release() = 0;
    // Loads a list: nothing plays until Play. Null, an empty list or no
    // window closes the player without a report.
    virtual void SetPlayList(ILPlayable* list) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // One frame; from the last frame forward to the first, and back.
    virtual void StepForward() = 0;
    virtual void StepBackward() = 0;
    virtual PlayerProgress* GetProgress(PlayerProgress* progress) = 0;
    // 0 stops (back to the start); others pause at the position.
    virtual void Seek(int positionMs) = 0;
    // Takes effect at the next SetPlayList. InvalidWindowException when the
    // handle is no usable window.
    virtual void SetWindow(const LWindow& window) = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    virtual ~ILViewickManager();
};

// The manager, or null when no memory can be had.
VIEWICK_API ILViewickManager* CreateViewickManager();

} // namespace Varnis
