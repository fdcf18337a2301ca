#pragma once
// The camcorder collaboration interface of the automatic-mode program: its
// link to the tray program. Interface only: the package that implements it
// (with its factory) is not built yet; this header holds what the
// automatic-mode manager calls so far, and grows with that package.

namespace Varnis {

class ILLiaisor {
public:
    // Sends a progress status record (code, three values, flag) to the
    // tray program: 0 when it was taken, 258 on time-out, 128 on failure,
    // 0x80070057 when the link sent nothing.
    virtual int SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs) = 0;

protected:
    ILLiaisor() = default;
    ILLiaisor(const ILLiaisor&) = default;
    ILLiaisor& operator=(const ILLiaisor&) = default;
    virtual ~ILLiaisor() = default;
};

} // namespace Varnis
