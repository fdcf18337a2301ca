/*
 * Runs the previewer from start to exit code: it loads the resource module, takes the one-instance
 * lock, reads the folder and shows the dialog modally. The resources come first because even a
 * refusal may need a text from them. Once they are loaded, each way out goes through the same
 * clean-up.
 */
#include "PreviewerApp.h"

#include <chrono>
#include <thread>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Ipc/SingleInstance.h"
#include "PreviewerDlg.h"
#include "PreviewerIds.h"
#include "Resource/Resource.h"
#include "WidgetKit/BitmapFactory.h"

namespace Previewer {

namespace {

// How long a later start gives the running previewer to close.
constexpr unsigned kTakeOverWaitMs = 2000;

} // namespace

// A folder in quotes such as "/a b" gives /a b, while a lone quote is refused. A pair of quotes
// with nothing between gives true and an empty folder, which the dialog turns away later.
bool FolderFromArgument(const char* argument, std::u16string& folder)
{
    if (!argument || !*argument) return false;
    std::string text(argument);
    if (text.front() == '"') {
        if (text.size() < 2 || text.back() != '"') return false;
        text = text.substr(1, text.size() - 2);
    }
    folder = Discaro::Text::Utf8ToUtf16(text);
    return true;
}

CPreviewerApp::CPreviewerApp() : CWinApp(u"dcaro-p") { }

int CPreviewerApp::Run(const std::vector<std::string>& arguments)
{
    m_resources = LoadLibraryExW(kResourceModule, nullptr, 0);
    if (!m_resources) return kExitRefused;
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(m_resources));
    InstallPreviewerKitIds();

    // The bitmaps are released and the resource handle reset while the module is still loaded;
    // unloading comes last.
    auto end = [this](int code) {
        BitmapFactory::ReleaseAll();
        AfxSetResourceHandle(nullptr);
        FreeLibrary(m_resources);
        m_resources = nullptr;
        return code;
    };

    Discaro::Ipc::SingleInstance instance(kInstanceName);
    switch (instance.Acquire()) {
    case Discaro::Ipc::SingleInstance::kFirst: break;
    case Discaro::Ipc::SingleInstance::kFailed: return end(kExitRefused);
    case Discaro::Ipc::SingleInstance::kRunning:
        // Only a live previewer holding the lock answers; one that does not
        // answer cannot be closed.
        if (!Discaro::Ipc::SingleInstance::Send(kInstanceName, {Discaro::Ipc::InstanceRequest::kClose, {}})) {
            PreviewerMessageBox(nullptr, LoadText(kStrCannotClose), u"dcaro-p");
            return end(kExitRefused);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTakeOverWaitMs));
        // The lock is tried once more after the wait; if it is still held, this start gives up.
        if (instance.Acquire() != Discaro::Ipc::SingleInstance::kFirst) return end(kExitRefused);
        break;
    }

    std::u16string folder;
    if (!FolderFromArgument(arguments.size() > 1 ? arguments[1].c_str() : nullptr, folder)) return end(kExitRefused);

    CoInitialize(nullptr);
    {
        // The inner block destroys the dialog before CoUninitialize, so COM outlives the control
        // the dialog holds.
        CPreviewerDlg dialog(folder);
        m_pMainWnd = &dialog;
        instance.Listen([](const Discaro::Ipc::InstanceMessage& message) {
            if (message.request != Discaro::Ipc::InstanceRequest::kClose) return;
            // The request is posted to the dialog's window, so the dialog closes from its own
            // message loop.
            CPreviewerDlg::AskRunning(WM_CLOSE);
        });
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }
    CoUninitialize();
    return end(kExitNormal);
}

} // namespace Previewer
