#pragma once
// The slide-transition library's public face. The slide-show code makes a
// manager, asks it for the show's transition by number, sets the
// transition's duration, has a movie made for each pair of neighbouring
// stills, and releases the manager.
//
// The manager loads every transition plug-in of the transition folder once,
// when it is made, and numbers their transitions: those of "ptSparkle.dll"
// from 100, those of "ptAlpha.dll" from 200, every other plug-in's from a
// counter that starts at 1000 and runs on for the life of the process.
// Numbers 0 and 1 reach transitions 200 and 107.
#include "FadelingExport.h"

#include "Utility/LFile.h"
#include "Utility/LString.h"

class FADELING_API ILSlideShowTransition {
public:
    virtual int GetNumber() = 0;
    // Milliseconds; any value is kept as given.
    virtual void SetDuration(double milliseconds) = 0;
    virtual double GetDuration() = 0;

protected:
    // The manager owns every transition: holders never delete one.
    ~ILSlideShowTransition() = default;
};

class FADELING_API ILFadelingManager {
public:
    // Destroys the manager; every transition it handed out goes with it.
    virtual void Release() = 0;
    // The transition of the number, owned by the manager, or null.
    virtual ILSlideShowTransition* GetTransition(int number) = 0;
    // Renders the transition from the first still to the second and encodes
    // it into outputPath, blocking until the encoder is done. 720 x 576 at 25
    // frames a second when pal25 and lines576 are set, else 720 x 480 at
    // 29.97; 16:9 when wide. Quality 1: MPEG-2 at 3,670,000 bit/s; anything
    // else MPEG-1 at 1,151,929. Returns a new LFile owned by the caller that
    // deletes the movie with its last reference, or null when no movie was
    // made. Throws Varnis::FileWriteErrorException or OutOfMemoryException
    // "TransitionGenerator::encodeMpeg" when the encoder reports those.
    virtual Varnis::LFile* GenerateTransitionMovie(ILSlideShowTransition* transition, const Varnis::LFile& first,
                                                   const Varnis::LFile& second, const Varnis::LString& outputPath,
                                                   int pal25, int wide, int lines576, int quality) = 0;

protected:
    virtual ~ILFadelingManager();
};

namespace Varnis {
// A new manager with the plug-ins of the transition folder loaded ("Still
// TransitionFolder" of the slide-show settings, else "SlideShowTransition"
// beside the program), or null when there is no memory for it. Throws
// SystemApiErrorException when the settings key cannot be opened.
FADELING_API ILFadelingManager* CreateFadelingManager();
} // namespace Varnis
