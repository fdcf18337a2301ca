#pragma once
// The client of the TV recording software that runs beside us: over two TCP
// connections it learns the inputs, the recorder's figures and reservations,
// starts and stops a live MPEG stream and receives that stream into a file
// of the capture folder. Every call and every result runs on the thread
// that made the link (its loop watches the sockets); results reach the
// observers through a posted message, never inside a socket handler.
#include <cstdint>
#include <memory>

#include "Base/WinTypes.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LCommandResult.h"
#include "Utility/LString.h"
#include "VarnisKit/LMovieFormat.h"

class VhExLiveManagerImpl;
class CExLiveFunc;

// What observers are handed: code (low 24 bits of the posted word), value,
// and the link's stream file path (null when it holds none). One object
// serves every delivery; observers copy what they need during the call.
class LVhExLiveResult : public Varnis::LCommandResult {
public:
    LVhExLiveResult(unsigned code, int value) : m_code(code), m_value(value) { }
    unsigned GetCode() const { return m_code; }
    void SetCode(unsigned code) { m_code = code; }
    int GetValue() const { return m_value; }
    void SetValue(int value) { m_value = value; }
    const Varnis::LString* GetFilePath() const { return m_path; }
    void SetFilePath(const Varnis::LString* path) { m_path = path; }

private:
    unsigned m_code;
    int m_value;
    const Varnis::LString* m_path = nullptr;
};

// The two reads the recording planner needs; qualities 0 H, 1 S, 2 L.
class ILiveRecordingSpecs {
public:
    // The quality's state number (2: usable), its rate in bit/s, its picture
    // format number and whether the video system is NTSC; -3 unconnected.
    virtual int QueryRecordingSpec(int quality, int* bitRate, int* formatNumber, bool* isNtsc) = 0;
    virtual int CheckExLiveRecording(int quality, int minutes) = 0;

protected:
    ~ILiveRecordingSpecs() = default;
};

class VhExLiveManager final : public ILiveRecordingSpecs {
public:
    // Throws Varnis::OutOfMemoryException when the link cannot be made.
    VhExLiveManager();
    ~VhExLiveManager();
    VhExLiveManager(const VhExLiveManager&) = delete;
    VhExLiveManager& operator=(const VhExLiveManager&) = delete;

    void AddObserver(SKObserver* observer);
    void RemoveAllObservers();

    // 0 when both connections are up and have sent their opening command;
    // readiness comes later as result (1, 0).
    int Connect();
    void Disconnect();

    // The window the live picture is shown in (null: no picture). Reads the
    // decode option first: "MonitorDecodeOption" 1, 2 or 3 of the VhExLive
    // key; any other value, or none, keeps the option the link has.
    void SetMonitorWindow(HWND window);

    int GetInput();
    int SelectInput(int input);
    int QueryRecordingSpec(int quality, int* bitRate, int* formatNumber, bool* isNtsc) override;
    // Quality numbers: 1 S, 2 L, any other H.
    int StartExLive(int quality, int minutes);
    int StopExLive();
    int CheckExLiveRecording(int quality, int minutes) override;
    Varnis::LString GetExLiveFilePath() const;

private:
    friend CExLiveFunc& VhExLiveTestingFunc(VhExLiveManager& link);
    std::unique_ptr<VhExLiveManagerImpl> m_impl;
};

// The link's connections and picture, for tests.
CExLiveFunc& VhExLiveTestingFunc(VhExLiveManager& link);

// Chooses the best recorder quality whose rate a DVD movie of the given
// length can carry and checks that such a recording can start now; the
// check's answer, -9000 without a broadcast area, -9999 when none fits.
int PlanLiveRecording(int& quality, Varnis::LMovieFormat& format, int minutes, ILiveRecordingSpecs& client);

namespace VhExLiveTesting {
// The port of the TV software (3862 unless set); 0 restores it.
void SetPort(unsigned port);
} // namespace VhExLiveTesting
