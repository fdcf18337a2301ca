/*
 * Provides scripted COM objects for capture devices, their plug-ins, the event manager and the
 * plug-in finder. PluginClass, Finder and EventManager each register a class factory and revoke it
 * when destroyed. A Plugin enumerates monikers, and binding one creates a Device over its
 * DeviceScript. The objects share their script with the test, which sets the answers there and
 * reads back what was called. Events go the other way: windows registered through an object are
 * kept in its script, and SendEvent sends to a copy of that list. Events posted to a DeviceScript
 * pass through its single sender thread, in order.
 */
#include "FakeCapvault.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "User/User.h"

using Discaro::Com::Ptr;

namespace Capvault::Fake {

namespace {

// Turns a callable into a class factory: every CreateInstance runs m_make, which picks the object
// and the script it shares. The output is cleared first, so a refused aggregation leaves null
// behind.
class Factory : public IClassFactory, public Discaro::Com::ObjectRoot {
public:
    explicit Factory(std::function<HRESULT(REFIID, void**)> make) : m_make(std::move(make)) { }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_make(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }

private:
    std::function<HRESULT(REFIID, void**)> m_make;
};

// Returns the cookie that CoRevokeClassObject needs, or 0 when the factory could not be made,
// which the owners' destructors take as nothing to revoke. COM keeps its own reference to the
// factory, so the local one may go.
DWORD Register(REFCLSID clsid, std::function<HRESULT(REFIID, void**)> make)
{
    Ptr<IClassFactory> factory;
    if (FAILED(Discaro::Com::CreateObject<Factory>(nullptr, IID_IClassFactory, factory.OutVoid(), std::move(make))))
        return 0;
    DWORD cookie = 0;
    CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    return cookie;
}

// The caller holds the script's mutex. A cookie that is not in the list removes nothing.
void EraseWindow(std::vector<std::pair<HWND, DWORD>>& windows, DWORD cookie)
{
    std::erase_if(windows, [cookie](const auto& w) { return w.second == cookie; });
}

// Sends {cookie or 0, code} to each window, one after the other, as the
// plug-ins and the event manager do.
void SendToWindows(UINT message, const std::vector<std::pair<HWND, DWORD>>& targets, bool withCookie, DWORD code,
                   LPARAM parameter)
{
    // Both words stay in this frame while the windows are called, so a receiver has to read them
    // before it returns. A window on another thread that does not answer delays the next one by at
    // most 10000 ms.
    DWORD words[2] = {0, code};
    for (const auto& [window, cookie] : targets) {
        // Written anew for each target, since every registration has a cookie of its own.
        words[0] = withCookie ? cookie : 0;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, reinterpret_cast<WPARAM>(words), parameter, SMTO_NORMAL, 10000, &result);
    }
}

// Gives lower-case digits without padding: 255 becomes 0xff and 0 becomes 0x0. A negative LONG is
// widened with its sign, so SetVisible(-1) is logged with sixteen f digits.
std::string Hex(std::uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Null gives an empty string. Each UTF-16 unit from 128 up becomes one question mark, so a
// character stored as a surrogate pair gives two.
std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
    return out;
}

// Names a format by the first field of each GUID, as eight hex digits, joined with commas: two
// GUIDs starting with 1 and 2 give 00000001,00000002. A null or empty list gives an empty string.
std::string FormatName(const FUNCTION_LIST* list)
{
    std::string out;
    for (DWORD i = 0; list && i < list->dwFunctions; ++i) {
        char text[12];
        std::snprintf(text, sizeof text, "%08x", list->pguidFunctions[i].Data1);
        out += (i ? "," : "") + std::string(text);
    }
    return out;
}

// Holds its own copy of the recording, so it keeps its answers when the script's list changes or
// the device is released.
class RecInfo : public IMediaRecInfo, public Discaro::Com::ObjectRoot {
public:
    explicit RecInfo(DeviceScript::Recording r) : m_r(r) { }
    HRESULT GetRecID(DWORD* id) override
    {
        *id = 0;
        return S_OK;
    }
    HRESULT GetRecPoint(DWORD* start, DWORD* end) override
    {
        *start = m_r.start;
        *end = m_r.end;
        return S_OK;
    }
    HRESULT GetRecTime(WORD* year, WORD* month, WORD* weekday, WORD* day, WORD* hour, WORD* minute,
                       WORD* second) override
    {
        // A time of seven zeros means the recording has none; the outputs then stay untouched.
        if (m_r.time == std::array<WORD, 7>{}) return E_NOTIMPL;
        // The script's array is in this order, with the weekday between month and day, as in
        // SYSTEMTIME.
        WORD* out[7] = {year, month, weekday, day, hour, minute, second};
        for (int i = 0; i < 7; ++i) *out[i] = m_r.time[static_cast<std::size_t>(i)];
        return S_OK;
    }
    HRESULT GetRecDuration(DWORD* duration) override
    {
        *duration = m_r.duration;
        return S_OK;
    }
    HRESULT GetRecTitle(LPWSTR*) override { return E_NOTIMPL; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IMediaRecInfo ? static_cast<IMediaRecInfo*>(this) : nullptr;
    }

private:
    DeviceScript::Recording m_r;
};

// One object with all the faces of a capture device. Most setters and actions only log their text
// through Called and return the result scripted for that name; the getters answer from the script
// or with fixed values.
class Device : public IBasicDevice,
               public IBasicDeviceControl,
               public IAdvancedReceive,
               public IBasicPreview,
               public IMediaInformation,
               public IDVPluginOriginal,
               public IM2TSPluginOriginal,
               public IDVPluginMpegCapture,
               public Discaro::Com::ObjectRoot {
public:
    // The counter goes down again in the destructor, so it tells how many devices on this script
    // are still alive.
    explicit Device(std::shared_ptr<DeviceScript> script) : m_script(std::move(script)) { ++m_script->objects; }
    ~Device() override { --m_script->objects; }

    HRESULT RegisterNotifyWindow(HWND hwnd, DWORD* cookie) override
    {
        if (!cookie) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        *cookie = m_script->nextCookie++;
        m_script->windows.emplace_back(hwnd, *cookie);
        return S_OK;
    }
    HRESULT UnregisterNotify(DWORD cookie) override
    {
        std::lock_guard hold(m_script->mutex);
        EraseWindow(m_script->windows, cookie);
        return S_OK;
    }

    HRESULT DoCommand(DWORD command) override
    {
        {
            // The lock ends with this block because Called takes the same mutex itself.
            std::lock_guard hold(m_script->mutex);
            m_script->commands.push_back(command);
        }
        Called("DoCommand(" + Hex(command) + ")");
        // The answer depends on the number alone: 1 to 14 succeed and anything else gets the
        // unknown-command result. The result of Called is not used here.
        return command >= 1 && command <= 14 ? S_OK : static_cast<HRESULT>(kUnknownCommandResult);
    }
    HRESULT GetState(DWORD item, DWORD* value) override
    {
        if (!value) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        m_script->stateQueries.push_back(item);
        auto it = m_script->states.find(item);
        // An item the script does not list succeeds without writing, so the caller keeps the value
        // it passed in. A scripted failure leaves it alone too.
        if (it == m_script->states.end()) return S_OK;
        if (SUCCEEDED(it->second.first)) *value = it->second.second;
        return it->second.first;
    }
    HRESULT GetTimecode(TIMECODE* timecode) override
    {
        if (!timecode) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        // A failing result leaves the caller's timecode as it was.
        if (SUCCEEDED(m_script->timecodeResult)) *timecode = m_script->timecode;
        return m_script->timecodeResult;
    }
    HRESULT SetStatusPolingEnable(DWORD enable) override
    {
        std::lock_guard hold(m_script->mutex);
        m_script->polling = static_cast<int>(enable);
        return S_OK;
    }

    // Receive.
    HRESULT Create() override { return Called("Create()"); }
    HRESULT SetFolder(LPWSTR folder) override { return Called("SetFolder(" + Narrow(folder) + ")"); }
    HRESULT SetFileName(LPWSTR name, DWORD start) override
    {
        return Called("SetFileName(" + Narrow(name) + "," + Hex(start) + ")");
    }
    HRESULT SetSplitCondition(DWORD condition) override { return Called("SetSplitCondition(" + Hex(condition) + ")"); }
    // The call is logged whether or not the format is accepted. A failure scripted by name comes
    // first and is returned unchanged.
    HRESULT SetCaptureFormat(FUNCTION_LIST* format) override
    {
        HRESULT hr = Called("SetCaptureFormat(" + FormatName(format) + ")");
        // Taken only after Called has returned, since Called locks this mutex and then runs the
        // test's hook.
        std::lock_guard hold(m_script->mutex);
        const auto& accepted = m_script->acceptedFormats;
        // Only a list of exactly one GUID is checked, and only when the script names accepted
        // formats. With A accepted, a list of B fails, while a list of A and B, or any list when
        // none are named, passes.
        if (SUCCEEDED(hr) && format && format->dwFunctions == 1 && !accepted.empty() &&
            std::find(accepted.begin(), accepted.end(), format->pguidFunctions[0]) == accepted.end())
            hr = E_FAIL;
        return hr;
    }
    HRESULT CaptureStart() override { return Called("CaptureStart()"); }
    HRESULT CaptureStop() override { return Called("CaptureStop()"); }
    HRESULT IsStreamRunning(LONG* running) override
    {
        *running = 0;
        return S_OK;
    }
    HRESULT SetSplitFileSize(ULONGLONG size) override { return Called("SetSplitFileSize(" + Hex(size) + ")"); }
    HRESULT SetDiskReserveSize(ULONGLONG size) override { return Called("SetDiskReserveSize(" + Hex(size) + ")"); }
    HRESULT CreateAdvancedReceive() override { return Called("CreateAdvancedReceive()"); }
    HRESULT AddBatchCaptureItem(DWORD start, DWORD end, LPWSTR name, DWORD number) override
    {
        // A missing name is logged as null, which keeps it apart from an empty one: items 0 to 100
        // without a name, number 1, give AddBatchCaptureItem(0x0,0x64,null,0x1).
        return Called("AddBatchCaptureItem(" + Hex(start) + "," + Hex(end) + "," + (name ? Narrow(name) : "null") +
                      "," + Hex(number) + ")");
    }
    HRESULT BatchCaptureStart() override { return Called("BatchCaptureStart()"); }
    HRESULT BatchCaptureAbort() override { return Called("BatchCaptureAbort()"); }

    // Preview.
    HRESULT SetOwner(HWND window) override
    {
        return Called("SetOwner(" + Hex(reinterpret_cast<std::uintptr_t>(window)) + ")");
    }
    HRESULT SetRect(RECT* r) override
    {
        return Called("SetRect(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                      std::to_string(r->right) + "," + std::to_string(r->bottom) + ")");
    }
    HRESULT SetVisible(LONG visible) override { return Called("SetVisible(" + Hex(visible) + ")"); }
    HRESULT SetVolume(DWORD volume) override { return Called("SetVolume(" + Hex(volume) + ")"); }

    // Tape information.
    HRESULT GetTapeID(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetLastRecID(DWORD*) override { return E_NOTIMPL; }
    HRESULT ReadMIC() override { return Called("ReadMIC()"); }
    HRESULT GetCassetteLabel(LPWSTR* label) override
    {
        std::lock_guard hold(m_script->mutex);
        *label = nullptr;
        // No label is a success with a null pointer, not an error.
        if (m_script->cassetteLabel.empty()) return S_OK;
        // Room for the terminator is included: a label of 3 units takes 8 bytes. The block comes
        // from the COM task allocator, and the caller has to free it with CoTaskMemFree.
        const std::size_t bytes = (m_script->cassetteLabel.size() + 1) * sizeof(char16_t);
        *label = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (*label) std::copy_n(m_script->cassetteLabel.c_str(), m_script->cassetteLabel.size() + 1, *label);
        return S_OK;
    }
    HRESULT IsCleaningTape(LONG* cleaning) override
    {
        std::lock_guard hold(m_script->mutex);
        *cleaning = m_script->cleaningTape ? 1 : 0;
        return S_OK;
    }
    HRESULT GetRecInfoCount(DWORD* count) override
    {
        std::lock_guard hold(m_script->mutex);
        *count = static_cast<DWORD>(m_script->recordings.size());
        // The count is written even when the scripted result is a failure.
        return m_script->recInfoCountResult;
    }
    HRESULT GetRecInfo(DWORD request, IMediaRecInfo** records, DWORD* fetched) override
    {
        std::vector<DeviceScript::Recording> recordings;
        {
            std::lock_guard hold(m_script->mutex);
            // Copied so that the objects below are made without holding the mutex.
            recordings = m_script->recordings;
        }
        DWORD n = 0;
        // Stops at the smaller of the two numbers: asking for 5 when there are 2 gives 2 and still
        // S_OK. There is no position kept between calls, so each one starts at the first
        // recording.
        for (; n < request && n < recordings.size(); ++n)
            Discaro::Com::CreateObject<RecInfo>(nullptr, IID_IMediaRecInfo, reinterpret_cast<void**>(&records[n]),
                                                recordings[n]);
        *fetched = n;
        return S_OK;
    }
    HRESULT ScanTape(DWORD parameter) override { return Called("ScanTape(" + Hex(parameter) + ")"); }
    HRESULT ScanAbort() override { return Called("ScanAbort()"); }

    // Decoder and MPEG faces.
    HRESULT IsTervaneDVDecoder(LONG* yes) override
    {
        *yes = 1;
        return S_OK;
    }
    HRESULT GetVideoDecodeSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoDecodeProperty(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetVideoDecodeProperty(DWORD value) override
    {
        // Decoder and MPEG values are logged in decimal, unlike the hex of the receive and preview
        // calls, so expected strings must be written that way.
        return Called("SetVideoDecodeProperty(" + std::to_string(value) + ")");
    }
    HRESULT SetVideoDecodeSize(LONG size, LONG interlace) override
    {
        return Called("SetVideoDecodeSize(" + std::to_string(size) + "," + std::to_string(interlace) + ")");
    }
    HRESULT GetMpegVideoBitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT SetMpegVideoBitRate(LONG rate) override { return Called("SetMpegVideoBitRate(" + std::to_string(rate) + ")"); }
    HRESULT GetMpegAudioBitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT SetMpegAudioBitRate(LONG) override { return E_NOTIMPL; }

protected:
    // The order of the checks carries the script's switches. With noReceive set, everything below
    // that line is refused, preview, tape information and decoder faces included, while the device
    // and control faces above it still answer. With noControl or noPreview only that one interface
    // is missing.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IBasicDevice) return static_cast<IBasicDevice*>(this);
        if (iid == IID_IBasicDeviceControl && !m_script->noControl) return static_cast<IBasicDeviceControl*>(this);
        if (m_script->noReceive) return nullptr;
        // Device derives from IBasicReceive only by way of IAdvancedReceive, so the pointer is
        // converted through it.
        if (iid == IID_IBasicReceive) return static_cast<IBasicReceive*>(static_cast<IAdvancedReceive*>(this));
        if (iid == IID_IAdvancedReceive) return static_cast<IAdvancedReceive*>(this);
        if (iid == IID_IBasicPreview && !m_script->noPreview) return static_cast<IBasicPreview*>(this);
        if (iid == IID_IMediaInformation) return static_cast<IMediaInformation*>(this);
        if (iid == IID_IDVPluginOriginal) return static_cast<IDVPluginOriginal*>(this);
        if (iid == IID_IM2TSPluginOriginal) return static_cast<IM2TSPluginOriginal*>(this);
        if (iid == IID_IDVPluginMpegCapture) return static_cast<IDVPluginMpegCapture*>(this);
        return nullptr;
    }

private:
    // Logs the call, then looks up a scripted failure by the text before the bracket:
    // SetVolume(0x50) is looked up as SetVolume. A name without an entry succeeds, and a failing
    // call is logged all the same.
    HRESULT Called(const std::string& call)
    {
        HRESULT hr = S_OK;
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard hold(m_script->mutex);
            m_script->calls.push_back(call);
            const auto name = call.substr(0, call.find('('));
            if (auto it = m_script->failing.find(name); it != m_script->failing.end()) hr = it->second;
            // The hook is copied and run after the lock is released, so it can use script methods
            // that lock, such as SendEvent or CallsNamed. It runs on the caller's thread before
            // the result is returned.
            hook = m_script->onCall;
        }
        if (hook) hook(call);
        return hr;
    }

    std::shared_ptr<DeviceScript> m_script;
};

// All objects created from one EventManager share one script, so a window registered through one
// can be removed through another with its cookie.
class EventManagerObject : public IDeviceEventManager, public Discaro::Com::ObjectRoot {
public:
    explicit EventManagerObject(std::shared_ptr<EventManagerScript> script) : m_script(std::move(script))
    {
        ++m_script->objects;
    }
    ~EventManagerObject() override { --m_script->objects; }
    HRESULT Unregister(DWORD cookie) override
    {
        std::lock_guard hold(m_script->mutex);
        m_script->calls.push_back("Unregister(" + std::to_string(cookie) + ")");
        EraseWindow(m_script->windows, cookie);
        return S_OK;
    }
    HRESULT RegisterWindow(HWND window, DWORD count, const GUID* functions, DWORD* cookie) override
    {
        std::lock_guard hold(m_script->mutex);
        m_script->calls.push_back("Register");
        // The asked-for functions are noted before the result is checked, so a test sees them for
        // refused registrations too. Only a successful one uses up a cookie and stores the window.
        m_script->functions.emplace_back(functions, functions + count);
        if (FAILED(m_script->registerResult)) return m_script->registerResult;
        *cookie = m_script->nextCookie++;
        m_script->windows.emplace_back(window, *cookie);
        return S_OK;
    }
    HRESULT RegisterDevice(IEventManagerCallback*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT Start() override
    {
        std::lock_guard hold(m_script->mutex);
        m_script->calls.push_back("Start");
        return m_script->startResult;
    }
    HRESULT Stop() override { return S_OK; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IDeviceEventManager ? static_cast<IDeviceEventManager*>(this) : nullptr;
    }

private:
    std::shared_ptr<EventManagerScript> m_script;
};

class Plugin : public IDeviceEnum, public Discaro::Com::ObjectRoot {
public:
    explicit Plugin(std::shared_ptr<PluginScript> script) : m_script(std::move(script)) { ++m_script->created; }

