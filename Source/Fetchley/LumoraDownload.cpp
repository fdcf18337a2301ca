// Downloads: one item, the selected items of a server, and the play check of
// a password; the threads that fetch a resource into a work file.
#include "LumoraTransactions.h"

#include "Tervaneuppc/HncLocalPlayback.h"
#include "Tervaneuppc/HncPasswordSetting.h"
#include "Utility/LFileWriter.h"
#include "Utility/LFolder.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace Varnis {

namespace {
// Download threads alive in the process (they delete themselves).
std::mutex g_liveLock;
std::condition_variable g_liveChanged;
// Guarded by g_liveLock; g_liveChanged is signalled whenever it drops.
int g_live = 0;
} // namespace

// ---- DownloadItemTransaction ----------------------------------------------

DownloadItemTransaction::DownloadItemTransaction(IHmLibWrapper* adopter, int resourceIndex, LumoraItem* item)
    : LumoraTransactionBase(adopter, 50, item ? item->GetServer() : nullptr, item ? item->GetOriginal() : nullptr),
      resourceIndex_(resourceIndex), item_(item), link_(std::make_shared<DownloadLink>())
{
    // The link is shared with the thread, so it lasts until both sides have let go. The thread
    // reaches this transaction only through target.
    link_->target = this;
}

DownloadItemTransaction::~DownloadItemTransaction()
{
    // Asks the thread to stop, waits for its end, then takes the link's lock. ReportEnd posts the
    // end while holding that lock, so getting it means the last report is over and target can be
    // cleared.
    link_->cancel.post();
    if (started_) link_->done.wait();
    std::lock_guard hold(link_->lock);
    link_->target = nullptr;
}

// On a null return, refusal tells why: 0 already started, 50 no item, 52 an item of status 2, and
// -1 nothing against it but the thread could not be made.
DownloadItemThread* DownloadItemTransaction::MakeThread(int timeLimitMs, int rate, int* refusal)
{
    *refusal = started_ ? 0 : !item_ ? 50 : item_->GetStatus() == 2 ? 52 : -1;
    if (started_ || *refusal != -1) return nullptr;
    try {
        return new DownloadItemThread(link_, resourceIndex_, item_, timeLimitMs, rate);
    } catch (...) {
        return nullptr;
    }
}

int DownloadItemTransaction::Start()
{
    int refusal = 0;
    DownloadItemThread* thread = MakeThread(0, 0, &refusal);
    if (!thread) return refusal;
    // The thread is not joined and deletes itself, so the pointer must not be used once it has
    // started.
    thread->setJoinable(false);
    thread->start();
    started_ = true;
    return 0;
}

// Only posts the request; the cancelled report comes later, from the thread.
void DownloadItemTransaction::Cancel() { link_->cancel.post(); }
void DownloadItemTransaction::OnProgress(int percent) { NotifyProgress(percent, 0, 0); }
void DownloadItemTransaction::OnCompleted() { FinishCompleted(); }
void DownloadItemTransaction::OnCancelled() { FinishCancelled(); }
void DownloadItemTransaction::OnFailed(int code) { FinishFailed(code); }

// ---- PlayItemTransaction --------------------------------------------------

PlayItemTransaction::PlayItemTransaction(IHmLibWrapper* adopter, LumoraItem* item, int timeLimitMs, int rate)
    : DownloadItemTransaction(adopter, item ? item->GetResourceIndex() : 0, item), timeLimit_(timeLimitMs),
      rate_(rate)
{
}

int PlayItemTransaction::Start()
{
    // Runs the thread's body on the caller's own thread, so the check is over and reported when
    // this returns. started_ stays false, and the destructor therefore does not wait for an end. A
    // thread that could not be made gives 1 here instead of -1.
    int refusal = 0;
    DownloadItemThread* thread = MakeThread(timeLimit_, rate_, &refusal);
    if (!thread) return refusal == -1 ? 1 : refusal;
    thread->run();
    const int code = thread->Result();
    thread->join();
    return code;
}

