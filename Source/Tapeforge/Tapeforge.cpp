// The converter's own copy of the conversion engine: a request table of
// conversion tasks in queuing order, a table of worker threads (one per
// processor), the translator of splitter notices, and the processor thread
// that runs the tasks and, when all have finished, hands the converted
// files to the structure model.
#include "ILTapeforge.h"

#include "Churnwell/TaskDispatcher.h"
#include "Cleavon/ILCleavon.h"
#include "Com/Object.h"
#include "Events/WinEvent.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/ModelHold.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/Exceptions.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace Varnis {

// Converts the story board's files in the background and swaps the results into the model.
// ConvertFiles collects the files by path and queues a task for each in a shared table. The
// processor thread hands tasks to worker threads, each driving one splitter, whose notices pass
// through a translator to the observers. Once every task has ended, the table gives the good
// outputs to the model and empties itself, which wakes waiting callers. The table and the
// translator have locks of their own; where the model lock is needed too, it is taken first.
LTpxFileConversionResult::LTpxFileConversionResult(int status, unsigned progress, unsigned remaining, unsigned total,
                                                   unsigned done, int errorCode, ILGlyphCut* cut)
    : m_status(status),
      m_progress(progress),
      m_remaining(remaining),
      m_kind(2),
      m_total(total),
      m_done(done),
      m_errorCode(errorCode),
      m_cut(cut)
{ }
LTpxFileConversionResult::~LTpxFileConversionResult() = default;

ILTapeforge::~ILTapeforge() = default;

namespace {

// The status a splitter notice stands for.
int StatusOf(const LCleavonResult& result)
{
    // An abort is a nonzero code as well, so it has to be picked out before the general test for
    // failure.
    if (result.m_code == CLEAVON_ABORTED) return 3;
    if (result.m_code != 0) return 4;
    // Without an error only types 0 to 2 pass; a type 3 with code 0 still counts as failed.
    return result.m_type >= 0 && result.m_type <= 2 ? result.m_type : 4;
}

// The codes named here pass unchanged; any other becomes 1, the general error.
int ErrorOf(const LCleavonResult& result)
{
    const int code = result.m_code;
    return code == 0 || code == CLEAVON_FILE_ERROR || code == CLEAVON_DISK_FULL || code == CLEAVON_SETUP_ERROR ? code
                                                                                                               : 1;
}

using ConversionObservable = NoticeObservable<LTpxFileConversionResult>;

// Turns the splitters' notices into the converter's own. Several workers report at once, so
// counts, peak and delivery share one lock, and observers get the notices one at a time. An
// observer that is slow to return holds up the other workers' reports.
class ProgressTranslator final : public SKSyncObject {
public:
    explicit ProgressTranslator(ConversionObservable& observable) : m_observable(observable) { }
    ~ProgressTranslator() override { m_observable.deleteObservers(); }

    void SetCounts(unsigned total, unsigned done)
    {
        SKSynchronized hold(this);
        m_total = total;
        m_done = done;
    }
    void Translate(const LCleavonResult& result, ILGlyphCut* cut)
    {
        SKSynchronized hold(this);
        const int status = StatusOf(result);
        // The peak is shared by the tasks running side by side, so the percentage does not jump
        // back: reports of 40 and then 25 go out as 40 and 40. Negative progress counts as 0.
        m_peak = std::max(m_peak, static_cast<unsigned>(std::max(0, result.m_progress)));
        // The numbers are unsigned, so done is capped at total; otherwise 3 done of 2 would wrap
        // to a huge remainder.
        LTpxFileConversionResult notice(status, m_peak, m_total - std::min(m_done, m_total), m_total, m_done,
                                        ErrorOf(result), cut);
        m_observable.Notify(notice);
        // Finished, aborted and failed each end a task, and the next notice starts again from its
        // own progress.
        if (status >= 2) m_peak = 0;
    }
    // The run's own notices: started (0), finished (2), aborted (3).
    void RunNotice(int status, unsigned progress)
    {
        SKSynchronized hold(this);
        LTpxFileConversionResult notice(status, progress, m_total - std::min(m_done, m_total), m_total, m_done, 0,
                                        nullptr);
        m_observable.Notify(notice);
    }

private:
    ConversionObservable& m_observable;
    unsigned m_total = 0;
    unsigned m_done = 0;
    unsigned m_peak = 0;
};

// ---- Tasks ---------------------------------------------------------------------------

class ConversionTask {
public:
    ConversionTask(const LFile& source, const LFile& output, ILGlyphCut* cut)
        : m_source(source), m_output(output), m_cut(cut)
    { }
    virtual ~ConversionTask() = default;
    ConversionTask(const ConversionTask&) = delete;
    ConversionTask& operator=(const ConversionTask&) = delete;

