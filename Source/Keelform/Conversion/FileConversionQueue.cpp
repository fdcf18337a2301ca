/*
 * Runs conversion tasks one at a time on a worker thread and turns the converters' reports into
 * results for the cut observers. The manager's Add methods push tasks into the queue; the worker
 * takes one, puts it in the wrapper and runs it, and if the conversion goes on in the background
 * it sleeps until the converter observer signals the end. The queue's mutex guards order and
 * counts, the wrapper's monitor the running task, and the manager's monitor the outgoing reports.
 */
#include <sched.h>

#include <chrono>
#include <new>

#include "ConversionResults.h"
#include "Cleavon/ILCleavon.h"
#include "ConverterFactories.h"
#include "FileConversionQueueInternal.h"
#include "Filtrow/ILFiltrow.h"
#include "QueueTasksInternal.h"
#include "Sectora/Sectora.h"
#include "Utility/Exceptions.h"

namespace Varnis {

// ---- Queue ------------------------------------------------------------------

FileConversionQueue::FileConversionQueue() : m_work(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_work) throw OutOfMemoryException("FileConversionQueue::FileConversionQueue");
}

FileConversionQueue::~FileConversionQueue()
{
    // Clear signals the work event, so the handle can only be closed after it.
    Clear();
    CloseHandle(m_work);
}

void FileConversionQueue::Push(FileConversionTask* task)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Numbering and appending under one lock keeps the sequences ascending from front to back,
        // which lets the abort checks look at the front task alone.
        m_tasks.push_back({m_nextSequence++, task});
    }
    SetEvent(m_work);
}

void FileConversionQueue::MarkAbort()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // After three pushes (sequences 0, 1 and 2) the mark becomes 3: those still waiting are
    // doomed, while the next push gets 3, which is not below the mark, and runs.
    m_abortBefore = m_nextSequence;
}

bool FileConversionQueue::HasDoomed()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_tasks.empty() && m_tasks.front().sequence < m_abortBefore;
}

void FileConversionQueue::SetOpen(bool open)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_open = open;
}

void FileConversionQueue::Release()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        --m_inHand;
    }
    m_drained.notify_all();
}

std::int32_t FileConversionQueue::GetCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<std::int32_t>(m_tasks.size());
}

bool FileConversionQueue::IsEmpty()
{
    return GetCount() == 0;
}

// Tasks dropped here vanish without an ABORTED report, unlike those doomed by MarkAbort, which the
// worker reports one by one. They are swapped out first so that their destructors run without the
// queue's lock.
void FileConversionQueue::Clear()
{
    std::deque<Entry> doomed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        doomed.swap(m_tasks);
    }
    for (const Entry& entry : doomed) delete entry.task;
    m_drained.notify_all();
    SetEvent(m_work);
}

void FileConversionQueue::Wake()
{
    SetEvent(m_work);
}

bool FileConversionQueue::WaitUntilDrained(DWORD ms, bool inHandToo, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> hold(m_lock);
    const auto drained = [&] { return stop.load() || (m_tasks.empty() && (!inHandToo || m_inHand == 0)); };
    // INFINITE needs its own branch: Win32's value 0xFFFFFFFF, taken as milliseconds, would be a
    // finite wait of about 49.7 days.
    if (ms == INFINITE) {
        m_drained.wait(hold, drained);
        return true;
    }
    return m_drained.wait_for(hold, std::chrono::milliseconds(ms), drained);
}

void FileConversionQueue::WakeWaiters()
{
    {
        // The empty locked block matters. A waiter that has just read stop as false still holds
        // the lock until it sleeps; passing through the lock first means the notification cannot
        // fall into that gap and be lost.
        std::lock_guard<std::mutex> hold(m_lock);
    }
    m_drained.notify_all();
}

// ---- Running task -------------------------------------------------------------

TaskWrapper::~TaskWrapper()
{
    delete m_task;
}

