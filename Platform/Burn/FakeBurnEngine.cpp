/*
 * Plays the part of a burn engine from public script fields and keeps its state in memory.
 * GetHandle issues a handle that the drive and image calls check. NewImage opens an image,
 * AddFolder and AddFile fill its entry list, and WriteImage starts a job, as EraseMedium does
 * without an image. A job has no thread of its own: it moves one script step each time
 * RunningStatus is asked, and a clean end updates the unit's medium. The overrides and the query
 * methods lock the same non-recursive mutex, so a thread holding Lock() must release it before
 * calling them.
 */
#include "FakeBurnEngine.h"

#include <unistd.h>

#include <algorithm>
#include <new>

namespace Discaro::Burn {

namespace {
std::string Letter(DWORD unit)
{
    // Unit 68 becomes "D", while a value outside 'A' to 'Z', such as 5, is written as the number
    // "5".
    return unit >= 'A' && unit <= 'Z' ? std::string(1, char(unit)) : std::to_string(unit);
}
} // namespace

FakeBurnEngine::FakeBurnEngine() = default;
FakeBurnEngine::~FakeBurnEngine() = default;

// Takes no lock itself; the caller must already hold the mutex, as for Injected and Valid.
void FakeBurnEngine::Record(const std::string& call)
{
    calls.push_back(call);
}

bool FakeBurnEngine::Injected(const char* call)
{
    // Counts before the handle or unit is checked, so a call that is refused later still uses up a
    // number. With failCall at 3, the third counted call fails and the fourth goes through again.
    // Init, GetHandle, ReleaseHandle and End are not counted.
    ++fallibleCalls;
    if (failCall == 0 || fallibleCalls != failCall) return false;
    calls.push_back(std::string("(failed) ") + call);
    return true;
}

int FakeBurnEngine::FallibleCalls()
{
    std::lock_guard<std::mutex> hold(mutex);
    return fallibleCalls;
}

bool FakeBurnEngine::Valid(DWORD handle) const
{
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

std::vector<std::string> FakeBurnEngine::Calls()
{
    std::lock_guard<std::mutex> hold(mutex);
    return calls;
}

bool FakeBurnEngine::Locked(DWORD unit)
{
    std::lock_guard<std::mutex> hold(mutex);
    // A unit that was never locked gets a new map entry here, which starts as false.
    return locked[unit];
}

int FakeBurnEngine::OpenHandles()
{
    std::lock_guard<std::mutex> hold(mutex);
    return int(handles.size());
}

std::vector<std::string> FakeBurnEngine::ImageEntries()
{
    std::lock_guard<std::mutex> hold(mutex);
    return entries;
}

DWORD FakeBurnEngine::Init(DWORD* release)
{
    std::lock_guard<std::mutex> hold(mutex);
    Record("Init");
    if (release) *release = 1;
    return RESULT_OK;
}

DWORD FakeBurnEngine::GetHandle(DWORD* handle)
{
    std::lock_guard<std::mutex> hold(mutex);
    Record("GetHandle");
    if (!handleAvailable) return RESULT_FAILED;
    *handle = ++lastHandle;
    // Numbers count up from 1 and a released one is not put back in use, so a stale handle fails
    // Valid, and so does 0.
    handles.push_back(*handle);
    return RESULT_OK;
}

DWORD FakeBurnEngine::ReleaseHandle(DWORD handle)
{
    std::lock_guard<std::mutex> hold(mutex);
    Record("ReleaseHandle");
    // An unknown or already released handle is not an error: nothing is erased and the result is
    // still RESULT_OK.
    std::erase(handles, handle);
    return RESULT_OK;
}

DWORD FakeBurnEngine::End()
{
    std::lock_guard<std::mutex> hold(mutex);
    Record("End");
    return RESULT_OK;
}

DWORD FakeBurnEngine::UnitInfo(DWORD handle, DWORD unit, DWORD* type)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("UnitInfo")) return RESULT_FAILED;
    auto it = units.find(unit);
    if (!Valid(handle) || it == units.end()) return RESULT_FAILED;
    // Recorded only once the unit is found, unlike DiscInfo, which records the call before its
    // checks.
    Record("UnitInfo " + Letter(unit));
    *type = it->second.type;
    return RESULT_OK;
}

