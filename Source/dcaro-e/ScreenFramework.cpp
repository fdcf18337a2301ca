/*
 * Gives step screens their shared start-up, command forwarding and painting, and keeps the table
 * from which a screen is found by its view id. At the first update the base view loads its
 * accelerators and StepScreenView adds the title font and the project commands' table. Project and
 * help commands are passed on to the main window, and background and frame go to the chrome
 * object. The table functions share one map under one lock.
 */
#include "ScreenFramework.h"

#include <mutex>

#include "Hubward/ILHubward.h"
#include "ShellIds.h"
#include "ShellServices.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

IMPLEMENT_DYNAMIC(AbstractView, CFormView)

ILDvdStructManager* ModelOf(const AbstractFacade& facade)
{
    ILHubward* hub = facade.GetHubward();
    return hub ? hub->GetDvdStructManager() : nullptr;
}

void AbstractView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    // A table that is already set is kept. StepScreenView replaces this one afterwards if its own
    // table loads, and otherwise this one stays in use.
    if (!m_accelerator) m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(GetTemplateId()));
}

// ------------------------------------------------------------ step screens

BEGIN_MESSAGE_MAP(StepScreenView, AbstractView)
    ON_COMMAND(ShellIds::kCommandNew, OnProjectNew)
    ON_COMMAND(ShellIds::kCommandOpen, OnProjectOpen)
    ON_COMMAND(ShellIds::kCommandSave, OnProjectSave)
    ON_COMMAND(ShellIds::kCommandHelp, OnHelp)
    ON_WM_ERASEBKGND()
    AFX_WM(WM_NCPAINT, AFX_THIS(t)->OnNcPaint(); return 0;)
END_MESSAGE_MAP()

void StepScreenView::OnInitialUpdate()
{
    AbstractView::OnInitialUpdate();
    m_title.SubclassDlgItem(m_titleId, this);
    LOGFONTW description{};
    if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT, 0, 0)))
        ::GetObjectW(font, sizeof(description), &description);
    // Scaling keeps the sign, which for a LOGFONT tells character height from cell height: -12
    // becomes -18 in layout mode 1 and -24 in the others.
    description.lfHeight = ShellLayoutMode() == 1 ? description.lfHeight * 3 / 2 : description.lfHeight * 2;
    description.lfWeight = FW_NORMAL;
    description.lfQuality = ANTIALIASED_QUALITY;
    // Frees the font of an earlier run before a new one is attached to the same object.
    m_titleFont.DeleteObject();
    m_titleFont.CreateFontIndirect(&description);
    if (m_title.m_hWnd) m_title.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.m_hObject), TRUE);
    // The project commands' table of the program file, the same for every step screen.
    constexpr UINT kProjectAccelerators = 128;
    if (HACCEL table = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kProjectAccelerators)))
        m_accelerator = table;
}

void StepScreenView::SendToMain(UINT message)
{
    // Without a main window the command is dropped.
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(message, 0, 0);
}

void StepScreenView::OnProjectNew() { SendToMain(WM_VARNIS_PROJECT_NEW); }
void StepScreenView::OnProjectOpen() { SendToMain(WM_VARNIS_PROJECT_OPEN); }
void StepScreenView::OnProjectSave() { SendToMain(WM_VARNIS_PROJECT_SAVE); }
void StepScreenView::OnHelp() { SendToMain(WM_VARNIS_HELP); }

BOOL StepScreenView::OnEraseBkgnd(CDC* dc)
{
    RECT separator;
    // Asked for at each erase, so the separator follows a change of layout.
    GetSeparatorRect(separator);
    m_chrome.PaintBackground(*this, dc, separator);
    return FALSE;
}

void StepScreenView::OnNcPaint()
{
    m_chrome.PaintFrame(*this, StepPanel());
}

namespace {

std::mutex& TableLock()
{
    // Local statics are built on first use. StepViewRegistrar objects may register while other
    // source files' globals are still being constructed, when a namespace-level lock or map might
    // not exist yet.
    static std::mutex lock;
    return lock;
}

std::map<UINT, StepViewEntry>& Table()
{
    static std::map<UINT, StepViewEntry> table;
    return table;
}

} // namespace

void StepViewTable::Register(UINT viewId, StepViewEntry entry)
{
    std::lock_guard<std::mutex> hold(TableLock());
    // Registering an id again replaces its entry.
    Table()[viewId] = std::move(entry);
}

void StepViewTable::Unregister(UINT viewId)
{
    std::lock_guard<std::mutex> hold(TableLock());
    Table().erase(viewId);
}

const StepViewEntry* StepViewTable::Find(UINT viewId)
{
    std::lock_guard<std::mutex> hold(TableLock());
    auto it = Table().find(viewId);
    // The pointer is used after the lock is released. Map nodes stay put when other ids come and
    // go, but unregistering this id leaves the pointer dangling, and registering it again changes
    // the entry in place.
    return it == Table().end() ? nullptr : &it->second;
}

} // namespace Varnis