void TaskWrapper::SetTask(FileConversionTask* task)
{
    FileConversionTask* old;
    {
        SKSynchronized hold(this);
        old = m_task;
        m_task = task;
    }
    // Storing the task already held must not delete it.
    if (old != task) delete old;
}

int TaskWrapper::Run()
{
    SKSynchronized hold(this);
    return m_task ? m_task->Run() : -1;
}

void TaskWrapper::Abort()
{
    SKSynchronized hold(this);
    if (m_task) m_task->Abort();
}

void TaskWrapper::OnFinished()
{
    SKSynchronized hold(this);
    if (m_task) m_task->OnFinished();
}

void TaskWrapper::OnFailed()
{
    SKSynchronized hold(this);
    if (m_task) m_task->OnFailed();
}

LFile TaskWrapper::Input()
{
    SKSynchronized hold(this);
    // The cast also gives null when no task is held, so that case ends in the null file too.
    const auto* media = dynamic_cast<const MediaConversionTask*>(m_task);
    return media ? media->Input() : LFile();
}

// ---- Worker -------------------------------------------------------------------

FileConversionQueueThread::FileConversionQueueThread(QueueConversionManager* manager, FileConversionQueue* queue)
    : SKThread(DEFAULT_STACK_SIZE), m_manager(manager), m_queue(queue)
{
    m_taskDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Starts set, since no task is in hand yet; the start event is set as well, to match m_started
    // being true.
    m_taskEnded = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_start = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!m_taskDone || !m_taskEnded || !m_start) {
        // The destructor does not run when the constructor throws, so the events that were made
        // are closed here.
        for (HANDLE event : {m_taskDone, m_taskEnded, m_start})
            if (event) CloseHandle(event);
        throw OutOfMemoryException("FileConversionQueueThread::FileConversionQueueThread");
    }
    setPriority((MAX_PRIORITY - MIN_PRIORITY) / 2 - 1);
}

FileConversionQueueThread::~FileConversionQueueThread()
{
    m_current.SetTask(nullptr);
    CloseHandle(m_taskDone);
    CloseHandle(m_taskEnded);
    CloseHandle(m_start);
}

void FileConversionQueueThread::run()
{
    while (!m_terminated.load()) {
        // While stopped, the worker only takes tasks an abort has doomed.
        if (!m_started.load() && !m_queue->HasDoomed()) {
            // The timeout matters: an abort signals the work event, not this one, so a stopped
            // worker looks for doomed tasks about once a second.
            WaitForSingleObject(m_start, 1000);
            if (!m_started.load() && !m_queue->HasDoomed()) continue;
        }
        bool doomed = false;
        // The hook resets the end event while the queue is still locked. Whoever then sees the
        // queue empty also finds the event reset, and WaitForTaskEnd does not pass while this task
        // runs.
        FileConversionTask* task = m_queue->Take(2000, doomed, [this] { ResetEvent(m_taskEnded); });
        if (task) {
            m_current.SetTask(task);
            if (doomed || m_terminated.load()) {
                // With three doomed tasks waiting, the reports carry 2, 1 and 0 remaining, because
                // each task has left the queue before its report.
                m_manager->NotifyConversion(LFileConversionResult::ABORTED, 0, LFileConversionResult::KIND_MEDIA);
                m_current.SetTask(nullptr);
            } else {
                runOne();
            }
            SetEvent(m_taskEnded);
            m_queue->Release();
        }
        sched_yield();
    }
}

