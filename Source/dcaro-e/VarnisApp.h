#pragma once
// The application object of the editing program: the start-up checks and
// set-up steps in their fixed order, the shut-down in its own, the command
// line, and the process-wide pieces that live before and after the main
// window (the resource module, the single-instance guard, the composition
// root, the layout mode, the AutoPlay suppression and DiscaroState).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mfc/AfxFormView.h"
#include "ShellServices.h"
#include "VarnisShell/CommandLineInfo.h"
#include "VarnisShell/StartupChecks.h"
#include "Utility/LString.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"

namespace Discaro::Ipc {
class SingleInstance;
} // namespace Discaro::Ipc

namespace Varnis {

class ILHubward;

class CVarnisDoc : public CDocument {
    DECLARE_DYNCREATE(CVarnisDoc)
public:
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

private:
    bool m_modified = false;
};

// The template's initial view: an empty form painted in the step views'
// background colour until the first step view replaces it.
class CVarnisView : public CFormView {
    DECLARE_DYNCREATE(CVarnisView)
    DECLARE_MESSAGE_MAP()
public:
    CVarnisView();
    void OnInitialUpdate() override;

protected:
    BOOL OnEraseBkgnd(CDC* dc);
};

// The about box: the template's version line filled in, the OK button a
// rectangle button in the lower right corner.
class CAboutDlg final : public VarnisDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
    // The "Version" string under "Tervane\Discaro\1.3", else 1.0.00.00000.
    static CString VersionText();

private:
    RectButton m_ok;
};

class CVarnisApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
public:
    CVarnisApp();
    ~CVarnisApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* message) override;

    ILHubward* GetHubward() const { return m_hub; }
    int GetLayoutMode() const { return m_layoutMode; }
    void SetLayoutMode(int mode);
    const LString& GetProjectFileArgument() const { return m_projectFile; }
    const LString& GetCapsulePath() const { return m_capsulePath; }
    void SetAcceleratorsEnabled(int enabled) { m_acceleratorsEnabled = enabled; }
    int GetAcceleratorsEnabled() const { return m_acceleratorsEnabled; }
    bool IsStatePublished() const { return m_statePublished; }
    const CQueryCancelAutoPlayWrapper& GetAutoPlaySuppressor() const { return m_autoPlay; }

    // The program's arguments, without the program's name.
    void SetArguments(std::vector<std::u16string> arguments) { m_arguments = std::move(arguments); }
    // Seams: the resource module's name, the hub's maker, the single
    // instance's name (the GUI programs' and the clean-up tool's one lock).
    void SetResourceModuleName(std::u16string name) { m_resourceModuleName = std::move(name); }
    void SetHubwardFactory(std::function<ILHubward*()> factory) { m_hubFactory = std::move(factory); }
    void SetInstanceName(std::string name) { m_instanceName = std::move(name); }
    // The exit code of a start that ended early (1); 0 after a start.
    int StartFailureCode() const { return 1; }

    // The about box, modal (ID_APP_ABOUT and the frame's about command).
    void ShowAboutBox();

    // The free-space check of the capture and the work folders.
    void CheckFreeSpace();

private:
    bool GuardSingleInstance();
    bool RaiseRunningInstance();

    ILHubward* m_hub = nullptr;
    int m_layoutMode = 100;
    LString m_projectFile;
    bool m_statePublished = false;
    LString m_capsulePath;
    BOOL m_screenSaverWasActive = FALSE;
    HMODULE m_resources = nullptr;
    CQueryCancelAutoPlayWrapper m_autoPlay;
    int m_acceleratorsEnabled = 1;
    std::unique_ptr<CSingleDocTemplate> m_template;
    std::unique_ptr<Discaro::Ipc::SingleInstance> m_instance;
    std::vector<std::u16string> m_arguments;
    std::u16string m_resourceModuleName = u"qdpRes-e";
    std::function<ILHubward*()> m_hubFactory;
    std::string m_instanceName = "discaro-gui";
};

// The running application object (null outside the program and its tests).
CVarnisApp* ShellApp();

} // namespace Varnis
