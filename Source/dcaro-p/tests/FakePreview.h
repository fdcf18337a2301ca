/*
 * Lets the dialog run without a disc or a player by answering for the control's dispatch,
 * connection point and host interfaces in one object. The dialog's calls arrive in Invoke, which
 * answers questions from the public fields, and logs other calls and moves the state by them.
 * Tests set those fields before a step and read the log after it. Events go the other way, from
 * Fire to whoever connected through the point. Releasing does not destroy the object, so its owner
 * must keep it alive longer than the dialog.
 */
#pragma once
// A recording stand-in for the preview control: every dispatch call is kept
// as (id, arguments); the play state, domain and audio streams follow a small
// model the tests set; events are fired through a real connection point.
#include <algorithm>
#include <string>
#include <vector>

#include "User/Controls.h"
#include "Com/Bstr.h"
#include "Com/ConnectionPoint.h"
#include "Com/Object.h"
#include "Glimvue/GlimvueIds.h"
#include "User/User.h"

namespace PreviewerTest {

struct Call {
    int id;
    std::vector<long> args;
    bool operator==(const Call& o) const { return id == o.id && args == o.args; }
};

// Gives a failed comparison readable output: a scan at speed 2 prints as 13(2), a call without
// arguments as 4().
inline std::ostream& operator<<(std::ostream& out, const Call& c)
{
    out << c.id << "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) out << (i ? "," : "") << c.args[i];
    return out << ")";
}

class FakePreview : public IDispatch, public IConnectionPointContainer, public IPreviewHost {
public:
    FakePreview() : m_events(DIID__IPreviewEvents, static_cast<IDispatch*>(this), this) { }

    // The model.
    long state = 0;
    long domain = 1;
    // What Open answers; 0 refuses the folder and leaves the state as it was.
    long openResult = 1;
    long audios = 0;
    long currentAudio = 0;
    std::u16string openedFolder;
    std::vector<Call> calls;
    HWND window = nullptr;
    // Lets the state and domain questions (18, 44) into the log; the audio questions (31, 32) stay
    // out either way.
    bool recordGetters = false;

    void Fire(int id, std::vector<VARIANT> args = {}) { m_events.Fire(id, std::move(args)); }
    // The calls other than the answers to questions (state, domain, audios).
    std::vector<Call> Actions() const { return calls; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPreview)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IPreviewHost)
            *out = static_cast<IPreviewHost*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Reaching zero deletes nothing.
    ULONG Release() override { return --m_refs; }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (iid != DIID__IPreviewEvents) return CONNECT_E_NOCONNECTION;
        *point = &m_events;
        // The caller gets a reference of its own to release.
        m_events.AddRef();
        return S_OK;
    }

    HRESULT SetParentWindow(HWND parent, LONG x, LONG y, LONG width, LONG height) override
    {
        // Without a parent the call succeeds, makes no window and leaves the field as it is.
        if (!parent) return S_OK;
        window = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, x, y, width, height, parent,
                                 nullptr, nullptr, nullptr);
        return window ? S_OK : E_FAIL;
    }

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        std::vector<long> args;
        // Dispatch arguments are stored last first, so counting down restores the call's order:
        // with two, index 1 is read before index 0. Testing before the decrement keeps the
        // unsigned index from wrapping at zero.
        for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
            const VARIANT& v = params->rgvarg[i];
            // Values of other types are dropped, so the list can be shorter than the call.
            if (v.vt == VT_I4) args.push_back(v.lVal);
            if (v.vt == VT_BSTR) openedFolder = std::u16string(Discaro::Com::BstrView(v.bstrVal));
        }
        auto answer = [&](long value) {
            if (result) *result = Discaro::Com::MakeI4(value);
            return S_OK;
        };
        switch (id) {
        case 18: if (recordGetters) calls.push_back({id, args}); return answer(state);
        case 44: if (recordGetters) calls.push_back({id, args}); return answer(domain);
        case 31: return answer(audios);
        case 32: return answer(currentAudio);
        default: break;
        }
        // Logged before the state moves, so a refused Open is still seen.
        calls.push_back({id, args});
        switch (id) {
        case 1:
            if (openResult) state = 1;
            return answer(openResult);
        case 2: state = 0; break;
        // Stop on a closed control keeps it closed; otherwise it ends stopped, from 3 to 1 for
        // example.
        case 4: if (state) state = 1; break;
        case 42: state = 3; break;
        // A toggle: 3 becomes 2, and anything else becomes 3.
        case 43: state = state == 3 ? 2 : 3; break;
        case 33: currentAudio = args.empty() ? 0 : args[0]; break;
        default: break;
        }
        return S_OK;
    }

private:
    ULONG m_refs = 1;
    Discaro::Com::DispatchConnectionPoint m_events;
};

} // namespace PreviewerTest
