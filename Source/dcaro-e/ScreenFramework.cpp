#include "ScreenFramework.h"

#include <mutex>

#include "Hubward/ILHubward.h"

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
    if (!m_accelerator) m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(GetTemplateId()));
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
