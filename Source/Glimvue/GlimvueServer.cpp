// The server module Glimvue: the preview control (coclass Preview) and the
// recent-folder list (coclass PreviewRecent) as component objects, their
// dispatch tables, the control's event connection point and registration.
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "Com/Bstr.h"
#include "Com/ConnectionPoint.h"
#include "Com/Object.h"
#include "Com/ObjectSafety.h"
#include "Com/Registration.h"
#include "Glimvue/GlimvueIds.h"
#include "Glimvue/Preview.h"
#include "Glimvue/PreviewRecent.h"
#include "Base/Utf8.h"
#include "Registry/Registry.h"
#include "User/User.h"

namespace Glimvue {
namespace {

using Discaro::Com::DispatchCall;
using Discaro::Com::DispatchMember;
using Discaro::Com::DispatchTable;

// Puts the preview control and the recent list behind COM, where clients drive them by dispatch
// id. A call enters TableDispatch, which hands its table to DispatchInvoke; the table's entry
// names a free function that turns the object pointer back into its class and calls CPreview or
// CPreviewRecent. Events run the other way: the control calls its sink, which packs the values
// into VARIANTs and fires them through the connection point. The lock count and the object count
// are shared by both classes and together decide whether the module may go.
Discaro::Com::ModuleLock g_lock;
// Raised and lowered by the constructors and destructors of both object classes. It is atomic
// because PreviewRecent is registered with the threading model Both, so its objects may be made
// and released on different threads.
std::atomic<long> g_objects{0};

// IDispatch of an interface over its table (defined below each class); the
// invokers receive the object of class Derived.
template <class Derived, class Interface, const DispatchTable& Table> class TableDispatch : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Discaro::Com::DispatchGetIDsOfNames(Table, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override
    {
        // The invokers get the object as a bare pointer and cast it straight to the class, so the
        // Derived pointer has to go in here. These classes have several bases, and a pointer to
        // another base could hold a different address.
        return Discaro::Com::DispatchInvoke(Table, static_cast<Derived*>(this), id, iid, flags, params, result,
                                            exception, argError);
    }
};

// Both classes touch what outside input names (the process's file calls, the
// user's settings): neither safe option is granted.
class NotSafeForUntrusted : public IObjectSafety {
public:
    HRESULT GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override
    {
        // Both options are reported as known but switched off, whatever interface is asked about.
        if (!supported || !enabled) return E_POINTER;
        *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        *enabled = 0;
        return S_OK;
    }
    HRESULT SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled) override
    {
        // The mask says which options the caller wants to set, and enabled gives their new values,
        // so only an attempt to switch one on fails. Mask 3 with enabled 0 gives 0 and S_OK; mask
        // 1 with enabled 1 gives 1 and E_FAIL.
        return (mask & enabled & (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA)) ? E_FAIL
                                                                                                             : S_OK;
    }
};

// Declared ahead because the classes take their table as a template argument, while the tables can
// only be filled after the invokers, which in turn need the complete classes.
extern const DispatchTable kPreviewTable;
extern const DispatchTable kRecentTable;

// ---------------------------------------------------------------------------
// The control.

class CPreviewObject : public TableDispatch<class CPreviewObject, IPreview, kPreviewTable>,
                       public IConnectionPointContainer,
                       public NotSafeForUntrusted,
                       public IPreviewHost,
                       public IPreviewEventSink,
                       public Discaro::Com::ObjectRoot {
public:
    // Advise comes in the body, when both members are built, so an event raised from then on finds
    // a working connection point.
    CPreviewObject() : m_events(DIID__IPreviewEvents, InnerUnknown(), this)
    {
        ++g_objects;
        m_preview.Advise(this);
    }
    ~CPreviewObject() override { --g_objects; }

    CPreview& Control() { return m_preview; }

    // IConnectionPointContainer.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        // Clients cannot list the connection points and have to ask for the event interface by its
        // id. The out pointer is still cleared, so a caller that ignores the result does not use a
        // stale one.
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (iid != DIID__IPreviewEvents) return CONNECT_E_NOCONNECTION;
        *point = &m_events;
        // The connection point is a member, so nothing is allocated. This reference belongs to the
        // caller, who has to release it.
        m_events.AddRef();
        return S_OK;
    }