// ---- DownloadItemListTransaction ------------------------------------------

DownloadItemListTransaction::DownloadItemListTransaction(IHmLibWrapper* adopter, LumoraServer* server)
    : LumoraTransactionBase(adopter, 70, server, server), subAdopter_(adopter, this), server_(server),
      link_(std::make_shared<DownloadLink>())
{
    link_->target = this;
}

DownloadItemListTransaction::~DownloadItemListTransaction()
{
    link_->cancel.post();
    {
        // Waits for a report in progress (it may be starting the next item),
        // then no later report reaches this transaction.
        std::lock_guard hold(link_->lock);
        link_->target = nullptr;
    }
    // Must come after the link's lock is released: the thread needs that lock to post its end, and
    // waiting while holding it would never finish.
    WaitCurrent();
    queue_.clear();
}

void DownloadItemListTransaction::CollectSelected()
{
    // Both visit methods are overridden because the base versions do nothing, and video items
    // arrive through their own. A cast that fails queues null, which StartItem refuses with 50.
    struct GetDownloadListVisitor : ILLumoraObjectVisitor {
        std::deque<LumoraItem*>* queue;
        void VisitItem(ILLumoraItem* item) override { Add(item); }
        void VisitVideoItem(ILLumoraVideoItem* item) override { Add(item); }
        void Add(ILLumoraItem* item)
        {
            if (item->IsSelected()) queue->push_back(dynamic_cast<LumoraItem*>(item));
        }
    } visitor;
    visitor.queue = &queue_;
    if (server_) server_->Accept(&visitor);
    total_ = static_cast<unsigned>(queue_.size());
}

int DownloadItemListTransaction::Start()
{
    CollectSelected();
    return StartNext();
}

int DownloadItemListTransaction::StartNext()
{
    // Returns 1 when nothing is queued, so starting with an empty selection is not reported as
    // success.
    if (queue_.empty()) return 1;
    LumoraItem* item = queue_.front();
    queue_.pop_front();
    return StartItem(item);
}

int DownloadItemListTransaction::StartItem(LumoraItem* item)
{
    if (!item) return 50;
    if (item->GetStatus() == 2) return 52;
    if (!server_ || !server_->GetHmServer()) return 50;
    current_ = item->GetOriginal();
    // All items share one link. An end left over from the previous item would make WaitCurrent
    // return before the new thread has finished, so such posts are used up first.
    while (link_->done.wait(0)) {
    }
    DownloadItemThread* thread = nullptr;
    try {
        thread = new DownloadItemAndFilmRollThread(adopter_, link_, item->GetResourceIndex(), item, 0, 0);
    } catch (...) {
        return 4;
    }
    thread->setJoinable(false);
    // Set before the start, since the thread may report its end at once and WaitCurrent waits only
    // when this is set. A thread that could not be made leaves it null, and nobody waits for it.
    currentItem_ = item;
    thread->start();
    return 0;
}

void DownloadItemListTransaction::WaitCurrent()
{
    // Clearing the item first means each started thread is waited for once. The end handlers call
    // this on the download thread itself, which works because ReportEnd posts the end before it
    // calls them.
    if (!currentItem_) return;
    currentItem_ = nullptr;
    link_->done.wait();
}

void DownloadItemListTransaction::Cancel() { link_->cancel.post(); }

void DownloadItemListTransaction::OnProgress(int percent)
{
    // The running item has already left the queue. With three selected, the first leaves 2 waiting
    // and is reported as index 0 of 3; the last leaves 0 and is index 2.
    const unsigned remaining = static_cast<unsigned>(queue_.size());
    if (remaining > total_) total_ = remaining;
    NotifyProgress(percent, static_cast<int>(total_ - remaining - 1), static_cast<int>(total_));
}

