#pragma once
// The command line of both GUI programs: the switches (without their "/" or
// "-") compared without case, in the order "c1", "NOCHECK", "RX<sep><path>",
// "AUTOSTART", "OPENIMPORTDLG"; others are ignored. A plain argument is the
// file, the last one winning.
#include <string>
#include <vector>

#include "Utility/LString.h"

namespace Varnis {

class CVarnisCommandLineInfo {
public:
    void ParseParam(const std::u16string& param, bool isFlag, bool isLast);
    // Each argument in turn, its switch character taken off.
    void ParseCommandLine(const std::vector<std::u16string>& arguments);
    bool IsCompactRequested() const { return m_compact; }
    bool IsNoCheck() const { return m_noCheck; }
    bool IsCollaborationRequested() const { return m_autoStart; }
    bool IsImportDialogRequested() const { return m_openImport; }
    const LString& GetCapsulePath() const { return m_capsulePath; }
    const LString& GetProjectFile() const { return m_projectFile; }
    bool m_showSplash = true;

private:
    bool m_compact = false;
    bool m_noCheck = false;
    LString m_capsulePath;
    LString m_projectFile;
    bool m_autoStart = false;
    bool m_openImport = false;
};

} // namespace Varnis
