#pragma once
// The requests of the client: the transaction base, the result translators of
// a request run inside another, and the transactions that search, connect and
// browse; the download transactions and their threads.
#include "LumoraInternal.h"

#include <atomic>
#include <condition_variable>

class HncLocalPlayback;

namespace Varnis {

class LumoraTransactionBase {
public:
    LumoraTransactionBase(IHmLibWrapper* adopter, int baseId, ILLumoraObject* target, ILLumoraObject* current);
    virtual ~LumoraTransactionBase();
    LumoraTransactionBase(const LumoraTransactionBase&) = delete;
    LumoraTransactionBase& operator=(const LumoraTransactionBase&) = delete;

    virtual void OnSubProgress(LLumoraClientResult*) { }
    virtual void OnSubFinish(LLumoraClientResult*, LumoraTransactionBase*) { }
    virtual int Start() = 0;
    virtual void Cancel() = 0;
    virtual void Stop() { }

    void Notify(int offset, int progress, int index, int count);
    void NotifyProgress(int progress, int index, int count) { Notify(1, progress, index, count); }
    void NotifyObject(ILLumoraObject* object);
    void Finish(int offset, int code);
    void FinishCompleted() { Finish(2, 0); }
    void FinishCancelled() { Finish(3, 0); }
    void FinishFailed(int code) { Finish(4, code); }
    int Run();
    void StopAndDelete();

    ILLumoraObject* GetTarget() const { return target_.load(); }
    int BaseId() const { return baseId_; }

protected:
    IHmLibWrapper* adopter_;
    LumoraObjectsKeeper* keeper_;
    int baseId_;
    // A search names the server just found while the starting thread may
    // still be sending its started event.
    std::atomic<ILLumoraObject*> target_;
    std::atomic<ILLumoraObject*> current_;
};

// One instance of a class at a time, process-wide.
struct InstanceGuard {
    std::atomic<bool> set{false};
    void Take(const char* text)
    {
        bool expected = false;
        if (!set.compare_exchange_strong(expected, true)) throw InstantiationException(text);
    }
    void Free() { set.store(false); }
    bool IsSet() const { return set.load(); }
};

// The adopter of a request run inside another: no discovery, no reset, the
// real adopter's server manager and keeper; its events go to the owner.
class ForwardingAdopter : public IHmLibWrapper {
public:
    explicit ForwardingAdopter(IHmLibWrapper* adopter) : adopter_(adopter) { }
    void Reset() override { }
    int StartDiscovery() override { return -1; }
    HmLibServerManager* GetServerManager() override { return adopter_->GetServerManager(); }
    LumoraObjectsKeeper* GetObjectsKeeper() override { return adopter_->GetObjectsKeeper(); }
    SKSyncObject* Monitor() override { return adopter_->Monitor(); }

private:
    IHmLibWrapper* adopter_;
};

class SubTransactionAdopter : public ForwardingAdopter {
public:
    SubTransactionAdopter(IHmLibWrapper* adopter, LumoraTransactionBase* owner)
        : ForwardingAdopter(adopter), owner_(owner)
    {
    }
    void Notify(LLumoraClientResult* result) override { owner_->OnSubProgress(result); }
    void Finish(LLumoraClientResult* result, LumoraTransactionBase* sub) override { owner_->OnSubFinish(result, sub); }

private:
    LumoraTransactionBase* owner_;
};

class TransactionEventTranslator {
public:
    TransactionEventTranslator(IHmLibWrapper* adopter, LumoraTransactionBase* sub, int shift);
    virtual ~TransactionEventTranslator();
    virtual int Run();
    virtual void Cancel();
    virtual void OnProgress(LLumoraClientResult*) { }
    virtual void OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner);
    void Translate(const LLumoraClientResult& result, LLumoraClientResult& out, int progress) const;

protected:
    IHmLibWrapper* adopter_;
    LumoraTransactionBase* sub_;
    int shift_;
};

class GetRootContainerContentsTransaction;

class GetServerEventTranslator : public TransactionEventTranslator {
public:
    GetServerEventTranslator(IHmLibWrapper* adopter, IHmLibWrapper* subAdopter,
                             GetRootContainerContentsTransaction* owner, LumoraServer* server, int ownerBaseId);
    void OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner) override;

private:
    GetRootContainerContentsTransaction* owner_;
    int ownerBaseId_;
};