    // IPreviewHost.
    HRESULT SetParentWindow(HWND parent, LONG x, LONG y, LONG width, LONG height) override
    {
        if (!parent) {
            m_preview.DestroyControlWindow();
            return S_OK;
        }
        // A call while the window exists only moves and resizes it. SWP_NOZORDER makes
        // SetWindowPos ignore the null insert-after argument, so the stacking order stays as it
        // was.
        if (m_preview.ControlWindow()) {
            SetWindowPos(m_preview.ControlWindow(), nullptr, x, y, width, height, SWP_NOZORDER);
            return S_OK;
        }
        return m_preview.CreateControlWindow(parent, x, y, width, height) ? S_OK : E_FAIL;
    }

    // The control's events, to the connected sinks.
    void Invoke(const PreviewEvent& e) override
    {
        std::vector<VARIANT> args;
        // The test is a range over event ids, so the events that carry 16-bit values must keep
        // their ids together between these two constants. An unrelated event numbered in between
        // would have its values cut to 16 bits.
        const bool shorts = e.id >= kEvGPRMsChanged && e.id <= kEvSubpictureAttributesChanged;
        for (long v : e.values) {
            VARIANT value = Discaro::Com::MakeI4(v);
            if (shorts) {
                // Type and value change together, as a reader picks the union member by vt. The
                // cast keeps the low 16 bits: a register value of 65535 arrives as -1, with the
                // same bits.
                value.vt = VT_I2;
                value.iVal = static_cast<std::int16_t>(v);
            }
            args.push_back(value);
        }
        if (e.hasText) {
            VARIANT text{};
            text.vt = VT_BSTR;
            // A null text stays a null BSTR and is thus kept apart from an empty string. The text
            // is pushed after the numbers, so it is the last argument, and nothing here frees it:
            // it leaves with the vector that Fire receives.
            text.bstrVal = e.nullText ? nullptr : Discaro::Com::AllocBstr(e.text);
            args.push_back(text);
        }
        m_events.Fire(e.id, std::move(args));
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each cast has to name the interface asked for, because the result travels as void* and
        // gets no further adjustment. IDispatch is answered through IPreview, which derives from
        // it.
        if (iid == IID_IPreview || iid == IID_IDispatch) return static_cast<IPreview*>(this);
        if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
        if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
        if (iid == IID_IPreviewHost) return static_cast<IPreviewHost*>(this);
        return nullptr;
    }
    // Takes the window down while the members still exist, so an event raised during its
    // destruction can still reach m_events.
    void FinalRelease() override { m_preview.DestroyControlWindow(); }

private:
    CPreview m_preview;
    Discaro::Com::DispatchConnectionPoint m_events;
};

CPreview& P(void* o) { return static_cast<CPreviewObject*>(o)->Control(); }

// Stores the value only on exactly S_OK; with S_FALSE or an error the result stays as it was.
// c.result is written without a test, so it must point to a VARIANT.
HRESULT Out(DispatchCall& c, HRESULT hr, long value)
{
    if (hr == S_OK) *c.result = Discaro::Com::MakeI4(value);
    return hr;
}

// These macros make the invokers that the member table picks up by name: GLIMVUE_NONE(Play)
// defines InvokePlay, and M(Play, 3) refers to it. The HRESULT of the control goes back unchanged.
#define GLIMVUE_NONE(name)                                                                                             \
    HRESULT Invoke##name(void* o, DispatchCall&) { return P(o).name(); }
// Reads lVal without looking at the type, so a method made with this macro needs kLong in its
// table entry.
#define GLIMVUE_LONG(name)                                                                                             \
    HRESULT Invoke##name(void* o, DispatchCall& c) { return P(o).name(c.Arg(0).lVal); }
// The call comes first: argument order is unspecified, and v is read after.
#define GLIMVUE_OUT(name)                                                                                              \
    HRESULT Invoke##name(void* o, DispatchCall& c)                                                                     \
    {                                                                                                                  \
        long v = 0;                                                                                                    \
        const HRESULT hr = P(o).name(&v);                                                                              \
        return Out(c, hr, v);                                                                                          \
    }

