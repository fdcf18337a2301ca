#pragma once
// The contract between the transition library and its plug-ins.
//
// A plug-in is a shared library that exports
//     extern "C" TransitionEffect* Create(int index);
// called with 0, 1, 2, ... until it returns null; every object returned
// passes to the caller. Only the slots below are used, by position, so the
// class has no virtual destructor (g++ would give it two slots and move the
// rest): an object is ended with Dispose.
//
// For each frame the caller calls Prepare, Render and EndFrame, in that
// order, on one thread at a time (the encoder's); the pictures are valid
// only until EndFrame returns.
#include "Gdi/Gdi.h"

class TImage;

class TransitionEffect {
public:
    // Slot 0: the object may not be used afterwards.
    virtual void Dispose() = 0;
    // Slot 1: never called.
    virtual void Unused1() = 0;
    // Slot 2: after every Render, whatever its outcome.
    virtual void EndFrame() = 0;
    // Slot 3: the two pictures of the frame, the transition's length in whole
    // milliseconds and the frame rate in hundredths of a frame a second.
    virtual void Prepare(TImage* first, TImage* second, int durationMs, int rateHundredths) = 0;
    // Slot 4: never called.
    virtual void Unused4() = 0;
    // Slot 5: the frame at timeMs from the transition's start. Returns 1 with
    // the header's biWidth and biHeight set and *pixels pointing at
    // biWidth x biHeight pixels of 4 bytes (blue, green, red, ignored),
    // bottom row first, allocated with ::operator new and freed by the caller
    // with ::operator delete. Any other result: no frame.
    virtual int Render(int timeMs, BITMAPINFOHEADER* header, unsigned char** pixels) = 0;

protected:
    TransitionEffect() = default;
    ~TransitionEffect() = default;
    TransitionEffect(const TransitionEffect&) = default;
    TransitionEffect& operator=(const TransitionEffect&) = default;
};

// The plug-in's one export.
typedef TransitionEffect* (*TransitionEffectCreate)(int index);
