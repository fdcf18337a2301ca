#pragma once
// The process channel: two processes of one user exchange short byte
// messages in both directions, one message at a time per direction, each
// taken by the other side's reader thread and acknowledged to the writer.
#include "SignalryExport.h"

class SKObserver;

namespace Varnis {

class SIGNALRY_API ILSignalry {
public:
    // Closes the channel and deletes the object.
    virtual void Release() = 0;
    // Observers get update(source, LReceivedData*) on the reader thread, in
    // the order they were added; the value is valid only during the call.
    // A null observer, or one already present, is ignored.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // isClient 1 for the client side, 0 for the server side; size is the
    // largest message in bytes. 0 opened, 183 already open, -1 failure
    // (objects not made, another size on the other side, a peer's objects
    // that are not ours alone).
    virtual int Open(int isClient, const char16_t* name, int size) = 0;
    virtual void Close() = 0;
    // 0 taken by the other side, 258 not taken in time (withdrawn), 128
    // failure (closed, previous message untaken, longer than the size).
    virtual int Send(const void* data, int length, int timeoutMs) = 0;

protected:
    ILSignalry() = default;
    ILSignalry(const ILSignalry&) = default;
    ILSignalry& operator=(const ILSignalry&) = default;
    ~ILSignalry() = default;
};

// A new channel object (closed), or null when memory runs out.
SIGNALRY_API ILSignalry* CreateCommunicator();

} // namespace Varnis