HRESULT InvokeOpen(void* o, DispatchCall& c)
{
    // Starts at 0 because the result is written whether or not Open succeeds, unlike in Out.
    long res = 0;
    const BSTR path = c.Arg(0).bstrVal;
    const std::u16string copy(Discaro::Com::BstrView(path));
    // A null path is passed on as null and not as an empty string, so the control can tell the two
    // apart. The copy is a local and lives until Open returns; a control that needs the path later
    // has to keep its own.
    const HRESULT hr = P(o).Open(path ? copy.c_str() : nullptr, &res);
    *c.result = Discaro::Com::MakeI4(res);
    return hr;
}
GLIMVUE_NONE(Close)
GLIMVUE_NONE(Play)
GLIMVUE_NONE(Stop)
GLIMVUE_OUT(GetPlayPosition)
GLIMVUE_LONG(SetVolume)
GLIMVUE_NONE(UpperButtonSelect)
GLIMVUE_NONE(LowerButtonSelect)
GLIMVUE_NONE(LeftButtonSelect)
GLIMVUE_NONE(RightButtonSelect)
GLIMVUE_NONE(ButtonActivate)
GLIMVUE_LONG(MenuCall)
HRESULT InvokeForwardScan(void* o, DispatchCall& c) { return P(o).ForwardScan(c.Arg(0).dblVal); }
// Written by hand, like ForwardScan, because the speed is a double and the macros only cover a
// long argument.
HRESULT InvokeBackwardScan(void* o, DispatchCall& c) { return P(o).BackwardScan(c.Arg(0).dblVal); }
GLIMVUE_NONE(NextChapter)
GLIMVUE_NONE(PreviousChapter)
GLIMVUE_NONE(Resume)
GLIMVUE_OUT(get_DvdPlayState)
HRESULT InvokeGetNumberOfChapters(void* o, DispatchCall& c)
{
    // Takes a title and gives back a count, a shape none of the macros has, but it keeps to their
    // rule: call first, then let Out read v.
    long v = 0;
    const HRESULT hr = P(o).GetNumberOfChapters(c.Arg(0).lVal, &v);
    return Out(c, hr, v);
}
GLIMVUE_OUT(GetChapterNumber)
GLIMVUE_LONG(ChapterPlay)
GLIMVUE_OUT(GetNumberOfAngles)
GLIMVUE_OUT(GetCurrentAngle)
GLIMVUE_LONG(SetCurrentAngle)
GLIMVUE_NONE(SetFullScreen)
GLIMVUE_LONG(GetGPRMs)
GLIMVUE_LONG(GetSPRMs)
GLIMVUE_LONG(GetVideoAttributes)
GLIMVUE_LONG(GetAudioAttributes)
GLIMVUE_LONG(GetSubpictureAttributes)
GLIMVUE_OUT(GetNumberOfAudios)
GLIMVUE_OUT(GetCurrentAudio)
GLIMVUE_LONG(SetCurrentAudio)
GLIMVUE_OUT(GetNumberOfSubpictures)
GLIMVUE_OUT(GetCurrentSubpicture)
GLIMVUE_LONG(SetCurrentSubpicture)
GLIMVUE_OUT(GetCurrentSubpictureDisplay)
GLIMVUE_LONG(SetCurrentSubpictureDisplay)
GLIMVUE_OUT(GetCurrentTitle)
GLIMVUE_LONG(TitlePlay)
HRESULT InvokeTimePlay(void* o, DispatchCall& c) { return P(o).TimePlay(c.Arg(0).lVal, c.Arg(1).lVal); }
GLIMVUE_NONE(FirstPlay)
GLIMVUE_NONE(Pause)
GLIMVUE_OUT(GetCurrentDomain)
GLIMVUE_NONE(CueToPlay)
GLIMVUE_NONE(ReturnFromSubmenu)
GLIMVUE_NONE(CloseRemoconDialog)
GLIMVUE_NONE(CancelFullScreen)

constexpr VARTYPE kBstr[] = {VT_BSTR};
// One VARTYPE for each argument of a method. The invoker reads the union member that belongs to
// the kind, such as dblVal for kDouble, so a table entry and its invoker have to be changed
// together.
constexpr VARTYPE kLong[] = {VT_I4};
constexpr VARTYPE kDouble[] = {VT_R8};
constexpr VARTYPE kLongLong[] = {VT_I4, VT_I4};

// Builds an entry from the bare name: M(Close, 2) becomes the string u"Close", the id 2 and
// &InvokeClose. The pair of numbers after the kinds is the argument count, 0 here, 1 in M1 and 2
// for TimePlay.
#define M(name, id) {u## #name, id, DISPATCH_METHOD, nullptr, 0, 0, &Invoke##name}
#define M1(name, id, kinds) {u## #name, id, DISPATCH_METHOD, kinds, 1, 1, &Invoke##name}

