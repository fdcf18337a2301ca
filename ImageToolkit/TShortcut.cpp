/*
 * Holds the fields of one shortcut between reading, writing and launching it. Load fills them from
 * a file, Save turns them back into desktop entry text, and Run uses the target alone. The loading
 * constructors drop the result of Load, so an empty GetPath is the sign that nothing was loaded.
 */
#include "TShortcut.h"

#include <sys/stat.h>

#include "Shell/DesktopEntry.h"
#include "Shell/Launch.h"
#include "TPictureSource.h"
#include "TShellContext.h"

using namespace Discaro::Shell;

TShortcut::TShortcut()
{
    TShellContext::Enter();
}

TShortcut::TShortcut(const char* path) : TShortcut()
{
    Load(path);
}

TShortcut::TShortcut(const ITEMIDLIST* list) : TShortcut()
{
    if (list) Load(PathFromIdList(list).c_str());
}

TShortcut::~TShortcut()
{
    TShellContext::Leave();
}

void TShortcut::reset()
{
    m_arguments = "";
    m_description = "";
    m_iconLocation = "";
    m_target = "";
    m_workingDirectory = "";
    m_hotKey = 0;
    m_iconIndex = 0;
    m_showCommand = 5;
    m_application = false;
}

HRESULT TShortcut::Load(const char* path)
{
    Shortcut shortcut;
    if (!path || !ReadShortcut(path, shortcut)) return E_FAIL;
    // Resolution: a shortcut whose target has gone does not load.
    struct stat st;
    // An application's target is not checked as a path.
    if (!shortcut.application && ::stat(shortcut.target.c_str(), &st) != 0) return E_FAIL;
    // Cleared only after the checks, so a failed Load keeps the earlier contents.
    reset();
    m_target = shortcut.target.c_str();
    m_arguments = shortcut.arguments.c_str();
    m_description = shortcut.description.c_str();
    m_iconLocation = shortcut.icon.c_str();
    m_workingDirectory = shortcut.workingDirectory.c_str();
    m_application = shortcut.application;
    return S_OK;
}

HRESULT TShortcut::Save(const char* path)
{
    // Without a target, as after a failed first Load, no file is touched.
    if (m_target.GetLength() == 0) return E_FAIL;
    Shortcut shortcut;
    shortcut.target = m_target.GetBuffer();
    shortcut.arguments = m_arguments.GetBuffer();
    shortcut.description = m_description.GetBuffer();
    shortcut.icon = m_iconLocation.GetBuffer();
    shortcut.workingDirectory = m_workingDirectory.GetBuffer();
    shortcut.application = m_application;
    const std::string text = DesktopEntryText(shortcut);
    TAtomicFile file;
    // The steps stop at the first failure, and the destructor of file then removes the temporary
    // file.
    if (!file.Begin(path) || !file.Write(text.data(), text.size()) || !file.Commit()) return E_FAIL;
    return S_OK;
}

HRESULT TShortcut::Save(const ITEMIDLIST* list)
{
    return list ? Save(PathFromIdList(list).c_str()) : E_FAIL;
}

BOOL TShortcut::Run(void*)
{
    return OpenWithDefaultApplication(m_target.GetBuffer()) ? TRUE : FALSE;
}
