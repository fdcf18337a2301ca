// The transaction base, the connector that files running transactions, the
// translators of sub-requests, and the search, connect and browse requests.
#include "LumoraTransactions.h"

#include <chrono>
#include <optional>

namespace Varnis {

namespace {
// Each guard marks that one request of its kind holds the library's callback slot or is running.
// Constructors take it, destructors free it, and several notification handlers test it first, so
// that a notification arriving after the request is gone is dropped.
InstanceGuard g_serverNotify, g_getServer, g_getContents, g_rootContents, g_filmRollIndex;
constexpr char kContentsText[] = "CallBackForGetContents::CallBackForGetContents";

// Makes a request or a step: 0 and the object, -2 when its kind may not be
// made now (another one runs, or there is no server manager), -1 when
// nothing could be made.
template <typename T, typename Make> int Create(T*& made, Make make)
{
    // Cleared first, so that a make that throws leaves null in the caller's pointer and not an old
    // object.
    made = nullptr;
    try {
        made = make();
    } catch (const InstantiationException&) {
        return -2;
    } catch (const LumoraNetworkException&) {
        return -2;
    } catch (...) {
        return -1;
    }
    return made ? 0 : -1;
}
} // namespace

// ---- LumoraTransactionBase ------------------------------------------------

LumoraTransactionBase::LumoraTransactionBase(IHmLibWrapper* adopter, int baseId, ILLumoraObject* target,
                                             ILLumoraObject* current)
    : adopter_(adopter), keeper_(adopter ? adopter->GetObjectsKeeper() : nullptr), baseId_(baseId), target_(target),
      current_(current)
{
}

LumoraTransactionBase::~LumoraTransactionBase() = default;

// The event number is the transaction's base plus the offset: the search has base 10, so its
// offset 4 goes out as 14. The record lives on this stack frame, so its address is good only
// during the adopter's call.
void LumoraTransactionBase::Notify(int offset, int progress, int index, int count)
{
    LLumoraClientResult result;
    result.eventId = baseId_ + offset;
    result.target = target_.load();
    result.current = current_.load();
    result.progress = progress;
    result.index = index;
    // A caller with no list to count may pass 0; the receiver then sees a list of one.
    result.count = count == 0 ? 1 : count;
    adopter_->Notify(&result);
}

// The object stays stored as the target, so later events of this transaction carry it too, until
// another one replaces it.
void LumoraTransactionBase::NotifyObject(ILLumoraObject* object)
{
    target_.store(object);
    NotifyProgress(0, 0, 0);
}

// Passing this tells the receiver which transaction has ended, and the receiver may delete it. The
// handlers below therefore withdraw their library callback before they finish, and touch no member
// afterwards.
void LumoraTransactionBase::Finish(int offset, int code)
{
    LLumoraClientResult result;
    result.eventId = baseId_ + offset;
    result.target = target_.load();
    result.current = current_.load();
    result.progress = 100;
    result.code = code;
    adopter_->Finish(&result, this);
}

// The started event (offset 0) goes out only when Start gives 0; otherwise the returned status is
// the only report. It is sent after Start, so a library that answers inside Start can have its
// answer reported before the started event.
int LumoraTransactionBase::Run()
{
    const int status = Start();
    if (status == 0) Notify(0, 0, 0, 1);
    return status;
}

// The object must come from new and must not be used after this call. PlayItem keeps its
// transaction on the stack, so that one must not end this way.
void LumoraTransactionBase::StopAndDelete()
{
    Stop();
    delete this;
}

// ---- LumoraEventConnector -------------------------------------------------

LumoraEventConnector::LumoraEventConnector()
{
    // The guards are globals and outlive a connector, so a new one frees them all, lest a request
    // left from before block its kind.
    g_serverNotify.Free();
    g_getServer.Free();
    g_getContents.Free();
    g_rootContents.Free();
    g_filmRollIndex.Free();
}

LumoraEventConnector::~LumoraEventConnector() { Clear(); }

void LumoraEventConnector::Add(ILLumoraObject* object, LumoraTransactionBase* transaction)
{
    SKSynchronized hold(this);
    map_.emplace(object, transaction);
}

// Looks the transaction up by value, since the caller has no key. A pointer that is not in the map
// is only compared and not dereferenced, so removing the same transaction twice does nothing the
// second time.
void LumoraEventConnector::Remove(LumoraTransactionBase* transaction)
{
    SKSynchronized hold(this);
    for (auto entry = map_.begin(); entry != map_.end(); ++entry) {
        if (entry->second != transaction) continue;
        // Erased before the deletion, so the map does not hold a pointer to a dead transaction.
        map_.erase(entry);
        try {
            transaction->StopAndDelete();
        } catch (...) {
        }
        return;
    }
}

// Ownership passes to the caller: once the map is emptied, Remove no longer finds these
// transactions, and DeleteAll has to delete them.
std::vector<LumoraTransactionBase*> LumoraEventConnector::Detach()
{
    SKSynchronized hold(this);
    std::vector<LumoraTransactionBase*> detached;
    detached.reserve(map_.size());
    for (auto& entry : map_) detached.push_back(entry.second);
    map_.clear();
    return detached;
}

// Deletes without the Stop that Remove goes through; withdrawing callbacks is left to the
// destructors.
void LumoraEventConnector::DeleteAll(std::vector<LumoraTransactionBase*>& transactions)
{
    for (LumoraTransactionBase* transaction : transactions) {
        try {
            delete transaction;
        } catch (...) {
        }
    }
    transactions.clear();
}

// Detach takes the same monitor again while it is held here, so the monitor has to be re-entrant.
// The search's guard is not in the list below: the search's destructor frees it, and so does
// StartServerSearch.
void LumoraEventConnector::Clear()
{
    SKSynchronized hold(this);
    auto detached = Detach();
    DeleteAll(detached);
    g_getServer.Free();
    g_rootContents.Free();
    g_getContents.Free();
    g_filmRollIndex.Free();
}

// Gives 0 when started, 1 when the same kind already runs for this object, -2 when the kind may
// not run now, -1 when nothing could be made, or else the status of a failed Run. With a browse
// running on container A, a second browse of A gives 1 from the map, while a browse of B gives -2,
// because the guard makes the constructor throw.
template <typename T, typename Make> int LumoraEventConnector::StartFor(LumoraObject* target, Make make)
{
    // A copy and its original share one key, so a request through either finds the one already
    // running.
    ILLumoraObject* key = target ? target->GetOriginal() : nullptr;
    {
        SKSynchronized hold(this);
        auto found = map_.find(key);
        if (found != map_.end()) return dynamic_cast<T*>(found->second) ? 1 : -2;
    }
    T* transaction = nullptr;
    if (const int refused = Create(transaction, make); refused != 0) return refused;
    // Filed only after a successful start, so the map does not receive transactions that failed to
    // start.
    const int status = transaction->Run();
    if (status == 0) {
        Add(key, transaction);
    } else {
        // Released at once: its guard and its library registration go with it,
        // so that the next request of its kind is not refused.
        delete transaction;
    }
    return status;
}

// Unlike the other requests, a search is not refused when something runs: it ends everything first
// and then starts. It is filed under the null key, as it belongs to no object.
int LumoraEventConnector::StartServerSearch(IHmLibWrapper* adopter, int timeoutMs)
{
    // Has to come before Run, because discovery makes new server managers and earlier requests are
    // registered with the old ones.
    Clear();
    g_serverNotify.Free();
    CallBackForServerNotify* transaction = nullptr;
    try {
        transaction = new CallBackForServerNotify(adopter, timeoutMs);
    } catch (...) {
        return -1;
    }
    const int status = transaction->Run();
    if (status == 0) Add(nullptr, transaction);
    else delete transaction;
    return status;
}

namespace {
// Requests asked through a copy run on its kept original, which lives until
// the requests are gone: the caller may release its copy meanwhile.
template <typename T> T* Kept(T* object)
{
    // The cast relies on a kept original having the same class as its copy. Null, and an object
    // without an original, come back unchanged.
    return object && object->OriginalOrNull() ? static_cast<T*>(object->OriginalOrNull()) : object;
}
} // namespace

int LumoraEventConnector::GetServer(IHmLibWrapper* adopter, LumoraServer* server)
{
    server = Kept(server);
    // The lambda captures the locals by reference; StartFor calls it before returning, so they are
    // still alive then.
    return StartFor<CallBackForGetServer>(server, [&] { return new CallBackForGetServer(adopter, server); });
}

int LumoraEventConnector::GetRootContainerContents(IHmLibWrapper* adopter, LumoraServer* server)
{
    server = Kept(server);
    return StartFor<GetRootContainerContentsTransaction>(
        server, [&] { return new GetRootContainerContentsTransaction(adopter, server); });
}

int LumoraEventConnector::GetContents(IHmLibWrapper* adopter, LumoraContainer* container)
{
    container = Kept(container);
    return StartFor<CallBackForGetContents>(container, [&] {
        // A null container, or one whose server is not a LumoraServer, gives null here. The
        // constructor then throws and the caller gets -2.
        auto* server = container ? dynamic_cast<LumoraServer*>(container->GetServer()) : nullptr;
        return new CallBackForGetContents(adopter, server, container);
    });
}

int LumoraEventConnector::DownloadItem(IHmLibWrapper* adopter, int resourceIndex, LumoraItem* item)
{
    // The item goes on as the caller gave it, without Kept; only the map key is taken from its
    // original.
    return StartFor<DownloadItemTransaction>(item,
                                             [&] { return new DownloadItemTransaction(adopter, resourceIndex, item); });
}

// Filed under the server, the same key that GetServer and the root browse use. A list asked while
// one of those runs on the server gets -2, and a second list gets 1.
int LumoraEventConnector::DownloadSelected(IHmLibWrapper* adopter, LumoraServer* server)
{
    return StartFor<DownloadItemListTransaction>(server,
                                                 [&] { return new DownloadItemListTransaction(adopter, server); });
}

// 0 means that the cancel was asked for, not that the download has ended: the transaction stays
// filed until it is removed. -1 means that no list download is filed for this server.
int LumoraEventConnector::CancelDownloadSelected(LumoraServer* server)
{
    LumoraTransactionBase* transaction = nullptr;
    {
        SKSynchronized hold(this);
        auto found = map_.find(server ? server->GetOriginal() : nullptr);
        if (found == map_.end() || !dynamic_cast<DownloadItemListTransaction*>(found->second)) return -1;
        transaction = found->second;
    }
    transaction->Cancel();
    return 0;
}

// Not filed in the map: the transaction lives on the stack for this one call, so nothing of it
// remains for Remove or Clear to end. A refused construction is reported as 50.
int LumoraEventConnector::PlayItem(IHmLibWrapper* adopter, LumoraItem* item)
{
    try {
        PlayItemTransaction transaction(adopter, item, 100, 8000000);
        return transaction.Run();
    } catch (const InstantiationException&) {
        return 50;
    }
}

// ---- translators ----------------------------------------------------------

TransactionEventTranslator::TransactionEventTranslator(IHmLibWrapper* adopter, LumoraTransactionBase* sub, int shift)
    : adopter_(adopter), sub_(sub), shift_(shift)
{
    // From here on the translator owns the sub-transaction, and its destructor deletes it.
    if (!sub_) throw InstantiationException("TransactionEventTranslator::TransactionEventTranslator");
}

TransactionEventTranslator::~TransactionEventTranslator() { delete sub_; }

int TransactionEventTranslator::Run() { return sub_->Run(); }
void TransactionEventTranslator::Cancel() { sub_->Cancel(); }

void TransactionEventTranslator::Translate(const LLumoraClientResult& result, LLumoraClientResult& out,
                                           int progress) const
{
    // Moves the step's number into the owner's range. For an owner with base 30, the connect step
    // (base 20) has shift 10, so 23 becomes 33; the browse step (base 40) has shift -10, so 41
    // becomes 31.
    out.eventId = result.eventId + shift_;
    out.target = result.target;
    out.current = result.current;
    out.code = result.code;
    out.progress = progress;
}

void TransactionEventTranslator::OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner)
{
    // The sub-transaction is inside its own final call (perhaps inside its
    // Run): it goes with this translator when the owner ends.
    LLumoraClientResult out;
    Translate(*result, out, 100);
    adopter_->Finish(&out, owner);
}

