#pragma once
// Private: one link between two processes over a connected Unix socket. Each
// side exports its objects to the other under small numbers and reaches the
// other's objects through proxies; calls and their replies are matched by
// request ids, so any number of threads may call at once.
//
// A reader thread per link takes the frames in. Replies go to the thread
// waiting for them. Calls from the other side are performed by the link's
// executor: on the client, the reader thread itself (a callback made while a
// client thread waits in a call to the server); on a server, the serving
// loop's thread. A thread that waits for a reply while it is the one that
// performs incoming calls keeps performing them meanwhile, so calls may nest
// in both directions.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/UniqueFd.h"
#include "Com/Dispatch.h"
#include "Com/Remote.h"
#include "RemoteWire.h"

namespace Discaro::Com {

class RemoteConnection : public std::enable_shared_from_this<RemoteConnection> {
public:
    // post: where incoming calls run; null runs them on the reader thread.
    using Post = std::function<void(std::function<void()>)>;
    // Answers a call on object 0 (the link's root), e.g. a class object.
    using RootHandler = std::function<HRESULT(const Wire::Message&, VARIANT* result)>;
    // Told of the change in the number of references the other side holds.
    using ExportCounter = std::function<void(long delta)>;

    RemoteConnection(UniqueFd socket, Post post, RootHandler root, ExportCounter counter);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // Starts the reader thread; it keeps the link alive until the link ends.
    // False when no thread can be had (the system is out of them): the link
    // has then ended.
    bool Start();
    // Ends the link: pending and later calls fail with RPC_E_DISCONNECTED,
    // the other side's references are dropped.
    void Shutdown();
    bool Alive() const;
    // Waits up to ms for the reader thread to finish.
    bool WaitReaderEnd(unsigned ms);

    HRESULT Call(std::uint32_t object, Wire::Mode mode, WORD flags, DISPID id, REFIID iid, const VARIANT* args,
                 UINT count, VARIANT* result, SCODE* scode = nullptr);
    // A method call whose result nobody reads (request 0): the other side
    // performs it in turn with the frames around it and answers nothing, so
    // the caller goes on at once. S_OK once sent; RPC_E_DISCONNECTED on a
    // dead link.
    HRESULT PostCall(std::uint32_t object, WORD flags, DISPID id, const VARIANT* args, UINT count);
    void SendRelease(std::uint32_t object, std::uint32_t count);

    // A proxy (one reference) for an interface object of the other side.
    HRESULT Import(std::uint32_t object, REFIID iid, void** out);

private:
    struct Pending;
    struct Export {
        IUnknown* itf; // the interface pointer for iid, with one reference
        IID iid;
        std::uint32_t refs;
    };

    void ReaderMain();
    bool ReadOne(); // false when the link ended
    // midFrame: a part of the frame has come already, so a stall ends the link.
    bool ReadExact(void* buffer, std::size_t size, bool midFrame);
    bool SendFrame(const std::vector<std::uint8_t>& frame);
    void Fail(); // marks the link dead and wakes every waiter
    void Perform(Wire::Message message);
    void Released(std::uint32_t object, std::uint32_t count);
    void DropExports();

    // The call frame of a method, or a failure before anything is sent.
    HRESULT EncodeCall(std::uint32_t object, Wire::Mode mode, WORD flags, DISPID id, REFIID iid, const VARIANT* args,
                       UINT count, Wire::Message& out);
    HRESULT ToWire(const VARIANT& v, Wire::Value& out);
    HRESULT FromWire(const Wire::Value& v, VARIANT& out);
    std::uint32_t ExportInterface(IUnknown* itf, REFIID iid); // adds one wire reference

    UniqueFd m_socket;
    Post m_post;
    RootHandler m_root;
    ExportCounter m_counter;

    std::mutex m_writeLock;
    std::mutex m_closeLock; // the descriptor's shutdown and closing
    std::atomic<std::size_t> m_queued{0}; // bytes of calls posted, not yet performed

    mutable std::mutex m_lock; // everything below
    bool m_dead = false;
    bool m_readerEnded = false;
    std::condition_variable m_readerEnd;
    std::thread::id m_readerThread;
    std::uint32_t m_nextRequest = 1;
    std::map<std::uint32_t, std::shared_ptr<Pending>> m_pending;
    std::uint32_t m_nextObject = 1;
    std::map<std::uint32_t, Export> m_exports;
};

// The serving loop's side of a wait (LocalServer.cpp): true on the thread
// that runs RunLocalServer's loop.
bool OnServingThread();
// Performs queued incoming calls until done() holds; done is re-checked
// whenever WakeServingThread is called.
void ServeWhileWaiting(const std::function<bool()>& done);
void WakeServingThread();

} // namespace Discaro::Com
