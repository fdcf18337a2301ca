#pragma once
// A shortcut: a symbolic link or a desktop entry file (Shell/DesktopEntry.h)
// loaded, saved as a desktop entry, or run with the default application.
#include "Shell/IdList.h"
#include "TString.h"

class TShortcut {
public:
    TShortcut();
    explicit TShortcut(const char* path);
    explicit TShortcut(const ITEMIDLIST* list);
    virtual ~TShortcut();
    TShortcut(const TShortcut&) = delete;
    TShortcut& operator=(const TShortcut&) = delete;

    // E_FAIL for a file that is no shortcut, or whose target is gone.
    HRESULT Load(const char* path);
    // Writes the shortcut as loaded, beside the path and renamed over it.
    HRESULT Save(const char* path);
    HRESULT Save(const ITEMIDLIST* list);
    TString GetPath() const { return m_target; }
    TString GetArguments() const { return m_arguments; }
    TString GetDescription() const { return m_description; }
    TString GetIconLocation() const { return m_iconLocation; }
    TString GetWorkingDirectory() const { return m_workingDirectory; }
    int GetShowCommand() const { return m_showCommand; }
    // Opens the target with the default application; arguments and working
    // folder are not passed. The window is not used.
    BOOL Run(void* window);

private:
    void reset();

    TString m_arguments;
    TString m_description;
    TString m_iconLocation;
    TString m_target;
    TString m_workingDirectory;
    WORD m_hotKey = 0;
    int m_iconIndex = 0;
    int m_showCommand = 5;
    bool m_application = false;
};
