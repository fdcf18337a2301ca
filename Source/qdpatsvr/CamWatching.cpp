/*
 * Finds a DV camcorder that answers the probe frame, then trades status bytes with it from a
 * worker thread. Each Poll sends the current host status and gets the camera's status back; the
 * mediator turns that into link commands, a program start or a new link state, and the state picks
 * the next host status from kHostStatus. Link records popped from the queue set the state too,
 * each followed by a poll. The device mutex keeps Forget from destroying a device in mid-exchange,
 * and the mediator's monitor covers state changes. Activate must find a device before it lets the
 * worker poll.
 */
#include "CamWatching.h"
#include "LanexDevice.h"

#include <sched.h>

#include "Com/Bstr.h"
#include "Com/Com.h"
#include "Com/Variant.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"

using Discaro::Com::Ptr;

namespace Qdpatsvr {

namespace {

// The name under which the system lists the DV driver's capture filters.
constexpr char16_t kDvDriverName[] = u"Microsoft DV Camera and VCR";

// Host status by link state; state 8 shows 48 only when its record's flag
// was set.
constexpr BYTE kHostStatus[17] = {16, 0, 240, 17, 66, 226, 225, 32, 48, 56, 63, 64, 66, 226, 225, 0, 224};
constexpr int kFlaggedState = 8;
constexpr BYTE kUnflaggedHostStatus = 240;

// Link record code -> link state; -1: ignored.
int StateOfCode(std::uint8_t code)
{
    // Codes 0 to 11 become states 3 to 14, so code 5 gives state 8, the one whose host status
    // depends on the flag. Code 12 and codes 14 to 254 are ignored.
    if (code <= 11) return code + 3;
    if (code == 13) return 15;
    if (code == 255) return 16;
    return -1;
}

AvcFrame BaseFrame(const std::array<std::uint8_t, 3>& companyId)
{
    // Bytes 11 and 12 are set by the two callers below. Byte 0 is the AV/C STATUS command type on
    // the way out and the response code on the way back, and byte 13 goes out as 0xFF to be filled
    // by the answer.
    return {0x01, 0x20, 0x00, companyId[0], companyId[1], companyId[2], 0x02, 0x04, 0x02, 0x03, 0x01, 0x00, 0x00, 0xFF};
}

std::u16string ReadBagText(IMoniker* moniker, const char16_t* name)
{
    Ptr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag) return {};
    VARIANT v;
    VariantInit(&v);
    std::u16string text;
    // The text is copied into the string here because VariantClear frees the BSTR it came from.
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) text = Discaro::Com::BstrView(v.bstrVal);
    VariantClear(&v);
    return text;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds the ASCII letters only; any other character must match exactly.
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

AvcFrame ProbeFrame(const std::array<std::uint8_t, 3>& companyId)
{
    AvcFrame f = BaseFrame(companyId);
    f[11] = 0x00;
    f[12] = 0x10;
    return f;
}

AvcFrame ExchangeFrame(const std::array<std::uint8_t, 3>& companyId, BYTE hostStatus)
{
    AvcFrame f = BaseFrame(companyId);
    f[11] = 0x10;
    f[12] = hostStatus;
    return f;
}

// ---------------------------------------------------------------- device

LanexDevice::LanexDevice(Ptr<IBaseFilter> filter, const std::array<std::uint8_t, 3>& companyId)
    : m_filter(std::move(filter)), m_companyId(companyId)
{ }

std::unique_ptr<LanexDevice> LanexDevice::Create(IMoniker* moniker, const std::array<std::uint8_t, 3>& companyId)
{
    Ptr<IBaseFilter> filter;
    if (!moniker || FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid())) || !filter)
        return nullptr;
    std::unique_ptr<LanexDevice> device(new LanexDevice(std::move(filter), companyId));
    AvcFrame probe = ProbeFrame(companyId);
    // Send does not judge the reply, so the frame is checked here. One that comes back unchanged
    // still starts with 0x01 and fails IsGoodResponse; a good one also needs at least 0x10 in byte
    // 13.
    if (device->Send(probe) != ExchangeResult::Answered || !IsGoodResponse(probe) || probe[13] < 0x10) return nullptr;
    device->m_path = ReadBagText(moniker, u"DevicePath");
    return device;
}

ExchangeResult LanexDevice::Send(AvcFrame& frame)
{
    // The interface is fetched before the lock is taken, so this early return has nothing to give
    // back.
    Ptr<IAMExtTransport> transport;
    if (FAILED(m_filter->QueryInterface(IID_IAMExtTransport, transport.OutVoid())) || !transport)
        return ExchangeResult::Failed;
    // A command sent past a holder would meet that holder's command on the
    // bus: when the lock stays taken the command waits for the next tick.
    if (!m_lock.Enter()) {
        TrayLog("the AV/C command lock stayed taken; no status exchanged");
        return ExchangeResult::Skipped;
    }
    LONG length = static_cast<LONG>(frame.size());
    // One buffer carries the command out and the answer in, which is why the caller's frame is
    // changed in place. The cast only fits the parameter type; the length counts bytes, not
    // characters.
    auto data = reinterpret_cast<LPOLESTR>(frame.data());
    transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, &data);
    m_lock.Leave();
    return ExchangeResult::Answered;
}

