/*
 * Plays scripted runs of the movie, still, producer and writer packages for conversion tests:
 * calls are written to a shared CallLog and answered with fixed series of notifications. A hold
 * flag cuts a series short, while a Gate parks the task on the script thread until it is opened;
 * an abort call then sends a closing notification or releases the wait. Some answers come on the
 * caller's thread and others from script thread tasks, so m_lock guards the state both sides
 * touch. The fakes that own a Gate open it in their destructor before draining the thread.
 */
#include "ConversionPackages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Photarch/LStillListCommandResult.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"

namespace BrevantTest {

namespace {

std::string Native(const Varnis::LString& path)
{
    return Varnis::Utf16ToUtf8(path.str());
}

} // namespace

// Notifies after the lock is released, so a woken WaitFor can take the mutex at once.
void CallLog::Add(const std::string& call)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }
    m_added.notify_all();
}

std::vector<std::string> CallLog::Calls()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

std::size_t CallLog::Count(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

// Matches the whole string, arguments included, anywhere in the log. A call made before the wait
// began therefore counts too, unless Clear has removed it; false means the limit passed without a
// match.
bool CallLog::WaitFor(const std::string& call, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_lock);
    return m_added.wait_for(hold, limit,
                            [&] { return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end(); });
}

void CallLog::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

void Gate::Hold()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_held = true;
}

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_held = false;
    }
    m_opened.notify_all();
}

bool Gate::IsHeld()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_held;
}

// Returns at once when the gate is not held. The condition is checked again under the lock after
// each wake-up, so a spurious wake-up does not let the caller through.
void Gate::Wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_opened.wait(hold, [this] { return !m_held; });
}

// ---------------------------------------------------------------------------

RoadCutlane::~RoadCutlane()
{
    // A task may still be parked at the gate; draining before opening it would wait for a task
    // that cannot end.
    holdSources.Open();
    thread.Drain();
}

void RoadCutlane::AddObserver(SKObserver* observer)
{
    m_log.Add("movies.AddObserver");
    FakeCutlane::AddObserver(observer);
}

void RoadCutlane::RemoveObserver(SKObserver* observer)
{
    m_log.Add("movies.RemoveObserver");
    FakeCutlane::RemoveObserver(observer);
}

// Only logged: the observer list changes through AddObserver and RemoveObserver alone.
void RoadCutlane::AttachObservers()
{
    m_log.Add("movies.AttachObservers");
}

void RoadCutlane::DetachObservers()
{
    m_log.Add("movies.DetachObservers");
}

std::uint32_t RoadCutlane::GetStoryBoardCutCount()
{
    return cuts.load();
}

// Returns the same sourceTasks value that StartCreatingDvdImageSources plays, so a test should set
// it before the first of the two calls.
int RoadCutlane::PrepareDvdImageSources()
{
    m_log.Add("movies.PrepareDvdImageSources");
    return sourceTasks.load();
}

// Queues the reports and returns before the gate is passed. Each task plays codes 1, 2 and 3 with
// value1 0, 50 and 100, so the default of two tasks gives six notifications.
bool RoadCutlane::StartCreatingDvdImageSources()
{
    m_log.Add("movies.StartCreatingDvdImageSources");
    const int tasks = sourceTasks.load();
    // Cleared before the task is queued, so an abort of an earlier run does not silence this one.
    m_sourcesAborted = false;
    thread.Run([this, tasks] {
        holdSources.Wait();
        // Checked once, after the gate: an abort during the wait suppresses every report, but one
        // that comes later does not cut the loop short.
        if (m_sourcesAborted.load()) return;
        for (int i = 0; i < tasks; ++i) {
            Varnis::LMovieCommandResult result;
            result.commandId = 14;
            for (const int code : {1, 2, 3}) {
                result.resultCode = code;
                result.value1 = code == 2 ? 50 : (code == 3 ? 100 : 0);
                // Taken per notification, not for the whole loop, so that other senders can get in
                // between two reports.
                std::lock_guard<std::recursive_mutex> hold(notifyLock);
                observable.setChanged();
                observable.notifyObservers(&result);
            }
        }
    });
    return true;
}

void RoadCutlane::StartCutConversion()
{
    m_log.Add("movies.StartCutConversion");
    // Set even when the call returns early below, because IsStoryBoardFinishConversion needs to
    // know that a conversion was asked for.
    m_conversionTried = true;
    if (holdConversion.load() || converted.load()) return;
    // Read here and captured, so changing the flag later does not alter a run already queued.
    const bool fail = failConversion.load();
    thread.Run([this, fail] {
        Varnis::LMovieCommandResult result;
        result.commandId = 14;
        result.value2 = 0;
        // A failing run sends 1 and then 5, both with value1 0; a good one sends 1, 2 and 3 with
        // 0, 50 and 100.
        for (const int code : fail ? std::vector<int>{1, 5} : std::vector<int>{1, 2, 3}) {
            result.resultCode = code;
            result.value1 = code == 2 ? 50 : (code == 3 ? 100 : 0);
            std::lock_guard<std::recursive_mutex> hold(notifyLock);
            observable.setChanged();
            observable.notifyObservers(&result);
        }
        // Set after the last notification, so an observer that asks during code 3 of a first run
        // still sees the story board as unconverted.
        if (!fail) converted.store(true);
    });
}

