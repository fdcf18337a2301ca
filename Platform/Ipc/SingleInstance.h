#pragma once
// One running instance of a program per user. The first start holds an
// exclusive flock on "<name>.lock" in the runtime folder and listens on
// "<name>.sock" beside it; a later start finds the lock taken and hands its
// request (raise the window, close, or a text such as a file to open) to the
// first over that socket, then ends. Both ends check that the other runs as
// this user. A lock dies with its holder, so a crashed first start never
// blocks the next one; the stale socket is replaced.
//
//   Ipc::SingleInstance one("editor");
//   if (one.Acquire() == Ipc::SingleInstance::kRunning) {
//       Ipc::SingleInstance::Send("editor", {Ipc::InstanceRequest::kRaise, {}});
//       return 1;
//   }
//   one.Listen([](const Ipc::InstanceMessage& m) { /* post to the window */ });
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "IpcExport.h"

namespace Discaro::Ipc {

// $XDG_RUNTIME_DIR/discaro (without a session runtime folder, a private one
// under $TMPDIR: "discaro-runtime-<uid>", or when another user holds that
// name, which is told on stderr, "discaro-runtime-<uid>.XXXXXX" made with
// mkdtemp and found again by every process of the user), made 0700 when
// missing; with a name, that folder below it, made the same way. Empty when
// it is not a folder of this user that nobody else may enter.
DISCARO_IPC_API std::string RuntimeFolder(std::string_view below = {});

enum class InstanceRequest : std::uint8_t {
    kRaise = 1, // bring the first instance's window to the front
    kClose = 2, // end the first instance as its window's close would
    kText = 3, // a text for the first instance (a command line, a file)
};

struct InstanceMessage {
    InstanceRequest request = InstanceRequest::kRaise;
    std::string text; // UTF-8; empty unless kText
};

class DISCARO_IPC_API SingleInstance {
public:
    enum Outcome { kFirst, kRunning, kFailed };
    using Handler = std::function<void(const InstanceMessage&)>;

    // The longest text a request carries.
    static constexpr std::size_t kMaxText = 64 * 1024;

    // name: letters, digits, '-', '_' and '.', not starting with '.'; the
    // files are kept apart per DISCARO_IPC_SCOPE as the channels are.
    explicit SingleInstance(std::string name);
    ~SingleInstance(); // stops listening, removes the socket, drops the lock
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // kFirst: this process holds the lock and its socket is bound (taking
    // requests from Listen on). kRunning: another process holds it.
    // kFailed: no runtime folder, a bad name, or the files cannot be made.
    // Asking again after kFirst answers kFirst.
    Outcome Acquire();
    bool Held() const;

    // Serves the socket on a thread of its own until destruction: every
    // request of a peer of this user is handed to handler on that thread
    // (post it on to the window's thread), then acknowledged. False unless
    // held, or when already listening.
    bool Listen(Handler handler);

    // A later start's side: delivers message to the instance holding the
    // lock of name and waits for its acknowledgement, retrying while that
    // instance is still starting to listen. False when nobody holds the
    // lock, the holder is not this user, or no answer came in timeoutMs.
    static bool Send(std::string_view name, const InstanceMessage& message, unsigned timeoutMs = 5000);

    // Whether some process holds the lock of name, looked at without taking
    // or creating anything (a lock file this user may not open counts as
    // held): for a program that only needs to know that another one runs.
    static bool IsHeld(std::string_view name);

    // The files of name ("" for a bad name or no runtime folder).
    static std::string LockPath(std::string_view name);
    static std::string SocketPath(std::string_view name);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Discaro::Ipc
