/*
 * Turns a string id into a message box and its answer. The helpers named after the box kinds fill
 * a BoxRequest, and ShowBox either hands it to the installed hook or picks the kit's box by kind.
 * The hook is shared state kept under a lock. A terminator can supply the answer from outside, but
 * only between its Attach and Detach.
 */
#include "QuickoraBoxes.h"

#include <mutex>

#include "QuickoraIds.h"

namespace Varnis::Quickora {
namespace {

std::mutex g_hookLock;
BoxHook g_hook;

// Returns a copy so that the lock is free again before the hook runs; a hook may then call
// SetBoxHook or show another box without locking the same mutex twice.
BoxHook CurrentHook()
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_hook;
}

CWnd* OwnerOf(HWND window)
{
    return window ? CWnd::FromHandle(window) : nullptr;
}

} // namespace

void SetBoxHook(BoxHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

CString LoadQuickoraString(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

INT_PTR ShowBox(const BoxRequest& request)
{
    if (BoxHook hook = CurrentHook()) {
        DialogTerminator* terminator = request.terminator;
        // No box window exists here, but attaching clears the code left by an earlier box and lets
        // a Terminate made while the hook runs be accepted.
        if (terminator) terminator->Attach(nullptr);
        INT_PTR answer = hook(request);
        if (terminator) {
            // Read before Detach, which resets the code to 0. If the hook returns IDYES but
            // Terminate(IDCANCEL) came meanwhile, the answer is IDCANCEL.
            if (terminator->TerminatedWith() != 0) answer = terminator->TerminatedWith();
            terminator->Detach(nullptr);
        }
        return answer;
    }
    CWnd* owner = OwnerOf(request.owner);
    switch (request.kind) {
    case BoxKind::Warning: return VarnisMessageBox::Warning(request.text, owner, request.terminator);
    case BoxKind::Error: return VarnisMessageBox::Error(request.text, owner);
    case BoxKind::YesNo:
        return VarnisMessageBox::YesNo(request.text, owner, request.closeOnDisc, request.terminator);
    case BoxKind::Cancel:
        return VarnisMessageBox::Cancel(request.text, owner, request.closeOnDisc, request.terminator);
    case BoxKind::OkCancel: return VarnisMessageBox::OkCancel(request.text, owner);
    }
    // Reached only by a kind outside the enumeration, which counts as cancelled.
    return IDCANCEL;
}

namespace {

INT_PTR Show(BoxKind kind, UINT id, const CString& text, CWnd* owner, bool closeOnDisc,
             DialogTerminator* terminator)
{
    BoxRequest request;
    request.kind = kind;
    request.stringId = id;
    request.text = text;
    request.owner = owner ? owner->m_hWnd : nullptr;
    request.closeOnDisc = closeOnDisc;
    request.terminator = terminator;
    return ShowBox(request);
}

} // namespace

INT_PTR Warning(UINT stringId, CWnd* owner, DialogTerminator* terminator)
{
    return Show(BoxKind::Warning, stringId, LoadQuickoraString(stringId), owner, false, terminator);
}

INT_PTR WarningText(UINT stringId, const CString& text, CWnd* owner)
{
    // Takes text that is already formatted; the id still goes along so that a hook can tell which
    // box it is.
    return Show(BoxKind::Warning, stringId, text, owner, false, nullptr);
}

INT_PTR Error(UINT stringId, CWnd* owner)
{
    return Show(BoxKind::Error, stringId, LoadQuickoraString(stringId), owner, false, nullptr);
}

INT_PTR YesNo(UINT stringId, CWnd* owner, bool closeOnDisc, DialogTerminator* terminator)
{
    return Show(BoxKind::YesNo, stringId, LoadQuickoraString(stringId), owner, closeOnDisc, terminator);
}

INT_PTR Cancel(UINT stringId, CWnd* owner, bool closeOnDisc, DialogTerminator* terminator)
{
    return Show(BoxKind::Cancel, stringId, LoadQuickoraString(stringId), owner, closeOnDisc, terminator);
}

INT_PTR OkCancel(UINT stringId)
{
    return Show(BoxKind::OkCancel, stringId, LoadQuickoraString(stringId), nullptr, false, nullptr);
}

void DialogTerminator::Attach(VarnisDialog* box)
{
    VarnisMessageBox::DialogTerminator::Attach(box);
    m_attached = true;
    m_terminatedWith = 0;
}

void DialogTerminator::Detach(VarnisDialog* box)
{
    VarnisMessageBox::DialogTerminator::Detach(box);
    m_attached = false;
    // The code is gone after this, so whoever showed the box must go by the box's answer.
    m_terminatedWith = 0;
}

void DialogTerminator::Terminate(INT_PTR code)
{
    // A code that arrives with no box up is dropped, so it cannot answer the next one.
    if (!m_attached) return;
    m_terminatedWith = code;
    VarnisMessageBox::DialogTerminator::Terminate(code);
}

} // namespace Varnis::Quickora