DWORD FakeBurnEngine::DiscInfo(DWORD handle, DWORD unit, DWORD* mediumType, DWORD* mediumFormat, DWORD* erasable,
                               DWORD* tracks, DWORD* used, DWORD* free)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("DiscInfo")) return RESULT_FAILED;
    Record("DiscInfo " + Letter(unit));
    auto it = units.find(unit);
    if (!Valid(handle) || it == units.end() || !it->second.medium.present) return RESULT_FAILED;
    const Medium& m = it->second.medium;
    *mediumType = m.type;
    *mediumFormat = m.format;
    *erasable = m.erasable;
    *tracks = m.tracks;
    *used = m.used;
    *free = m.free;
    return RESULT_OK;
}

// Leaves no entry in the call list unless it is the injected failure, and does not look at whether
// a medium is present.
DWORD FakeBurnEngine::DiscInfo2(DWORD handle, DWORD unit, DWORD* extendedMedium)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("DiscInfo2")) return RESULT_FAILED;
    auto it = units.find(unit);
    if (!Valid(handle) || it == units.end()) return RESULT_FAILED;
    *extendedMedium = it->second.medium.extended;
    return discInfo2Result;
}

DWORD FakeBurnEngine::UnitLock(DWORD handle, DWORD unit, DWORD action)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("UnitLock")) return RESULT_FAILED;
    Record(std::string(action == LOCK ? "Lock " : "Unlock ") + Letter(unit));
    if (!Valid(handle)) return RESULT_FAILED;
    locked[unit] = action == LOCK;
    return RESULT_OK;
}

DWORD FakeBurnEngine::EraseMedium(DWORD handle, DWORD unit, DWORD)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("EraseMedium")) return RESULT_FAILED;
    Record("EraseMedium " + Letter(unit));
    if (!Valid(handle)) return RESULT_FAILED;
    // Starting a job rewinds the script and clears the abort and end flags, so nothing of an
    // earlier job shows in the next one.
    job = ERASE;
    jobUnit = unit;
    step = 0;
    abortRequested = false;
    jobEnded = false;
    return RESULT_OK;
}

DWORD FakeBurnEngine::MoveMedium(DWORD handle, DWORD unit, DWORD)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("MoveMedium")) return RESULT_FAILED;
    Record("MoveMedium " + Letter(unit));
    return Valid(handle) ? RESULT_OK : RESULT_FAILED;
}

DWORD FakeBurnEngine::NewImage(DWORD handle, const DWORD* unitList, const char* label, DWORD, DWORD, DWORD,
                               const char* work)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("NewImage")) return RESULT_FAILED;
    Record(std::string("NewImage ") + (label ? label : "") + " " + (work ? work : ""));
    // A scripted failNewImage code takes precedence over the plain failure for a bad handle.
    if (!Valid(handle) || failNewImage) return failNewImage ? failNewImage : RESULT_FAILED;
    // Like the real engine: one image at a time.
    if (imageOpen) return RESULT_FAILED;
    imageOpen = true;
    imageUnit = unitList ? unitList[0] : 0;
    // Entries are cleared here and not in CloseImage, so ImageEntries still shows the last image
    // after it has been closed.
    entries.clear();
    return RESULT_OK;
}

DWORD FakeBurnEngine::AddFolder(DWORD handle, const char* discPath)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("AddFolder")) return RESULT_FAILED;
    if (!Valid(handle) || !imageOpen) return RESULT_FAILED;
    if (failAddFolder) return failAddFolder;
    entries.push_back(std::string("D ") + discPath);
    return RESULT_OK;
}

