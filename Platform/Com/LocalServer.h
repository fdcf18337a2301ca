#pragma once
// Local (out-of-process) component servers.
//
// Client side: CoCreateInstance / CoGetClassObject with CLSCTX_LOCAL_SERVER
// read Software\Classes\CLSID\{clsid}\LocalServer32 (an absolute path to a
// regular file), connect to that program's socket in
// $XDG_RUNTIME_DIR/discaro/com/ (folder 0700, the server's uid checked) and,
// when nobody answers, start the program (posix_spawn, argument
// "-Embedding") under a per-user lock file, so that concurrent first clients
// start one server. All threads of a client share one connection per server;
// its connection thread serves the calls the server makes back into the
// client's objects (callbacks), several at once if need be. A server that
// dies fails every pending and later call with RPC_E_DISCONNECTED.
//
// Server side, from main:
//   static const Discaro::Com::LocalServerClass kClasses[] = {{CLSID_Thing, &CreateObject<Thing>}};
//   return Discaro::Com::RunLocalServer(kClasses, 1);
// Incoming calls run on the thread that called RunLocalServer, one at a
// time, between the messages of its loop. The loop ends on "quit" or
// "close" (SIGTERM, or PostLoopMessage), or when the server has been idle
// for its idle time: nothing of it held and no client connected but not yet
// heard (a started server first waits for the client that started it). An
// idle server stops listening, then serves whoever connected before that,
// and leaves only once idle again. A call already on its way over a link a
// client kept may still meet the server's end; an activation that does
// tries once more, with a server of its own start.
#include <cstddef>
#include <string>

#include "Base/WinTypes.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Object.h"

namespace Discaro::Com {

struct LocalServerClass {
    CLSID clsid;
    CreateFunction create;
};

struct LocalServerOptions {
    // How long the server stays after its last object and lock went.
    unsigned idleMilliseconds = 5000;
};

// Serves the classes until the loop ends. The classes are also registered
// as process classes (CLSCTX_LOCAL_SERVER) while serving. Returns 0, or 1
// when the socket cannot be set up (another live server holds it, or the
// runtime folder is not private to the user).
COM_API int RunLocalServer(const LocalServerClass* classes, std::size_t count, const LocalServerOptions& options = {});

// The messages of the serving thread's loop, in place of the window messages
// that end a server (WM_QUIT, WM_CLOSE).
enum class LoopMessage { None, Call, Close, Quit };

// Posts close or quit to the serving loop (from any thread).
COM_API void PostLoopMessage(LoopMessage message);
// On the serving thread, while it is busy inside a call (a long wait, such
// as waiting for worker threads): takes one waiting message without
// blocking. An incoming call is performed before this returns Call; Close
// and Quit are handed to the caller, which then owns them (the main loop
// does not see them again); None when nothing waits. Calls that arrive
// while the serving thread waits without taking messages (a client's
// callback calling the server back) wait as long as it does.
COM_API LoopMessage PeekLoopMessage();

// The socket and lock of a server program (realpath of its file), for tests
// and diagnostics; empty when the runtime folder cannot be used.
COM_API std::string LocalServerSocketPath(const std::string& program);

namespace Testing {
// Connections this client holds to local servers (live ones).
COM_API std::size_t LocalServerConnectionCount();
// Drops this client's connections as if the servers had gone.
COM_API void DropLocalServerConnections();
// How long a client waits for a live server to take its link and answer
// its activation before it gives up with RPC_E_DISCONNECTED (10 s).
COM_API void SetLocalServerAnswerWait(unsigned milliseconds);
// Called on the serving thread when an idle server has decided to leave,
// before it stops taking new clients (a test's server pauses there).
COM_API void SetLocalServerLeavingHook(void (*hook)());
} // namespace Testing

} // namespace Discaro::Com