    // Makes one moniker per scripted device, named by position: the first is @fake:device0. The
    // device list is read now, so devices added to the script later need a new enumerator.
    HRESULT CreateEnumrator(IEnumMoniker** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (FAILED(m_script->enumResult)) return m_script->enumResult;
        std::vector<Ptr<IMoniker>> monikers;
        int n = 0;
        for (const auto& device : m_script->devices) {
            Discaro::Com::MonikerSpec spec;
            spec.displayName = u"@fake:device" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
            // A local copy for the lambda to capture, so the moniker keeps the script alive after
            // the Plugin is gone.
            auto script = m_script;
            spec.bind = [script, device](REFIID iid, void** object) -> HRESULT {
                // Read when the moniker is bound, not when it is made, so a test can change the
                // result after enumeration. Each successful bind makes a new Device over the same
                // DeviceScript.
                if (FAILED(script->bindResult)) return script->bindResult;
                return CreateDevice(device, iid, object);
            };
            Ptr<IMoniker> m;
            const HRESULT hr = Discaro::Com::CreateMoniker(std::move(spec), m.Out());
            // The monikers made so far are released by their Ptr, and the output is still null.
            if (FAILED(hr)) return hr;
            monikers.push_back(m);
        }
        return Discaro::Com::CreateEnumMoniker(monikers, out);
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IDeviceEnum ? static_cast<IDeviceEnum*>(this) : nullptr;
    }

private:
    std::shared_ptr<PluginScript> m_script;
};

// Answers with the script's class list whatever functions are asked for, and keeps the question
// for the test to inspect.
class FinderObject : public IPluginFinder, public Discaro::Com::ObjectRoot {
public:
    explicit FinderObject(std::shared_ptr<FinderScript> script) : m_script(std::move(script)) { ++m_script->created; }

