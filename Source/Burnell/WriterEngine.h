#pragma once
// Below the manager: the engine session, the writer drive with its medium,
// and the once-a-period poll of a running erase or write. Private to
// Burnell.
//
// Threads: the plain commands run on the manager's caller, create by force
// on its own command thread, polls and job ends on the job's timer thread.
// The drive's job flags are atomics for that reason.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Burn/BurnEngine.h"
#include "ILBurnellManager.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"

namespace Varnis {

class __attribute__((visibility("default"))) NotExistLibraryException : public std::runtime_error {
public:
    explicit NotExistLibraryException(const char* text);
    ~NotExistLibraryException() override;
};

int PollPeriod();

// One engine session: Init and a handle; released and ended with it.
class EngineSession {
public:
    // Throws NotExistLibraryException when the engine gives no handle.
    EngineSession();
    virtual ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    Discaro::Burn::DWORD GetHandle() const { return handle; }
    Discaro::Burn::IBurnEngine& Engine() const { return engine; }

private:
    Discaro::Burn::IBurnEngine& engine;
    Discaro::Burn::DWORD release = 0;
    Discaro::Burn::DWORD handle = 0;
};

// Ticks its observers at once and then once a period until stopped; deletes
// itself when its thread ends.
class DvdWaitableTimer : public SKThread {
public:
    explicit DvdWaitableTimer(int periodMs);
    ~DvdWaitableTimer() override;

    void run() override;
    // No tick starts after this returns; one running on another thread has
    // ended. May be called from a tick.
    void Stop();
    SKObservable* Observable() { return &observable; }

private:
    std::recursive_mutex tickLock;
    std::mutex sleepLock;
    std::condition_variable wake;
    std::atomic<bool> running{true};
    int period;
    SKObservable observable;
};

class DvdMedia {
public:
    // Reads the medium; throws std::runtime_error "Media is not inserted."
    DvdMedia(EngineSession* engineSession, Discaro::Burn::DWORD unit);

    int GetKind() const;
    // Copies the IFO backups, builds the image and starts the write.
    bool Write(const LFolder& image, const LString& label, const LFolder& work);
    void Abort();

private:
    static void CopyIfoBackups(const LFolder& image);
    bool addFolder(const LString& imagePath, const LString& relative);

    EngineSession* session;
    Discaro::Burn::DWORD drive;
    Discaro::Burn::DWORD erasable = 0, mediumType = 0, mediumFormat = 0, tracks = 0, used = 0, free = 0;
    Discaro::Burn::DWORD extended = 0;
};

class DvdDrive : public SKObserver {
public:
    DvdDrive(EngineSession* engineSession, Discaro::Burn::DWORD driveUnit);
    ~DvdDrive() override;

    void update(SKObservable* source, void* argument) override;
    SKObservable* Observable() { return &observable; }

    bool IsWriterUnit();
    Discaro::Burn::DWORD GetUnit() const { return unit; }
    DvdMedia* GetMedia();
    int GetMediaKind();

    void Eject();
    int Format();
    int CreateDvd(const LFolder& image, const LString& label, const LFolder& work);
    int CreateDvdByForce(const LFolder& image, const LString& label, const LFolder& work);
    int AbortFormat();
    int AbortCreate();
    int AbortCreateByForce();

private:
    void LockDrive();
    void UnlockDrive();
    void RenewMedia();
    void StartErase();
    bool StartWrite(const LFolder& image, const LString& label, const LFolder& work);
    void StartTimer();
    void StopTimer();
    int GetRunningStatus(int& percent);
    void PollErase();
    void PollWrite();
    void EndErase();
    void EndWrite();
    void WaitWhileErasing();
    void Notify(LBurnellCommandResult& result, int status);

    SKObservable observable;
    DvdMedia* media = nullptr;
    std::atomic<bool> locked{false};
    EngineSession* session;
    Discaro::Burn::DWORD unit;
    std::atomic<bool> abortRequested{false};
    std::atomic<DvdWaitableTimer*> timer{nullptr};
    std::atomic<bool> erasing{false};
    std::atomic<bool> writing{false};
    std::atomic<int> eraseOutcome{0};
    std::atomic<bool> eraseReported{true};
    std::mutex resultLock; // the two results are written by the job's threads
    std::mutex pollLock; // held for a whole poll
    LBurnellCommandResult writeResult{0, 0, 0};
    LBurnellCommandResult eraseResult{1, 0, 0};
};

class WriterEngine {
public:
    explicit WriterEngine(SKObserver* relay);
    ~WriterEngine();

    int CheckReady();
    int CheckImage(const LFolder& image);
    int Eject();
    int FormatDvd();
    int CreateDvd(const LFolder& image, const LString& label, const LFolder& work);
    int CreateDvdByForce(const LFolder& image, const LString& label, const LFolder& work);
    int AbortFormatDvd();
    int AbortCreateDvd();
    int AbortCreateDvdByForce();
    bool IsWriterAvailable() const { return session != nullptr; }
    WriterDriveStatus* GetDriveStatus();
    void Reset();

private:
    void FindDrive();
    static EngineSession* OpenSession();

    EngineSession* session = nullptr;
    DvdDrive* drive = nullptr;
    SKObserver* owner;
    WriterDriveStatus status{0, 0, 0};
};

} // namespace Varnis
