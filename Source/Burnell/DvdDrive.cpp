/*
 * Judges the medium in one drive and runs erase and write jobs on it. A request is refused while a
 * job runs or when the kind of medium does not suit; otherwise the drive is locked, the start is
 * told, and the engine's job and a poll timer are started. Each tick enters update, which asks the
 * engine how far the job is and passes that on. The poll that finds the job over stops the timer,
 * closes the image, unlocks the drive and clears the running flag before it tells the end. The
 * writing and erasing flags and the media object are shared by the requesting threads and the
 * timer's.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "Utility/LDebug.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "WriterEngine.h"

namespace Varnis {

using namespace Discaro::Burn;

namespace {
void Log(const char16_t* text)
{
    LFILE_LOG(text);
    LDebugOut(text);
}
} // namespace

// --- medium ------------------------------------------------------------------

DvdMedia::DvdMedia(EngineSession* engineSession, DWORD unit) : session(engineSession), drive(unit)
{
    IBurnEngine& e = session->Engine();
    // Three zero counts mean there is no disc even though the call succeeded. A blank disc has no
    // tracks and nothing used, but its free count is not zero, so it passes. RenewMedia turns the
    // exception into a null medium.
    if (e.DiscInfo(session->GetHandle(), unit, &mediumType, &mediumFormat, &erasable, &tracks, &used, &free) !=
            RESULT_OK ||
        (tracks == 0 && used == 0 && free == 0))
        throw std::runtime_error("Media is not inserted.");
    // Only a call that succeeded says anything about the medium.
    DWORD value = 0;
    if (e.DiscInfo2(session->GetHandle(), unit, &value) == RESULT_OK) extended = value;
}

int DvdMedia::GetKind() const
{
    // The kinds are those of WriterDriveStatus::mediaKind. The extended type, where it is one of
    // the two known values, decides alone; format, free space and the erasable flag count only
    // without it.
    const bool blank = mediumFormat == FORMAT_BLANK;
    if (extended == MEDIUM_DVD_WRITE_ONCE) return blank ? 1 : 4;
    if (extended == MEDIUM_DVD_REWRITABLE) return blank ? 1 : 2;
    // Only a blank medium has to show room: with free at 0x1FFFFF it is kind 3, at 0x200000 kind
    // 1. A medium in one of the DVD formats is usable however little is free.
    const bool usable = mediumFormat == FORMAT_DVD || mediumFormat == FORMAT_DVD_OTHER || (blank && free >= 0x200000);
    if (!usable) return 3;
    if (blank) return 1;
    if (erasable == 1) return 2;
    return 4;
}

// Changes the image folder itself, before the image is built: each IFO in VIDEO_TS gets a fresh
// copy beside it, VIDEO_TS.IFO becoming VIDEO_TS.BUP. The title is appended straight to the folder
// path, which must therefore end in a separator.
void DvdMedia::CopyIfoBackups(const LFolder& image)
{
    LString path = image.GetPath();
    path.Append(u"/VIDEO_TS");
    LFolder videoTs(path);
    LStringArray extensions;
    extensions.AddString(u"IFO");
    LFileList ifos;
    videoTs.GetFileList(extensions, ifos);
    for (std::uint32_t i = 0; i < ifos.GetCount(); ++i) {
        const LFile& ifo = ifos.GetFile(i);
        LString target = ifo.GetFolderPath();
        target.Append(ifo.GetFileTitle());
        target.Append(u".BUP");
        {
            // The inner block matters: the old backup is removed when this object is destroyed at
            // its end. Without the block that would happen after the copy and delete the new file.
            LFile old(target);
            old.SetFileRemovedAfterDestroy(true);
        }
        // CopyTo hands over an object that must be deleted; only the file on disk is wanted.
        delete ifo.CopyTo(target);
    }
}

// Adds one folder and, by calling itself, the whole tree below it. The path relative to the image
// is also the path on the disc: with relative "/VIDEO_TS", the file VIDEO_TS.IFO goes to
// "/VIDEO_TS/VIDEO_TS.IFO". The root has no relative path and is not added itself. The first
// refusal ends the walk, and false passes up through all levels.
bool DvdMedia::addFolder(const LString& imagePath, const LString& relative)
{
    IBurnEngine& e = session->Engine();
    const DWORD handle = session->GetHandle();
    if (!relative.IsEmpty() && e.AddFolder(handle, relative.GetMBCSString()) != RESULT_OK) return false;
    LString folderPath = imagePath;
    folderPath.Append(relative);
    LFolder folder(folderPath);
    LFileList files;
    folder.GetFileList(files);
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        const LFile& file = files.GetFile(i);
        LString disc = relative;
        disc.Append(u"/");
        disc.Append(file.GetFileName());
        LString source = folderPath;
        source.Append(u"/");
        source.Append(file.GetFileName());
        if (e.AddFile(handle, disc.GetMBCSString(), source.GetMBCSString()) != RESULT_OK) return false;
        LFILE_LOG(u"DvdMedia::addFile %s success.\n", source.GetString());
    }
    LFolderList folders;
    folder.GetFolderList(folders);
    for (std::uint32_t i = 0; i < folders.GetCount(); ++i) {
        LString sub = relative;
        sub.Append(u"/");
        sub.Append(folders.GetFolder(i).GetFolderName());
        if (!addFolder(imagePath, sub)) return false;
    }
    return true;
}

// True means the engine has accepted the write, not that it is done. The image then stays open
// while the job runs and is closed by DvdDrive::EndWrite; on failure it is closed here.
bool DvdMedia::Write(const LFolder& image, const LString& label, const LFolder& work)
{
    CopyIfoBackups(image);
    IBurnEngine& e = session->Engine();
    const DWORD handle = session->GetHandle();
    const DWORD units[] = {drive, UNIT_LIST_END};
    if (e.NewImage(handle, units, label.GetMBCSString(), 0, IMAGE_FLAGS, IMAGE_SWAP, work.GetPath().GetMBCSString()) !=
        RESULT_OK)
        return false;
    DWORD size = 0;
    try {
        // The write starts only if the whole tree was added, so a partly filled image never
        // reaches the disc.
        if (addFolder(image.GetPath(), LString()) && e.WriteImage(handle, WRITE_FLAGS, 0, &size) == RESULT_OK)
            return true;
    } catch (...) {
        // An image left open would refuse every later write.
        e.CloseImage(handle);
        throw;
    }
    e.CloseImage(handle);
    return false;
}

// Only asks for the stop and does not wait. The job's end shows up in a later poll, where
// GetRunningStatus gives state 2 for RESULT_ABORTED.
void DvdMedia::Abort()
{
    DWORD current = 0, total = 0;
    session->Engine().RunningStatus(session->GetHandle(), STATUS_ABORT, &current, &total);
}

// --- drive -------------------------------------------------------------------

DvdDrive::DvdDrive(EngineSession* engineSession, DWORD driveUnit) : session(engineSession), unit(driveUnit)
{ }

DvdDrive::~DvdDrive()
{
    // First, so that no new tick can start a poll; after that, taking pollLock once is enough to
    // know that nothing uses media.
    StopTimer();
    // A poll that already ended its job (and so let go of its timer) may
    // still be telling the end; the drive must outlive it.
    {
        std::lock_guard<std::mutex> wait(pollLock);
    }
    delete media;
}

bool DvdDrive::IsWriterUnit()
{
    DWORD type = 0;
    return session->Engine().UnitInfo(session->GetHandle(), unit, &type) == RESULT_OK &&
        (type == UNIT_DVD_RECORDER || type == UNIT_DVD_WRITER);
}

void DvdDrive::RenewMedia()
{
    delete media;
    // Cleared before the new read, so that an exception cannot leave a pointer to the deleted
    // object.
    media = nullptr;
    try {
        media = new DvdMedia(session, unit);
    } catch (const std::runtime_error&) {
        media = nullptr;
    }
}

DvdMedia* DvdDrive::GetMedia()
{
    // While a job holds the lock, the medium read before it is kept. Reading anew would delete the
    // object that the abort calls use, so a status request during a write still reports kind 1, as
    // before it began.
    if (!locked) RenewMedia();
    return media;
}

int DvdDrive::GetMediaKind()
{
    DvdMedia* m = GetMedia();
    return m ? m->GetKind() : 0;
}

void DvdDrive::Eject()
{
    Log(u"DvdDrive::Eject\n");
    session->Engine().MoveMedium(session->GetHandle(), unit, OPEN_TRAY);
}

void DvdDrive::LockDrive()
{
    Log(u"DvdDrive::LockDrive\n");
    // Besides the engine's lock on the unit, this flag keeps GetMedia from replacing the medium
    // until UnlockDrive.
    locked = true;
    session->Engine().UnitLock(session->GetHandle(), unit, LOCK);
}

void DvdDrive::UnlockDrive()
{
    Log(u"DvdDrive::UnlockDrive Called\n");
    locked = false;
    session->Engine().UnitLock(session->GetHandle(), unit, UNLOCK);
}

int DvdDrive::Format()
{
    if (writing) return BURNELL_WRITE_RUNNING;
    if (erasing) return BURNELL_ERASE_RUNNING;
    DvdMedia* m = GetMedia();
    if (!m) return BURNELL_NO_MEDIUM;
    switch (m->GetKind()) {
    case 1: return BURNELL_MEDIUM_BLANK;
    // BURNELL_DONE says that the erase was started; its outcome comes from PollErase.
    case 2: StartErase(); return BURNELL_DONE;
    case 3: return BURNELL_MEDIUM_UNUSABLE;
    case 4: return BURNELL_MEDIUM_NOT_ERASABLE;
    default: return BURNELL_UNEXPECTED;
    }
}

int DvdDrive::CreateDvd(const LFolder& image, const LString& label, const LFolder& work)
{
    if (writing) return BURNELL_WRITE_RUNNING;
    if (erasing) return BURNELL_ERASE_RUNNING;
    DvdMedia* m = GetMedia();
    if (!m) return BURNELL_NO_MEDIUM;
    switch (m->GetKind()) {
    case 1: return StartWrite(image, label, work) ? BURNELL_DONE : BURNELL_WRITE_FAILED;
    case 2: return BURNELL_MEDIUM_HOLDS_DATA;
    case 3: return BURNELL_MEDIUM_UNUSABLE;
    case 4: return BURNELL_MEDIUM_NOT_ERASABLE;
    default: return BURNELL_UNEXPECTED;
    }
}

// Unlike CreateDvd, erases a rewritable medium that holds data and then writes, all in one call.
// The calling thread sleeps until the erase is over, so it must not be the timer's.
int DvdDrive::CreateDvdByForce(const LFolder& image, const LString& label, const LFolder& work)
{
    if (writing) return BURNELL_WRITE_RUNNING;
    if (erasing) return BURNELL_ERASE_RUNNING;
    DvdMedia* m = GetMedia();
    if (!m) return BURNELL_NO_MEDIUM;
    switch (m->GetKind()) {
    case 1: return StartWrite(image, label, work) ? BURNELL_DONE : BURNELL_WRITE_FAILED;
    case 2:
        StartErase();
        WaitWhileErasing();
        // Set by AbortCreateByForce during the erase. The erase runs to its end and the write is
        // left out; the flag is cleared so that it does not stop the next forced create as well.
        if (abortRequested) {
            abortRequested = false;
            UnlockDrive();
            return BURNELL_WRITE_ABORTED;
        }
        // Writing over a medium whose erase did not finish would fail or,
        // worse, leave old data behind the new image.
        if (eraseOutcome != BURNELL_ERASE_FINISHED) return BURNELL_WRITE_FAILED;
        // The medium object may still hold what was read before the erase. Write uses only its
        // session and unit, not the old kind.
        return StartWrite(image, label, work) ? BURNELL_DONE : BURNELL_WRITE_FAILED;
    case 3: return BURNELL_MEDIUM_UNUSABLE;
    case 4: return BURNELL_MEDIUM_NOT_ERASABLE;
    default: return BURNELL_UNEXPECTED;
    }
}

int DvdDrive::AbortFormat()
{
    // The engine's abort stops whatever runs on the handle, so a request to stop an erase must not
    // reach a running write. AbortCreate guards the opposite case.
    if (writing) return BURNELL_WRITE_RUNNING;
    if (!media) return BURNELL_NO_MEDIUM;
    media->Abort();
    return BURNELL_DONE;
}

int DvdDrive::AbortCreate()
{
    if (erasing) return BURNELL_ERASE_RUNNING;
    if (!media) return BURNELL_NO_MEDIUM;
    media->Abort();
    return BURNELL_DONE;
}

int DvdDrive::AbortCreateByForce()
{
    if (erasing) {
        // Nothing is sent to the engine: CreateDvdByForce looks at the flag once the erase has
        // ended. During the write the request is an ordinary AbortCreate.
        abortRequested = true;
        return BURNELL_DONE;
    }
    return AbortCreate();
}

void DvdDrive::Notify(LBurnellCommandResult& result, int status)
{
    LBurnellCommandResult copy;
    {
        // The lock covers only the change and the copy. Observers are called after it is released,
        // so a slow one does not hold up another thread that needs the result.
        std::lock_guard<std::mutex> hold(resultLock);
        result.status = status;
        copy = result;
    }
    observable.setChanged();
    observable.notifyObservers(&copy);
}

void DvdDrive::StartErase()
{
    // The old outcome is cleared before the job begins, or WaitWhileErasing could return at once
    // on the end of the previous erase.
    eraseOutcome = 0;
    eraseReported = false;
    erasing = true;
    LockDrive();
    Notify(eraseResult, BURNELL_ERASE_STARTED);
    session->Engine().EraseMedium(session->GetHandle(), unit, ERASE_QUICK);
    // Last, because the timer ticks as soon as it starts: the flag must be set and the start
    // already told, or progress could be reported first.
    StartTimer();
}

bool DvdDrive::StartWrite(const LFolder& image, const LString& label, const LFolder& work)
{
    // Set before the slow preparation of the image, so that other requests are refused in the
    // meantime.
    writing = true;
    LockDrive();
    Notify(writeResult, BURNELL_WRITE_STARTED);
    bool started = false;
    try {
        started = media->Write(image, label, work);
    } catch (const std::exception& e) {
        LFILE_LOG(u"DvdDrive::StartWrite %hs\n", e.what());
        started = false;
    }
    if (started) {
        StartTimer();
        return true;
    }
    // Undoes the lock and the flag. Observers have already heard BURNELL_WRITE_STARTED; the
    // failure reaches them as the command's own result, as no timer runs to report it.
    UnlockDrive();
    writing = false;
    return false;
}

void DvdDrive::StartTimer()
{
    auto* t = new DvdWaitableTimer(PollPeriod());
    t->Observable()->addObserver(this);
    // Stored before start: update ignores ticks whose source is not the current timer, so the
    // first one would be lost. The timer is not deleted here, since it goes away when its run
    // returns.
    timer = t;
    t->start();
}

void DvdDrive::StopTimer()
{
    // The exchange lets just one caller have the pointer, so the poll that ends a job and the
    // destructor cannot both stop a timer that may be gone by then.
    DvdWaitableTimer* t = timer.exchange(nullptr);
    if (t) t->Stop();
}

void DvdDrive::update(SKObservable* source, void*)
{
    std::lock_guard<std::mutex> hold(pollLock);
    // A late tick of a timer already let go, or replaced by the next job's, is dropped here.
    DvdWaitableTimer* t = timer;
    if (!t || source != t->Observable()) return;
    if (erasing)
        PollErase();
    else if (writing)
        PollWrite();
}

// Returns 0 for finished, 1 running, 2 aborted and 3 failed. The percentage is cut, not rounded:
// 999 of 1000 gives 99, and a total of 0 gives 0.
int DvdDrive::GetRunningStatus(int& percent)
{
    IBurnEngine& e = session->Engine();
    DWORD current = 0, total = 0;
    const DWORD result = e.RunningStatus(session->GetHandle(), STATUS_ASK, &current, &total);
    if (result == RESULT_OK) {
        DWORD a = 0, b = 0, c = 0, d = 0;
        // An engine with nothing left to do is not enough: the unit must answer well too, or the
        // job counts as failed at 0 percent.
        if (e.UnitStatus(session->GetHandle(), unit, &a, &b, &c, &d) == RESULT_OK) {
            percent = 100;
            return 0;
        }
        percent = 0;
        return 3;
    }
    if (result == RESULT_RUNNING) {
        percent = total == 0 ? 0 : int(double(current) / double(total) * 100.0);
        return 1;
    }
    percent = 0;
    return result == RESULT_ABORTED ? 2 : 3;
}

void DvdDrive::PollErase()
{
    int percent = 0;
    const int state = GetRunningStatus(percent);
    // Indexed by the state from GetRunningStatus, so the order must match its return values.
    static const int statuses[] = {BURNELL_ERASE_FINISHED, BURNELL_ERASING, BURNELL_ERASE_ABORTED,
                                   BURNELL_ERASE_FAILED};
    const int status = statuses[state];
    {
        std::lock_guard<std::mutex> hold(resultLock);
        eraseResult.progress = percent;
    }
    // The job is ended before its end is told, so an observer that answers with a new request is
    // not refused with BURNELL_ERASE_RUNNING. The reported flag follows last, as a forced create
    // waits for it.
    if (state != 1) {
        eraseOutcome = status;
        EndErase();
    }
    Notify(eraseResult, status);
    if (state != 1) eraseReported = true;
}

void DvdDrive::PollWrite()
{
    int percent = 0;
    const int state = GetRunningStatus(percent);
    int status = BURNELL_WRITE_FAILED;
    switch (state) {
    case 0: status = BURNELL_WRITE_FINISHED; break;
    // The engine can count to 100 percent and still be running, for instance at 200 of 200; that
    // gets a status of its own, distinct from finished.
    case 1: status = percent == 100 ? BURNELL_WRITING_100 : BURNELL_WRITING; break;
    case 2: status = BURNELL_WRITE_ABORTED; break;
    default: status = BURNELL_WRITE_FAILED; break;
    }
    {
        std::lock_guard<std::mutex> hold(resultLock);
        writeResult.progress = percent;
    }
    if (state != 1) EndWrite();
    Notify(writeResult, status);
}

void DvdDrive::EndErase()
{
    // Called from inside the timer's own tick, which works because the tick lock is recursive. The
    // running flag falls last, so a new job is refused until the image is closed and the drive
    // unlocked.
    StopTimer();
    session->Engine().CloseImage(session->GetHandle());
    UnlockDrive();
    erasing = false;
}

void DvdDrive::EndWrite()
{
    StopTimer();
    session->Engine().CloseImage(session->GetHandle());
    UnlockDrive();
    writing = false;
}

void DvdDrive::WaitWhileErasing()
{
    // Until the erase's end has been told, so the write's start follows it.
    while (!eraseReported) std::this_thread::sleep_for(std::chrono::milliseconds(PollPeriod()));
}

} // namespace Varnis