void DownloadItemListTransaction::OnCompleted()
{
    WaitCurrent();
    if (queue_.empty()) {
        FinishCompleted();
        return;
    }
    // Reports the finished item as 100 percent before StartNext takes another from the queue,
    // while the index still means the finished one. If the next item is refused, the whole list
    // fails with that status and the rest is not tried.
    const unsigned remaining = static_cast<unsigned>(queue_.size());
    NotifyProgress(100, static_cast<int>(total_ - remaining - 1), static_cast<int>(total_));
    const int status = StartNext();
    if (status != 0) FinishFailed(status);
}

void DownloadItemListTransaction::OnCancelled()
{
    // Does not start another item, so one cancel ends the whole list.
    WaitCurrent();
    FinishCancelled();
}

void DownloadItemListTransaction::OnFailed(int code)
{
    // One failed item ends the list; those still queued are not tried.
    WaitCurrent();
    FinishFailed(code);
}

// ---- DownloadItemThread ---------------------------------------------------

DownloadItemThread::DownloadItemThread(std::shared_ptr<DownloadLink> link, int resourceIndex, LumoraItem* item,
                                       int timeLimitMs, int rate)
    : SKThread(16384), resourceIndex_(resourceIndex), item_(item), link_(std::move(link)),
      content_(item ? item->Content() : nullptr), timeLimit_(timeLimitMs), rate_(rate)
{    std::lock_guard hold(g_liveLock);
    // Counted when made, not when started, so WaitForAll cannot overlook a thread that is not
    // running yet.
    ++g_live;
}

DownloadItemThread::~DownloadItemThread()
{
    std::lock_guard hold(g_liveLock);
    --g_live;
    g_liveChanged.notify_all();
}

void DownloadItemThread::WaitForAll()
{
    // Has no time limit, so running downloads should be cancelled first, as the client manager's
    // destructor does by dropping its transactions.
    std::unique_lock hold(g_liveLock);
    g_liveChanged.wait(hold, [] { return g_live == 0; });
}

void DownloadItemThread::ReportProgress(int percent)
{
    // The lock is held during the call so that the transaction cannot detach halfway through. Once
    // target is null, reports are dropped.
    std::lock_guard hold(link_->lock);
    if (link_->target) link_->target->OnProgress(percent);
}

template <typename Report> void DownloadItemThread::ReportEnd(Report report)
{
    // Hold the link before the end is posted: a destructor that the post
    // releases then waits until this report is over.
    std::lock_guard hold(link_->lock);
    // Posted before the report because a handler may itself wait for this end, as WaitCurrent
    // does; posted afterwards, that wait would block its own thread.
    link_->done.post();
    try {
        if (link_->target) report(link_->target);
    } catch (...) {
    }
}

void DownloadItemThread::ReportCompleted()
{
    ReportEnd([](ITransactionNotifyAdopter* to) { to->OnCompleted(); });
}

void DownloadItemThread::ReportCancelled()
{
    ReportEnd([](ITransactionNotifyAdopter* to) { to->OnCancelled(); });
}

void DownloadItemThread::ReportFailed(int code)
{
    // Kept apart from the report, because PlayItemTransaction::Start reads it after run returns.
    result_ = code;
    ReportEnd([code](ITransactionNotifyAdopter* to) { to->OnFailed(code); });
}

bool DownloadItemThread::MakeWorkFile(LFile& file)
{
    try {
        LString path;
        if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"RX",
                                                       u"mpg", path))
            return false;
        file = LFile(path);
        // The work file disappears with its last owner, so an abandoned download leaves nothing
        // unless the file is handed to the item.
        file.SetFileRemovedAfterDestroy(true);
        return true;
    } catch (...) {
        return false;
    }
}