namespace {
// The sub-transaction is made before the translator, so that a guard that
// refuses it leaves the translator's constructor as the sub's exception.
template <typename T, typename... Args> LumoraTransactionBase* MakeSub(Args... args) { return new T(args...); }
} // namespace

// The sub-transaction gets the owner's sub-adopter and not the real one, so its events come back
// through the owner's OnSubProgress and OnSubFinish before the outside world sees anything.
GetServerEventTranslator::GetServerEventTranslator(IHmLibWrapper* adopter, IHmLibWrapper* subAdopter,
                                                   GetRootContainerContentsTransaction* owner, LumoraServer* server,
                                                   int ownerBaseId)
    : TransactionEventTranslator(adopter, MakeSub<CallBackForGetServer>(subAdopter, server), ownerBaseId - 20),
      owner_(owner), ownerBaseId_(ownerBaseId)
{
}

// A connect that ended with 23 or 24 ends the whole request. Any other result counts as connected:
// it is reported as progress 50, and the browse step is started from inside this call.
void GetServerEventTranslator::OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner)
{
    // This runs on the library's thread, not under the binding's monitor as
    // a request's start does: the browse started here could otherwise end on
    // the notification thread, and delete the whole request, while its start
    // is still reporting progress.
    std::optional<SKSynchronized> hold;
    // Without a monitor the optional stays empty and nothing is locked. Otherwise the lock is held
    // until this method returns, which covers the start of the browse.
    if (SKSyncObject* monitor = adopter_->Monitor()) hold.emplace(monitor);
    if (result->eventId == 23 || result->eventId == 24) {
        TransactionEventTranslator::OnFinish(result, owner);
        return;
    }
    LLumoraClientResult connected;
    Translate(*result, connected, 50);
    adopter_->Notify(&connected);
    // The sub-transaction is inside its own final call; it is deleted with
    // this translator once the browse step runs.
    LumoraTransactionBase* sub = sub_;
    // While this is null, deleting the translator does not delete the sub-transaction that is
    // still on the stack.
    sub_ = nullptr;
    // Copied before the browse starts, so that the failure report below needs neither the result
    // nor these members.
    IHmLibWrapper* adopter = adopter_;
    GetRootContainerContentsTransaction* transaction = owner_;
    const int base = ownerBaseId_;
    ILLumoraObject* target = result->target;
    ILLumoraObject* current = result->current;
    const int status = transaction->OnServerConnected();
    if (status != 0) {
        // This translator is still the owner's step; the failure deletes it.
        sub_ = sub;
        LLumoraClientResult failed;
        // With base 30 this is 34, the same number that a connect's own 24 gets through the shift,
        // so a browse that cannot start looks to the receiver like a failed connect.
        failed.eventId = base + 4;
        failed.target = target;
        failed.current = current;
        failed.progress = 100;
        failed.code = 1;
        adopter->Finish(&failed, transaction);
        return;
    }
    // The owner now holds the browse step. This translator and its
    // sub-transaction may still be on the stack (a library that answered
    // inside Run), so the owner keeps them until it ends.
    sub_ = sub;
    transaction->Retire(this);
}

