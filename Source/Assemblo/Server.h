#pragma once
// The program around the build object: its command line, its registration
// in the class table and the serving loop with the shutdown monitor.
#include <string>
#include <vector>

#include "Base/WinTypes.h"

namespace Assemblo {

enum class CommandKind { Serve, Register, Unregister, Build, Help, Wrong };
struct Command {
    CommandKind kind = CommandKind::Serve;
    std::string folder; // Build
};
// Options start with '-' or '/' and compare without letter case:
// RegServer, UnregServer, and Js (any option starting so) whose project
// folder is the next argument; Embedding and Automation (how the component
// layer starts a server) serve. "--help" or "-h" asks for the usage; no
// argument, an unknown one or a Js without its folder is a wrong command
// line: a server started by hand would only wait for clients.
Command ParseCommandLine(const std::vector<std::string>& args);

// The class, its ProgIDs and the AppID, with the program as LocalServer32.
HRESULT RegisterServer(const std::string& programPath);
HRESULT UnregisterServer();

// Runs one build with no callback through a DVDBuild made by ProgID;
// false when no object could be made.
bool RunOneBuild(const std::string& folder);

// Serves DVDBuild as a local server until "quit" (about 5 s after the last
// client went) or "close" (SIGTERM); returns the exit code.
int Serve();

} // namespace Assemblo