    // False means the splitter refused to start; the worker then has to report the end of the task
    // itself.
    virtual bool StartOn(ILCleavon* splitter) = 0;

    LFile& Source() { return m_source; }
    const LFile& Output() const { return m_output; }
    ILGlyphCut* Cut() const { return m_cut; }
    // The last status reported for the task: only a task that finished (2)
    // hands its output to the model.
    void SetStatus(int status) { m_status = status; }
    int Status() const { return m_status; }

protected:
    LFile m_source;
    LFile m_output;
    ILGlyphCut* m_cut;
    // Atomic because notices set it on other threads than the one that reads it when the run is
    // finished. -1 means that no end has been reported yet.
    std::atomic<int> m_status{-1};
};

class TpxConversionTask final : public ConversionTask {
public:
    TpxConversionTask(const LFile& source, const LFile& output, ILGlyphCut* cut, unsigned long bitRate)
        : ConversionTask(source, output, cut), m_bitRate(bitRate)
    { }
    bool StartOn(ILCleavon* splitter) override { return splitter->ConvertTpx(m_source, m_output, m_bitRate); }

private:
    unsigned long m_bitRate;
};

class MpgRegulationTask final : public ConversionTask {
public:
    using ConversionTask::ConversionTask;
    bool StartOn(ILCleavon* splitter) override { return splitter->RegulateMpeg(m_source, m_output); }
};

class MpgReencodingTask final : public ConversionTask {
public:
    using ConversionTask::ConversionTask;
    bool StartOn(ILCleavon* splitter) override { return splitter->RegulateMpegStrong(m_source, m_output); }
};

// Clears the removal mark on the cut's video files, so that the sources of a failed conversion
// stay on disk.
void KeepSourcesOf(ILGlyphCut* cut)
{
    if (!cut) return;
    for (std::uint32_t i = 0; i < cut->GetChildCount(); ++i) {
        // The const is cast away to change the flag on the model's own file object rather than on
        // a copy.
        ILGlyphVideo* video = cut->GetVideo(i);
        if (video) const_cast<LFile&>(video->GetFile()).SetFileRemovedAfterDestroy(false);
    }
}

// FINISHED says only that the task has ended, whether well or badly; success is told by its status
// being 2.
enum TaskState { QUEUED = 0, RUNNING = 1, FINISHED = 2 };

// Owns the tasks from AddUnique until Clear. Its lock must be re-entrant, since FinishIfAllDone
// calls Clear while holding it.
class ConversionRequestTable final : public SKSyncObject {
public:
    // A manual-reset event that starts signalled: a new table is empty, so a wait on it returns at
    // once and each waiter is released, not just one.
    ConversionRequestTable() : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    {
        if (!m_idle) throw NullPointerException("ConversionRequestTable::ConversionRequestTable()");
    }
    ~ConversionRequestTable() override
    {
        Clear();
        CloseHandle(m_idle);
    }

    // False (the task not taken) when a task of the same source is queued.
    bool AddUnique(ConversionTask* task)
    {
        SKSynchronized hold(this);
        // Finished tasks stay in the table until the run ends, so they block a second task for the
        // same path too. On false the caller still owns the task and must delete it.
        for (const Entry& e : m_tasks)
            if (e.task->Source().GetPathName() == task->Source().GetPathName()) return false;
        ResetEvent(m_idle);
        m_tasks.push_back({std::unique_ptr<ConversionTask>(task), QUEUED});
        return true;
    }