    HRESULT FindPlugins(FUNCTION_LIST functions, CLASS_LIST* classes) override
    {
        if (!classes) return E_POINTER;
        // Replaces the previous question, so only the latest one is kept.
        m_script->asked.assign(functions.pguidFunctions, functions.pguidFunctions + functions.dwFunctions);
        if (FAILED(m_script->result)) return m_script->result;
        classes->dwClasses = static_cast<DWORD>(m_script->classes.size());
        // One slot more than needed, so an empty list still asks for a block of nonzero size: 2
        // classes take 3 slots. The caller has to free it with CoTaskMemFree.
        classes->pClasses = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID) * (m_script->classes.size() + 1)));
        if (!classes->pClasses) return E_OUTOFMEMORY;
        std::copy(m_script->classes.begin(), m_script->classes.end(), classes->pClasses);
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IPluginFinder ? static_cast<IPluginFinder*>(this) : nullptr;
    }

private:
    std::shared_ptr<FinderScript> m_script;
};

} // namespace

// Returns when every window has handled the event or run out its time. The list is copied and the
// lock dropped first, because a handler on another thread may call a device method that takes the
// mutex, and the two would wait for each other. A window that unregisters after the copy can still
// get this event.
void DeviceScript::SendEvent(DWORD code, LPARAM parameter)
{
    std::vector<std::pair<HWND, DWORD>> targets;
    {
        std::lock_guard hold(mutex);
        targets = windows;
    }
    SendToWindows(RegisterWindowMessageW(kDeviceEventMessage), targets, true, code, parameter);
}