void FileConversionQueueThread::runOne()
{
    // A completion left over from an earlier task (one that reported its
    // end and failed at once as well) must not end this one.
    ResetEvent(m_taskDone);
    // Run answers -1 when the task failed at once, 0 when its end is reported through the
    // observer, and 1 when it is already complete. With 1 the worker itself calls OnFinished and
    // sends the report.
    switch (m_current.Run()) {
    case -1:
        m_manager->NotifyConversion(LFileConversionResult::FAILED, 0, LFileConversionResult::KIND_MEDIA,
                                    m_current.Input());
        break;
    case 0:
        // Kept when the task ended before it returned, as a synchronous
        // prepackaging does on this very thread.
        WaitForSingleObject(m_taskDone, INFINITE);
        break;
    case 1:
        m_current.OnFinished();
        m_manager->NotifyConversion(LFileConversionResult::FINISHED, 100, LFileConversionResult::KIND_MEDIA);
        break;
    default: break;
    }
    m_current.SetTask(nullptr);
}

// Marking comes before aborting: otherwise the worker, freed by the abort, could take the next
// waiting task as an ordinary one and run it.
void FileConversionQueueThread::AbortCurrentTask()
{
    if (m_terminated.load()) return;
    m_queue->MarkAbort();
    m_current.Abort();
    m_queue->Wake();
}

bool FileConversionQueueThread::WaitForEmpty(DWORD ms)
{
    if (m_terminated.load() || m_queue->IsEmpty()) return true;
    return m_queue->WaitUntilDrained(ms, false, m_terminated);
}

bool FileConversionQueueThread::WaitForTaskEnd(DWORD ms)
{
    if (m_terminated.load()) return true;
    return WaitForSingleObject(m_taskEnded, ms) == WAIT_OBJECT_0;
}

void FileConversionQueueThread::Stop()
{
    m_started.store(false);
    // Closing the queue before clearing it holds back tasks pushed meanwhile. One that slips in
    // between the clearing and the abort mark is doomed and reported aborted.
    m_queue->SetOpen(false);
    ResetEvent(m_start);
    m_queue->Clear();
    AbortCurrentTask();
}

void FileConversionQueueThread::Start()
{
    m_started.store(true);
    m_queue->SetOpen(true);
    SetEvent(m_start);
}

void FileConversionQueueThread::Terminate()
{
    // Set before anything is signalled, so that the threads woken below find it true and leave
    // their waits.
    m_terminated.store(true);
    // The running task's converter is told to stop, so that dropping the
    // task does not wait for a whole conversion.
    m_current.Abort();
    SetEvent(m_taskDone);
    SetEvent(m_start);
    m_queue->Wake();
    m_queue->WakeWaiters();
    m_current.SetTask(nullptr);
}

void FileConversionQueueThread::OnTaskFinished()
{
    if (m_terminated.load()) return;
    // The task must hear of its end before the event is set, because the worker deletes it once
    // released.
    m_current.OnFinished();
    SetEvent(m_taskDone);
}

void FileConversionQueueThread::OnTaskFailed()
{
    // Unlike a success, a failure is passed on even after termination.
    m_current.OnFailed();
    SetEvent(m_taskDone);
}

// ---- Converter reports ------------------------------------------------------------