void RoadCutlane::StopCutConversion()
{
    m_log.Add("movies.StopCutConversion");
    // Work held for the test ends with the abort.
    m_sourcesAborted = true;
    // Opened only after m_sourcesAborted is set; the other way round, the released task could miss
    // the abort and report its sources.
    holdSources.Open();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Nothing sets this back, so after one stop the later waits on m_changed return without
        // blocking.
        m_stopped = true;
    }
    m_changed.notify_all();
}

// Lets the queued script work end first, then blocks only while holdConversion is set and no stop
// has come. Clearing holdConversion does not signal m_changed; StopCutConversion is what wakes a
// waiter.
void RoadCutlane::WaitForCutConversion()
{
    m_log.Add("movies.WaitForCutConversion");
    thread.Drain();
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_stopped || !holdConversion.load(); });
}

// Throws when there is no story board. With failConversion set it answers normally until a
// conversion has been tried, then blocks until StopCutConversion and returns false.
bool RoadCutlane::IsStoryBoardFinishConversion()
{
    if (noStoryBoard.load()) throw Varnis::NullPointerException("Cutlane::IsStoryBoardFinishConversion");
    if (failConversion.load() && m_conversionTried.load()) {
        // A failed conversion leaves the wait where the abort finds it.
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_stopped; });
        return false;
    }
    return converted.load();
}

// ---------------------------------------------------------------------------

void RoadPhotarch::AddObserver(SKObserver* observer)
{
    m_log.Add("stills.AddObserver");
    FakePhotarch::AddObserver(observer);
}

void RoadPhotarch::RemoveObserver(SKObserver* observer)
{
    m_log.Add("stills.RemoveObserver");
    FakePhotarch::RemoveObserver(observer);
}

// With holdEncoding set, only the first notification goes out and the call still returns 0; the
// series then ends with the one AbortConversions sends.
int RoadPhotarch::EncodeStillsToMpeg()
{
    m_log.Add("stills.EncodeStillsToMpeg");
    Notify(12, 0, 0);
    if (holdEncoding.load()) return 0;
    Notify(12, 1, 50);
    Notify(12, 2, 100);
    return 0;
}

void RoadPhotarch::AbortConversions()
{
    m_log.Add("stills.AbortConversions");
    Notify(12, 3, 0);
}

// Writes one small file whatever the still count is. The folder must already exist, since the
// stream creates no directories and a failed open is not reported.
void RoadPhotarch::CopyStillsTo(const Varnis::LString& folder)
{
    m_log.Add("stills.CopyStillsTo " + Native(folder));
    std::ofstream(Native(folder) + "/100_0001.JPG") << "picture";
}

// ---------------------------------------------------------------------------

RoadAuthorly::~RoadAuthorly()
{
    holdBuild.Open();
    thread.Drain();
}

void RoadAuthorly::AddObserver(SKObserver* observer)
{
    m_log.Add("producer.AddObserver");
    FakeAuthorly::AddObserver(observer);
}

void RoadAuthorly::RemoveObserver(SKObserver* observer)
{
    m_log.Add("producer.RemoveObserver");
    FakeAuthorly::RemoveObserver(observer);
}

void RoadAuthorly::AddMuxObserver(SKObserver* observer)
{
    m_log.Add("producer.AddMuxObserver");
    FakeAuthorly::AddMuxObserver(observer);
}

void RoadAuthorly::RemoveMuxObserver(SKObserver* observer)
{
    m_log.Add("producer.RemoveMuxObserver");
    FakeAuthorly::RemoveMuxObserver(observer);
}

void RoadAuthorly::AttachSlideShowObserver()
{
    m_log.Add("producer.AttachSlideShowObserver");
}

void RoadAuthorly::DetachSlideShowObserver()
{
    m_log.Add("producer.DetachSlideShowObserver");
}

int RoadAuthorly::GenerateDvdml(const Varnis::LString& path)
{
    m_log.Add("producer.GenerateDvdml");
    return WriteDvdml(path, "<DVDVideo/>");
}

int RoadAuthorly::GeneratePreviewDvdml(const Varnis::LString& path)
{
    m_log.Add("producer.GeneratePreviewDvdml");
    return WriteDvdml(path, "<DVDVideo preview=\"1\"/>");
}