// Events still queued are dropped, because the sender looks at m_quit before the queue; call Drain
// first if they must arrive. The thread has to end before the members it uses are destroyed.
DeviceScript::~DeviceScript()
{
    if (m_sender) {
        {
            std::lock_guard hold(m_queueLock);
            m_quit = true;
        }
        SetEvent(m_wake);
        WaitForSingleObject(m_sender, INFINITE);
        CloseHandle(m_sender);
    }
    if (m_wake) CloseHandle(m_wake);
    if (m_idle) CloseHandle(m_idle);
}

void DeviceScript::Enqueue(Posted posted)
{
    std::lock_guard hold(m_queueLock);
    // The first post makes the thread and its events, so a script that never posts has none.
    // m_wake resets itself when the sender wakes; m_idle stays set until the next post.
    if (!m_sender) {
        m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        m_sender = CreateThread(nullptr, 0, &DeviceScript::SenderThread, this, 0, nullptr);
    }
    m_queue.push_back(std::move(posted));
    // Reset under the same lock the sender holds when it finds the queue empty and sets it, so the
    // event is not left set while this entry waits.
    ResetEvent(m_idle);
    SetEvent(m_wake);
}

void DeviceScript::PostEvent(DWORD code, LPARAM parameter)
{
    Posted p;
    p.code = code;
    p.parameter = parameter;
    Enqueue(std::move(p));
}