    // The first queued task in queuing order.
    ConversionTask* Take(unsigned& total, unsigned& finished)
    {
        SKSynchronized hold(this);
        total = static_cast<unsigned>(m_tasks.size());
        finished = countFinished();
        for (Entry& e : m_tasks) {
            if (e.state != QUEUED) continue;
            e.state = RUNNING;
            // The table keeps ownership. The pointer survives growth of the vector, because only
            // the unique_ptr moves, but not a call to Clear.
            return e.task.get();
        }
        return nullptr;
    }

    unsigned MarkFinished(ConversionTask* task)
    {
        SKSynchronized hold(this);
        for (Entry& e : m_tasks)
            if (e.task.get() == task) e.state = FINISHED;
        return countFinished();
    }

    // When every task has finished: hands the outputs of those that
    // finished well to the model, clears the table and answers true; the
    // table stays locked meanwhile. This thread walks and edits the whole
    // tree (menus included), so it holds the model lock too, taken before
    // the table's: a screen holding the model may still ask the table.
    bool FinishIfAllDone(ILDvdStructManager& manager)
    {
        // A first look without the model lock, so that the model is not held up while tasks are
        // still running. The count is repeated below under both locks.
        if (!AllFinished()) return false;
        ModelHold model(&manager);
        SKSynchronized hold(this);
        // A task queued meanwhile keeps the run going.
        if (countFinished() != m_tasks.size()) return false;
        LPairFileList pairs;
        // Failed and aborted tasks are left out, so their sources stay in the model.
        for (const Entry& e : m_tasks)
            if (e.task->Status() == 2) pairs.AddPair(e.task->Source(), e.task->Output());
        if (pairs.GetCount() > 0) {
            if (ILGlyphCutList* board = manager.GetStoryBoard()) board->AcceptMaterialPermutationVisitor(&pairs);
            if (ILGlyphDvd* dvd = manager.GetGlyphDvd()) dvd->AcceptMaterialPermutationVisitor(&pairs);
        }
        manager.ApplyMpegModeToCuts();
        pairs.Clear();
        // An output the model did not take up loses its last reference with its task, and its
        // file, marked for removal in MakeTask, goes too.
        Clear();
        return true;
    }

    bool AllFinished()
    {
        SKSynchronized hold(this);
        return countFinished() == m_tasks.size();
    }

    unsigned GetCount()
    {
        SKSynchronized hold(this);
        return static_cast<unsigned>(m_tasks.size());
    }

    // Deletes every task (their outputs go with their last reference).
    void Clear()
    {
        SKSynchronized hold(this);
        m_tasks.clear();
        // Wakes the callers of WaitForCompletion; set under the lock, so the event and the empty
        // table agree.
        SetEvent(m_idle);
    }

    HANDLE IdleEvent() const { return m_idle; }

private:
    struct Entry {
        std::unique_ptr<ConversionTask> task;
        int state;
    };
    unsigned countFinished() const
    {
        return static_cast<unsigned>(
            std::count_if(m_tasks.begin(), m_tasks.end(), [](const Entry& e) { return e.state == FINISHED; }));
    }