// Records the path, writes the document and then notifies. With holdDvdml set the file is still
// written, but no observer hears of it.
int RoadAuthorly::WriteDvdml(const Varnis::LString& path, const char* content)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_dvdmlPaths.push_back(Native(path));
    }
    // The temporary stream closes at the end of this statement, so the document is complete on
    // disk before observers are told.
    std::ofstream(Native(path)) << content;
    if (holdDvdml.load()) return 0;
    // On the caller's thread, before the call returns.
    Varnis::LAuthorlyCommandResult result(7);
    result.result = 0;
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.setChanged();
    observable.notifyObservers(&result);
    return 0;
}

std::vector<std::string> RoadAuthorly::DvdmlPaths()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dvdmlPaths;
}

// Queues the rest of a build after the first step its caller has reported. An image build plays
// steps 3 to 15, a preview steps 17 and 18.
void RoadAuthorly::FinishBuild(bool image)
{
    std::string output;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied under the lock, so the task does not read m_output while another build call
        // changes it.
        output = m_output;
    }
    thread.Run([this, image, output] {
        holdBuild.Wait();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_building) return; // aborted meanwhile
            // Whoever clears m_building under the lock ends the build: once the task has done so,
            // AbortBuild returns without a report, and the reverse holds for the check above.
            m_building = false;
        }
        if (image) {
            // Creates the output folder as well if needed; the preview branch creates none and
            // relies on the folder being there.
            std::filesystem::create_directories(output + "/VIDEO_TS");
            std::ofstream(output + "/VIDEO_TS/VIDEO_TS.IFO") << "IFO";
            for (const int step : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
                // Steps 4, 9 and 12 report 50 and the others 100.
                Varnis::LDvdmlMuxResult result(step, 0, step == 4 || step == 9 || step == 12 ? 50 : 100);
                std::lock_guard<std::recursive_mutex> hold(notifyLock);
                muxObservable.setChanged();
                muxObservable.notifyObservers(&result);
            }
        } else {
            std::ofstream(output + "/VIDEO_TS.IFO") << "IFO";
            std::ofstream(output + "/packtable.tbl") << "table";
            for (const int step : {17, 18}) {
                Varnis::LDvdmlMuxResult result(step, 0, 100);
                std::lock_guard<std::recursive_mutex> hold(notifyLock);
                muxObservable.setChanged();
                muxObservable.notifyObservers(&result);
            }
        }
    });
}

int RoadAuthorly::BuildImage(const Varnis::LFile&, const Varnis::LFolder& output)
{
    m_log.Add("producer.BuildImage");
    // Thrown after the call is logged but before any build state changes, so no step is reported
    // and nothing is queued.
    if (throwOnBuild.load()) throw Varnis::FileErrorException("RoadAuthorly::BuildImage");
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_output = Native(output.GetPath());
        m_image = true;
        // Set before the first step is reported, so an abort made in answer to that step finds a
        // build to stop.
        m_building = true;
    }
    NotifyMux(1, 0, 0);
    FinishBuild(true);
    return 0;
}

int RoadAuthorly::BuildPreview(const Varnis::LFile&, const Varnis::LFolder& output)
{
    m_log.Add("producer.BuildPreview");
    if (throwOnBuild.load()) throw Varnis::FileErrorException("RoadAuthorly::BuildPreview");
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_output = Native(output.GetPath());
        m_image = false;
        m_building = true;
    }
    NotifyMux(16, 0, 0);
    FinishBuild(false);
    return 0;
}

void RoadAuthorly::StartBuildServer()
{
    m_log.Add("producer.StartBuildServer");
}

void RoadAuthorly::DropBuildServer()
{
    m_log.Add("producer.DropBuildServer");
}

// Does nothing unless a build is under way. It leaves holdBuild as it is: the parked task stays
// there until the gate opens, then finds m_building false and returns without writing files.
void RoadAuthorly::AbortBuild()
{
    m_log.Add("producer.AbortBuild");
    bool image = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_building) return;
        m_building = false;
        image = m_image;
    }
    // The stopped build reports at once, even while the test holds the rest.
    Varnis::LDvdmlMuxResult result(image ? 15 : 18, 5, 0);
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    muxObservable.setChanged();
    muxObservable.notifyObservers(&result);
}

// holdMenus is tested before failMenus, so with both set only the first notification is sent and
// no failure follows.
void RoadAuthorly::CreateMenus()
{
    m_log.Add("producer.CreateMenus");
    Notify(22, 4, 0, 1, 2);
    if (holdMenus.load()) return;
    if (failMenus.load()) {
        Notify(22, 7, 0, 1, 2);
        return;
    }
    Notify(22, 5, 50, 1, 2);
    Notify(22, 6, 100, 2, 2);
}

// Sends no notification, unlike the slide show's abort, so a test sees the cancel in the log
// alone.
int RoadAuthorly::CancelCreateMenus()
{
    m_log.Add("producer.CancelCreateMenus");
    return 0;
}

