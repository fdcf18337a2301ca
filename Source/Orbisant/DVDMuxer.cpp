/*
 * Implements the DVDMuxer COM object, its IDispatch table and its registration as an in-process
 * server. An Initialise call selects one of three targets, and the field setters then pass each
 * value to that target through Current(). MuxDVD works on the DVD tree, while the Encode methods
 * write a finished target into the caller's buffer. SetCmd and CompileCommand share one compiler,
 * which takes its input from the XML reader member. The fallible work of these methods runs inside
 * MethodFrame, so an exception comes back as an HRESULT with a report. The object is stateful:
 * select the target first, then feed the fields in file order, then encode.
 */
#include "DVDMuxer.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Base/Utf8.h"
#include "Com/MethodFrame.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "CommandXmlReader.h"
#include "MuxHighlight.h"
#include "MuxSpu.h"
#include "Registry/Registry.h"
#include "cVMGI.h"

namespace Orbisant {

namespace {

std::atomic<long> g_objects{0};
// Counts the live muxers as well as server locks. Each object adds one in FinalConstruct and takes
// it back in FinalRelease, and the unload test at the end of the file compares the count with
// zero.
Discaro::Com::ModuleLock g_lock;

// The reports of the object's own refusals and unexpected failures.
void Refuse(const char16_t* text, int line)
{
    // The report always carries E_FAIL, even where the refusing method itself returns E_POINTER to
    // its caller.
    ReportError(1, -1, ReportText::Of(text), u"DVDMuxer", line, CLSID_DVDMuxer, IID_IDVDMuxer, nullptr, 0, E_FAIL);
}

// A macro rather than a function, so that __LINE__ is the line of the refusal and not one fixed
// line in a helper.
#define ORBISANT_REFUSE(text) Refuse(text, __LINE__)

// What a method reports of a failure that is not the model's own: its text.
auto Unhandled(const char16_t* text, int line)
{
    // Captures by value because the handler runs after Unhandled has returned. The exception's own
    // text is ignored; only the fixed text and the line are reported.
    return [=](const char*) {
        Refuse(text, line);
        return E_FAIL;
    };
}

using Discaro::Com::MethodFrame;

// One object serves four interfaces over a single set of targets. The three targets exist side by
// side for the object's whole life, and m_mode only decides which of them the field calls reach.
class CDVDMuxer : public IDVDMuxer,
                  public ISupportErrorInfo,
                  public IObjectSafety,
                  public IDVDMuxerTree,
                  public Discaro::Com::ObjectRoot {
public:
    static constexpr bool Aggregatable = true;

    CDVDMuxer() { ++g_objects; }
    ~CDVDMuxer() override { --g_objects; }

    // IDispatch: names from the static table; no type library is read.
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT SetHex(BSTR Hex) override;
    HRESULT SetUnresolvedHex(BSTR Hex) override;
    HRESULT SetText(BSTR Text) override;
    HRESULT SetArraySize(DVDFieldId FieldId, int iLength) override;
    HRESULT SetExists(DVDFieldId FieldId) override;
    HRESULT SetHint(int iHint) override;
    HRESULT MuxDVD(BSTR RootDir) override;
    HRESULT SetCmd(IXMLDOMNode* Command) override;
    HRESULT InitialiseCompileSPU() override;
    HRESULT InitialiseCompileHLI() override;
    HRESULT InitialiseCompileDVD() override;
    HRESULT EncodeSPU(unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfSpu) override;
    HRESULT EncodeHLI(int iTimeOffset, unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfHli) override;
    HRESULT GetSpuEndTime(int* piEndTime) override;
    HRESULT CompileCommand(IXMLDOMNode* Command, unsigned char* pucBuffer, int iSizeOfBuffer,
                           int* piSizeOfCommand) override;

    // Only the muxer interface promises error information; every other interface id gets S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IDVDMuxer ? S_OK : S_FALSE; }
    // The pointer leads into this object, so a caller must hold a reference to the muxer for as
    // long as it uses the tree.
    CDVD* Tree() override { return &m_dvd; }
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

protected:
    // Each base has its own position in the object, so the cast to the exact interface must happen
    // before the pointer becomes void*. IDispatch is answered through IDVDMuxer, the only base
    // that contains it. A new interface needs a line here, or queries for it end in nullptr.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IDVDMuxer || iid == IID_IDispatch) return static_cast<IDVDMuxer*>(this);
        if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
        if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
        if (iid == IID_IDVDMuxerTree) return static_cast<IDVDMuxerTree*>(this);
        return nullptr;
    }
    // Takes the module lock first and records that in m_locked, so FinalRelease can balance it
    // even if SetSource then fails. The result of connecting the compiler to its reader is the
    // result of the construction.
    HRESULT FinalConstruct() override
    {
        g_lock.Lock();
        m_locked = true;
        m_mode = COMPILE_DVD;
        return m_compiler.SetSource(&m_reader);
    }
    void FinalRelease() override
    {
        // Unlocks only what FinalConstruct locked, and clears the flag so that a second pass
        // cannot lower the count again.
        if (m_locked) g_lock.Unlock();
        m_locked = false;
    }

private:
    // The cursor the next field goes to. Any mode other than highlights or sub-picture falls to
    // the DVD tree, which is also the mode a new object starts in.
    CFieldCursor& Current()
    {
        switch (m_mode) {
        case COMPILE_HLI: return m_hli;
        case COMPILE_SPU: return m_spu;
        default: return m_dvd;
        }
    }
    // Indexed directly by the mode, so the CompileMode values must stay 0 to 2 and match the size
    // of m_stored.
    bool& Stored() { return m_stored[m_mode]; }