void DownloadItemThread::run()
{
    // Reports the early ends itself; Download reports its own failures and cancels, so only
    // success is left to report after it.
    if (Cancelled()) {
        ReportCancelled();
        return;
    }
    HncLocalPlayback playback;
    LString url;
    if (!LumoraObject::ReadTextProperty(content_, u"res", static_cast<unsigned>(resourceIndex_), url) ||
        url.GetLength() == 0 || playback.SetURL(url.GetString()) != 0) {
        ReportFailed(50);
        return;
    }
    const int status = item_->GetStatus();
    // Status 0 goes ahead, 1 and 3 need a password, anything else is refused. With a stored
    // password, 51 becomes 0 when playback takes it, 53 when playback refuses it, and 50 when the
    // object id is missing or the password cannot be added. Without one, 51 stands.
    int code = status == 0 ? 0 : (status == 1 || status == 3) ? 51 : 50;
    if (code == 51 && item_->GetPassword().GetLength() > 0) {
        LString objectId;
        if (!LumoraObject::ReadTextProperty(content_, u"@id", static_cast<unsigned>(resourceIndex_), objectId) ||
            objectId.GetLength() == 0) {
            code = 50;
        } else {
            HncPasswordSetting setting;
            if (setting.AddPassword(0, objectId.GetMBCSString(), item_->GetPassword().GetMBCSString()) != 0) code = 50;
            else code = playback.SetPasswordInfo(setting) != 0 ? 53 : 0;
        }
    }
    if (code != 0) {
        ReportFailed(code);
        return;
    }
    LFile file;
    if (Download(playback, file)) {
        // A play check only proves the stream can be read: its partial work
        // file is never handed to the item.
        if (timeLimit_ == 0) item_->SetDownloadedFile(file);
        // Comes after the file is handed over, so whoever hears of the completion already finds it
        // on the item.
        ReportCompleted();
    }
}

bool DownloadItemThread::Download(HncLocalPlayback& playback, LFile& file)
{
    LFileWriter writer;
    // Every end but success lets the work file go before it is reported: a
    // caller that ends the process on the report finds nothing left behind.
    auto fail = [&](int code) {
        writer.Close();
        file = LFile();
        ReportFailed(code);
        return false;
    };
    if (!MakeWorkFile(file) || !writer.Open(file)) return fail(2);
    std::int64_t size = item_->GetSize();
    // A play check needs room only for its time span: 5000 ms at a rate of 1000000 gives 5000000.
    // The product, 5000000000, does not fit 32 bits, hence the wide type.
    if (timeLimit_ != 0 && rate_ != 0) size = std::int64_t{timeLimit_} * rate_ / 1000;
    // A size of zero or less stops here with 3; the percentage further down divides by it.
    if (size <= 0 || !writer.SetSize(size)) return fail(3);
    // With a rate, the buffer holds a sixteenth of a second: 1600000 gives 100000. A read never
    // asks for more than the smaller of this and kPiece.
    const std::size_t bufferSize = rate_ == 0 ? 1048576 : static_cast<std::size_t>(rate_ / 16);
    constexpr std::size_t kPiece = 262144; // measured: 64 KiB and 1 MiB are slower
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) throw OutOfMemoryException("ReadBuffer::ReadBuffer");
    const int played = playback.Play();
    if (played != 0) return fail(played == 38 ? 53 : 50);
    // Taken after Play returned, so the time spent opening the stream does not count. An ordinary
    // download never looks at it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimit_);
    std::int64_t total = 0;
    int lastPercent = 0;
    // Starts as Failure, so a break that sets nothing, such as a failed read, ends with code 50; a
    // failed write changes the code to 2.
    enum { Failure, Cancel, Success } outcome = Failure;
    int code = 50;
    try {
        for (;;) {
            // Looked at before each read, so a cancel waits for one read and write at most.
            if (Cancelled()) {
                outcome = Cancel;
                break;
            }
            // The buffer is filled a piece at a time and each piece written at
            // once, while its bytes are still in the processor's cache: a
            // whole megabyte read before it is written goes through memory
            // twice (a 1 GB file took 1.7 times as long as curl's).
            int count = 0;
            if (playback.Read(buffer.get(), static_cast<unsigned>(std::min(bufferSize, kPiece)), &count, 5) != 0) break;
            if (count == 0) {
                // A transfer that ends short of the announced size (a cut
                // connection, a server gone) is no download.
                if (timeLimit_ == 0 && total < size) break;
                outcome = Success;
                break;
            }
            total += count;
            if (!writer.Write(buffer.get(), static_cast<std::uint32_t>(count))) {
                code = 2;
                break;
            }
            if (timeLimit_ != 0) {
                // The play check succeeds once a block arrived in time.
                outcome = std::chrono::steady_clock::now() <= deadline ? Success : Failure;
                break;
            }
            const int percent = static_cast<int>(total * 100 / size);
            // Reports only when the whole number changes. A 1 GiB file takes at least 4096 reads
            // but passes through just 100 new values, and 0 is not reported.
            if (percent != lastPercent) {
                lastPercent = percent;
                ReportProgress(percent);
            }
        }
    } catch (...) {
        // An exception, including one from a progress report, ends as a failure, so playback is
        // still stopped and the work file dropped.
        outcome = Failure;
    }
    playback.Stop();
    buffer.reset();
    if (outcome == Failure) return fail(code);
    // Closed before the file is either handed on or, after a cancel, let go ahead of the report.
    writer.Close();
    if (outcome == Cancel) {
        file = LFile();
        ReportCancelled();
    }
    return outcome == Success;
}