GetContentsEventTranslator::GetContentsEventTranslator(IHmLibWrapper* adopter, IHmLibWrapper* subAdopter,
                                                       LumoraServer* server, LumoraContainer* container,
                                                       int ownerBaseId, int progressOffset)
    : TransactionEventTranslator(adopter, MakeSub<CallBackForGetContents>(subAdopter, server, container),
                                 ownerBaseId - 40),
      progressOffset_(progressOffset)
{
}

void GetContentsEventTranslator::OnProgress(LLumoraClientResult* result)
{
    // Only the browse's progress: its started event (40), and a late started
    // event of a connect that answered at once, are not this step's.
    if (result->eventId != 41) return;
    // The offset stands for the connect step already done. With offset 50, a browse at 30 is shown
    // as 80, and one at 60 would be 110 and is held at 99, since 100 is kept for the final event.
    const int sum = result->progress + progressOffset_;
    LLumoraClientResult out;
    Translate(*result, out, sum < 100 ? sum : 99);
    adopter_->Notify(&out);
}

void GetContentsEventTranslator::OnFinish(LLumoraClientResult* result, LumoraTransactionBase* owner)
{
    // The sub-transaction is inside its own final call: it goes with the
    // owner, whose end deletes this translator.
    LLumoraClientResult out;
    Translate(*result, out, 100);
    adopter_->Finish(&out, owner);
}

