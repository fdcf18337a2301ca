#include "ScreenFramework.h"

#include <mutex>

#include "Resource/DialogTemplate.h"

namespace Varnis {

IMPLEMENT_DYNAMIC(ShellFormView, CView)
IMPLEMENT_DYNAMIC(AbstractView, ShellFormView)

BEGIN_MESSAGE_MAP(ShellFormView, CView)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int ShellFormView::OnCreate(CREATESTRUCTW* cs)
{
    if (CView::OnCreate(cs) == -1) return -1;
    Discaro::Resource::DialogTemplate form;
    if (!LoadDialogTemplate(reinterpret_cast<HMODULE>(AfxGetResourceHandle()), MAKEINTRESOURCEA(m_templateId), form))
        return 0; // a view without controls of its own
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const auto& control : form.controls) {
        HWND child = CreateWindowExW(control.exStyle, control.className.c_str(), control.text.c_str(),
                                     control.style | WS_CHILD, control.x, control.y, control.width, control.height,
                                     m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                     AfxGetInstanceHandle(), nullptr);
        if (child) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return 0;
}

void AbstractView::OnInitialUpdate()
{
    ShellFormView::OnInitialUpdate();
    if (!m_accelerator)
        m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_templateId));
}

void AbstractFacade::update(SKObservable*, void* argument)
{
    setChanged();
    notifyObservers(argument);
}

namespace {

std::mutex& TableLock()
{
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
    return it == Table().end() ? nullptr : &it->second;
}

} // namespace Varnis
