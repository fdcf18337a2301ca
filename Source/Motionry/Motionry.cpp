/*
 * Takes menu commands on the caller's thread and turns them into video files on a worker thread. A
 * command calls Motionry, which puts a job on a queue and starts the worker with the first one;
 * the worker takes jobs one by one, hands the encoder a callback that draws each frame, and sleeps
 * until the encoder signals its final event. Reports go from the worker to the shared observable,
 * which passes them and the command results on under one lock. A cancel raises a flag, queues a
 * stop record and joins the worker, so a later menu starts with a new worker and an empty queue.
 */
#include "Motionry.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "Encovia/Encovia.h"
#include "Events/WinEvent.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Pictorin/ILCanvas.h"
#include "Utility/LFile.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LMovieFormat.h"

namespace Varnis {

namespace {

constexpr int kEncodeMode = 3;
// Bits per second.
constexpr int kBitRate = 7620000;
// The canvas and the encoder parameters must have one size, because the canvas is copied straight
// into the encoder's frame. The height, 576 for PAL and 480 otherwise, is chosen from m_pal in
// both places.
constexpr int kWidth = 720;
// The encoder's picture layout: B, G, R rows, bottom row first, as the
// canvas's back buffer holds them.
constexpr int kLayout = 2;

class CommandCreateDvdMenu : public ILCommand {
public:
    CommandCreateDvdMenu(ILCommandObservable& reports, Motionry& manager, ILGlyphMenu* menu, int playTime)
        : ILCommand(reports, ONE_SHOT),
          m_manager(manager),
          m_menu(menu),
          m_playTime(playTime),
          m_result(LMotionryResult::CREATE, LMotionryResult::DONE, 0)
    { }
    void* executeProcess() override
    {
        // CreateDvdMenu answers 0 or 7, which are the states DONE and NO_MENU, so its answer goes
        // into the result as it is.
        m_result.Set(m_manager.CreateDvdMenu(m_menu, m_playTime), 0);
        return &m_result;
    }

private:
    Motionry& m_manager;
    ILGlyphMenu* m_menu;
    int m_playTime;
    LMotionryResult m_result;
};

class CommandCancelCreateDvdMenu : public ILCommand {
public:
    CommandCancelCreateDvdMenu(ILCommandObservable& reports, Motionry& manager)
        : ILCommand(reports, ONE_SHOT), m_manager(manager), m_result(LMotionryResult::CANCEL, 0, 0)
    { }
    void* executeProcess() override
    {
        // Whether a worker was running is not passed on: a cancel with nothing to stop reports
        // state 0 as well.
        m_manager.CancelCreateDvdMenu();
        return &m_result;
    }

private:
    Motionry& m_manager;
    LMotionryResult m_result;
};

class DvdMenuCreateManager : public ILDvdMenuCreateManager {
public:
    DvdMenuCreateManager(ILTaskryManager& taskryManager, ILDvdStructManager& structureManager)
        : ILDvdMenuCreateManager(taskryManager, structureManager), m_motionry(m_observable)
    {
        // Taken once: a later change of the disc's system or aspect needs a
        // new manager.
        if (ILGlyphDvd* disc = structureManager.GetGlyphDvd()) {
            // Only the value 1 selects PAL or wide; with another value, or without a disc, the
            // defaults of NTSC and 4:3 stay.
            if (disc->GetSystemInformation() == 1) m_motionry.SetPal(1);
            if (disc->GetMenuAspectMode() == 1) m_motionry.SetWide(1);
        }
    }
    ~DvdMenuCreateManager() override = default;

