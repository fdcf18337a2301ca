/*
 * Runs build steps on threads of their own and gathers their first failure. The callback is
 * marshaled into a stream on the creating thread, taken out on the worker's thread and handed to
 * the step together with the worker's stop event id. The waiting thread and the watcher can both
 * end the group through StopAll, so the worker list and the kept result each have a lock; where
 * both are needed, the list's lock is taken first. Workers are shared between the list and their
 * threads, which lets a hung one outlive the group. Destroy has to end the watcher before the
 * events are closed.
 */
#include "StepWorkers.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "Base/Utf8.h"
#include "StepCalls.h"
#include "Com/Com.h"
#include "Com/LocalServer.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Com/Stream.h"
#include "Com/Variant.h"
#include "Events/EventIds.h"
#include "Ipc/SharedMemoryChannel.h"
#include "MessageLoop.h"

namespace Assemblo {

namespace {

constexpr LCID kNameLocale = 0x0400;
constexpr LCID kInvokeLocale = 0x0800;
constexpr unsigned kPollMs = 100;

// Read once when a watcher starts, so a factory set later does not reach a watcher already
// running. Null selects the shared-memory channel.
std::atomic<StopChannelFactory> g_channelFactory{nullptr};
// Process-wide and not reset here: after one overdue worker or watcher it stays true for later
// groups too.
std::atomic<bool> g_mustExit{false};
std::atomic<unsigned> g_stopGrace{10000};

void PrintTo(IMirelCall* call, std::u16string_view text)
{
    if (!call || text.empty()) return;
    Discaro::Com::Bstr line(text);
    call->Print(line.Get());
}

} // namespace

StopChannelEndpoint::~StopChannelEndpoint() = default;

void SetStopChannelFactory(StopChannelFactory factory)
{
    g_channelFactory.store(factory);
}

bool ServerMustExit()
{
    return g_mustExit.load();
}

void StepWorkerGroup::SetStopGrace(unsigned milliseconds)
{
    g_stopGrace.store(milliseconds);
}

// Owned jointly by the group's list and the running thread. The handles and strings thus stay
// valid for a detached thread and are given up by whichever owner lets go last.
struct StepWorkerGroup::Worker {
    std::u16string progId, method, parameters;
    IStream* stream = nullptr; // the callback's record until the thread takes it
    HANDLE stopEvent = nullptr;
    LONG stopId = 0;
    HANDLE doneEvent = nullptr; // set when the thread has finished its work
    std::thread thread;
    std::atomic<HRESULT> result{S_OK};

    ~Worker()
    {
        // Still set only if no thread took the stream over, as when an event or the thread could
        // not be made. The marshaled reference inside must then be given up before the stream
        // itself.
        if (stream) {
            CoReleaseMarshalData(stream);
            stream->Release();
        }
        if (stopId) ReleaseEventId(stopId);
        if (stopEvent) CloseHandle(stopEvent);
        if (doneEvent) CloseHandle(doneEvent);
    }

    bool Done() const { return WaitForSingleObject(doneEvent, 0) == WAIT_OBJECT_0; }

    static void Run(std::shared_ptr<Worker> self)
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Discaro::Com::Ptr<IMirelCall> call;
        IStream* stream = self->stream;
        // Cleared first because the next call releases the stream; the destructor would otherwise
        // release it a second time.
        self->stream = nullptr;
        HRESULT hr = CoGetInterfaceAndReleaseStream(stream, IID_IMirelCall, call.OutVoid());
        if (SUCCEEDED(hr) && call) {
            // An exception leaving the thread function would terminate the whole process, so it
            // becomes an ordinary failure of this step.
            try {
                hr = self->Invoke(call.Get());
            } catch (...) {
                hr = E_FAIL;
            }
        } else if (SUCCEEDED(hr)) {
            hr = E_NOINTERFACE;
        }
        // Stored before doneEvent is set, so that whoever sees the event also finds the final
        // result.
        self->result.store(hr);
        CoUninitialize();
        SetEvent(self->doneEvent);
    }