void FileConversionObserver::update(SKObservable*, void* argument)
{
    using R = LFileConversionResult;
    // The void pointer must have been made from an LCommandResult pointer, as NotifyConversion
    // does; the dynamic casts then find the converter's own type.
    auto* result = static_cast<LCommandResult*>(argument);
    if (!result) return;
    FileConversionQueueThread& worker = m_manager->Worker();
    if (const auto* media = dynamic_cast<const LFiltrowResult*>(result)) {
        switch (media->m_resultCode) {
        case 0:
            m_manager->NotifyConversion(media->m_progress == 0 ? R::STARTED : R::PROGRESS, media->m_progress,
                                        R::KIND_MEDIA);
            break;
        case 1:
            worker.OnTaskFinished();
            m_manager->NotifyConversion(R::FINISHED, 100, R::KIND_MEDIA);
            break;
        case 2:
            worker.OnTaskFailed();
            // An abort ends the task through OnFailed just as a failure does; only the status sent
            // to the observers differs.
            m_manager->NotifyConversion(R::ABORTED, 0, R::KIND_MEDIA);
            break;
        case 3: {
            // Read before the task is let go of.
            const LFile input = worker.Input();
            worker.OnTaskFailed();
            m_manager->NotifyConversion(R::FAILED, 0, R::KIND_MEDIA, input);
            break;
        }
        default: break;
        }
    } else if (const auto* prepack = dynamic_cast<const LSectoraResult*>(result)) {
        // Drops reports of other types or with state 0. Of the remaining states, those that are
        // neither progress nor finished count as failure.
        if (prepack->GetType() != 0 || prepack->GetState() == 0) return;
        if (prepack->GetState() == LSectoraResult::STATE_PROGRESS) {
            m_manager->NotifyConversion(prepack->GetValue() == 0 ? R::STARTED : R::PROGRESS, prepack->GetValue(),
                                        R::KIND_PREPACK);
        } else if (prepack->GetState() == LSectoraResult::STATE_FINISHED) {
            worker.OnTaskFinished();
            m_manager->NotifyConversion(R::FINISHED, prepack->GetValue(), R::KIND_PREPACK);
        } else {
            worker.OnTaskFailed();
            m_manager->NotifyConversion(R::FAILED, 0, R::KIND_PREPACK);
        }
    } else if (const auto* split = dynamic_cast<const LCleavonResult*>(result)) {
        switch (split->m_type) {
        case 0: m_manager->NotifyConversion(R::STARTED, 0, R::KIND_SPLIT); break;
        case 1: m_manager->NotifyConversion(R::PROGRESS, split->m_progress, R::KIND_SPLIT); break;
        case 2:
        case 3:
            // Success needs both type 2 and CLEAVON_OK. Type 3 is a failure even with that code,
            // and CLEAVON_ABORTED turns either type into an abort.
            if (split->m_type == 2 && split->m_code == CLEAVON_OK) {
                worker.OnTaskFinished();
                m_manager->NotifyConversion(R::FINISHED, 100, R::KIND_SPLIT);
            } else {
                worker.OnTaskFailed();
                m_manager->NotifyConversion(split->m_code == CLEAVON_ABORTED ? R::ABORTED : R::FAILED, 0,
                                            R::KIND_SPLIT);
            }
            break;
        default: break;
        }
    } else if (const auto* still = dynamic_cast<const LMpegEncoderResult*>(result)) {
        switch (still->GetStatus()) {
        case LMpegEncoderResult::STARTED: m_manager->NotifyConversion(R::STARTED, 0, R::KIND_STILL_MPEG); break;
        case LMpegEncoderResult::PROGRESS:
            m_manager->NotifyConversion(R::PROGRESS, static_cast<std::int32_t>(still->GetValue()), R::KIND_STILL_MPEG);
            break;
        case LMpegEncoderResult::FINISHED:
            worker.OnTaskFinished();
            m_manager->NotifyConversion(R::FINISHED, 100, R::KIND_STILL_MPEG);
            break;
        case LMpegEncoderResult::CANCELLED:
            worker.OnTaskFailed();
            m_manager->NotifyConversion(R::ABORTED, 0, R::KIND_STILL_MPEG);
            break;
        case LMpegEncoderResult::FAILED:
            worker.OnTaskFailed();
            m_manager->NotifyConversion(R::FAILED, 0, R::KIND_STILL_MPEG);
            break;
        default: break;
        }
    }
}

// ---- Manager ------------------------------------------------------------------

QueueConversionManager::QueueConversionManager() : m_observer(this)
{
    m_sectora = ConverterFactories::CreateSectora();
    if (!m_sectora) throw OutOfMemoryException("FileConversionManager::FileConversionManager");
    m_sectora->AddObserver(&m_observer);
    try {
        m_worker = new FileConversionQueueThread(this, &m_queue);
    } catch (const std::bad_alloc&) {
        // The manager's destructor does not run for a failed constructor, so the pre-packer is
        // deleted in both handlers.
        delete m_sectora;
        throw OutOfMemoryException("FileConversionManager::FileConversionManager");
    } catch (...) {
        delete m_sectora;
        throw;
    }
    // Started last, since the running worker and the observer reach each other through the manager
    // and need m_worker set.
    m_worker->start();
}

