// Run-time classes, message-map search and command routing.
#include <cstring>
#include <mutex>

#include "Mfc/Afx.h"

namespace {

std::mutex& ClassLock()
{
    static std::mutex lock;
    return lock;
}

// The lock and the list are function-local statics, built on first use, so a registration that
// runs during static initialisation finds them ready whatever order the source files are
// initialised in.
std::vector<const CRuntimeClass*>& Classes()
{
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}

} // namespace

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// Walks the base chain starting at this class, so a class counts as derived from itself.
// Descriptors are compared by address, and a null base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

// Searches in registration order, so the first of two classes with the same name wins. An unknown
// name gives null.
const CRuntimeClass* CRuntimeClass::FromName(const char* name)
{
    std::lock_guard<std::mutex> held(ClassLock());
    for (const CRuntimeClass* c : Classes())
        if (std::strcmp(c->m_lpszClassName, name) == 0) return c;
    return nullptr;
}

// Only the pointer is stored and nothing here removes it, so the descriptor must outlive every
// later FromName call.
AfxClassRegistration::AfxClassRegistration(const CRuntimeClass* runtimeClass)
{
    std::lock_guard<std::mutex> held(ClassLock());
    Classes().push_back(runtimeClass);
}

const CRuntimeClass* CObject::GetThisClass()
{
    static const CRuntimeClass c{"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
    return &c;
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return GetThisClass();
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The entry with a null thunk ends the table for FindMessageEntry, and the map's null base
    // getter ends its walk up the classes.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxEntryKind::Message, nullptr, nullptr}};
    static const AFX_MSGMAP map{nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// Searches the most derived map first and each table from the top, so the first match wins and a
// derived class's handler hides its base's.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->thunk; ++e) {
            if (e->kind == AfxEntryKind::Registered) {
                // The variable is read now: registration may have come
                // after the table was built.
                if (message != 0 && *e->registered == message) return e;
                // A registered entry is matched by its variable alone. Message 0 is excluded above
                // because a variable still holding zero would otherwise match WM_NULL.
                continue;
            }
            // An entry with this number in both fields stands for a range: its nID to nLastID are
            // message numbers here, not control ids.
            if (e->nMessage == WM_CTLCOLORMSGBOX && e->nID == WM_CTLCOLORMSGBOX) {
                if (message >= e->nID && message <= e->nLastID) return e;
                continue;
            }
            if (e->nMessage != message) continue;
            if (message == WM_COMMAND) {
                if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
            } else if (message == WM_NOTIFY) {
                // Only the low 16 bits count, because OnCmdMsg cuts the code down to them: a code
                // of -2 is compared as 0xFFFE.
                if ((e->nCode & 0xFFFF) == (code & 0xFFFF) && id >= e->nID && id <= e->nLastID) return e;
            } else if (message == WM_REFLECT_BASE + WM_COMMAND) {
                if (e->nCode == code) return e;
            } else if (message == WM_REFLECT_BASE + WM_NOTIFY) {
                if ((e->nCode & 0xFFFF) == (code & 0xFFFF)) return e;
            } else {
                return e;
            }
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    UINT message = WM_COMMAND;
    UINT entryCode = code;
    AfxNotifyInfo* notify = nullptr;
    // A notification carries WM_NOTIFY in the high word of its code: 0x004EFFFE becomes entry code
    // 0xFFFE. In that case extra must point to an AfxNotifyInfo.
    if (code != CN_UPDATE_COMMAND_UI && (code >> 16) == WM_NOTIFY) {
        message = WM_NOTIFY;
        entryCode = code & 0xFFFF;
        notify = static_cast<AfxNotifyInfo*>(extra);
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, entryCode, id);
    if (!e) return FALSE;
    // With handlerInfo this is only a query: it reports who would handle the command and does not
    // run the handler. DoUpdate relies on that.
    if (handlerInfo) {
        handlerInfo->pTarget = this;
        return TRUE;
    }
    LRESULT ignored = 0;
    AfxCall call{message, 0, 0, id, entryCode, notify ? static_cast<void*>(notify->header) : extra,
                 notify && notify->result ? notify->result : &ignored};
    const LRESULT r = e->thunk(this, call);
    if (e->kind == AfxEntryKind::UpdateUI) {
        auto* ui = static_cast<CCmdUI*>(extra);
        // A handler that asked to go on leaves the update to the next target.
        if (ui && ui->m_bContinueRouting) {
            // Cleared before returning, so the next target's answer is not mistaken for another
            // request to go on.
            ui->m_bContinueRouting = FALSE;
            return FALSE;
        }
        return TRUE;
    }
    // The Ex kinds may decline by returning zero, which lets routing continue; other handlers
    // count as having handled the command whatever they return.
    if (e->kind == AfxEntryKind::CommandEx || e->kind == AfxEntryKind::NotifyEx) return r != 0;
    return TRUE;
}

void CCmdUI::Enable(BOOL on)
{
    if (m_pOther) m_pOther->EnableWindow(on);
    // Set even when there is no control or the state stays the same: it tells DoUpdate that a
    // handler has decided.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check)
{
    // BM_SETCHECK: a control wrapper's check state.
    if (m_pOther) m_pOther->SendMessage(0x00F1, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetText(const char16_t* text)
{
    if (m_pOther) m_pOther->SetWindowText(text);
}

// Asks the update handlers first. If none settles it and none called Enable, the item is enabled
// exactly when the target has a handler for the command itself.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    m_bEnableChanged = FALSE;
    if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr)) return TRUE;
    if (disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{nullptr};
        const BOOL handled = target->OnCmdMsg(m_nID, CN_COMMAND, this, &info);
        Enable(handled);
        return handled;
    }
    return FALSE;
}
