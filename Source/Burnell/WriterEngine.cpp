/*
 * Holds the session with the burning engine and the one drive found through it, and checks each
 * request before the drive sees it. The session is opened on construction and may be null; the
 * drive is looked for on the first request that needs it and then kept until Reset. A create
 * request must first pass the size check, then the session and drive checks, then the look for a
 * video manager. The timer here supplies the ticks on which DvdDrive polls its jobs.
 */
#include "WriterEngine.h"

#include <sys/stat.h>

#include "Base/Utf8.h"
#include "BurnellTesting.h"

namespace Varnis {

using namespace Discaro::Burn;

namespace {
// Atomic because several threads read it. A timer takes the value when it is made, while
// DvdDrive::WaitWhileErasing reads it anew each round.
std::atomic<int> pollPeriod{1000};

// A folder without a video manager is no DVD-Video image: an empty or wrong
// folder would otherwise become a disc that plays nothing.
bool HoldsVideoImage(const LFolder& image)
{
    const std::string ifo =
        Discaro::Text::Utf16ToUtf8(image.GetPath().GetString(), U'\uFFFD') + "/VIDEO_TS/VIDEO_TS.IFO";
    struct stat st { };
    // A folder of that name or an empty file does not count.
    return ::stat(ifo.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}
} // namespace

int PollPeriod()
{
    return pollPeriod.load();
}

void BurnellTesting::SetPollPeriod(int milliseconds)
{
    // Zero and negative values bring back the 1000 ms.
    pollPeriod = milliseconds > 0 ? milliseconds : 1000;
}

NotExistLibraryException::NotExistLibraryException(const char* text) : std::runtime_error(text)
{ }
NotExistLibraryException::~NotExistLibraryException() = default;

// --- session ---------------------------------------------------------------

EngineSession::EngineSession() : engine(Discaro::Burn::Engine())
{
    engine.Init(&release);
    if (engine.GetHandle(&handle) != RESULT_OK) {
        // A constructor that throws gets no destructor call, so Init has to be balanced here.
        engine.End();
        throw NotExistLibraryException("Not Found PrimoSDK");
    }
}

EngineSession::~EngineSession()
{
    engine.ReleaseHandle(handle);
    engine.End();
}

// --- timer -----------------------------------------------------------------

DvdWaitableTimer::DvdWaitableTimer(int periodMs) : SKThread(SKThread::DEFAULT_STACK_SIZE), period(periodMs)
{
    // Nobody joins this thread: Stop only tells it to end.
    setJoinable(false);
}

DvdWaitableTimer::~DvdWaitableTimer() = default;

void DvdWaitableTimer::run()
{
    while (running) {
        {
            std::lock_guard<std::recursive_mutex> hold(tickLock);
            // Asked again under the lock, since Stop may have come between the loop's test and
            // here. The tick comes before the sleep, so the first poll does not wait a period.
            if (!running) break;
            observable.setChanged();
            observable.notifyObservers(nullptr);
        }
        std::unique_lock<std::mutex> sleep(sleepLock);
        // Ends early only when Stop has cleared running; a chance wake-up goes back to sleep.
        wake.wait_for(sleep, std::chrono::milliseconds(period), [this] { return !running.load(); });
    }
    // This object is deleted as soon as run returns, and a Stop from another
    // thread lets go of the tick lock last: wait until it has.
    std::lock_guard<std::recursive_mutex> last(tickLock);
}

void DvdWaitableTimer::Stop()
{
    // From another thread this waits for the tick under way, so no tick follows once Stop returns.
    // From inside a tick the recursive lock lets it through.
    std::lock_guard<std::recursive_mutex> hold(tickLock);
    running = false;
    observable.deleteObservers();
    // Without this lock the wake-up could fall between the sleeper's test and its wait, and the
    // thread would sleep out the whole period.
    std::lock_guard<std::mutex> sleep(sleepLock);
    wake.notify_all();
}

// --- engine ------------------------------------------------------------------

WriterEngine::WriterEngine(SKObserver* relay) : session(OpenSession()), owner(relay)
{ }

WriterEngine::~WriterEngine()
{
    // The drive goes first, as its last poll may still be using the session.
    delete drive;
    delete session;
}

EngineSession* WriterEngine::OpenSession()
{
    try {
        return new EngineSession;
    } catch (const NotExistLibraryException&) {
        return nullptr;
    }
}

void WriterEngine::FindDrive()
{
    if (drive) return;
    // Each search without a known drive starts with a fresh session; no drive exists then that
    // could still point to the old one. If the reopening fails, session stays null and CheckReady
    // answers BURNELL_NO_ENGINE until Reset.
    if (session) {
        delete session;
        session = OpenSession();
    }
    if (!session) return;
    // Runs downwards, so the last letter wins: with writers at D and E, E is used.
    for (DWORD unit = 'Z'; unit >= 'A'; --unit) {
        auto* candidate = new DvdDrive(session, unit);
        if (candidate->IsWriterUnit()) {
            drive = candidate;
            drive->Observable()->addObserver(owner);
            return;
        }
        delete candidate;
    }
}

int WriterEngine::CheckReady()
{
    if (!session) return BURNELL_NO_ENGINE;
    FindDrive();
    // Not a repeat of the first test: FindDrive may just have lost the session.
    if (!session) return BURNELL_NO_ENGINE;
    if (!drive) return BURNELL_NO_DRIVE;
    return BURNELL_DONE;
}

int WriterEngine::CheckImage(const LFolder& image)
{
    // Comes before the engine check, so an oversized image is reported even without an engine. A
    // capacity of 4370 passes, 4371 does not.
    if (image.GetFolderCapacity(-1) >= 4371) return BURNELL_IMAGE_TOO_LARGE;
    const int ready = CheckReady();
    if (ready != BURNELL_DONE) return ready;
    // The write is refused as a failed preparation of the image before
    // anything reaches the medium.
    return HoldsVideoImage(image) ? BURNELL_DONE : BURNELL_WRITE_FAILED;
}

int WriterEngine::Eject()
{
    const int ready = CheckReady();
    if (ready != BURNELL_DONE) return ready;
    drive->Eject();
    return BURNELL_DONE;
}

int WriterEngine::FormatDvd()
{
    const int ready = CheckReady();
    if (ready != BURNELL_DONE) return ready;
    return drive->Format();
}

int WriterEngine::CreateDvd(const LFolder& image, const LString& label, const LFolder& work)
{
    const int checked = CheckImage(image);
    if (checked != BURNELL_DONE) return checked;
    return drive->CreateDvd(image, label, work);
}

int WriterEngine::CreateDvdByForce(const LFolder& image, const LString& label, const LFolder& work)
{
    const int checked = CheckImage(image);
    if (checked != BURNELL_DONE) return checked;
    return drive->CreateDvdByForce(image, label, work);
}

int WriterEngine::AbortFormatDvd()
{
    const int ready = CheckReady();
    return ready != BURNELL_DONE ? ready : drive->AbortFormat();
}

int WriterEngine::AbortCreateDvd()
{
    const int ready = CheckReady();
    return ready != BURNELL_DONE ? ready : drive->AbortCreate();
}

int WriterEngine::AbortCreateDvdByForce()
{
    const int ready = CheckReady();
    return ready != BURNELL_DONE ? ready : drive->AbortCreateByForce();
}

WriterDriveStatus* WriterEngine::GetDriveStatus()
{
    // The same object is filled on each call, so a caller that keeps the numbers must copy them.
    status = WriterDriveStatus{0, 0, 0};
    if (session) {
        status.writerAvailable = 1;
        FindDrive();
        if (!session) status.writerAvailable = 0;
        if (drive) {
            status.driveFound = 1;
            status.mediaKind = drive->GetMediaKind();
        }
    }
    return &status;
}

void WriterEngine::Reset()
{
    // Same order as in the destructor: this stops the polls before their session goes.
    delete drive;
    drive = nullptr;
    delete session;
    session = OpenSession();
}

} // namespace Varnis