    HANDLE m_idle;
    std::vector<Entry> m_tasks;
};

// ---- Workers -------------------------------------------------------------------------

class TpxConversionObserver final : public SKObserver {
public:
    TpxConversionObserver(ProgressTranslator& translator, SKSemaphore& done, ConversionTask& task)
        : m_translator(translator), m_done(done), m_task(task)
    { }
    void update(SKObservable*, void* argument) override
    {
        // The argument arrives as a bare pointer, so it is cast to the common base first and then
        // tested; results of other kinds are ignored.
        const auto* result = dynamic_cast<const LCleavonResult*>(static_cast<LCommandResult*>(argument));
        if (result) Report(*result);
    }
    void Report(const LCleavonResult& result)
    {
        // An abort has a nonzero code as well, so it keeps the sources just as a failure does.
        if (result.m_code != 0 && LUnique::GetInstance()->ShouldKeepTpxErrorFile()) KeepSourcesOf(m_task.Cut());
        // Types 2 and 3 end the task. The status is stored before the semaphore is posted, because
        // the worker may go on from there and the table later reads the status to decide about the
        // output.
        if (result.m_type == 2 || result.m_type == 3) m_task.SetStatus(StatusOf(result));
        m_translator.Translate(result, m_task.Cut());
        // Posted last, after the observers have had the notice, since it lets the waiting worker
        // leave Convert.
        if (result.m_type == 2 || result.m_type == 3) m_done.post();
    }

private:
    ProgressTranslator& m_translator;
    SKSemaphore& m_done;
    ConversionTask& m_task;
};

class TpxConversionThread final : public SKThread {
public:
    // The observer keeps a reference to m_done, which is declared before it and so is built
    // earlier and destroyed later.
    TpxConversionThread(ConversionTask& task, ProgressTranslator& translator)
        : SKThread(DISPATCH_STACK_SIZE), m_task(task), m_observer(translator, m_done, task)
    {
        setPriority(MIN_PRIORITY);
    }

    void SetAbort() { m_abort = true; }
    ConversionTask& Task() { return m_task; }

    void run() override
    {
        try {
            Convert();
        } catch (...) {
            // An exception must still end the task with a report, or it would stay without a final
            // status.
            m_observer.Report(LCleavonResult(3, 100, CLEAVON_RENDER_ENDED));
            if (LUnique::GetInstance()->ShouldKeepTpxErrorFile()) m_task.Source().SetFileRemovedAfterDestroy(false);
        }
    }

private:
    // Runs the task and reports its end on each path: output already there, abort before the
    // start, no splitter, refused start, abort during the work, or the splitter's own final
    // notice.
    void Convert()
    {
        if (m_task.Output().GetFileSize() != 0) {
            // Converted before: nothing to do.
            m_observer.Report(LCleavonResult(0, 0, 0));
            SKThread::sleep(0);
            m_observer.Report(LCleavonResult(2, 100, 0));
            return;
        }
        // An abort that came before the work began is answered without creating a splitter.
        if (m_abort) {
            m_observer.Report(LCleavonResult(3, 100, CLEAVON_ABORTED));
            return;
        }
        const Discaro::Com::Ptr<ILCleavon> splitter(CreateCleavon());
        if (!splitter) {
            m_observer.Report(LCleavonResult(3, 0, CLEAVON_SETUP_ERROR));
            return;
        }
        // Attached before the start, so that even the earliest notice is received.
        splitter->AddObserver(&m_observer);
        if (!m_task.StartOn(splitter.Get())) {
            // A refused start would otherwise leave the task unreported and
            // its empty output counted as converted.
            splitter->RemoveObserver(&m_observer);
            m_observer.Report(LCleavonResult(3, 0, CLEAVON_SETUP_ERROR));
            return;
        }
        // Waits in short slices, because the abort flag does not wake the semaphore; an abort is
        // noticed after one slice at the latest.
        while (!m_done.wait(DISPATCH_POLL_MS)) {
            if (!m_abort) continue;
            // The observer is detached before the abort, so the splitter's own closing notice does
            // not add a second end to the one reported here.
            splitter->RemoveObserver(&m_observer);
            splitter->Abort();
            m_observer.Report(LCleavonResult(3, 100, CLEAVON_ABORTED));
            // The splitter is released on return, so its work has to be over first.
            splitter->WaitForFinish();
            return;
        }
        // The observer is a member of this thread object and must be detached before the object
        // can go.
        splitter->RemoveObserver(&m_observer);
        splitter->WaitForFinish();
    }