// ---- DownloadItemAndFilmRollThread ----------------------------------------

DownloadItemAndFilmRollThread::DownloadItemAndFilmRollThread(IHmLibWrapper* adopter,
                                                             std::shared_ptr<DownloadLink> link, int resourceIndex,
                                                             LumoraItem* item, int timeLimitMs, int rate)
    : DownloadItemThread(std::move(link), resourceIndex, item, timeLimitMs, rate), adopter_(adopter)
{
}

DownloadItemAndFilmRollThread::~DownloadItemAndFilmRollThread() { delete filmRoll_; }

// The film-roll request's events reach the download as progress 1; its end
// lets the download begin.
class DownloadItemAndFilmRollThread::FilmRollIndexNotifyAdopter : public ForwardingAdopter {
public:
    FilmRollIndexNotifyAdopter(IHmLibWrapper* adopter, DownloadItemAndFilmRollThread* thread)
        : ForwardingAdopter(adopter), thread_(thread)
    {
    }
    void Notify(LLumoraClientResult*) override { thread_->ReportProgress(1); }
    // Passes nothing on: the end of the index request is not the end of the download. It only
    // wakes FetchFilmRollIndex, which deletes the request itself.
    void Finish(LLumoraClientResult*, LumoraTransactionBase*) override { thread_->filmRollDone_.post(); }

private:
    DownloadItemAndFilmRollThread* thread_;
};

void DownloadItemAndFilmRollThread::FetchFilmRollIndex()
{
    auto* video = dynamic_cast<LumoraVideoItem*>(item_);
    if (!video) return;
    // Lives on this stack while the request points to it, so the request must be finished and
    // deleted before the method returns.
    FilmRollIndexNotifyAdopter adopter(adopter_, this);
    try {
        filmRoll_ = new CallBackForGetFilmRollIndex(&adopter, resourceIndex_, video);
    } catch (...) {
        // Another request reads an index, or the item cannot name itself:
        // the download goes on without one.
        return;
    }
    // Waits only for a request that started; after a refused one, the download simply goes on
    // without an index.
    if (filmRoll_->Run() == 0) filmRollDone_.wait();
    delete filmRoll_;
    filmRoll_ = nullptr;
}

void DownloadItemAndFilmRollThread::run()
{
    // The index is read to its end before the download opens the stream. A cancel posted meanwhile
    // takes effect at the first check in the base run.
    FetchFilmRollIndex();
    DownloadItemThread::run();
}

} // namespace Varnis
