#pragma once
// Camcorder watching: finds a connected DV camcorder of the maker, exchanges
// one vendor-dependent AV/C STATUS with it every second, and mediates between
// its status byte and the automatic-mode program (DiscaroManager.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AvcCmdLock.h"
#include "Base/WinTypes.h"
#include "DiscaroManager.h"
#include "Pfsrc/SKSync.h"
#include "TrayConfig.h"

namespace Qdpatsvr {

// The AV/C frame of the maker's camera STATUS; byte 13 carries the answer.
inline constexpr std::size_t kAvcFrameBytes = 14;
using AvcFrame = std::array<BYTE, kAvcFrameBytes>;
AvcFrame ProbeFrame(const std::array<std::uint8_t, 3>& companyId);
AvcFrame ExchangeFrame(const std::array<std::uint8_t, 3>& companyId, BYTE hostStatus);
// An answer counts only when the device reports STABLE (0x0C).
inline bool IsGoodResponse(const AvcFrame& frame)
{
    return frame[0] == 0x0C;
}

// What one exchange gave.
enum class ExchangeResult {
    Failed, // no device, no interface, or no good answer
    Answered, // the camera's status came back
    Skipped, // nothing was sent (a competing program runs, or the AV/C lock
    // stayed taken): the tick changes nothing
};

class LanexDevice;

class LanexDeviceManager {
public:
    explicit LanexDeviceManager(const TraySettings& settings);
    ~LanexDeviceManager();

    // Only without a current device: the first video input device listed as
    // the DV driver's whose probe answers becomes current; true then.
    bool Scan();
    void Forget();
    ExchangeResult Exchange(BYTE& statusOut, BYTE hostStatus);
    // True when a device is current and its path equals path, letter case
    // aside.
    bool IsCurrentDevice(std::u16string_view path) const;
    bool HasDevice() const;

private:
    TraySettings m_settings;
    mutable std::mutex m_mutex;
    std::unique_ptr<LanexDevice> m_device;
};

// The link state (0 to 16) and the host status shown to the camcorder.
class DevAppMediator : public SKSyncObject {
public:
    DevAppMediator() = default;
    void Attach(DiscaroManager* link, LanexDeviceManager* devices)
    {
        m_link = link;
        m_devices = devices;
    }

    void SetState(int state, bool flag);
    void OnLinkRecord(const LinkRecord& record);
    void Poll();

    // Read without the monitor.
    BYTE HostStatus() const { return m_hostStatus.load(); }
    BYTE LastCameraStatus() const { return m_lastStatus.load(); }
    int LinkState() const { return m_linkState.load(); }

private:
    DiscaroManager* m_link = nullptr;
    LanexDeviceManager* m_devices = nullptr;
    std::atomic<BYTE> m_hostStatus{0};
    std::atomic<BYTE> m_lastStatus{0};
    std::atomic<int> m_linkState{1};
};

// The watcher: once a second, and after every link record, a poll.
class CamWatcherThread {
public:
    CamWatcherThread(DevAppMediator& mediator, DiscaroManager& link, DWORD periodMs = 1000);
    ~CamWatcherThread();
    CamWatcherThread(const CamWatcherThread&) = delete;
    CamWatcherThread& operator=(const CamWatcherThread&) = delete;

    void Resume();
    void Pause();

private:
    void Run();

    DevAppMediator& m_mediator;
    DiscaroManager& m_link;
    const DWORD m_periodMs;
    HANDLE m_stop = nullptr; // auto-reset
    HANDLE m_run = nullptr; // manual-reset
    std::thread m_thread;
};

// What the watching tells the notification icon.
class TrayAnimation {
public:
    virtual void StartAnimation() = 0;
    virtual void StopAnimation() = 0;

protected:
    virtual ~TrayAnimation() = default;
};

class CamWatchingManager {
public:
    CamWatchingManager(TrayAnimation* icon, const TraySettings& settings, DWORD periodMs = 1000);
    ~CamWatchingManager();

    void Start();
    void Stop();
    void Activate();
    void Deactivate();
    // A GUI program runs and the host status is neither 0 nor 16.
    bool IsBusy() const;
    bool IsCurrentDevice(std::u16string_view path) const { return m_devices.IsCurrentDevice(path); }

    // From the device-change window: a capture device arrived, or one was
    // removed (acted on only for the current device), while enabled.
    void OnDeviceArrival();
    void OnDeviceRemoval(std::u16string_view path);
    // The current device went (the caller has checked it was the current one).
    void OnCurrentDeviceRemoved();
    bool Enabled() const { return m_enabled.load(); }
    // A camcorder is current (watched while enabled).
    bool HasDevice() const { return m_devices.HasDevice(); }

    DevAppMediator& Mediator() { return m_mediator; }
    DiscaroManager& Link() { return m_link; }

private:
    TrayAnimation* m_icon;
    DevAppMediator m_mediator;
    DiscaroManager m_link;
    LanexDeviceManager m_devices;
    CamWatcherThread m_watcher;
    std::atomic<bool> m_enabled{false};
};

} // namespace Qdpatsvr