// The ids run from 1 to 48 without a gap and are what clients call by, so existing ones must not
// be renumbered; a new method takes the next id. DvdPlayState is spelled out because it is a
// property whose name differs from its function, TimePlay because it has two arguments.
constexpr DispatchMember kPreviewMembers[] = {
    M1(Open, 1, kBstr),
    M(Close, 2),
    M(Play, 3),
    M(Stop, 4),
    M(GetPlayPosition, 5),
    M1(SetVolume, 6, kLong),
    M(UpperButtonSelect, 7),
    M(LowerButtonSelect, 8),
    M(LeftButtonSelect, 9),
    M(RightButtonSelect, 10),
    M(ButtonActivate, 11),
    M1(MenuCall, 12, kLong),
    M1(ForwardScan, 13, kDouble),
    M1(BackwardScan, 14, kDouble),
    M(NextChapter, 15),
    M(PreviousChapter, 16),
    M(Resume, 17),
    {u"DvdPlayState", 18, DISPATCH_PROPERTYGET, nullptr, 0, 0, &Invokeget_DvdPlayState},
    M1(GetNumberOfChapters, 19, kLong),
    M(GetChapterNumber, 20),
    M1(ChapterPlay, 21, kLong),
    M(GetNumberOfAngles, 22),
    M(GetCurrentAngle, 23),
    M1(SetCurrentAngle, 24, kLong),
    M(SetFullScreen, 25),
    M1(GetGPRMs, 26, kLong),
    M1(GetSPRMs, 27, kLong),
    M1(GetVideoAttributes, 28, kLong),
    M1(GetAudioAttributes, 29, kLong),
    M1(GetSubpictureAttributes, 30, kLong),
    M(GetNumberOfAudios, 31),
    M(GetCurrentAudio, 32),
    M1(SetCurrentAudio, 33, kLong),
    M(GetNumberOfSubpictures, 34),
    M(GetCurrentSubpicture, 35),
    M1(SetCurrentSubpicture, 36, kLong),
    M(GetCurrentSubpictureDisplay, 37),
    M1(SetCurrentSubpictureDisplay, 38, kLong),
    M(GetCurrentTitle, 39),
    M1(TitlePlay, 40, kLong),
    {u"TimePlay", 41, DISPATCH_METHOD, kLongLong, 2, 2, &InvokeTimePlay},
    M(FirstPlay, 42),
    M(Pause, 43),
    M(GetCurrentDomain, 44),
    M(CueToPlay, 45),
    M(ReturnFromSubmenu, 46),
    M(CloseRemoconDialog, 47),
    M(CancelFullScreen, 48),
};
// Being constexpr, the table is complete before any code runs, so no object can meet it half
// filled.
constexpr DispatchTable kPreviewTable{kPreviewMembers, std::size(kPreviewMembers)};

// ---------------------------------------------------------------------------
// The recent list.

class CPreviewRecentObject : public TableDispatch<class CPreviewRecentObject, IPreviewRecent, kRecentTable>,
                             public ISupportErrorInfo,
                             public NotSafeForUntrusted,
                             public Discaro::Com::ObjectRoot {
public:
    CPreviewRecentObject() { ++g_objects; }
    ~CPreviewRecentObject() override { --g_objects; }
    CPreviewRecent& Recent() { return m_recent; }

    // S_FALSE counts as success for the SUCCEEDED macro, so a caller has to compare with S_OK.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IPreviewRecent ? S_OK : S_FALSE; }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IPreviewRecent || iid == IID_IDispatch) return static_cast<IPreviewRecent*>(this);
        if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
        if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
        return nullptr;
    }

private:
    CPreviewRecent m_recent;
};

CPreviewRecent& R(void* o) { return static_cast<CPreviewRecentObject*>(o)->Recent(); }