// Copies the path and date into the queue entry, so the caller's may go as soon as this returns. A
// null date is carried as hasDate being false.
void DeviceScript::PostFileCompleted(const std::u16string& path, const std::tm* date)
{
    Posted p;
    p.code = kEventFileCompleted;
    p.parameter = 0;
    p.path = path;
    p.file = true;
    if (date) {
        p.hasDate = true;
        p.date = *date;
    }
    Enqueue(std::move(p));
}

// The sender sets m_idle only after its last send has returned, so afterwards the events posted
// before have been handled or timed out. Returns at once when nothing was ever posted.
void DeviceScript::Drain()
{
    if (m_idle) WaitForSingleObject(m_idle, INFINITE);
}

DWORD DeviceScript::SenderThread(void* argument)
{
    auto* self = static_cast<DeviceScript*>(argument);
    for (;;) {
        WaitForSingleObject(self->m_wake, INFINITE);
        // Empties the queue on each wake, since several posts may set the auto-reset event only
        // once.
        for (;;) {
            Posted p;
            {
                std::lock_guard hold(self->m_queueLock);
                // Checked before each entry, so quitting waits for at most the event being sent.
                if (self->m_quit) return 0;
                if (self->m_queue.empty()) {
                    SetEvent(self->m_idle);
                    break;
                }
                p = std::move(self->m_queue.front());
                self->m_queue.pop_front();
            }
            if (p.file) {
                // The path, date and block are locals that last until SendEvent returns, so a
                // receiver that wants them later must copy them while handling the message.
                std::u16string path = p.path;
                RecordingDate36 date = ToRecordingDate(p.date);
                FileCompletedEvent block{path.data(), 0, p.hasDate ? &date : nullptr};
                self->SendEvent(p.code, reinterpret_cast<LPARAM>(&block));
            } else {
                self->SendEvent(p.code, p.parameter);
            }
        }
    }
}