    ConversionTask& m_task;
    std::atomic<bool> m_abort{false};
    SKSemaphore m_done{0};
    TpxConversionObserver m_observer;
};

// Gives the dispatcher template access to a worker's task and abort flag without tying it to this
// thread class.
struct TpxThreads {
    static ConversionTask* TaskOf(TpxConversionThread* thread) { return &thread->Task(); }
    static void Abort(TpxConversionThread* thread) { thread->SetAbort(); }
};

unsigned Processors()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on error; one worker is then the minimum with which the run can still
    // proceed.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Declared ahead because the dispatcher takes the derived class as a template argument before that
// class is defined.
class TpxProcessor;
using TpxDispatcher = TaskDispatcher<TpxProcessor, ConversionTask, TpxConversionThread, TpxThreads,
                                     ConversionRequestTable, ProgressTranslator>;

// Runs the conversions with the model's own conversions stopped.
class TpxProcessor final : public TpxDispatcher {
public:
    TpxProcessor(ILDvdStructManager& manager, ConversionRequestTable& table, ProgressTranslator& translator,
                 std::shared_ptr<DispatchSignals> signals)
        : TpxDispatcher(Processors(), table, translator, std::move(signals)), m_manager(manager)
    { }

    TpxConversionThread* MakeWorker(ConversionTask* task)
    {
        // A failed allocation gives null instead of an exception.
        return new (std::nothrow) TpxConversionThread(*task, m_translator);
    }
    void WorkerNotStarted(ConversionTask* task, unsigned total)
    {
        // Status first, then the finished mark: once marked, the task may be weighed by
        // FinishIfAllDone. The counts are updated before the notice, so the failed task is already
        // included as done.
        task->SetStatus(4);
        m_translator.SetCounts(total, m_table.MarkFinished(task));
        m_translator.Translate(LCleavonResult(3, 0, CLEAVON_SETUP_ERROR), task->Cut());
    }
    bool FinishRun()
    {
        // Read before the table is cleared, when it would be 0. Setting both counts to it makes
        // the closing notice show nothing remaining.
        const unsigned count = m_table.GetCount();
        if (!m_table.FinishIfAllDone(m_manager)) return false;
        m_translator.SetCounts(count, count);
        return true;
    }
    void BeforeRun() { m_manager.StopConversions(); }
    void AfterStart() { m_manager.StartConversions(); }
    // The run's notices: started (0), finished (2), aborted (3).
    void RunStarted(unsigned total)
    {
        m_translator.SetCounts(total, 0);
        m_translator.RunNotice(0, 0);
    }
    void RunEnded() { m_translator.RunNotice(2, 100); }
    void QueuedTaskAborted() { m_translator.RunNotice(3, 0); }
    void RunAborted() { m_translator.RunNotice(3, 0); }

private:
    ILDvdStructManager& m_manager;
};

// The files of the story board that need converting, by path; the last
// video of a path wins.
struct Wanted {
    // 1 is a tape-format file, 2 needs regulation, 3 needs strong repair. Files of kind 0 are not
    // stored.
    int kind;
    LFile file;
    ILGlyphCut* cut;
};

class TpxConversionManager final : public ILTapeforge {
public:
    explicit TpxConversionManager(ILDvdStructManager& manager) : m_manager(manager), m_translator(m_observable)
    {
        auto* processor = new TpxProcessor(m_manager, m_table, m_translator, m_signalsOwner);
        // The thread is not joined; the destructor waits for the ended signal instead.
        processor->setJoinable(false);
        processor->start();
    }

    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    void RemoveAllObservers() override { m_observable.deleteObservers(); }

