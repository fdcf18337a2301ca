#pragma once
// The camcorder collaboration interface of the automatic-mode program: its
// link to the tray program over the channel "CORVIA_DVD". Outgoing records
// pass the link stage, which decides what is sent; commands from the tray
// program reach the observers or are answered with a refusal.
#define LIAISOR_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

class LIAISOR_API ILLiaisor {
public:
    // Deletes the object (closing the channel first).
    virtual void Release() = 0;
    // Observers get update(source, std::uint32_t* command) on the channel's
    // reader thread for every accepted command: the low byte is the
    // command's sequence byte, the second byte its code. Removing any
    // observer detaches the link from the channel until one is added again.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // The client side of "CORVIA_DVD" with 1024-byte messages: 0, 183
    // already open, -1 failure.
    virtual int Open() = 0;
    // Closes the channel and takes back the permission to send codes.
    virtual void Close() = 0;
    virtual void SendStart(int timeoutMs) = 0;
    virtual void SendEnd(int timeoutMs) = 0;
    // Each returns the channel's result when the link sent the record (0
    // taken, 258 time-out, 128 failure) or 0x80070057 when it sent nothing.
    // SendCode answers 128 without sending until a SendStatus or a command
    // 0 from the tray program gave the permission.
    virtual int SendCode(int code, int timeoutMs) = 0;
    virtual int SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs) = 0;
    virtual int SendReply(int replied, int timeoutMs) = 0;

protected:
    ILLiaisor() = default;
    ILLiaisor(const ILLiaisor&) = default;
    ILLiaisor& operator=(const ILLiaisor&) = default;
    virtual ~ILLiaisor() = default;
};

// Outside camcorder collaboration mode an inert link whose every operation
// succeeds with no traffic; otherwise the working link (not opened yet).
// Null when the object cannot be made; never throws.
LIAISOR_API ILLiaisor* CreateLiaisor();

} // namespace Varnis
