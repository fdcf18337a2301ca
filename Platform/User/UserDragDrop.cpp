// In-process drag and drop: the data object, per-window targets and the
// drag loop.
#include "DragDrop.h"

#include <atomic>
#include <cstring>
#include <map>

#include "Com/Object.h"
#include "ControlsInternal.h"

namespace {

// The property holds the window's IDropTarget together with one reference to it.
const char16_t* const kTargetProperty = u"Discaro.DropTarget";

// The caller owns the copy. An empty block gives an empty copy rather than null, so null means
// that allocation failed.
HGLOBAL CopyBlock(HGLOBAL block)
{
    const size_t size = GlobalSize(block);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy && size) std::memcpy(GlobalLock(copy), GlobalLock(block), size);
    return copy;
}

// Holds one memory block per clipboard format and owns every block in the map. Data goes out as
// copies, so a receiver may change or free what it gets without touching the original.
class DataObject final : public IDataObject {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The count is kept in a local because the members are gone once delete has run.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium) return E_INVALIDARG;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        auto it = blocks_.find(format->cfFormat);
        if (it == blocks_.end()) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = CopyBlock(it->second);
        // With no releaser named, ReleaseStgMedium frees the copy itself with GlobalFree.
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT QueryGetData(const FORMATETC* format) override
    {
        if (!format) return E_INVALIDARG;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return blocks_.count(format->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    // With release set, the object takes over the caller's block on success; otherwise it stores a
    // copy and the caller keeps its own. An error leaves ownership with the caller.
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override
    {
        if (!format || !medium || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return E_INVALIDARG;
        HGLOBAL block = release ? medium->hGlobal : CopyBlock(medium->hGlobal);
        if (!block) return E_OUTOFMEMORY;
        // A format already present keeps its entry, so the old block is freed and replaced by
        // hand.
        auto [it, fresh] = blocks_.emplace(format->cfFormat, block);
        if (!fresh) {
            GlobalFree(it->second);
            it->second = block;
        }
        return S_OK;
    }

private:
    // Private, so that the object ends through Release and not by a direct delete.
    ~DataObject() override
    {
        for (auto& [format, block] : blocks_) GlobalFree(block);
    }
    // Starts at one: CreateDataObject hands that reference to its caller.
    std::atomic<ULONG> references_{1};
    std::map<CLIPFORMAT, HGLOBAL> blocks_;
};

// Walks from the window under the point up through its parents, so a child without a target of its
// own falls to the nearest registered ancestor. The pointer comes without an added reference.
IDropTarget* TargetAt(POINT screen, HWND& window)
{
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w))
        if (auto* target = static_cast<IDropTarget*>(GetPropW(w, kTargetProperty))) {
            window = w;
            return target;
        }
    window = nullptr;
    return nullptr;
}

DWORD ButtonsOf(WPARAM mouseKeys)
{
    return static_cast<DWORD>(mouseKeys) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
}

} // namespace

IDataObject* CreateDataObject()
{
    return new DataObject;
}

// A releaser, when present, is responsible for the memory, so the block is freed here only without
// one. The fields are cleared so that a second call finds nothing to release.
void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium) return;
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal)
        GlobalFree(medium->hGlobal);
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HRESULT RegisterDragDrop(HWND window, IDropTarget* target)
{
    if (!IsWindow(window) || !target) return E_INVALIDARG;
    if (GetPropW(window, kTargetProperty)) return DRAGDROP_E_ALREADYREGISTERED;
    // This reference lasts until RevokeDragDrop takes the property off.
    target->AddRef();
    SetPropW(window, kTargetProperty, target);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window)
{
    // The window's reference goes with its property.
    const Discaro::Com::Ptr<IDropTarget> target(
        IsWindow(window) ? static_cast<IDropTarget*>(RemovePropW(window, kTargetProperty)) : nullptr);
    return target ? S_OK : DRAGDROP_E_NOTREGISTERED;
}

