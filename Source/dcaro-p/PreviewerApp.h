#pragma once
// CPreviewerApp: the previewer's start and end. One previewer runs at a
// time: a later start asks the running one to close (over the one-instance
// lock's socket) and takes over once it has gone; a running one that stays
// (full screen keeps playing) makes the later start give up.
#include <string>
#include <vector>

#include "Mfc/Afx.h"

namespace Previewer {

// Exit codes: after a normal end, a refused start, no display.
enum ExitCode { kExitNormal = 0, kExitRefused = 1, kExitNoDisplay = 2 };

// The folder of a command-line argument: one pair of enclosing double
// quotes dropped. False for a missing or empty argument, or one that opens
// a quote it does not close.
bool FolderFromArgument(const char* argument, std::u16string& folder);

class CPreviewerApp : public CWinApp {
public:
    CPreviewerApp();
    // The whole run: start-up, the dialog, the end. Returns the exit code.
    int Run(const std::vector<std::string>& arguments);

private:
    HMODULE m_resources = nullptr;
};

} // namespace Previewer