QueueConversionManager::~QueueConversionManager()
{
    m_queue.Clear();
    m_worker->Terminate();
    m_worker->join();
    // Deleted after the join, because prepackaging tasks use it, and before the members go,
    // because it still has m_observer registered.
    delete m_sectora;
}

void QueueConversionManager::AddCutObserver(SKObserver* observer)
{
    if (!observer) throw NullPointerException("FileConversionManager::AddCutObserver");
    m_observable.addObserver(observer);
}

void QueueConversionManager::RemoveCutObserver(SKObserver* observer)
{
    m_observable.deleteObserver(observer);
}

// The queue owns the task from the push on, and the worker may have run and deleted it before this
// returns. Callers should take the result as a sign of success, with null meaning that allocation
// failed, and not follow the pointer.
FileConversionTask* QueueConversionManager::add(FileConversionTask* task)
{
    if (task) m_queue.Push(task);
    return task;
}

FileConversionTask* QueueConversionManager::AddVideoConversionTask(const LFile& file, LVideoFormat from,
                                                                   LVideoFormat to, std::uint32_t videoBitRate,
                                                                   GlyphVideo* target)
{
    return add(new (std::nothrow) VideoConversionTask(file, from, to, videoBitRate, &m_observer, target));
}

FileConversionTask* QueueConversionManager::AddAudioConversionTask(const LFile& file, LAudioFormat from,
                                                                   LAudioFormat to, GlyphAudio* target)
{
    return add(new (std::nothrow) AudioConversionTask(file, from, to, &m_observer, target));
}

FileConversionTask* QueueConversionManager::AddPrepackageTask(const LFile& file, bool flag)
{
    return add(new (std::nothrow) PrepackageTask(m_sectora, file, flag ? 1 : 0));
}

FileConversionTask* QueueConversionManager::AddNoConversionTask()
{
    return add(new (std::nothrow) NoConversionTask());
}

FileConversionTask* QueueConversionManager::AddEncodeToMpegTask(GlyphStillList* stills, LVideoFormat target)
{
    if (!stills) return nullptr;
    auto* task = new (std::nothrow) EncodeToMpegTask(stills, target);
    // Attached before the push, since the worker may start the task immediately and its first
    // reports would be missed.
    if (task) task->Observable().addObserver(&m_observer);
    return add(task);
}

int QueueConversionManager::AbortConversion()
{
    m_worker->AbortCurrentTask();
    return 1;
}

// The order counts: waiting for the task's end first would miss tasks still queued. Tasks held
// back by a stop keep this blocked until they are run or dropped. It must not be called from a
// report delivered on the worker thread, which itself has to set the end event.
void QueueConversionManager::WaitForConversion()
{
    m_worker->WaitForEmpty(INFINITE);
    m_worker->WaitForTaskEnd(INFINITE);
    sched_yield();
}

int QueueConversionManager::StopConversion()
{
    m_worker->Stop();
    return 1;
}

int QueueConversionManager::StartConversion()
{
    m_worker->Start();
    return 1;
}

void QueueConversionManager::NotifyConversion(std::int32_t status, std::int32_t value, std::int32_t kind,
                                              const LFile& file)
{
    // Reports come from the worker and from converter threads; the monitor sends them out one at a
    // time. The result lives on this stack frame, so observers must copy what they want to keep.
    SKSynchronized hold(this);
    LFileConversionResult result(status, value, m_queue.GetCount(), kind, file);
    m_observable.setChanged();
    m_observable.notifyObservers(static_cast<LCommandResult*>(&result));
}

FileConversionManager* CreateFileConversionManager()
{
    return new QueueConversionManager();
}

} // namespace Varnis
