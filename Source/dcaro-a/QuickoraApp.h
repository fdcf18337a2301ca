#pragma once
// The automatic-mode program's application object: the start-up in its
// fixed order with every exit that ends it (a reply to the camcorder before
// each box; the end record and the link's release after a single-instance
// or display refusal), the shut-down in its own order, the command line,
// and what lives before and after the main window (the resource module,
// the single-instance guard, the hub, the layout mode, the AutoPlay
// suppression, DiscaroState).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mfc/AfxFormView.h"
#include "QuickoraServices.h"
#include "VarnisShell/CommandLineInfo.h"
#include "VarnisShell/StartupChecks.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"

namespace Discaro::Ipc {
class SingleInstance;
} // namespace Discaro::Ipc

namespace Varnis {

class ILHubward;
class ILLiaisor;

class CVarnisQuickoraDoc : public CDocument {
    DECLARE_DYNCREATE(CVarnisQuickoraDoc)
};

// The about box: the template's version line filled in, the OK button a
// rectangle button in the lower right corner.
class CQuickoraAboutDlg final : public VarnisDialog {
public:
    CQuickoraAboutDlg();
    BOOL OnInitDialog() override;

private:
    RectButton m_ok;
};

class CVarnisQuickoraApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
public:
    CVarnisQuickoraApp();
    ~CVarnisQuickoraApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* message) override;

    ILHubward* GetHubward() const { return m_hub; }
    int GetLayoutMode() const { return m_layoutMode; }
    void SetLayoutMode(int mode);
    bool IsNoCheck() const { return m_noCheck; }
    bool IsStateWritten() const { return m_stateWritten; }
    // The exit code of a start that ended early.
    int StartFailureCode() const { return 1; }
    void ShowAboutBox();

    // The program's arguments, without the program's name.
    void SetArguments(std::vector<std::u16string> arguments) { m_arguments = std::move(arguments); }
    // Seams: the resource module's name, the camcorder link's and the hub's
    // makers, the single instance's name (the GUI programs' one lock).
    void SetResourceModuleName(std::u16string name) { m_resourceModuleName = std::move(name); }
    void SetCommunicatorFactory(std::function<ILLiaisor*()> factory) { m_communicatorFactory = std::move(factory); }
    void SetHubwardFactory(std::function<ILHubward*(ILLiaisor*)> factory) { m_hubFactory = std::move(factory); }
    void SetInstanceName(std::string name) { m_instanceName = std::move(name); }

private:
    // False when another copy runs or the guard cannot be made (the user
    // was told as the case asks).
    bool GuardSingleInstance(ILLiaisor& link);
    // The hub hands out every manager the screen needs.
    bool HubIsUsable() const;

    ILHubward* m_hub = nullptr;
    std::unique_ptr<Discaro::Ipc::SingleInstance> m_instance;
    int m_layoutMode = 100;
    bool m_noCheck = false;
    HMODULE m_resources = nullptr;
    bool m_stateWritten = false;
    BOOL m_screenSaverWasActive = FALSE;
    CQueryCancelAutoPlayWrapper m_autoPlay;
    std::unique_ptr<CSingleDocTemplate> m_template;
    std::vector<std::u16string> m_arguments;
    std::u16string m_resourceModuleName = u"qdpRes-a";
    std::function<ILLiaisor*()> m_communicatorFactory;
    std::function<ILHubward*(ILLiaisor*)> m_hubFactory;
    std::string m_instanceName = "discaro-gui";
};

// The running application object (null outside the program and its tests).
CVarnisQuickoraApp* QuickoraApp();

} // namespace Varnis