    // Common path of the four plain setters. The flag is raised only after set has returned: if
    // the target throws, Stored() keeps its old value and the handler produces the result. The
    // caller passes its own text and line so that the report points at the setter, not at this
    // template.
    template <class Set>
    HRESULT Field(const char16_t* unhandled, int line, Set&& set)
    {
        return MethodFrame(
            [&] {
                set(Current());
                Stored() = true;
                return S_OK;
            },
            Unhandled(unhandled, line));
    }
    HRESULT Sizing(const char16_t* unhandled, int line, DVDFieldId id, int length);

    std::int32_t m_mode = COMPILE_DVD;
    // One flag per target, true once a field has been stored in it. Sizing calls depend on it.
    bool m_stored[3] = {false, false, false};
    bool m_locked = false;
    // The safety bits last enabled through IObjectSafety. There is one value for the whole object,
    // not one per interface.
    DWORD m_safety = 0;
    CHliTarget m_hli;
    CSpuTarget m_spu;
    CDVD m_dvd;
    CCommandCompiler m_compiler;
    CCommandXmlReader m_reader;
};

HRESULT CDVDMuxer::SetHex(BSTR Hex)
{
    return Field(u"Set Hex Unhandled Exception", __LINE__,
                 [&](CFieldCursor& t) { t.SetHex(Discaro::Com::BstrView(Hex)); });
}

HRESULT CDVDMuxer::SetUnresolvedHex(BSTR Hex)
{
    return Field(u"Set Unresolved Hex Unhandled Exception", __LINE__,
                 [&](CFieldCursor& t) { t.SetUnresolvedHex(Discaro::Com::BstrView(Hex)); });
}

HRESULT CDVDMuxer::SetText(BSTR Text)
{
    return Field(u"Set Text Unhandled Exception", __LINE__,
                 [&](CFieldCursor& t) { t.SetText(Discaro::Com::BstrView(Text)); });
}

HRESULT CDVDMuxer::SetHint(int iHint)
{
    return Field(u"Set Hint Unhandled Exception", __LINE__, [&](CFieldCursor& t) { t.SetHint(iHint); });
}

// Common path of SetArraySize and SetExists. Unlike Field it does not raise the stored flag,
// because sizing fills no field.
HRESULT CDVDMuxer::Sizing(const char16_t* unhandled, int line, DVDFieldId id, int length)
{
    return MethodFrame(
        [&] {
            // Without a stored field the cursor has no position to move on from.
            if (!Stored()) {
                // Uses the same text as an unexpected failure, so the two cases cannot be told
                // apart by the message.
                Refuse(unhandled, line);
                return E_FAIL;
            }
            Current().SetArraySize(id, length);
            return S_OK;
        },
        Unhandled(unhandled, line));
}

HRESULT CDVDMuxer::SetArraySize(DVDFieldId FieldId, int iLength)
{
    return Sizing(u"Set Array Size Unhandled Exception", __LINE__, FieldId, iLength);
}

HRESULT CDVDMuxer::SetExists(DVDFieldId FieldId)
{
    // An optional element is treated as an array of length one, so existence goes through the same
    // sizing path as a real array.
    return Sizing(u"Set Exists Unhandled Exception", __LINE__, FieldId, 1);
}

HRESULT CDVDMuxer::MuxDVD(BSTR RootDir)
{
    return MethodFrame(
        [&] {
            // A null directory becomes an empty string, since building a string from a null
            // pointer is undefined. The tree used is always m_dvd, whatever target is currently
            // selected.
            m_dvd.CreatePreview(RootDir == nullptr ? std::u16string() : std::u16string(RootDir));
            return S_OK;
        },
        Unhandled(u"Mux DVD Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::SetCmd(IXMLDOMNode* Command)
{
    return MethodFrame(
        [&] {
            // A null node skips the compiler but does not return at once; the E_POINTER is turned
            // into E_FAIL at the end.
            HRESULT result = Command == nullptr ? E_POINTER : m_compiler.Compile(Command);
            unsigned char* bytes = nullptr;
            m_compiler.GetCommand(&bytes);
            std::uint8_t command[8];
            // Copied into a local array, so the target receives eight bytes of its own rather than
            // the compiler's buffer.
            std::memcpy(command, bytes, 8);
            // A sub-picture unit takes no commands. This case reports twice, first the invalid
            // type and then the general command error below, and leaves the target and its stored
            // flag untouched.
            if (m_mode == COMPILE_SPU) {
                ORBISANT_REFUSE(u"Set Cmd Invalid Type");
                result = E_FAIL;
            } else {
                // Reached with a failed compile too: the field is filled and marked as stored
                // before the error is returned.
                Current().SetCommandBytes(command);
                Stored() = true;
            }
            if (FAILED(result)) {
                ORBISANT_REFUSE(u"Set Cmd Error!");
                return E_FAIL;
            }
            return S_OK;
        },
        Unhandled(u"Set Cmd Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::InitialiseCompileSPU()
{
    return MethodFrame(
        [&] {
            // The mode changes before the restart, and only the selected target is restarted.
            // Fields already fed to the other two stay, so a DVD tree survives while highlights or
            // sub-pictures are compiled in between.
            m_mode = COMPILE_SPU;
            m_spu.Restart();
            return S_OK;
        },
        Unhandled(u"InitialiseCompileSPU Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::InitialiseCompileHLI()
{
    return MethodFrame(
        [&] {
            m_mode = COMPILE_HLI;
            m_hli.Restart();
            return S_OK;
        },
        Unhandled(u"InitialiseCompileHLI Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::InitialiseCompileDVD()
{
    return MethodFrame(
        [&] {
            m_mode = COMPILE_DVD;
            m_dvd.Restart();
            return S_OK;
        },
        Unhandled(u"InitialiseCompileDVD Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::EncodeSPU(unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfSpu)
{
    return MethodFrame(
        [&] {
            if (pucBuffer == nullptr || piSizeOfSpu == nullptr) {
                ORBISANT_REFUSE(u"EncodeSPU Invalid Pointer");
                return E_POINTER;
            }
            // Prepare comes before the size is taken. The same n then serves the buffer check, the
            // reported size and the position of the last byte.
            m_spu.spu.Prepare();
            const std::uint32_t n = m_spu.GetSize();
            // The sign is tested first because a cast of -1 gives 4294967295, which would pass as
            // a huge buffer.
            if (iSizeOfBuffer < 0 || static_cast<std::uint32_t>(iSizeOfBuffer) < n) {
                *piSizeOfSpu = 0;
                ORBISANT_REFUSE(u"EncodeSPU Insufficient Buffer");
                return E_FAIL;
            }
            // Tested after the buffer size, so an incomplete unit with a buffer that is too small
            // is reported as an insufficient buffer.
            if (!m_spu.IsComplete()) {
                *piSizeOfSpu = 0;
                ORBISANT_REFUSE(u"EncodeSPU Invalid SPU");
                return E_FAIL;
            }
            *piSizeOfSpu = static_cast<int>(n);
            // Set before the write, so the last byte reads 0xFF unless Write puts something else
            // there.
            pucBuffer[n - 1] = 0xFF;
            std::uint8_t* cursor = pucBuffer;
            m_spu.Write(cursor);
            return S_OK;
        },
        Unhandled(u"EncodeSPU Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::EncodeHLI(int iTimeOffset, unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfHli)
{
    return MethodFrame(
        [&] {
            if (pucBuffer == nullptr || piSizeOfHli == nullptr) {
                ORBISANT_REFUSE(u"EncodeHLI Invalid Pointer");
                return E_POINTER;
            }
            // The offset and Resolve come before the size, the completeness test and the write, so
            // all three see the highlights in the same state.
            m_hli.hli.ApplyTimeOffset(iTimeOffset);
            m_hli.Resolve();
            const std::uint32_t n = m_hli.GetSize();
            // Same order as in EncodeSPU: negative sizes are refused before the cast, and a
            // refusal here or below sets the reported size to 0 without writing to the buffer.
            if (iSizeOfBuffer < 0 || static_cast<std::uint32_t>(iSizeOfBuffer) < n) {
                *piSizeOfHli = 0;
                ORBISANT_REFUSE(u"EncodeHLI Insufficient Buffer");
                return E_FAIL;
            }
            if (!m_hli.IsComplete()) {
                *piSizeOfHli = 0;
                ORBISANT_REFUSE(u"EncodeHLI Invalid HLI");
                return E_FAIL;
            }
            *piSizeOfHli = static_cast<int>(n);
            std::uint8_t* cursor = pucBuffer;
            m_hli.Write(cursor);
            return S_OK;
        },
        Unhandled(u"EncodeHLI Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::GetSpuEndTime(int* piEndTime)
{
    return MethodFrame(
        [&] {
            if (piEndTime == nullptr) {
                ORBISANT_REFUSE(u"GetSpuEndTime Invalid Pointer");
                return E_POINTER;
            }
            // Reads the stop time straight from the unit, without the Prepare step of EncodeSPU.
            // The text about a missing implementation below is only what an unexpected exception
            // reports.
            m_spu.spu.GetStopTime(piEndTime);
            return S_OK;
        },
        Unhandled(u"GetSpuEndTime Not Implemented Yet", __LINE__));
}

HRESULT CDVDMuxer::CompileCommand(IXMLDOMNode* Command, unsigned char* pucBuffer, int iSizeOfBuffer,
                                  int* piSizeOfCommand)
{
    return MethodFrame(
        [&] {
            if (pucBuffer == nullptr || piSizeOfCommand == nullptr) {
                ORBISANT_REFUSE(u"CompileCommand Invalid Pointer");
                return E_POINTER;
            }
            // Compiles without touching any target, so it works in every mode and does not disturb
            // a field sequence in progress.
            const HRESULT hr = Command == nullptr ? E_POINTER : m_compiler.Compile(Command);
            if (FAILED(hr)) {
                ORBISANT_REFUSE(u"CompileCommand Error!");
                return E_FAIL;
            }
            unsigned char* bytes = nullptr;
            m_compiler.GetCommand(&bytes);
            // A command is always eight bytes, so a buffer of 7 is refused and one of 20 gets 8
            // bytes with the rest unchanged. The size is set to 0 only in this refusal; after a
            // failed compile it is left as it was.
            if (iSizeOfBuffer < 8) {
                *piSizeOfCommand = 0;
                ORBISANT_REFUSE(u"CompileCommand Insufficient Buffer");
                return E_FAIL;
            }
            *piSizeOfCommand = 8;
            std::memcpy(pucBuffer, bytes, 8);
            return S_OK;
        },
        Unhandled(u"CompileCommand Unhandled Exception", __LINE__));
}

HRESULT CDVDMuxer::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (supported == nullptr || enabled == nullptr) return E_POINTER;
    Discaro::Com::Ptr<IUnknown> probe;
    // Asks through the outer object, so that an aggregated muxer also answers for interfaces of
    // its aggregate. The probe pointer only tests support and drops its reference on return.
    const HRESULT hr = OuterQueryInterface(iid, probe.OutVoid());
    if (FAILED(hr)) {
        *supported = *enabled = 0;
        return hr;
    }
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    *enabled = m_safety;
    return S_OK;
}

HRESULT CDVDMuxer::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    Discaro::Com::Ptr<IUnknown> probe;
    if (FAILED(OuterQueryInterface(iid, probe.OutVoid()))) return E_NOINTERFACE;
    // Only the untrusted-caller bit (1) may be changed. A mask of 3, which adds the untrusted-data
    // bit, is refused as a whole and changes nothing.
    if ((mask & ~static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER)) != 0) return E_FAIL;
    // Bits outside the mask keep their value: mask 1 with enabled 0 clears the bit, while mask 0
    // leaves it whatever enabled holds.
    m_safety = (m_safety & ~mask) | (enabled & mask);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Dispatch: the methods whose arguments a VARIANT of this platform carries;
// the others (nodes and caller buffers) are named but refused.

template <class F>
HRESULT Call(void* object, F&& f)
{
    // The void pointer was made from a CDVDMuxer pointer in Invoke, so it must be cast back to
    // that type before the step to the interface. A direct cast to IDVDMuxer would rest on the
    // layout of the bases.
    return f(static_cast<IDVDMuxer*>(static_cast<CDVDMuxer*>(object)));
}

// Argument types for the table below, one entry per parameter in declaration order.
const VARTYPE kBstr[] = {VT_BSTR};
const VARTYPE kInt[] = {VT_I4};
const VARTYPE kIntInt[] = {VT_I4, VT_I4};

// Stands in for methods that take nodes or raw buffers. Their names still resolve to an id, but a
// call that gets here fails without touching the object.
HRESULT NoPointerArguments(void*, Discaro::Com::DispatchCall&)
{
    return DISP_E_BADVARTYPE;
}

// The ids 1 to 15 follow the method order of IDVDMuxer. Clients may keep an id once they have
// looked it up, so a new method should get a new number rather than shift these.
const Discaro::Com::DispatchMember kMembers[] = {
    {u"SetHex", 1, DISPATCH_METHOD, kBstr, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->SetHex(c.Arg(0).bstrVal); });
     }},
    {u"SetUnresolvedHex", 2, DISPATCH_METHOD, kBstr, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->SetUnresolvedHex(c.Arg(0).bstrVal); });
     }},
    {u"SetText", 3, DISPATCH_METHOD, kBstr, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->SetText(c.Arg(0).bstrVal); });
     }},
    {u"SetArraySize", 4, DISPATCH_METHOD, kIntInt, 2, 2,
     [](void* o, Discaro::Com::DispatchCall& c) {
         // Arg(0) is the first declared parameter and Arg(1) the second, although DISPPARAMS
         // itself holds arguments last to first.
         return Call(
             o, [&](IDVDMuxer* m) { return m->SetArraySize(static_cast<DVDFieldId>(c.Arg(0).lVal), c.Arg(1).lVal); });
     }},
    {u"SetExists", 5, DISPATCH_METHOD, kInt, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->SetExists(static_cast<DVDFieldId>(c.Arg(0).lVal)); });
     }},
    {u"SetHint", 6, DISPATCH_METHOD, kInt, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->SetHint(c.Arg(0).lVal); });
     }},
    {u"MuxDVD", 7, DISPATCH_METHOD, kBstr, 1, 1,
     [](void* o, Discaro::Com::DispatchCall& c) {
         return Call(o, [&](IDVDMuxer* m) { return m->MuxDVD(c.Arg(0).bstrVal); });
     }},
    {u"SetCmd", 8, DISPATCH_METHOD, nullptr, 0, 0, NoPointerArguments},
    {u"InitialiseCompileSPU", 9, DISPATCH_METHOD, nullptr, 0, 0,
     [](void* o, Discaro::Com::DispatchCall&) {
         return Call(o, [](IDVDMuxer* m) { return m->InitialiseCompileSPU(); });
     }},
    {u"InitialiseCompileHLI", 10, DISPATCH_METHOD, nullptr, 0, 0,
     [](void* o,
        Discaro::Com::DispatchCall&) { return Call(o, [](IDVDMuxer* m) { return m->InitialiseCompileHLI(); }); }},
    {u"InitialiseCompileDVD", 11, DISPATCH_METHOD, nullptr, 0, 0,
     [](void* o,
        Discaro::Com::DispatchCall&) { return Call(o, [](IDVDMuxer* m) { return m->InitialiseCompileDVD(); }); }},
    {u"EncodeSPU", 12, DISPATCH_METHOD, nullptr, 0, 0, NoPointerArguments},
    {u"EncodeHLI", 13, DISPATCH_METHOD, nullptr, 0, 0, NoPointerArguments},
    {u"GetSpuEndTime", 14, DISPATCH_METHOD, nullptr, 0, 0, NoPointerArguments},
    {u"CompileCommand", 15, DISPATCH_METHOD, nullptr, 0, 0, NoPointerArguments},
};
const Discaro::Com::DispatchTable kTable{kMembers, std::size(kMembers)};

HRESULT CDVDMuxer::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kTable, iid, names, count, ids);
}

HRESULT CDVDMuxer::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argError)
{
    // Passes this as a CDVDMuxer pointer, which is the type that Call casts the void pointer back
    // to.
    return Discaro::Com::DispatchInvoke(kTable, this, id, iid, flags, params, result, exception, argError);
}

// The factory function of the class. ModulePath also uses its address to find the file this code
// was loaded from.
HRESULT CreateMuxer(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<CDVDMuxer>(outer, iid, out);
}

// ---------------------------------------------------------------------------
// Registration

std::u16string ModulePath()
{
    Dl_info info{};
    // dladdr returns 0 when no loaded module contains the address. The empty string then makes
    // RegisterServer give up before it writes anything.
    if (dladdr(reinterpret_cast<void*>(&CreateMuxer), &info) == 0 || info.dli_fname == nullptr) return {};
    return Discaro::Text::Utf8ToUtf16(info.dli_fname);
}

bool SetText(const Discaro::Registry::Store& store, const std::u16string& key, std::u16string_view name,
             std::u16string_view text)
{
    // The stored data includes the terminating null and its size counts bytes: "DVDMuxer Class"
    // has 14 characters, so 15 units and 30 bytes are written.
    std::u16string data(text);
    data.push_back(u'\0');
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, data.data(), data.size() * sizeof(char16_t));
}

// Whether the value is there as SetText writes it.
bool HoldsText(const Discaro::Registry::Store& store, const std::u16string& key, std::u16string_view text)
{
    // Looks at the default value of the key. A missing value, another type or any difference in
    // the bytes counts as not held.
    const auto value = store.GetValue(key, u"");
    return value && value->type == Discaro::Registry::REG_SZ &&
        value->data == Discaro::Registry::TextValue(u"", u"", text).data;
}

constexpr std::u16string_view kClasses = u"Software\\Classes\\";
constexpr std::u16string_view kDescription = u"DVDMuxer Class";
constexpr std::u16string_view kProgId = u"Tervane.Orbisant.1";
constexpr std::u16string_view kIndependentProgId = u"Tervane.Orbisant";

} // namespace