void RoadAuthorly::GenerateSlideShow()
{
    m_log.Add("producer.GenerateSlideShow");
    Notify(8, 10, 0);
    if (holdSlideShow.load()) return;
    Notify(8, 11, 50);
    Notify(8, 12, 100);
}

void RoadAuthorly::AbortGenerateSlideShow()
{
    m_log.Add("producer.AbortGenerateSlideShow");
    Notify(8, 15, 0);
}

void RoadAuthorly::ReleaseDvdMenuCreateManager()
{
    m_log.Add("producer.ReleaseDvdMenuCreateManager");
}

// The argument changes only the log entry, which lets a test tell the two checks apart; the answer
// is enoughSpace either way.
bool RoadAuthorly::HasEnoughWorkFolderSpace(bool countUnconverted)
{
    m_log.Add(countUnconverted ? "producer.HasEnoughWorkFolderSpace(true)" : "producer.HasEnoughWorkFolderSpace(false)");
    return enoughSpace.load();
}

// ---------------------------------------------------------------------------

RoadBurnell::RoadBurnell(CallLog& log) : ILBurnellManager(*processors, model), m_log(log) { }

// m_thread is the last member declared and so the first destroyed, while the lock and the observer
// set its tasks use still exist.
RoadBurnell::~RoadBurnell() = default;

int RoadBurnell::ObserverCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_observers.size());
}

std::vector<std::string> RoadBurnell::Images()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_images;
}

// The observers form a set: adding one twice leaves a single entry, and one removal takes it out.
void RoadBurnell::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_observers.insert(observer);
}

void RoadBurnell::RemoveObserver(SKObserver* observer)
{
    // Returns only when no call to the observer is under way: the calls
    // are made under the same lock.
    std::lock_guard<std::mutex> hold(m_lock);
    m_observers.erase(observer);
}

// Delivers on the script thread with m_lock held for the whole round. An observer must not call
// AddObserver, RemoveObserver, ObserverCount or Images from its update, because the mutex is not
// recursive. The result lives only for the length of the task.
void RoadBurnell::Notify(int status, int progress)
{
    m_thread.Run([this, status, progress] {
        Varnis::LBurnellCommandResult result(0, status, progress);
        std::lock_guard<std::mutex> hold(m_lock);
        for (SKObserver* o : m_observers) o->update(nullptr, &result);
    });
}

// The folder is recorded even if the write then fails or is held. A forced write with mediaKind 2
// plays 12, 13, 14 and then 17 to 20; CreateDvd starts at 17 with the same disc. mediaKind is left
// unchanged, so another forced write plays the same opening again.
void RoadBurnell::Write(bool byForce, const Varnis::LFolder& image)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_images.push_back(Native(image.GetPath()));
    }
    if (byForce && mediaKind.load() == 2) {
        Notify(12);
        Notify(13, 50);
        Notify(14);
    }
    Notify(17);
    // Read on the caller's thread while the series is being queued, so clearing holdWrite later
    // does not resume this write.
    if (holdWrite.load()) return;
    // The failure code takes the place of 18, 19 and 20, so the series is 17 followed by that
    // code.
    if (const int failure = writerFailure.load(); failure != 0) {
        Notify(failure);
        return;
    }
    Notify(18, 50);
    Notify(19, 100);
    Notify(20, 100);
}

int RoadBurnell::CreateDvd(const Varnis::LFolder& image, const Varnis::LString&, const Varnis::LFolder&)
{
    m_log.Add("writer.CreateDvd");
    Write(false, image);
    return 0;
}

int RoadBurnell::CreateDvdByForce(const Varnis::LFolder& image, const Varnis::LString& label, const Varnis::LFolder&)
{
    m_log.Add("writer.CreateDvdByForce " + Native(label));
    Write(true, image);
    return 0;
}

// Adds 21 through the script thread and withdraws nothing: notifications that an unheld write has
// already queued are still delivered.
int RoadBurnell::AbortCreateDvd()
{
    m_log.Add("writer.AbortCreateDvd");
    Notify(21);
    return 0;
}

int RoadBurnell::AbortCreateDvdByForce()
{
    m_log.Add("writer.AbortCreateDvdByForce");
    Notify(21);
    return 0;
}

int RoadBurnell::Eject()
{
    m_log.Add("writer.Eject");
    return 0;
}

// The pointer refers to a member, so it stays owned by the fake, and each call refreshes mediaKind
// in that same object.
Varnis::WriterDriveStatus* RoadBurnell::GetDriveStatus()
{
    m_status.mediaKind = mediaKind.load();
    return &m_status;
}

void RoadBurnell::ResetWriter()
{
    m_log.Add("writer.ResetWriter");
}

} // namespace BrevantTest