    int CreateDvdMenu(ILGlyphMenu* menu, int playTime) override
    {
        return run(new CommandCreateDvdMenu(getCommandObservable(), m_motionry, menu, playTime));
    }
    int CancelCreateDvdMenu() override
    {
        return run(new CommandCancelCreateDvdMenu(getCommandObservable(), m_motionry));
    }
    void AddObserver(SKObserver* observer) override { m_observable.Add(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.Remove(observer); }

protected:
    ILCommandObservable& getObservable() override { return m_observable; }

private:
    // Gives 0 for a non-null answer and 1 for null. How the menu fared is told by the reports, not
    // by this number.
    int run(ILCommand* command)
    {
        void* answer = getTaskry().execute(command);
        return answer ? 0 : 1;
    }

    // The observable goes after the job manager, whose worker reports to it.
    MotionryObservable m_observable;
    Motionry m_motionry;
};

} // namespace

LMotionryResult::LMotionryResult(int command, int state, int value) : m_command(command), m_state(state), m_value(value)
{ }
LMotionryResult::LMotionryResult(const LMotionryResult& other) = default;
LMotionryResult& LMotionryResult::operator=(const LMotionryResult& other) = default;
LMotionryResult::~LMotionryResult() = default;

ILMotionryObservable::~ILMotionryObservable() = default;

void MotionryObservable::notifyObservers(void* result)
{
    // Under the lock, so reports of the caller's, the worker's and the
    // encoder's threads reach the observers one at a time.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The base class is named because a plain notifyObservers would call this override again. The
    // lock stays held while the observers run, so a slow observer holds up the reports of the
    // other threads.
    SKObservable::setChanged();
    SKObservable::notifyObservers(result);
}

// The worker's reports come in here, since Motionry registers this object as the exporter's
// observer. The pointer is to the exporter's own report and goes on uncopied.
void MotionryObservable::update(SKObservable*, void* argument)
{
    notifyObservers(argument);
}

void MotionryObservable::Add(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    addObserver(observer);
}

void MotionryObservable::Remove(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    deleteObserver(observer);
}

DvdMenuQueue::DvdMenuQueue() : m_queue(std::make_unique<SKQueue>(CAPACITY, static_cast<int>(sizeof(DvdMenuJob))))
{ }

DvdMenuQueue::~DvdMenuQueue() = default;

void DvdMenuQueue::Send(const DvdMenuJob& job)
{
    m_queue->send(&job, static_cast<int>(sizeof job));
}

// The reference is to m_received, which the next call overwrites, so only one thread may receive
// at a time and a job to be kept must be copied, as run does.
const DvdMenuJob& DvdMenuQueue::Receive()
{
    DvdMenuJob job{};
    const int length = m_queue->receive(&job, static_cast<int>(sizeof job), -1);
    // A queue that went away while we waited ends the worker like a stop.
    if (length != static_cast<int>(sizeof job)) job = DvdMenuJob{nullptr, 0, 1};
    m_received = job;
    return m_received;
}

Motionry::Motionry(MotionryObservable& observable) : m_observable(observable)
{ }

Motionry::~Motionry()
{
    // The worker holds references to this object and its queue, so it must have ended before the
    // members go.
    CancelCreateDvdMenu();
}

// The queue holds the bare pointer, so the caller keeps the menu alive until its final report or
// until a cancel has returned. m_worker has no lock: create and cancel calls must not overlap.
int Motionry::CreateDvdMenu(ILGlyphMenu* menu, int playTime)
{
    if (!menu) return LMotionryResult::NO_MENU;
    m_queue.Send(DvdMenuJob{menu, playTime, 0});
    if (m_worker) return 0;
    m_worker = new DvdMenuExporter(*this, m_queue);
    // Added before the start, or the worker's first reports could be missed.
    m_worker->addObserver(&m_observable);
    m_worker->start();
    return 0;
}

bool Motionry::CancelCreateDvdMenu()
{
    if (!m_worker) return false;
    // The flag goes up before the stop record is sent. The record stands behind all queued jobs,
    // so without the flag the worker would first encode every one of them. With A being encoded
    // and B and C queued, A stops at its next frame, B and C are taken and skipped, and the record
    // then ends the worker.
    m_cancelling.store(true);
    m_queue.Send(DvdMenuJob{nullptr, 0, 1});
    m_worker->join(); // deletes it
    m_worker = nullptr;
    // Lowered only after the join: earlier, the old worker might still export a queued job; left
    // up, the next worker would stop at once.
    m_cancelling.store(false);
    return true;
}

DvdMenuExporter::DvdMenuExporter(Motionry& manager, DvdMenuQueue& queue)
    : SKThread(SKThread::DEFAULT_STACK_SIZE),
      m_manager(manager),
      m_queue(queue),
      m_pal(manager.IsPal()),
      m_wide(manager.IsWide())
{
    m_canvas = CreateCanvas();
    // The 24 bits a pixel match the three-byte pixels the encoder is set up for. If the canvas
    // cannot be made it stays null, which Encode checks before it sets anything up.
    if (m_canvas && !m_canvas->Create(kWidth, m_pal ? 576 : 480, 1.0f, 1.0f, -1, -1, 24)) {
        m_canvas->Release();
        m_canvas = nullptr;
    }
    // A manual-reset event, not signalled at first. It stays signalled after a wait, so Encode has
    // to reset it for each menu.
    m_completion = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DvdMenuExporter::~DvdMenuExporter()
{
    if (m_canvas) m_canvas->Release();
    if (m_completion) CloseHandle(m_completion);
}

void DvdMenuExporter::run()
{
    // The cancel may come before this thread first runs. Then no menu is begun and a single report
    // stands for whatever was queued.
    if (m_manager.IsCancelling()) {
        Report(LMotionryResult::CANCELLED, 0);
        // The jobs queued before the cancel and its stop record are this
        // worker's to take, so a later worker starts on an empty queue.
        while (!m_queue.Receive().stop) { }
        return;
    }
    for (;;) {
        const DvdMenuJob job = m_queue.Receive();
        if (job.stop) return;
        // After a cancel the jobs are still taken, only not exported, so that the loop reaches the
        // stop record and leaves the queue empty.
        if (!m_manager.IsCancelling()) ExportMenu(job.menu, job.playTime);
    }
}

void DvdMenuExporter::ExportMenu(ILGlyphMenu* menu, int playTime)
{
    if (menu->HasMenuImage()) {
        try {
            const LFile image(menu->GetMenuImageFile());
            menu->SetMenuImage(image, static_cast<std::uint32_t>(playTime));
            menu->PrepackageMenuImage();
        } catch (...) {
            // Anything thrown while attaching ends this menu alone; run goes on with the next job.
            Report(LMotionryResult::FAILED, 0);
            return;
        }
        Report(LMotionryResult::COMPLETED, 100);
        return;
    }
    if (menu->IsMotionMenu())
        ExportMotionMenu(menu, playTime);
    else
        ExportStillMenu(menu, playTime);
}

void DvdMenuExporter::ExportMotionMenu(ILGlyphMenu* menu, int playTime)
{
    exportMenu(menu, playTime, true);
}

void DvdMenuExporter::ExportStillMenu(ILGlyphMenu* menu, int playTime)
{
    exportMenu(menu, playTime, false);
}

void DvdMenuExporter::exportMenu(ILGlyphMenu* menu, int playTime, bool motion)
{
    LString path;
    if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"MotionMenu",
                                                   u"m2v", path))
        return;
    // The canvas holds the menu only while it is being encoded. It is let go before the final
    // report, after which the caller may delete the menu.
    if (m_canvas) m_canvas->SetRootGlyph(menu);
    // A still menu's total is one frame, so NextFrame is true after the first. A negative play
    // time counts as 0, and that too gives one frame, because the end is tested after a frame is
    // drawn.
    m_totalTime = motion
        ? LTimeFormatMediaTimeConverter::ConvertMilliToMediaTime(static_cast<std::uint32_t>(std::max(playTime, 0)))
        : GetFrameDuration();
    m_frameCount = 0;
    const bool encoded = Encode(path);
    if (m_canvas) m_canvas->SetRootGlyph(nullptr);
    if (!encoded) {
        // The name was reserved with an empty file; the encoder removes what
        // it wrote of a failed video.
        if (const char* narrow = path.GetMBCSString()) ::unlink(narrow);
        // A video finished just as the cancel came: the menu's one final
        // report is the cancel.
        if (m_finalEvent == ENCOVIA_EVENT_DONE) Report(LMotionryResult::CANCELLED, 0);
        return;
    }
    try {
        LFile video(path);
        video.SetFileRemovedAfterDestroy(true);
        const std::uint32_t milliseconds = motion ? LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(
                                                        m_frameCount * GetFrameDuration(), GetFrameDuration())
                                                  : static_cast<std::uint32_t>(playTime);
        // A motion menu gets the length of its whole frames: 900 NTSC frames are 300300300 units,
        // attached as 30031 ms though 30000 were asked for. A still menu keeps the play time as
        // given.
        menu->SetMenuImage(video, milliseconds);
        menu->PrepackageMenuImage();
    } catch (...) {
        Report(LMotionryResult::FAILED, 0);
        return;
    }
    // Only now: an observer that takes "completed" as the menu being done
    // (the producer checks every menu's image on it) finds the video there.
    Report(LMotionryResult::COMPLETED, m_completedProgress);
}

bool DvdMenuExporter::Encode(const LString& path)
{
    struct Destroy {
        void operator()(CEncovia* encoder) const { encoder->Destroy(1); }
    };
    // Cleared before the early returns below; a DONE left from the previous menu would make
    // exportMenu report this one as cancelled.
    m_finalEvent = 0;
    std::unique_ptr<CEncovia, Destroy> encoder(MpegVideoEncoderCreate());
    if (!encoder || !m_canvas || !m_completion) return false;
    const EncoviaParameters parameters{kEncodeMode, kBitRate, kWidth, m_pal ? 576 : 480, m_pal ? 1 : 0, m_wide ? 2 : 1};
    const char* narrow = path.GetMBCSString();
    if (!narrow) return false;
    if (encoder->Setup(&parameters, narrow, &DvdMenuExporter::callback, this, kLayout) != 0) return false;
    Report(LMotionryResult::ENCODER_READY, 0);
    // Reset before the start: the encoder may end on its own thread before
    // Start returns.
    ResetEvent(m_completion);
    m_finalEvent = 0;
    if (encoder->Start() != 0) return false;
    // The encoder's thread draws and counts the frames through the callback while the worker waits
    // here, so the canvas and m_frameCount need no lock.
    WaitForSingleObject(m_completion, INFINITE);
    // The encoder is destroyed before the caller attaches or unlinks the file it wrote.
    encoder.reset();
    return m_finalEvent == ENCOVIA_EVENT_DONE && !m_manager.IsCancelling();
}

int DvdMenuExporter::callback(int event, void* context, unsigned char* frame, unsigned char* first, unsigned char* last)
{
    return static_cast<DvdMenuExporter*>(context)->OnEncoderEvent(event, frame, first, last);
}

int DvdMenuExporter::OnEncoderEvent(int event, unsigned char* frame, unsigned char* first, unsigned char* last)
{
    if (first) *first = 0;
    switch (event) {
    case ENCOVIA_EVENT_FRAME:
        // Refuses the frame without a report; CANCELLED follows with the encoder's final event or
        // from exportMenu.
        if (m_manager.IsCancelling()) return 1;
        m_canvas->Invalidate(nullptr);
        m_canvas->DrawSnapShotByFrame(m_frameCount);
        m_canvas->CopyBits(frame);
        // Reported before the frame is counted, so a menu of 900 frames runs from 0 to 99 and 100
        // is left for the completed report.
        Report(LMotionryResult::FRAME, GetProgress());
        if (NextFrame() && last) *last = 1;
        return 0;
    case ENCOVIA_EVENT_DONE:
        // Reported by the worker once the video is attached.
        m_completedProgress = GetProgress();
        // Both values are stored before SetEvent, since the worker reads them as soon as it wakes.
        m_finalEvent = event;
        SetEvent(m_completion);
        return 0;
    case ENCOVIA_EVENT_WRITE_FAILED:
        m_finalEvent = event;
        SetEvent(m_completion);
        Report(LMotionryResult::FAILED, 0);
        return 1;
    case ENCOVIA_EVENT_OUT_OF_MEMORY:
        m_finalEvent = event;
        SetEvent(m_completion);
        Report(LMotionryResult::OUT_OF_MEMORY, 0);
        return 1;
    case ENCOVIA_EVENT_NO_MOVIE:
        m_finalEvent = event;
        SetEvent(m_completion);
        Report(LMotionryResult::CANCELLED, 0);
        return 0;
    default: return 1;
    }
}

// One m_report serves all the worker's reports and is overwritten by the next, so an observer
// copies what it wants to keep.
void DvdMenuExporter::Report(int reportState, int value)
{
    m_report.Set(reportState, value);
    setChanged();
    notifyObservers(&m_report);
}

std::int64_t DvdMenuExporter::GetFrameDuration() const
{
    return m_pal ? PAL_FRAME : NTSC_FRAME;
}

int DvdMenuExporter::GetProgress() const
{
    // A menu of no time is all done from the start.
    if (m_totalTime <= 0) return 100;
    // Multiplied first, in 64 bits: 450 NTSC frames of a 30 s menu give 15015015000 / 300000000,
    // which is 50. The cap is for menus shorter than a frame: 10 ms is 100000 units, and one frame
    // would come to 333 percent.
    const std::int64_t percent = m_frameCount * GetFrameDuration() * 100 / m_totalTime;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

// Rounds the play time up to whole frames. For 30 s NTSC, 899 frames make 299966633 units, short
// of 300000000, and the 900th reaches 300300300.
bool DvdMenuExporter::NextFrame()
{
    ++m_frameCount;
    return m_frameCount * GetFrameDuration() >= m_totalTime;
}

ILDvdMenuCreateManager* CreateDvdMenuCreateManager(ILTaskryManager& taskryManager, ILDvdStructManager& structureManager)
{
    return new (std::nothrow) DvdMenuCreateManager(taskryManager, structureManager);
}

} // namespace Varnis

ILDvdMenuCreateManager::ILDvdMenuCreateManager(ILTaskryManager& taskryManager,
                                               Varnis::ILDvdStructManager& structureManager)
    : ILCommandController(taskryManager, structureManager)
{ }
ILDvdMenuCreateManager::ILDvdMenuCreateManager(const ILDvdMenuCreateManager& other) = default;
ILDvdMenuCreateManager::~ILDvdMenuCreateManager() = default;
