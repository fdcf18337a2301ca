#include "VarnisShell/CommandLineInfo.h"

#include <filesystem>

#include "Base/Utf8.h"
#include "Mfc/Afx.h"

namespace Varnis {

void CVarnisCommandLineInfo::ParseParam(const std::u16string& param, bool isFlag, bool)
{
    if (!isFlag) {
        m_projectFile = LString(param);
        return;
    }
    const CString flag(param);
    if (flag.CompareNoCase(u"c1") == 0) {
        m_compact = true;
    } else if (flag.CompareNoCase(u"NOCHECK") == 0) {
        m_noCheck = true;
    } else if (flag.GetLength() >= 2 && flag.Left(2).CompareNoCase(u"RX") == 0) {
        // The character after "RX" separates the path; "RX" alone has none.
        m_capsulePath = LString(param.size() > 3 ? param.substr(3) : std::u16string());
    } else if (flag.CompareNoCase(u"AUTOSTART") == 0) {
        m_autoStart = true;
    } else if (flag.CompareNoCase(u"OPENIMPORTDLG") == 0) {
        m_openImport = true;
    }
}

namespace {

bool FolderOrFileExists(const std::u16string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(Discaro::Text::Utf16ToUtf8(path, U'?')), error);
}

} // namespace

void CVarnisCommandLineInfo::ParseCommandLine(const std::vector<std::u16string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        // "/" starts a switch as on the other system, but here it also
        // starts every absolute path: a file or folder that exists is the
        // file argument, not a switch.
        const bool isFlag = !argument.empty() &&
            (argument[0] == u'-' || (argument[0] == u'/' && (argument.size() == 1 || !FolderOrFileExists(argument))));
        ParseParam(isFlag ? argument.substr(1) : argument, isFlag, i + 1 == arguments.size());
    }
}

} // namespace Varnis