// ---- CallBackForServerNotify ----------------------------------------------

class CallBackForServerNotify::TimeoutThread : public SKThread {
public:
    // The thread shares ownership of the stopper and does not own the transaction, so it can
    // outlast the transaction and still find a valid lock and flag.
    TimeoutThread(std::shared_ptr<Stopper> stopper, int timeoutMs)
        : SKThread(16384), stopper_(std::move(stopper)), timeoutMs_(timeoutMs)
    {
    }
    void run() override
    {
        std::unique_lock hold(stopper_->lock);
        // The result is the predicate's value, so it is false only when the time ran out with no
        // stop asked; a spurious wake just waits on. A negative timeout counts as 0 and runs out
        // at once.
        const bool stopped = stopper_->stopped.wait_for(hold, std::chrono::milliseconds(timeoutMs_ > 0 ? timeoutMs_ : 0),
                                                        [&] { return stopper_->stop; });
        // Still under the lock: the transaction's destructor waits for it, so
        // the report cannot reach a transaction being deleted.
        if (!stopped && stopper_->owner) stopper_->owner->OnTimeout();
    }

private:
    std::shared_ptr<Stopper> stopper_;
    int timeoutMs_;
};

CallBackForServerNotify::CallBackForServerNotify(IHmLibWrapper* adopter, int timeoutMs)
    : LumoraTransactionBase(adopter, 10, nullptr, nullptr), stopper_(std::make_shared<Stopper>()),
      timeoutMs_(timeoutMs)
{
    // When a constructor throws, its destructor does not run, so both checks come before the guard
    // is taken. A refused search leaves the guard with the one that holds it.
    if (g_serverNotify.IsSet()) throw InstantiationException("CallBackForServerNotify::CallBackForServerNotify");
    if (!adopter->GetServerManager())
        throw LumoraNetworkException("CallBackForServerNotify::CallBackForServerNotify");
    g_serverNotify.Take("CallBackForServerNotify::CallBackForServerNotify");
    stopper_->owner = this;
    adopter->GetServerManager()->SetCallBackFuncForServerNotify(&ServerNotifyCallback, this);
}