class GetContentsEventTranslator : public TransactionEventTranslator {
public:
    GetContentsEventTranslator(IHmLibWrapper* adopter, IHmLibWrapper* subAdopter, LumoraServer* server,
                               LumoraContainer* container, int ownerBaseId, int progressOffset);
    void OnProgress(LLumoraClientResult* result) override;
    void OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner) override;

private:
    int progressOffset_;
};

class CallBackForServerNotify : public LumoraTransactionBase {
public:
    CallBackForServerNotify(IHmLibWrapper* adopter, int timeoutMs);
    ~CallBackForServerNotify() override;
    int Start() override;
    void Cancel() override;
    void Stop() override;
    static void ServerNotifyCallback(void* context, HmMediaServerEvent kind, const char16_t* udn);
    void OnServerNotify(int kind, const char16_t* udn);
    void OnTimeout();
    static void ClearGuard();

    // What the time-out thread and the transaction share: the thread reaches
    // the transaction only through it, and the transaction's destructor
    // detaches it, so a time-out that ends just as the transaction goes
    // reaches nothing.
    struct Stopper {
        std::mutex lock;
        std::condition_variable stopped;
        bool stop = false;
        CallBackForServerNotify* owner = nullptr;
    };

private:
    class TimeoutThread;
    std::shared_ptr<Stopper> stopper_;
    int timeoutMs_;
};

class CallBackForGetServer : public LumoraTransactionBase {
public:
    CallBackForGetServer(IHmLibWrapper* adopter, LumoraServer* server);
    ~CallBackForGetServer() override;
    int Start() override;
    void Cancel() override { }
    virtual void OnGetServer(HM_GETSERVER_RESULT* result);
    static void GetServerCallback(void* context, HM_GETSERVER_RESULT* result);
    static void ClearGuard();

private:
    bool registered_ = false;
};

class CallBackForGetContents : public LumoraTransactionBase {
public:
    CallBackForGetContents(IHmLibWrapper* adopter, LumoraServer* server, LumoraContainer* container);
    ~CallBackForGetContents() override;
    int Start() override;
    void Cancel() override;
    static void OnContentNotify(void* context, HM_GETCONTENTS_RESULT_INFO* info);
    void HandleContentNotify(HM_GETCONTENTS_RESULT_INFO* info);
    static void ClearGuard();
    static int Percent(std::uint32_t fetched, std::uint32_t expected);

private:
    LumoraServer* server_;
    LumoraContainer* container_;
    std::uint32_t expected_ = 0;
    bool registered_ = false;
};

class GetRootContainerContentsTransaction : public LumoraTransactionBase {
public:
    GetRootContainerContentsTransaction(IHmLibWrapper* adopter, LumoraServer* server);
    ~GetRootContainerContentsTransaction() override;
    int Start() override;
    void Cancel() override;
    void OnSubProgress(LLumoraClientResult* result) override;
    void OnSubFinish(LLumoraClientResult* result, LumoraTransactionBase* sub) override;
    int StartRootBrowse(LumoraContainer* root);
    int OnServerConnected();
    // A finished step's translator, kept until this transaction ends.
    void Retire(TransactionEventTranslator* step);
    static void ClearGuard();

private:
    SubTransactionAdopter subAdopter_;
    LumoraServer* server_;
    TransactionEventTranslator* translator_ = nullptr;
    std::vector<TransactionEventTranslator*> retired_;
};

// ---- downloads ------------------------------------------------------------

class DownloadItemThread;

class ITransactionNotifyAdopter {
public:
    virtual void OnProgress(int percent) = 0;
    virtual void OnCompleted() = 0;
    virtual void OnCancelled() = 0;
    virtual void OnFailed(int code) = 0;
    virtual SKSemaphore* GetCancelSemaphore() = 0;
    virtual SKSemaphore* GetDoneSemaphore() = 0;
    virtual ~ITransactionNotifyAdopter() = default;
};

// The way from a download thread back to its transaction. The transaction
// may be deleted from outside (a reset mid-download) while its thread is
// about to report: the destructor detaches the link, and a report that comes
// later reaches nothing. The semaphores live here so that a thread that has
// posted its end never touches freed memory.
struct DownloadLink {
    std::recursive_mutex lock;
    ITransactionNotifyAdopter* target = nullptr;
    SKSemaphore cancel{0};
    SKSemaphore done{0};
};