HRESULT InvokeSetRecentFile(void* o, DispatchCall& c)
{
    // Unlike Open, this passes a string object and no pointer, so the list is not told separately
    // about a null argument.
    return R(o).SetRecentFile(std::u16string(Discaro::Com::BstrView(c.Arg(0).bstrVal)));
}
HRESULT InvokeGetRecentPath(void* o, DispatchCall& c)
{
    std::u16string path;
    // The path is turned into a BSTR even when the call fails; it is then whatever GetRecentPath
    // left in it, empty if it was not touched.
    const HRESULT hr = R(o).GetRecentPath(path);
    *c.result = Discaro::Com::MakeBstr(path);
    return hr;
}
HRESULT InvokeClearKeyOpenSaveMRU(void* o, DispatchCall&) { return R(o).ClearKeyOpenSaveMRU(); }
HRESULT Invokeget_length(void* o, DispatchCall& c)
{
    // A failed call reports length 0 beside its error, unless get_length wrote something else
    // first.
    long length = 0;
    const HRESULT hr = R(o).get_length(&length);
    *c.result = Discaro::Com::MakeI4(length);
    return hr;
}

// Same layout as the control's table, with ids of its own that start again at 1; the two never mix
// because each class is bound to one table.
constexpr DispatchMember kRecentMembers[] = {
    M1(SetRecentFile, 1, kBstr),
    M(GetRecentPath, 2),
    M(ClearKeyOpenSaveMRU, 3),
    {u"length", 4, DISPATCH_PROPERTYGET, nullptr, 0, 0, &Invokeget_length},
};
constexpr DispatchTable kRecentTable{kRecentMembers, std::size(kRecentMembers)};

#undef M
#undef M1

// ---------------------------------------------------------------------------
// Registration.

const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_Preview, u"Glimvue Class", PROGID_Preview1, PROGID_Preview, u"Apartment", true, &LIBID_GLIMVUELib, nullptr, 0},
    {CLSID_PreviewRecent, u"PreviewRecent Class", PROGID_PreviewRecent1, PROGID_PreviewRecent, u"Both", true,
     &LIBID_GLIMVUELib, nullptr, 0},
};

// The control's entries beyond what every class has.
HRESULT RegisterServer()
{
    // The address of a function in this module serves to find the module's own file, which differs
    // from the program that loaded it.
    HRESULT hr = Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&RegisterServer), kClasses,
                                               std::size(kClasses));
    // The control's extra keys sit below its class key, so they are only written once the common
    // registration has worked.
    if (FAILED(hr)) return hr;
    // Follows the same target setting as the rest of the registration: the current user's hive for
    // a per-user registration, otherwise the machine's. The key path below is the same in both.
    const Discaro::Registry::Store store(Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
                                             ? Discaro::Registry::Hive::CurrentUser
                                             : Discaro::Registry::Hive::LocalMachine);
    const std::u16string key = u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_Preview);
    const std::u16string module = Discaro::Text::Utf8ToUtf16(
        Discaro::Com::ModulePath(reinterpret_cast<const void*>(&RegisterServer)));
    // The control's own values in one transaction (one sync of the store).
    const bool ok = store.Transact([&] {
        // The chain stops at the first write that fails, and the false it gives is what Transact
        // gets back from the function.
        return store.CreateKey(key + u"\\Control") && store.CreateKey(key + u"\\Insertable") &&
            WriteSettingText(store, key + u"\\ToolboxBitmap32", u"", module + u", 101") &&
            WriteSettingText(store, key + u"\\MiscStatus", u"", u"0") &&
            WriteSettingText(store, key + u"\\MiscStatus\\1", u"", u"131473") &&
            WriteSettingText(store, key + u"\\Version", u"", u"1.0") &&
            store.CreateKey(std::u16string(u"Software\\Classes\\") + PROGID_Preview1 + u"\\Insertable");
    });
    return ok ? S_OK : SELFREG_E_CLASS;
}

// Works from the same array as the registration, so a class added there is covered in both
// directions.
HRESULT UnregisterServer() { return Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses)); }

// Maps each class id to the function that makes its object. A new class needs an entry here to be
// created and one in kClasses to be registered.
const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_Preview, &Discaro::Com::CreateObject<CPreviewObject>},
    {&CLSID_PreviewRecent, &Discaro::Com::CreateObject<CPreviewRecentObject>},
};

} // namespace
} // namespace Glimvue

// The module may be unloaded only when both counts are zero: one living object, or one lock held
// with no object left, is enough to keep it loaded.
DISCARO_COM_SERVER_ENTRIES(Glimvue::kServerClasses, Glimvue::g_lock,
                           Glimvue::g_objects.load() == 0 && Glimvue::g_lock.Count() == 0, Glimvue::RegisterServer(),
                           Glimvue::UnregisterServer())