// Matches the start of the logged text, not the whole name: Create also finds
// CreateAdvancedReceive(), while Create( finds only Create(). An empty prefix returns every call.
std::vector<std::string> DeviceScript::CallsNamed(const std::string& prefix)
{
    std::lock_guard hold(mutex);
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// Empties both logs together, as DoCommand writes to each. State queries, registered windows and
// scripted answers stay.
void DeviceScript::ClearCalls()
{
    std::lock_guard hold(mutex);
    calls.clear();
    commands.clear();
}

// Works as the device's SendEvent does, but with the plug-in message and a first word of 0 in
// place of the cookie.
void EventManagerScript::SendEvent(DWORD code, LPARAM parameter)
{
    std::vector<std::pair<HWND, DWORD>> targets;
    {
        std::lock_guard hold(mutex);
        targets = windows;
    }
    SendToWindows(RegisterWindowMessageW(kPluginEventMessage), targets, false, code, parameter);
}

EventManager::EventManager(std::shared_ptr<EventManagerScript> script)
{
    // The lambda holds the script, so it lives at least as long as the registered factory.
    m_cookie = Register(CLSID_DeviceEventManager, [script](REFIID iid, void** out) {
        return Discaro::Com::CreateObject<EventManagerObject>(nullptr, iid, out, script);
    });
}

EventManager::~EventManager()
{
    // Ends the creation of new objects only; those already handed out live on with their share of
    // the script.
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

// Gives a device directly, without a plug-in; binding a Plugin's moniker ends here too.
HRESULT CreateDevice(std::shared_ptr<DeviceScript> script, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Device>(nullptr, iid, out, std::move(script));
}

// Several can be registered side by side under different class ids, each with its own script, as a
// finder's list may name more than one.
PluginClass::PluginClass(REFCLSID clsid, std::shared_ptr<PluginScript> script)
{
    m_cookie = Register(clsid, [script](REFIID iid, void** out) {
        return Discaro::Com::CreateObject<Plugin>(nullptr, iid, out, script);
    });
}

PluginClass::~PluginClass()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

Finder::Finder(std::shared_ptr<FinderScript> script)
{
    m_cookie = Register(CLSID_PluginFinder, [script](REFIID iid, void** out) {
        return Discaro::Com::CreateObject<FinderObject>(nullptr, iid, out, script);
    });
}

Finder::~Finder()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

} // namespace Capvault::Fake
