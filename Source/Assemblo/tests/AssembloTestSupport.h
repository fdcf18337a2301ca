#pragma once
// Doubles for the build server's tests: a thread-safe build callback, and an
// in-process step class whose methods record their calls and behave as
// their names say.
#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../testing/ServerPids.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/EventIds.h"
#include "MirelStager/MirelCall.h"
#include "Registry/Registry.h"

namespace AssembloTest {

inline std::string U8(std::u16string_view s)
{
    return Discaro::Text::Utf16ToUtf8(s, U'?');
}

class TestCall : public IMirelCall {
public:
    std::atomic<bool> stop{false};

    std::vector<std::string> Prints()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_prints;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IMirelCall) ? static_cast<IMirelCall*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT Error(INT, BSTR) override { return S_OK; }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_prints.push_back(U8(Discaro::Com::BstrView(text)));
        return S_OK;
    }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL flag) override
    {
        stop = flag != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        *flag = stop ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Status(BSTR) override { return S_OK; }
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

private:
    std::mutex m_lock;
    std::vector<std::string> m_prints;
    std::atomic<ULONG> m_refs{1};
};

// What the step methods did, "Method|argument", in call order.
struct StepLog {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<LONG> stopIds;
    std::atomic<int> running{0};
    std::atomic<bool> release{false};

    void Add(const std::string& call, LONG stopId)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        stopIds.push_back(stopId);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
        stopIds.clear();
        release = false;
    }
};

inline StepLog& Log()
{
    static StepLog log;
    return log;
}

inline constexpr CLSID CLSID_TestStep = Discaro::Com::MakeGuid("5E0A1C3B-77D1-4C0E-9A51-0A6B3E2D4F10");
inline constexpr char16_t kTestProgId[] = u"AssembloTest.Step";
inline constexpr HRESULT kStepFailure = static_cast<HRESULT>(0x80041234L);

class TestStep : public IDispatch, public Discaro::Com::ObjectRoot {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Discaro::Com::DispatchGetIDsOfNames(Table(), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override
    {
        return Discaro::Com::DispatchInvoke(Table(), this, id, iid, flags, params, result, exception, argError);
    }

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr; }

private:
    static std::string Argument(Discaro::Com::DispatchCall& c) { return U8(Discaro::Com::BstrView(c.Arg(2).bstrVal)); }
    static IMirelCall* Callback(Discaro::Com::DispatchCall& c)
    {
        IMirelCall* call = nullptr;
        if (c.Arg(0).vt == VT_UNKNOWN && c.Arg(0).punkVal)
            c.Arg(0).punkVal->QueryInterface(IID_IMirelCall, reinterpret_cast<void**>(&call));
        return call;
    }
    static HRESULT Record(void*, Discaro::Com::DispatchCall& c)
    {
        Log().Add("Record|" + Argument(c), c.Arg(1).lVal);
        return S_OK;
    }
    static HRESULT Fail(void*, Discaro::Com::DispatchCall& c)
    {
        Log().Add("Fail|" + Argument(c), c.Arg(1).lVal);
        return kStepFailure;
    }
    // Runs until its stop event is set, then says it stopped.
    static HRESULT WaitStop(void*, Discaro::Com::DispatchCall& c)
    {
        Log().Add("WaitStop|" + Argument(c), c.Arg(1).lVal);
        ++Log().running;
        HANDLE stop = EventFromId(c.Arg(1).lVal);
        const DWORD got = stop ? WaitForSingleObject(stop, 20000) : WAIT_FAILED;
        --Log().running;
        return got == WAIT_OBJECT_0 ? static_cast<HRESULT>(0xC0A00001L) : S_OK;
    }
    // Ignores its stop until the test releases it.
    static HRESULT Hang(void*, Discaro::Com::DispatchCall& c)
    {
        Log().Add("Hang|" + Argument(c), c.Arg(1).lVal);
        while (!Log().release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return S_OK;
    }
    // Sets the build's stop flag, as a failing stage does.
    static HRESULT SetStop(void*, Discaro::Com::DispatchCall& c)
    {
        Log().Add("SetStop|" + Argument(c), c.Arg(1).lVal);
        if (IMirelCall* call = Callback(c)) {
            call->set_Stop(VARIANT_TRUE);
            call->Release();
        }
        return S_OK;
    }
    static const Discaro::Com::DispatchTable& Table()
    {
        static constexpr VARTYPE kArgs[] = {VT_VARIANT, VT_I4, VT_BSTR};
        static const Discaro::Com::DispatchMember kMembers[] = {
            {u"Record", 1, DISPATCH_METHOD, kArgs, 3, 3, &Record},
            {u"Fail", 2, DISPATCH_METHOD, kArgs, 3, 3, &Fail},
            {u"WaitStop", 3, DISPATCH_METHOD, kArgs, 3, 3, &WaitStop},
            {u"Hang", 4, DISPATCH_METHOD, kArgs, 3, 3, &Hang},
            {u"SetStop", 5, DISPATCH_METHOD, kArgs, 3, 3, &SetStop},
        };
        static const Discaro::Com::DispatchTable table{kMembers, 5};
        return table;
    }
};

inline bool WriteSetting(const std::u16string& key, const std::u16string& name, const std::u16string& text)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    Discaro::Registry::Store store(Discaro::Registry::Hive::CurrentUser);
    return store.CreateKey(key) &&
        store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// The suite's plan template without its composite stage, in folder, made
// the template folder of the user hive: for projects whose IFOML document
// describes only their VOBs.
inline bool UsePlanWithoutComposite(const std::string& source, const std::string& folder)
{
    std::ifstream in(source + "/DVDBuildTemplete.XML", std::ios::binary);
    std::string plan((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = plan.find("<COMPOSITE");
    if (at == std::string::npos) return false;
    plan.erase(at, plan.find("/>", at) + 2 - at);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/DVDBuildTemplete.XML", std::ios::binary) << plan;
    return WriteSetting(u"Software\\Tervane\\Discaro\\1.3\\Multiplexer", u"Xml", Discaro::Text::Utf8ToUtf16(folder));
}

// The step class in this process and its ProgID in the user hive.
inline void RegisterTestStep()
{
    static Discaro::Com::ProcessClass s_class(CLSID_TestStep, &Discaro::Com::CreateObject<TestStep>);
    WriteSetting(std::u16string(u"Software\\Classes\\") + kTestProgId + u"\\CLSID", u"",
                 Discaro::Com::GuidToString(CLSID_TestStep));
}

} // namespace AssembloTest