    unsigned ConvertFiles() override
    {
        std::map<std::u16string, Wanted> wanted;
        ILGlyphCutList* board = m_manager.GetStoryBoard();
        unsigned long bitRate = 0;
        // A run still going puts its outputs in place meanwhile; the
        // queuing below takes the table's lock and stops the queue, so it
        // waits until the walk has let the model go.
        if (board) {
            // Held for the whole walk, since the iteration uses a cursor kept in the board itself
            // and the files must not be swapped meanwhile.
            ModelHold model(&m_manager);
            bitRate = board->GetMovieFormat().bitRate;
            board->ResetCutIterator();
            for (; board->HasCurrentCut(); board->NextCut()) {
                ILGlyphCut* cut = board->GetCurrentCut();
                if (!cut) continue;
                for (std::uint32_t i = 0; i < cut->GetChildCount(); ++i) {
                    ILGlyphVideo* video = cut->GetVideo(i);
                    if (!video) continue;
                    // The first match decides: a tape-format file is converted even if it would
                    // also ask for regulation or repair.
                    const int kind = video->IsTapeFormatFile() ? 1
                        : video->NeedsRegulation()             ? 2
                        : video->NeedsStrongRepair()           ? 3
                                                               : 0;
                    if (kind == 0) continue;
                    const LFile& file = video->GetFile();
                    // The map is ordered by path, so tasks are queued in path order and not in
                    // story board order. A path used by two cuts gives one task, reported with the
                    // later cut.
                    wanted[file.GetPathName().GetString()] = Wanted{kind, file, cut};
                }
            }
        }
        unsigned queued = 0;
        for (const auto& [path, w] : wanted) {
            // Null when no output file could be made; that source is skipped and the rest are
            // still queued.
            ConversionTask* task = MakeTask(w, bitRate);
            if (task && m_table.AddUnique(task))
                ++queued;
            else
                delete task;
        }
        // Only new work stops the model's own conversions; a call that adds nothing leaves them
        // running.
        if (queued > 0) m_manager.StopConversions();
        m_signals.start.post();
        // Counts tasks of a run already going as well: two still in the table and one new give 3.
        return m_table.GetCount();
    }

    unsigned long WaitForCompletion(unsigned long milliseconds) override
    {
        if (m_table.GetCount() == 0) return 0;
        DWORD result = WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            // An endless wait is cut into slices and the table is asked after each, so the loop
            // ends on an empty table even if the event was missed.
            while ((result = WaitForSingleObject(m_table.IdleEvent(), DISPATCH_POLL_MS)) != WAIT_OBJECT_0 &&
                   m_table.GetCount() != 0) { }
        } else {
            result = WaitForSingleObject(m_table.IdleEvent(), static_cast<DWORD>(milliseconds));
        }
        // The table has the last word: if it emptied just as the time ran out, the answer is 0 and
        // not WAIT_TIMEOUT.
        return m_table.GetCount() == 0 ? 0 : result;
    }

    // Only posts the request and returns; use WaitForCompletion to learn when the table is empty.
    void Abort() override { m_signals.abort.post(); }
    void Release() override
    {
        Abort();
        // The destructor is private, so this is the way to end the converter, and the pointer is
        // invalid afterwards.
        delete this;
    }

private:
    ~TpxConversionManager() override
    {
        m_signals.quit.post();
        // The processor thread works on the table and translator held in this object, so they may
        // go only after it has signalled its end.
        m_signals.ended.wait();
    }

    static ConversionTask* MakeTask(const Wanted& w, unsigned long bitRate)
    {
        LString name;
        const LFolder& folder = LUnique::GetInstance()->GetWorkFolder();
        if (!LTemporaryNameCreator::CreateTempFileName(folder.GetPath(), u"tpx", u"mpg", name)) return nullptr;
        try {
            LFile output(name);
            // Marked for removal from the start, so an output that is not used leaves no file
            // behind.
            output.SetFileRemovedAfterDestroy(true);
            switch (w.kind) {
            case 1: return new TpxConversionTask(w.file, output, w.cut, bitRate);
            case 2: return new MpgRegulationTask(w.file, output, w.cut);
            // Covers kind 3, the strong repair.
            default: return new MpgReencodingTask(w.file, output, w.cut);
            }
        } catch (...) {
            return nullptr;
        }
    }

    ILDvdStructManager& m_manager;
    // Declared before the translator, whose destructor still removes the observers from it.
    ConversionObservable m_observable;
    ProgressTranslator m_translator;
    ConversionRequestTable m_table;
    // Shared with the processor thread, so the signals outlive whichever side ends first.
    std::shared_ptr<DispatchSignals> m_signalsOwner = std::make_shared<DispatchSignals>();
    DispatchSignals& m_signals = *m_signalsOwner;
};

} // namespace

ILTapeforge* CreateTapeforge(ILDvdStructManager& manager)
{
    try {
        return new TpxConversionManager(manager);
    } catch (...) {
        // Failures while building the table, the signals or the thread object all come out as
        // null, as the header promises.
        return nullptr;
    }
}

} // namespace Varnis
