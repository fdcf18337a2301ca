#pragma once
// A scripted engine for what no file can show: no engine at all, drives on
// chosen letters, media of every kind, and erases or writes that run, fail
// or are aborted as the script says. Every call is recorded. Thread-safe:
// the writer calls it from up to three threads.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BurnEngine.h"

namespace Discaro::Burn {

class DISCARO_BURN_API FakeBurnEngine : public IBurnEngine {
public:
    struct Medium {
        bool present = true;
        DWORD type = 0;
        DWORD format = FORMAT_BLANK;
        DWORD erasable = 0;
        DWORD tracks = 0;
        DWORD used = 0;
        DWORD free = 2295104; // a single-layer DVD
        DWORD extended = 0;
    };
    struct Unit {
        DWORD type = UNIT_DVD_WRITER;
        Medium medium;
    };
    // One answer of RunningStatus(ask); the last one of a script repeats.
    struct Step {
        DWORD result;
        DWORD current;
        DWORD total;
    };

    FakeBurnEngine();
    ~FakeBurnEngine() override;

    // --- the script (set before the writer runs, or under Lock) ---
    bool handleAvailable = true;
    std::map<DWORD, Unit> units;
    std::vector<Step> eraseScript{{RESULT_RUNNING, 50, 100}, {RESULT_OK, 100, 100}};
    std::vector<Step> writeScript{{RESULT_RUNNING, 50, 100}, {RESULT_OK, 100, 100}};
    DWORD unitStatus = 0; // after a job's end
    DWORD discInfo2Result = 0; // non-zero: DiscInfo2 fails, still filling in the kind
    // The n-th call (from 1) of the drive and job calls fails, recorded as
    // "(failed) <call>"; 0: none does.
    int failCall = 0;
    DWORD failNewImage = 0, failAddFolder = 0, failAddFile = 0, failWriteImage = 0;
    bool throwInAddFile = false; // as memory running out while the image is put together

    // --- what happened ---
    std::vector<std::string> Calls();
    bool Locked(DWORD unit);
    int OpenHandles();
    int FallibleCalls();
    std::vector<std::string> ImageEntries(); // "D /VIDEO_TS", "F /VIDEO_TS/VIDEO_TS.IFO <source>"
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex); }

    DWORD Init(DWORD* release) override;
    DWORD GetHandle(DWORD* handle) override;
    DWORD ReleaseHandle(DWORD handle) override;
    DWORD End() override;
    DWORD UnitInfo(DWORD handle, DWORD unit, DWORD* type) override;
    DWORD DiscInfo(DWORD handle, DWORD unit, DWORD* mediumType, DWORD* mediumFormat, DWORD* erasable, DWORD* tracks,
                   DWORD* used, DWORD* free) override;
    DWORD DiscInfo2(DWORD handle, DWORD unit, DWORD* extendedMedium) override;
    DWORD UnitLock(DWORD handle, DWORD unit, DWORD action) override;
    DWORD EraseMedium(DWORD handle, DWORD unit, DWORD mode) override;
    DWORD MoveMedium(DWORD handle, DWORD unit, DWORD action) override;
    DWORD NewImage(DWORD handle, const DWORD* units, const char* volumeLabel, DWORD track, DWORD flags, DWORD swap,
                   const char* workFolder) override;
    DWORD AddFolder(DWORD handle, const char* discPath) override;
    DWORD AddFile(DWORD handle, const char* discPath, const char* sourcePath) override;
    DWORD WriteImage(DWORD handle, DWORD flags, DWORD speed, DWORD* size) override;
    DWORD CloseImage(DWORD handle) override;
    DWORD RunningStatus(DWORD handle, DWORD action, DWORD* current, DWORD* total) override;
    DWORD UnitStatus(DWORD handle, DWORD unit, DWORD* command, DWORD* sense, DWORD* asc, DWORD* ascq) override;

private:
    void Record(const std::string& call);
    bool Valid(DWORD handle) const;
    bool Injected(const char* call);

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<DWORD> handles;
    int fallibleCalls = 0;
    DWORD lastHandle = 0;
    std::map<DWORD, bool> locked;
    bool imageOpen = false;
    DWORD imageUnit = 0;
    std::vector<std::string> entries;
    enum { NONE, ERASE, WRITE } job = NONE;
    DWORD jobUnit = 0;
    std::size_t step = 0;
    bool abortRequested = false;
    bool jobEnded = false;
};

} // namespace Discaro::Burn