long ModuleLockCount()
{
    return g_lock.Count();
}

} // namespace Orbisant

using namespace Orbisant;

namespace Orbisant {

namespace {

// Into the machine hive, where the installation registers every server.
HRESULT RegisterServer()
{
    const Discaro::Registry::Store store(Discaro::Registry::Hive::LocalMachine);
    const std::u16string path = ModulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    const std::u16string clsid = Discaro::Com::GuidToString(CLSID_DVDMuxer);
    const std::u16string classes(kClasses);
    const std::u16string classKey = classes + u"CLSID\\" + clsid;
    using Discaro::Registry::TextValue;
    // The ProgIDs' default values (descriptions, class ids, current version).
    const std::pair<std::u16string, std::u16string_view> texts[] = {
        {classes + std::u16string(kProgId), kDescription},
        {classes + std::u16string(kProgId) + u"\\CLSID", clsid},
        {classes + std::u16string(kIndependentProgId), kDescription},
        {classes + std::u16string(kIndependentProgId) + u"\\CLSID", clsid},
        {classes + std::u16string(kIndependentProgId) + u"\\CurVer", kProgId},
    };
    // Each entry gives a subkey of the class key, a value name and its text; an empty subkey means
    // the class key itself and an empty name its default value.
    const std::vector<Discaro::Registry::TreeValue> classValues = {
        TextValue(u"", u"", kDescription),
        TextValue(u"ProgID", u"", kProgId),
        TextValue(u"VersionIndependentProgID", u"", kIndependentProgId),
        TextValue(u"InprocServer32", u"", path),
        TextValue(u"InprocServer32", u"ThreadingModel", u"Apartment"),
        TextValue(u"TypeLib", u"", Discaro::Com::GuidToString(LIBID_ORBISANTLib))};
    // Subkeys that are listed for their presence alone, without a value.
    const std::vector<std::u16string> classKeys = {u"Programmable"};
    // A registration that is there already is not written again: a program
    // that registers the module at each start then takes no write lock.
    if (store.Read([&] {
            for (const auto& [key, text] : texts)
                if (!HoldsText(store, key, text)) return false;
            // If the module was moved, for example, the InprocServer32 path differs, the check
            // fails and the whole registration goes through the write below.
            return store.TreeHolds(classKey, classValues, classKeys);
        }))
        return S_OK;
    // One transaction: a program activating the class meanwhile never finds
    // its key missing while it is replaced. Entries already there as they
    // would be written are left alone.
    const bool ok = store.Transact([&] {
        // The first write that fails ends the transaction body with false, and the class key is
        // then not replaced.
        for (const auto& [key, text] : texts)
            if (!SetText(store, key, u"", text)) return false;
        return store.ReplaceTree(classKey, classValues, classKeys);
    });
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer()
{
    const Discaro::Registry::Store store(Discaro::Registry::Hive::LocalMachine);
    const std::u16string classes(kClasses);
    // The three trees go one after the other, and a failure stops the chain: if the first delete
    // fails, the other two are not attempted.
    const bool ok = store.DeleteTree(classes + std::u16string(kProgId)) &&
        store.DeleteTree(classes + std::u16string(kIndependentProgId)) &&
        store.DeleteTree(classes + u"CLSID\\" + Discaro::Com::GuidToString(CLSID_DVDMuxer));
    return ok ? S_OK : SELFREG_E_CLASS;
}

const Discaro::Com::ServerClass kServerClasses[] = {{&CLSID_DVDMuxer, &CreateMuxer}};

} // namespace

} // namespace Orbisant

// Supplies the entry points declared in the header. The class table sits in an unnamed namespace
// inside Orbisant and is visible here through the using directive above.
DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_lock.Count() == 0, RegisterServer(), UnregisterServer())