class DownloadItemTransaction : public LumoraTransactionBase, public virtual ITransactionNotifyAdopter {
public:
    DownloadItemTransaction(IHmLibWrapper* adopter, int resourceIndex, LumoraItem* item);
    ~DownloadItemTransaction() override;
    int Start() override;
    void Cancel() override;
    void OnProgress(int percent) override;
    void OnCompleted() override;
    void OnCancelled() override;
    void OnFailed(int code) override;
    SKSemaphore* GetCancelSemaphore() override { return &link_->cancel; }
    SKSemaphore* GetDoneSemaphore() override { return &link_->done; }

protected:
    // The thread of a start, or null with the answer: 0 when already started,
    // 50 without an item, 52 for a protected item, -1 when none was made.
    DownloadItemThread* MakeThread(int timeLimitMs, int rate, int* refusal);

    int resourceIndex_;
    LumoraItem* item_;
    bool started_ = false;
    std::shared_ptr<DownloadLink> link_;
};

class PlayItemTransaction : public DownloadItemTransaction {
public:
    PlayItemTransaction(IHmLibWrapper* adopter, LumoraItem* item, int timeLimitMs, int rate);
    int Start() override;

private:
    int timeLimit_;
    int rate_;
};

class DownloadItemListTransaction : public LumoraTransactionBase, public virtual ITransactionNotifyAdopter {
public:
    DownloadItemListTransaction(IHmLibWrapper* adopter, LumoraServer* server);
    ~DownloadItemListTransaction() override;
    int Start() override;
    void Cancel() override;
    void OnProgress(int percent) override;
    void OnCompleted() override;
    void OnCancelled() override;
    void OnFailed(int code) override;
    SKSemaphore* GetCancelSemaphore() override { return &link_->cancel; }
    SKSemaphore* GetDoneSemaphore() override { return &link_->done; }

    void CollectSelected();
    int StartNext();
    int StartItem(LumoraItem* item);
    void WaitCurrent();

private:
    SubTransactionAdopter subAdopter_;
    LumoraServer* server_;
    std::deque<LumoraItem*> queue_;
    unsigned total_ = 0;
    LumoraItem* currentItem_ = nullptr;
    std::shared_ptr<DownloadLink> link_;
};

class DownloadItemThread : public SKThread {
public:
    DownloadItemThread(std::shared_ptr<DownloadLink> link, int resourceIndex, LumoraItem* item, int timeLimitMs,
                       int rate);
    ~DownloadItemThread() override;
    void run() override;
    // Returns once no download thread is left in the process: a thread that
    // reported its end may still be leaving the binding's monitor.
    static void WaitForAll();
    int Result() const { return result_; }

    void ReportProgress(int percent);
    void ReportCompleted();
    void ReportCancelled();
    void ReportFailed(int code);

protected:
    bool Download(HncLocalPlayback& playback, LFile& file);
    bool MakeWorkFile(LFile& file);
    bool Cancelled() { return link_->cancel.wait(0); }
    template <typename Report> void ReportEnd(Report report);

    int resourceIndex_;
    LumoraItem* item_;
    std::shared_ptr<DownloadLink> link_;
    CHmContentBaseObject* content_;
    int timeLimit_;
    int rate_;
    int result_ = 0;
};

// The film-roll index of a video item, read into the item (events 60-64).
class CallBackForGetFilmRollIndex : public LumoraTransactionBase {
public:
    CallBackForGetFilmRollIndex(IHmLibWrapper* adopter, int resourceIndex, LumoraVideoItem* item);
    ~CallBackForGetFilmRollIndex() override;
    int Start() override;
    void Cancel() override;
    static void OnFilmRollIndexNotify(void* context, HM_GETFILMROLLINDEX_STATE kind, CHmContentBaseObject* object,
                                      HM_FILMROLLINDEX_INFO* record);
    void HandleFilmRollIndex(int kind, CHmContentBaseObject* object, HM_FILMROLLINDEX_INFO* record);
    static void ClearGuard();

private:
    int resourceIndex_;
    LumoraVideoItem* item_;
    LumoraServer* server_;
    LString id_;
    bool registered_ = false;
};

class DownloadItemAndFilmRollThread : public DownloadItemThread {
public:
    DownloadItemAndFilmRollThread(IHmLibWrapper* adopter, std::shared_ptr<DownloadLink> link, int resourceIndex,
                                  LumoraItem* item, int timeLimitMs, int rate);
    ~DownloadItemAndFilmRollThread() override;
    void run() override;
    void FetchFilmRollIndex();

private:
    class FilmRollIndexNotifyAdopter;
    IHmLibWrapper* adopter_;
    SKSemaphore filmRollDone_{0};
    CallBackForGetFilmRollIndex* filmRoll_ = nullptr;
};

} // namespace Varnis