ExchangeResult LanexDevice::Exchange(BYTE& statusOut, BYTE hostStatus)
{
    AvcFrame frame = ExchangeFrame(m_companyId, hostStatus);
    const ExchangeResult sent = Send(frame);
    if (sent != ExchangeResult::Answered) return sent;
    if (!IsGoodResponse(frame)) return ExchangeResult::Failed;
    statusOut = frame[13];
    return ExchangeResult::Answered;
}

// ---------------------------------------------------------------- devices

LanexDeviceManager::LanexDeviceManager(const TraySettings& settings) : m_settings(settings)
{ }

LanexDeviceManager::~LanexDeviceManager() = default;

bool LanexDeviceManager::Scan()
{
    std::lock_guard hold(m_mutex);
    // False also when a device is already current, so a second arrival does not start the
    // animation again through Activate.
    if (m_device) return false;
    Ptr<ICreateDevEnum> enumerator;
    Ptr<IEnumMoniker> list;
    // An empty category gives S_FALSE, which FAILED would let through, hence the comparison with
    // S_OK.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                enumerator.OutVoid())) ||
        enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0) != S_OK || !list)
        return false;
    Ptr<IMoniker> moniker;
    while (list->Next(1, moniker.Out(), nullptr) == S_OK && moniker) {
        if (ReadBagText(moniker.Get(), u"FriendlyName") != kDvDriverName) continue;
        if (auto device = LanexDevice::Create(moniker.Get(), m_settings.companyId)) {
            m_device = std::move(device);
            return true;
        }
    }
    return false;
}

void LanexDeviceManager::Forget()
{
    std::lock_guard hold(m_mutex);
    m_device.reset();
}

ExchangeResult LanexDeviceManager::Exchange(BYTE& statusOut, BYTE hostStatus)
{
    if (IsCompetingProgramRunning(m_settings.competingLock)) return ExchangeResult::Skipped;
    std::lock_guard hold(m_mutex);
    if (!m_device) return ExchangeResult::Failed;
    // The mutex stays held for the whole exchange, so a Forget or Scan from another thread waits
    // for it, including up to 5000 ms spent on the command lock.
    return m_device->Exchange(statusOut, hostStatus);
}

bool LanexDeviceManager::IsCurrentDevice(std::u16string_view path) const
{
    std::lock_guard hold(m_mutex);
    return m_device && SameIgnoringCase(m_device->DevicePath(), path);
}

bool LanexDeviceManager::HasDevice() const
{
    std::lock_guard hold(m_mutex);
    return m_device != nullptr;
}

// ---------------------------------------------------------------- mediator

void DevAppMediator::SetState(int state, bool flag)
{
    // The bounds are those of kHostStatus, which is indexed by the state below.
    if (state < 0 || state > 16) return;
    // OnLinkRecord and Poll call this with the monitor already held, so it has to be one that the
    // same thread can enter again.
    SKSynchronized hold(this);
    m_linkState = state;
    m_hostStatus = state == kFlaggedState && !flag ? kUnflaggedHostStatus : kHostStatus[state];
}

void DevAppMediator::OnLinkRecord(const LinkRecord& record)
{
    SKSynchronized hold(this);
    const int state = StateOfCode(record[1]);
    if (state < 0) return;
    // Byte 5 matters for state 8 only: code 5 with a nonzero byte 5 shows 48, with a zero byte
    // 240.
    SetState(state, state == kFlaggedState ? record[5] != 0 : true);
}

void DevAppMediator::Poll()
{
    SKSynchronized hold(this);
    BYTE status = 0;
    const ExchangeResult result = m_devices ? m_devices->Exchange(status, m_hostStatus.load()) : ExchangeResult::Failed;
    if (result == ExchangeResult::Skipped) return;
    if (result == ExchangeResult::Failed) {
        // The link state is kept, but with the last status at 0 a command status seen after the
        // failure counts as a change and sends its command again.
        m_hostStatus = 0;
        m_lastStatus = 0;
        return;
    }
    const BYTE last = m_lastStatus.load();
    // The camera statuses that ask for a command, once per change to them.
    static constexpr struct {
        BYTE status;
        std::uint8_t command;
    } kCommands[] = {{19, kCommandStatus19}, {65, kCommandStatus65}, {67, kCommandStatus67}, {68, kCommandStatus68}};
    for (const auto& c : kCommands) {
        if (status != c.status) continue;
        // The status is remembered even when the command fails, so 19, 19 sends one command, not
        // two. A failure leads to state 16, which shows 224.
        if (last != status && !m_link->SendCommand(c.command)) SetState(16, true);
        m_lastStatus = status;
        return;
    }
    switch (status) {
    case 0:
    case 224:
        if (m_link->IsAutomaticProgramAbsent()) SetState(0, true);
        break;
    case 16:
        if (m_linkState == 0 && !m_link->IsAutomaticProgramAbsent()) SetState(1, true);
        break;
    case 17:
        // Starts the program only when 17 directly follows 16 in link state 0. With the statuses
        // 16, 17 a successful start gives state 2 and host status 240, a failed one state 16 and
        // 224; a repeated 17 does nothing.
        if (last == 16 && m_linkState == 0) SetState(m_link->StartAutomaticProgram() ? 2 : 16, true);
        break;
    case 254: {
        bool sent = false, delivered = false;
        if (last != 254) {
            sent = true;
            delivered = m_link->SendCommand(kCommandStatus254);
            if (delivered) SetState(15, true);
        }
        if (m_link->IsAutomaticProgramAbsent()) SetState(0, true);
        // Comes last so that an undelivered command wins over the state 0 set just above: the host
        // status ends at 224, not 16.
        if (sent && !delivered) SetState(16, true);
        break;
    }
    default: break;
    }
    m_lastStatus = status;
}

