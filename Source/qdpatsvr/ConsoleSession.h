#pragma once
// Console presence from logind (the system bus, GDBus on a thread of its
// own): the Active property of this process's session. When it turns
// false the window gets kMsgSessionChange with kConsoleDisconnect, when it
// turns true again kConsoleConnect. Without a system bus, logind or a
// session of this process: nothing, and no message ever comes.
#include <memory>
#include <string>

#include "TrayShell.h"

namespace Qdpatsvr {

class ConsoleSession {
public:
    explicit ConsoleSession(HWND window);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // The session's object path while it is watched ("" when not).
    std::string SessionPath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace Qdpatsvr