    // Works like CallStepMethod, but returns the failure of the name lookup unchanged and prints
    // the stop message when the step raises an exception. A failure to make the object goes on to
    // the stop check, while a failed lookup or Invoke returns at once.
    HRESULT Invoke(IMirelCall* call)
    {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        Discaro::Com::Ptr<IDispatch> object;
        if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid());
        if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            std::u16string name = method;
            LPOLESTR names[1] = {name.data()};
            DISPID dispid = DISPID_UNKNOWN;
            hr = object->GetIDsOfNames(IID_NULL, names, 1, kNameLocale, &dispid);
            if (FAILED(hr)) return hr;
            Discaro::Com::Ptr<IUnknown> unknown;
            call->QueryInterface(IID_IUnknown, unknown.OutVoid());
            VARIANT args[3];
            args[2] = Discaro::Com::MakeUnknown(unknown.Get());
            args[1] = Discaro::Com::MakeI4(stopId);
            args[0] = Discaro::Com::MakeBstr(parameters);
            DISPPARAMS params{args, nullptr, 3, 0};
            Discaro::Com::Variant answer;
            EXCEPINFO exception{};
            hr =
                object->Invoke(dispid, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &answer, &exception, nullptr);
            for (VARIANT& v : args) VariantClear(&v);
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
            if (hr == DISP_E_EXCEPTION) {
                PrintTo(call, LoadMessage(IDS_STOP_BUILD));
                return FAILED(exception.scode) ? exception.scode : E_FAIL;
            }
            if (FAILED(hr)) return hr;
        }
        // A step that returns S_OK while the callback reports a stop ends as E_BUILD_STOPPED; a
        // failure already found keeps its own code.
        VARIANT_BOOL stop = VARIANT_FALSE;
        if (SUCCEEDED(call->get_Stop(&stop)) && stop == VARIANT_TRUE) {
            PrintTo(call, LoadMessage(IDS_STOP_BUILD));
            // The step ended early because the build was stopped.
            if (SUCCEEDED(hr)) hr = E_BUILD_STOPPED;
        }
        return hr;
    }
};

StepWorkerGroup::StepWorkerGroup(BuildReporter& reporter) : m_reporter(reporter)
{
    m_stopAll = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_quitWatcher = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_watcherEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

StepWorkerGroup::~StepWorkerGroup()
{
    Destroy();
}

// Keeps the first failure and ignores success, so recording the same worker twice changes nothing.
// It may be called with m_lock held and therefore must not take that lock itself.
void StepWorkerGroup::Record(HRESULT hr)
{
    if (SUCCEEDED(hr)) return;
    std::lock_guard<std::mutex> hold(m_resultLock);
    if (!m_result.failed) {
        m_result.failed = true;
        m_result.failure = hr;
    }
}

// False means that no step is running for this call. It reads m_destroyed without a lock, as
// StartWatcher does, so both belong on the thread that destroys the group.
bool StepWorkerGroup::CreateWorker(const std::u16string& progId, const std::u16string& method,
                                   const std::u16string& parameters, IMirelCall* callback)
{
    if (!callback || m_destroyed) return false;
    IStream* stream = nullptr;
    if (FAILED(CoMarshalInterThreadInterfaceInStream(IID_IMirelCall, callback, &stream)) || !stream) return false;
    auto worker = std::make_shared<Worker>();
    worker->progId = progId;
    worker->method = method;
    worker->parameters = parameters;
    worker->stream = stream;
    worker->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Manual-reset, because the event is tested again after a successful wait. An auto-reset event
    // would be used up by the first wait and the ended worker would look busy again.
    worker->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!worker->stopEvent || !worker->doneEvent) return false;
    worker->stopId = EventToId(worker->stopEvent);
    // Held until the thread is assigned, so StopAll cannot meet a listed worker whose thread is
    // only being started.
    std::lock_guard<std::mutex> hold(m_lock);
    m_workers.push_back(worker);
    try {
        worker->thread = std::thread(&Worker::Run, worker);
    } catch (...) {
        // Left in the list without a thread: it counts as ended.
        SetEvent(worker->doneEvent);
        // The group's result then shows the failed start too, even if the caller ignores the false
        // returned here.
        worker->result.store(E_FAIL);
        return false;
    }
    return true;
}

void StepWorkerGroup::StartWatcher()
{
    if (m_watcherStarted || m_destroyed) return;
    m_watcherStarted = true;
    m_watcher = std::thread(&StepWorkerGroup::Watch, this);
}

// Runs on the watcher's thread until a stop arrives or m_quitWatcher is set. With a factory, each
// round makes a new endpoint, and quitting is noticed between rounds: after up to about 1 s of
// connecting and 5 s of receiving, which fits into the default grace of 10 s.
void StepWorkerGroup::Watch()
{
    ResetEvent(m_watcherEnded);
    const StopChannelFactory factory = g_channelFactory.load();
    if (!factory) {
        // The shared-memory channel of this user.
        const bool stop = Discaro::Ipc::WatchStopChannel(
            [](void* self) {
                return WaitForSingleObject(static_cast<StepWorkerGroup*>(self)->m_quitWatcher, 0) == WAIT_OBJECT_0;
            },
            this);
        if (stop) StopAll();
    } else {
        for (;;) {
            if (WaitForSingleObject(m_quitWatcher, 0) == WAIT_OBJECT_0) break;
            std::unique_ptr<StopChannelEndpoint> channel = factory();
            if (!channel || !channel->Connect(kStopChannelName, kStopChannelCapacity, 1000)) {
                // A refused connection returns at once; do not spin on it.
                WaitForSingleObject(m_quitWatcher, 50);
                continue;
            }
            // Starts at 1 because 0 is the stop request; a receive that delivers nothing cannot
            // pass for one.
            std::uint32_t value = 1;
            const int got = channel->Receive(&value, sizeof value, 5000);
            if (got == 0 && value == 0) {
                // Answered and disconnected before StopAll, which can take the full grace for each
                // worker and would keep the other side waiting.
                const std::uint32_t ack = 0;
                channel->Send(&ack, sizeof ack, 1000);
                channel->Disconnect();
                StopAll();
                break;
            }
            channel->Disconnect();
        }
    }
    SetEvent(m_watcherEnded);
}