// Runs the whole drag before returning. The source decides whether to go on, drop or cancel, and
// the target under the pointer decides the effect; *effect keeps the latest answer and ends as the
// outcome.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect)
{
    if (!data || !source || !effect) return E_INVALIDARG;
    user::RegisterStandardControls();
    // The pointer is held by a window of the loop's own.
    HWND tracker =
        CreateWindowExW(WS_EX_TOOLWINDOW, u"Static", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!tracker) return E_OUTOFMEMORY;
    SetCapture(tracker);
    IDropTarget* target = nullptr;
    HWND targetWindow = nullptr;
    DWORD keys = MK_LBUTTON;
    bool escape = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    *effect = DROPEFFECT_NONE;
    // Ends the visit to the current target and gives back the reference taken on entry. With no
    // target it does nothing, so it can be called at any point.
    auto leave = [&] {
        if (target) {
            target->DragLeave();
            target->Release();
        }
        target = nullptr;
        targetWindow = nullptr;
    };
    // One round of the drag; true means it is over and result is set.
    auto step = [&](POINT screen) -> bool {
        const HRESULT verdict = source->QueryContinueDrag(escape, keys);
        if (verdict == DRAGDROP_S_CANCEL || (verdict != S_OK && verdict != DRAGDROP_S_DROP)) {
            leave();
            *effect = DROPEFFECT_NONE;
            result = DRAGDROP_S_CANCEL;
            return true;
        }
        const POINTL at{screen.x, screen.y};
        if (verdict == DRAGDROP_S_DROP) {
            // A drop goes through only if the last round left an effect the target accepts.
            // Otherwise the target is told the pointer left, and the drag counts as cancelled.
            if (target && *effect != DROPEFFECT_NONE) {
                DWORD dropped = okEffects;
                target->Drop(data, keys, at, &dropped);
                // Drop takes the place of DragLeave, so the target is released directly and
                // cleared to keep the final leave() from reaching it again.
                target->Release();
                target = nullptr;
                *effect = dropped & okEffects;
                result = DRAGDROP_S_DROP;
            } else {
                leave();
                *effect = DROPEFFECT_NONE;
                result = DRAGDROP_S_CANCEL;
            }
            return true;
        }
        HWND window = nullptr;
        IDropTarget* now = TargetAt(screen, window);
        DWORD allowed = okEffects;
        // A change of window means leaving the old target before entering the new one; the same
        // window again gets DragOver. Away from any target both are null, which falls through to
        // no effect.
        if (window != targetWindow) {
            leave();
            if (now) {
                // Held for the length of the visit, so a target revoked in the middle of the drag
                // stays alive until leave() or the drop.
                now->AddRef();
                target = now;
                targetWindow = window;
                if (FAILED(target->DragEnter(data, keys, at, &allowed))) allowed = DROPEFFECT_NONE;
            } else {
                allowed = DROPEFFECT_NONE;
            }
        } else if (target) {
            if (FAILED(target->DragOver(keys, at, &allowed))) allowed = DROPEFFECT_NONE;
        } else {
            allowed = DROPEFFECT_NONE;
        }
        *effect = allowed & okEffects;
        source->GiveFeedback(*effect);
        return false;
    };
    user::RunModalLoop("drag loop", [&](MSG& m) {
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) {
            // The state comes with the message, so the release of the left button arrives without
            // MK_LBUTTON and the source can see it in this same round.
            keys = ButtonsOf(m.wParam);
            POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            // Mouse coordinates are relative to the window that got the message, while step works
            // in screen coordinates.
            ClientToScreen(m.hwnd, &screen);
            return step(screen);
        }
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
            // Once set, escape stays set. Key messages go no further than this, so no window sees
            // them during the drag.
            if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) escape = true;
            // Key messages carry no position, so the pointer is asked for.
            POINT screen{};
            GetCursorPos(&screen);
            return step(screen);
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        return false;
    });
    // Has nothing left to do after step has ended the drag; if the loop ends any other way, the
    // target still hears that the pointer left.
    leave();
    // The capture may have passed to another window in the meantime, and then it is not ours to
    // release.
    if (GetCapture() == tracker) ReleaseCapture();
    DestroyWindow(tracker);
    return result;
}