// The guard goes first, so notifications are dropped from here on. Taking the stopper's lock then
// waits for a timeout report in progress, and clearing the owner prevents a later one.
CallBackForServerNotify::~CallBackForServerNotify()
{
    g_serverNotify.Free();
    {
        std::lock_guard hold(stopper_->lock);
        stopper_->stop = true;
        stopper_->owner = nullptr;
    }
    stopper_->stopped.notify_all();
    if (adopter_->GetServerManager()) adopter_->GetServerManager()->SetCallBackFuncForServerNotify(nullptr, nullptr);
}

void CallBackForServerNotify::ClearGuard() { g_serverNotify.Free(); }

int CallBackForServerNotify::Start()
{
    const int status = adopter_->StartDiscovery();
    // A failed discovery returns above this point, so no timeout thread is left running for a
    // search that did not start.
    if (status != 0) return status;
    // Discovery made new server managers: the search listens on the current one.
    if (adopter_->GetServerManager())
        adopter_->GetServerManager()->SetCallBackFuncForServerNotify(&ServerNotifyCallback, this);
    auto* thread = new TimeoutThread(stopper_, timeoutMs_);
    // Nobody joins the thread; the shared stopper is the only link between it and the search.
    thread->setJoinable(false);
    thread->start();
    return 0;
}

// The timer is stopped before the library is reset, so that a cancelled search does not report a
// timeout later.
void CallBackForServerNotify::Cancel()
{
    {
        std::lock_guard hold(stopper_->lock);
        stopper_->stop = true;
    }
    stopper_->stopped.notify_all();
    adopter_->Reset();
}

void CallBackForServerNotify::Stop() { adopter_->Reset(); }

void CallBackForServerNotify::ServerNotifyCallback(void* context, HmMediaServerEvent kind, const char16_t* udn)
{
    static_cast<CallBackForServerNotify*>(context)->OnServerNotify(kind, udn);
}

// Kind 0 brings a server that is kept and reported; kind 1 only ends the wait. Other kinds are
// ignored and leave the timer running.
void CallBackForServerNotify::OnServerNotify(int kind, const char16_t* udn)
{
    if (!g_serverNotify.IsSet()) return;
    if (kind != 0 && kind != 1) return;
    {
        std::lock_guard hold(stopper_->lock);
        // Stays set for the rest of the search, so a timeout is reported only if no notification
        // of kind 0 or 1 came in time. This holds even when the lookup below fails.
        stopper_->stop = true;
    }
    stopper_->stopped.notify_all();
    HM_SERVER_INFO info;
    HmLibServerManager* manager = adopter_->GetServerManager();
    const int status = manager ? manager->GetServerInfoByUDN(udn, &info) : -1;
    if (status != 0 || kind != 0) return;
    LumoraServer* server = keeper_->AddServer(info);
    NotifyObject(server);
}

// Sends event 14 through Notify and not through Finish, so the search itself goes on and a server
// that appears later is still reported.
void CallBackForServerNotify::OnTimeout() { Notify(4, 100, 0, 1); }

// ---- CallBackForGetServer -------------------------------------------------