// Waits for one unfinished worker at a time in slices of 100 ms and takes messages between them.
// After a StopAll the list is empty and the loop ends; those results were recorded there. Finished
// workers stay listed until StopAll, and the kept failure also shows in later waits of this group.
StepWorkerGroup::WaitResult StepWorkerGroup::WaitForWorkers()
{
    bool interrupted = false;
    for (;;) {
        // A share of its own, since StopAll on the watcher's thread may empty the list while this
        // thread waits on the worker's event.
        std::shared_ptr<Worker> running;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (const auto& w : m_workers)
                if (!w->Done()) {
                    running = w;
                    break;
                }
        }
        if (!running) break;
        if (WaitForSingleObject(running->doneEvent, kPollMs) == WAIT_OBJECT_0) continue;
        if (MessageLoop* loop = MessageLoop::Current()) {
            MessageLoop::Message message;
            while (loop->Peek(message)) {
                if (message.kind != MessageLoop::Kind::Call) {
                    StopAll();
                    interrupted = true;
                }
                MessageLoop::Dispatch(message);
            }
        } else {
            // The serving loop of the server program: incoming calls are
            // performed by the peek; "quit" and "close" stop the group.
            for (Discaro::Com::LoopMessage m;
                 (m = Discaro::Com::PeekLoopMessage()) != Discaro::Com::LoopMessage::None;) {
                if (m == Discaro::Com::LoopMessage::Close || m == Discaro::Com::LoopMessage::Quit) {
                    StopAll();
                    interrupted = true;
                }
            }
        }
    }
    // Ended workers hand over their results.
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& w : m_workers) Record(w->result.load());
    }
    std::lock_guard<std::mutex> hold(m_resultLock);
    WaitResult result = m_result;
    result.interrupted = interrupted;
    return result;
}

// Signals and awaits the workers one after another with m_lock held, so the graces add up: three
// hung workers at 10000 ms take 30 s. Emptying the list makes a repeated call harmless.
void StepWorkerGroup::StopAll()
{
    std::lock_guard<std::mutex> hold(m_lock);
    SetEvent(m_stopAll);
    for (const auto& w : m_workers) {
        SetEvent(w->stopEvent);
        if (WaitForSingleObject(w->doneEvent, g_stopGrace.load()) != WAIT_OBJECT_0) {
            // Never killed: it keeps its own share of the worker and ends
            // when it ends; the server must not serve after this build.
            g_mustExit.store(true);
            m_reporter.Print(LoadMessage(IDS_WORKER_HUNG));
            // The hung worker has no final result yet, its field still holding S_OK, so the stop
            // is recorded in its place.
            Record(E_BUILD_STOPPED);
            if (w->thread.joinable()) w->thread.detach();
            continue;
        }
        if (w->thread.joinable()) w->thread.join();
        Record(w->result.load());
    }
    m_workers.clear();
}

void StepWorkerGroup::Destroy()
{
    // Lets the destructor follow an explicit Destroy without closing the handles twice.
    if (m_destroyed) return;
    m_destroyed = true;
    if (m_watcherStarted) {
        SetEvent(m_quitWatcher);
        if (WaitForSingleObject(m_watcherEnded, g_stopGrace.load()) == WAIT_OBJECT_0) {
            m_watcher.join();
        } else {
            // A watcher caught in the channel ends by itself within seconds;
            // it still uses this group, so wait for it rather than leave it.
            g_mustExit.store(true);
            m_watcher.join();
        }
    }
    // Comes after the watcher is joined, as the watcher may be inside StopAll itself and uses the
    // events closed below.
    StopAll();
    CloseHandle(m_stopAll);
    CloseHandle(m_quitWatcher);
    CloseHandle(m_watcherEnded);
    m_stopAll = m_quitWatcher = m_watcherEnded = nullptr;
}

} // namespace Assemblo