DWORD FakeBurnEngine::AddFile(DWORD handle, const char* discPath, const char* sourcePath)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("AddFile")) return RESULT_FAILED;
    if (!Valid(handle) || !imageOpen) return RESULT_FAILED;
    if (failAddFile) return failAddFile;
    // The lock guard releases the mutex as the exception unwinds, so later calls do not block.
    if (throwInAddFile) throw std::bad_alloc();
    // Like the real engine, a source it cannot read is refused at once.
    if (::access(sourcePath, R_OK) != 0) return RESULT_FAILED;
    entries.push_back(std::string("F ") + discPath + " " + sourcePath);
    return RESULT_OK;
}

DWORD FakeBurnEngine::WriteImage(DWORD handle, DWORD, DWORD, DWORD* size)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("WriteImage")) return RESULT_FAILED;
    Record("WriteImage");
    if (!Valid(handle) || !imageOpen) return RESULT_FAILED;
    if (failWriteImage) return failWriteImage;
    // The size is the number of entries, not sectors or bytes: one folder and two files give 3.
    if (size) *size = DWORD(entries.size());
    job = WRITE;
    jobUnit = imageUnit;
    step = 0;
    abortRequested = false;
    jobEnded = false;
    return RESULT_OK;
}

DWORD FakeBurnEngine::CloseImage(DWORD handle)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("CloseImage")) return RESULT_FAILED;
    Record("CloseImage");
    if (!Valid(handle)) return RESULT_FAILED;
    // Closing with no image open also succeeds. The job state is left alone, so RunningStatus
    // keeps answering for the last job.
    imageOpen = false;
    return RESULT_OK;
}

DWORD FakeBurnEngine::RunningStatus(DWORD handle, DWORD action, DWORD* current, DWORD* total)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("RunningStatus")) return RESULT_FAILED;
    if (current) *current = 0;
    if (total) *total = 0;
    if (!Valid(handle)) return RESULT_FAILED;
    if (action == STATUS_ABORT) {
        Record("Abort");
        // An abort only leaves a request; the next status query ends the job and reports
        // RESULT_ABORTED, as do later ones until a new job starts. After the job has ended the
        // request is ignored, so its result stands.
        if (job != NONE && !jobEnded) abortRequested = true;
        return RESULT_OK;
    }
    if (job == NONE) return RESULT_FAILED;
    if (abortRequested) {
        jobEnded = true;
        return RESULT_ABORTED;
    }
    const std::vector<Step>& script = job == ERASE ? eraseScript : writeScript;
    // Must come before the lookup below, where size() - 1 would wrap around for an empty script.
    if (script.empty()) return RESULT_FAILED;
    // With two steps, queries use index 0, then 1, then min(2, 1) = 1 again, so the last answer
    // repeats.
    const Step& s = script[std::min(step, script.size() - 1)];
    ++step;
    if (current) *current = s.current;
    if (total) *total = s.total;
    // jobEnded lets the medium change only once per job; repeated final answers do not overwrite a
    // medium changed since then.
    if (s.result != RESULT_RUNNING && !jobEnded) {
        jobEnded = true;
        // A clean end changes the medium the way the job would.
        if (s.result == RESULT_OK && unitStatus == 0) {
            Medium& m = units[jobUnit].medium;
            if (job == ERASE) {
                m.format = FORMAT_BLANK;
                m.tracks = 0;
                m.used = 0;
                m.free = 2295104;
            } else {
                m.format = FORMAT_DVD;
                m.tracks = 1;
                m.used = 1;
            }
        }
    }
    return s.result;
}

DWORD FakeBurnEngine::UnitStatus(DWORD handle, DWORD, DWORD*, DWORD*, DWORD*, DWORD*)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (Injected("UnitStatus")) return RESULT_FAILED;
    if (!Valid(handle)) return RESULT_FAILED;
    // The same scripted status serves every unit, and the output parameters are left untouched.
    return unitStatus;
}

} // namespace Discaro::Burn