CallBackForGetServer::CallBackForGetServer(IHmLibWrapper* adopter, LumoraServer* server)
    : LumoraTransactionBase(adopter, 20, server, server)
{
    if (g_getServer.IsSet()) throw InstantiationException("CallBackForGetServer::CallBackForGetServer");
    if (!adopter->GetServerManager()) throw LumoraNetworkException("CallBackForGetServer::CallBackForGetServer");
    g_getServer.Take("CallBackForGetServer::CallBackForGetServer");
    adopter->GetServerManager()->SetCallbackForGetServer(&GetServerCallback, this);
    // Tells whether the library still has this callback. OnGetServer clears it when it withdraws
    // the callback, so the destructor does not withdraw it again.
    registered_ = true;
}

CallBackForGetServer::~CallBackForGetServer()
{
    g_getServer.Free();
    if (registered_ && adopter_->GetServerManager()) adopter_->GetServerManager()->SetCallbackForGetServer(nullptr, nullptr);
}

void CallBackForGetServer::ClearGuard() { g_getServer.Free(); }

// -1 means that there is no server manager and -3 that the target is not a LumoraServer; any other
// value is the library's own status.
int CallBackForGetServer::Start()
{
    HmLibServerManager* manager = adopter_->GetServerManager();
    if (!manager) return -1;
    auto* server = dynamic_cast<LumoraServer*>(target_.load());
    if (!server) return -3;
    return manager->GetServerByUDN(server);
}

void CallBackForGetServer::GetServerCallback(void* context, HM_GETSERVER_RESULT* result)
{
    static_cast<CallBackForGetServer*>(context)->OnGetServer(result);
}

void CallBackForGetServer::OnGetServer(HM_GETSERVER_RESULT* result)
{
    if (!g_getServer.IsSet() || !result) return;
    // Withdrawn before finishing, because the final call can lead to the deletion of this object.
    if (registered_ && adopter_->GetServerManager()) adopter_->GetServerManager()->SetCallbackForGetServer(nullptr, nullptr);
    registered_ = false;
    if (result->status == 0) {
        // Must come before the finish: in a root request the browse step starts inside that call
        // and looks up the kept server and its root at once.
        if (ILLumoraObject* target = target_.load()) keeper_->AttachServer(dynamic_cast<LumoraObject*>(target), result->server);
        FinishCompleted();
    } else if (result->status == 1) {
        FinishCancelled();
    } else {
        // Status 0 completes and 1 counts as cancelled; any other value fails with code 50.
        FinishFailed(50);
    }
}

// ---- CallBackForGetContents -----------------------------------------------

CallBackForGetContents::CallBackForGetContents(IHmLibWrapper* adopter, LumoraServer* server,
                                               LumoraContainer* container)
    : LumoraTransactionBase(adopter, 40, server, container ? container->GetOriginal() : nullptr), server_(server),
      container_(container)
{
    if (g_getContents.IsSet()) throw InstantiationException(kContentsText);
    // Checked before the container is read on the next line and before the guard is taken.
    if (!server || !container) throw LumoraNetworkException(kContentsText);
    LumoraObject::ReadNumberProperty(container->Content(), u"@childCount", 0, expected_);
    g_getContents.Take(kContentsText);
    server_->SetContentNotifyCallback(&OnContentNotify, this);
    registered_ = true;
}

// Uses both the server and the container, so they must outlive the transaction; GetContents passes
// kept originals for this reason. The pause is asked for even after a browse that has ended.
CallBackForGetContents::~CallBackForGetContents()
{
    g_getContents.Free();
    if (registered_) server_->SetContentNotifyCallback(nullptr, nullptr);
    server_->PauseFindChildContents(container_->Content());
}

void CallBackForGetContents::ClearGuard() { g_getContents.Free(); }

int CallBackForGetContents::Start() { return server_->FindChildContents(container_->Content()); }

// Only asks the library to pause. The callback and the guard stay, and the request still ends
// through a final state in HandleContentNotify or by deletion.
void CallBackForGetContents::Cancel() { server_->PauseFindChildContents(container_->Content()); }

// Gives 0 to 99, as 100 belongs to the final event: 3 of 8 gives 37, while 8 of 8 gives 99. An
// unknown total (0) gives 99 and avoids a division by zero.
int CallBackForGetContents::Percent(std::uint32_t fetched, std::uint32_t expected)
{
    if (expected == 0) return 99;
    // Multiplied in 64 bits: 50,000,000 fetched times 100 is 5,000,000,000, which does not fit in
    // 32 bits.
    const std::uint64_t percent = std::uint64_t{fetched} * 100 / expected;
    return percent > 99 ? 99 : static_cast<int>(percent);
}