// ---------------------------------------------------------------- watcher

CamWatcherThread::CamWatcherThread(DevAppMediator& mediator, DiscaroManager& link, DWORD periodMs)
    : m_mediator(mediator),
      m_link(link),
      m_periodMs(periodMs),
      m_stop(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_run(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // The thread starts paused, since m_run is created unsignalled and Run blocks on it before its
    // first poll.
    if (m_stop && m_run) m_thread = std::thread([this] { Run(); });
}

CamWatcherThread::~CamWatcherThread()
{
    if (m_thread.joinable()) {
        // A paused thread waits on m_run alone, so m_stop by itself would leave the join hanging.
        SetEvent(m_run);
        SetEvent(m_stop);
        m_thread.join();
    }
    if (m_stop) CloseHandle(m_stop);
    if (m_run) CloseHandle(m_run);
}

void CamWatcherThread::Resume()
{
    if (m_run) SetEvent(m_run);
}

void CamWatcherThread::Pause()
{
    // Does not wait for the worker: a poll under way finishes, and the thread blocks when it next
    // reaches m_run.
    if (m_run) ResetEvent(m_run);
}

void CamWatcherThread::Run()
{
    // Taking part in the clock: while this thread polls the camcorder, the
    // program is not idle, though its message loop has nothing due.
    Discaro::Events::Clock::JoinThread();
    // A guard object, so the clock is also left when CoInitializeEx fails and Run returns early.
    struct Leave {
        ~Leave() { Discaro::Events::Clock::LeaveThread(); }
    } leave;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    // When both are signalled the wait reports the lower index, so the stop event comes first.
    const HANDLE waits[2] = {m_stop, m_link.QueueEvent()};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, m_periodMs);
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) break;
        WaitForSingleObject(m_run, INFINITE);
        // Destruction sets both events: leave before polling once more.
        if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) break;
        LinkRecord record;
        if (m_link.PopRecord(record)) m_mediator.OnLinkRecord(record);
        // Polls at least once per wake and once after each record: three queued records give three
        // polls, a plain timeout gives one. Polling between records lets the camera see each
        // state's host status.
        for (;;) {
            m_mediator.Poll();
            sched_yield();
            if (!m_link.PopRecord(record)) break;
            m_mediator.OnLinkRecord(record);
        }
    }
    CoUninitialize();
}

// ---------------------------------------------------------------- manager

CamWatchingManager::CamWatchingManager(TrayAnimation* icon, const TraySettings& settings, DWORD periodMs)
    : m_icon(icon), m_link(settings), m_devices(settings), m_watcher(m_mediator, m_link, periodMs)
{
    // The worker thread already exists here, but it cannot poll until Resume, so the pointers are
    // in place before it uses them. As the last-declared of the working members, the watcher is
    // also joined before the link and devices go.
    m_mediator.Attach(&m_link, &m_devices);
}

CamWatchingManager::~CamWatchingManager()
{
    Stop();
}

void CamWatchingManager::Start()
{
    Activate();
    m_enabled = true;
}

void CamWatchingManager::Stop()
{
    // Cleared before the device is dropped, so a device arrival handled after this does not
    // activate again.
    m_enabled = false;
    Deactivate();
}

void CamWatchingManager::Activate()
{
    if (!m_devices.Scan()) return;
    m_watcher.Resume();
    if (m_icon) m_icon->StartAnimation();
}

void CamWatchingManager::Deactivate()
{
    if (m_icon) m_icon->StopAnimation();
    // Paused before Forget, so that the worker does not go on polling without a device.
    m_watcher.Pause();
    m_devices.Forget();
}

bool CamWatchingManager::IsBusy() const
{
    if (!IsGuiProgramRunning()) return false;
    const BYTE host = m_mediator.HostStatus();
    // 0 is shown in states 1 and 15 and after a failed exchange, 16 in state 0.
    return host != 0 && host != 16;
}

void CamWatchingManager::OnDeviceArrival()
{
    if (m_enabled) Activate();
}

void CamWatchingManager::OnDeviceRemoval(std::u16string_view path)
{
    if (m_devices.IsCurrentDevice(path)) OnCurrentDeviceRemoved();
}

void CamWatchingManager::OnCurrentDeviceRemoved()
{
    if (m_enabled) Deactivate();
}

} // namespace Qdpatsvr