void CallBackForGetContents::OnContentNotify(void* context, HM_GETCONTENTS_RESULT_INFO* info)
{
    static_cast<CallBackForGetContents*>(context)->HandleContentNotify(info);
}

void CallBackForGetContents::HandleContentNotify(HM_GETCONTENTS_RESULT_INFO* info)
{
    if (!g_getContents.IsSet() || !info) return;
    switch (info->state) {
    // These states bring no children and do not end the browse.
    case 0: case 10: case 7: case 18:
        return;
    case 1: case 11:
        // The children are added before the progress goes out, so a receiver that reacts to the
        // event finds them in place.
        keeper_->AddChildren(server_, container_, *info);
        NotifyProgress(Percent(info->fetchedCount, expected_), 0, 0);
        return;
    case 2: case 12:
        server_->SetContentNotifyCallback(nullptr, nullptr);
        registered_ = false;
        // The final notification can carry a last batch, so it is added before the completion is
        // reported.
        keeper_->AddChildren(server_, container_, *info);
        FinishCompleted();
        return;
    // Any state not listed above ends the browse as failed with code 1, so a new harmless state
    // must be added to the ignored ones.
    default:
        server_->SetContentNotifyCallback(nullptr, nullptr);
        registered_ = false;
        FinishFailed(1);
        return;
    }
}

// ---- GetRootContainerContentsTransaction ---------------------------------

GetRootContainerContentsTransaction::GetRootContainerContentsTransaction(IHmLibWrapper* adopter,
                                                                         LumoraServer* server)
    : LumoraTransactionBase(adopter, 30, server, server), subAdopter_(adopter, this), server_(server)
{
    // Covers the root request only. Its steps take the connect and browse guards themselves, so a
    // plain browse that is running makes the browse step, and with it this request, give -2.
    g_rootContents.Take(kContentsText);
}

// The connect step is retired only after the browse step has replaced it in translator_, so no
// step is deleted twice.
GetRootContainerContentsTransaction::~GetRootContainerContentsTransaction()
{
    g_rootContents.Free();
    delete translator_;
    for (TransactionEventTranslator* old : retired_) delete old;
}

void GetRootContainerContentsTransaction::ClearGuard() { g_rootContents.Free(); }

int GetRootContainerContentsTransaction::Start()
{
    // A server whose root is known needs no connect step; the browse still counts from 50, as it
    // does after a connect.
    if (server_->Root()) return StartRootBrowse(server_->Root());
    if (const int refused = Create(translator_, [&]() -> TransactionEventTranslator* {
            return new GetServerEventTranslator(adopter_, &subAdopter_, this, server_, 30);
        });
        refused != 0)
        return refused;
    return translator_->Run();
}

int GetRootContainerContentsTransaction::StartRootBrowse(LumoraContainer* root)
{
    // Made apart from translator_, since Create clears the pointer it fills: a refused browse must
    // leave the connect step in place.
    TransactionEventTranslator* next = nullptr;
    if (const int refused = Create(next, [&]() -> TransactionEventTranslator* {
            return new GetContentsEventTranslator(adopter_, &subAdopter_, server_, root, 30, 50);
        });
        refused != 0)
        return refused;
    TransactionEventTranslator* previous = translator_;
    // Set before Run, because events that arrive inside Run are passed to whatever translator_
    // points to.
    translator_ = next;
    const int status = translator_->Run();
    if (status != 0) {
        // The browse step did not start: the connect step stays the owner's
        // step, so that the failure ends it.
        translator_ = previous;
        delete next;
        return status;
    }
    return 0;
}

void GetRootContainerContentsTransaction::Retire(TransactionEventTranslator* step) { retired_.push_back(step); }

// Runs inside the connect step's final call. The keeper's monitor covers only the lookup, and the
// browse starts after it is released. A server without a root gives -1, which the connect
// translator turns into the failure event.
int GetRootContainerContentsTransaction::OnServerConnected()
{
    LumoraServer* kept = nullptr;
    {
        SKSynchronized hold(keeper_);
        kept = keeper_->KeptServerOf(server_);
    }
    if (!kept || !kept->Root()) return -1;
    return StartRootBrowse(kept->Root());
}

void GetRootContainerContentsTransaction::Cancel()
{
    // Reaches whichever step is current, the connect or the browse; before a step exists there is
    // nothing to cancel.
    if (translator_) translator_->Cancel();
}

void GetRootContainerContentsTransaction::OnSubProgress(LLumoraClientResult* result)
{
    if (translator_) translator_->OnProgress(result);
}

void GetRootContainerContentsTransaction::OnSubFinish(LLumoraClientResult* result, LumoraTransactionBase*)
{
    // Passes this request as the owner in place of the sub-transaction, so the adopter ends the
    // whole request and not just its step.
    if (translator_) translator_->OnFinish(result, this);
}

// ---- CallBackForGetFilmRollIndex ------------------------------------------

CallBackForGetFilmRollIndex::CallBackForGetFilmRollIndex(IHmLibWrapper* adopter, int resourceIndex,
                                                         LumoraVideoItem* item)
    : LumoraTransactionBase(adopter, 60, item ? item->GetServer() : nullptr, item ? item->GetOriginal() : nullptr),
      resourceIndex_(resourceIndex), item_(item),
      server_(item ? dynamic_cast<LumoraServer*>(item->GetServer()) : nullptr)
{
    if (g_filmRollIndex.IsSet()) throw InstantiationException(kContentsText);
    if (!server_ || !item_) throw LumoraNetworkException(kContentsText);
    // The id is kept to match notifications with this item; without one none could be matched, so
    // the request is refused.
    if (!LumoraObject::ReadTextProperty(item_->Content(), u"@id", 0, id_) || id_.GetLength() == 0)
        throw LumoraNetworkException(kContentsText);
    g_filmRollIndex.Take(kContentsText);
    server_->SetCallbackForFilmRollIndex(&OnFilmRollIndexNotify, this);
    registered_ = true;
}

CallBackForGetFilmRollIndex::~CallBackForGetFilmRollIndex()
{
    g_filmRollIndex.Free();
    if (registered_) server_->SetCallbackForFilmRollIndex(nullptr, nullptr);
    // The library keeps an ended index subscription until it is stopped,
    // and answers a later start of the same item with nothing new.
    Cancel();
}

void CallBackForGetFilmRollIndex::ClearGuard() { g_filmRollIndex.Free(); }

// 50 stands for a missing library server and for a start that threw; otherwise the library's own
// status is returned.
int CallBackForGetFilmRollIndex::Start()
{
    IHmMediaServer* library = server_->GetHmServer();
    if (!library) return 50;
    try {
        return library->StartGetFilmRollIndex(item_->Content(), nullptr);
    } catch (...) {
        return 50;
    }
}

// Exceptions stop here because the destructor calls this too, and one leaving a destructor would
// end the program.
void CallBackForGetFilmRollIndex::Cancel()
{
    try {
        if (IHmMediaServer* library = server_->GetHmServer()) library->StopGetFilmRollIndex(item_->Content());
    } catch (...) {
    }
}

void CallBackForGetFilmRollIndex::OnFilmRollIndexNotify(void* context, HM_GETFILMROLLINDEX_STATE kind, CHmContentBaseObject* object,
                                                        HM_FILMROLLINDEX_INFO* record)
{
    // Tested before the context is used: the destructor frees the guard first, so a notification
    // that comes while it is free does not touch the pointer.
    if (!g_filmRollIndex.IsSet()) return;
    static_cast<CallBackForGetFilmRollIndex*>(context)->HandleFilmRollIndex(kind, object, record);
}

void CallBackForGetFilmRollIndex::HandleFilmRollIndex(int kind, CHmContentBaseObject* object,
                                                      HM_FILMROLLINDEX_INFO* record)
{
    LString id;
    // A notification for another item, or without an id, is dropped, even one that reports an end.
    if (!LumoraObject::ReadTextProperty(object, u"@id", 0, id) || id.GetLength() == 0 || id != id_) return;
    switch (kind) {
    case 0:
        // Kind 0 adds one index record to the item and the request goes on; a missing record is
        // skipped.
        if (record) item_->AddFilmRollIndex(*record);
        return;
    case 1:
        // Withdrawn and marked before the finish, which can lead to the deletion of this object.
        // Kind 1 fails with code 50, and kind 2 below completes in the same order.
        server_->SetCallbackForFilmRollIndex(nullptr, nullptr);
        registered_ = false;
        FinishFailed(50);
        return;
    case 2:
        server_->SetCallbackForFilmRollIndex(nullptr, nullptr);
        registered_ = false;
        FinishCompleted();
        return;
    default:
        return;
    }
}

} // namespace Varnis
