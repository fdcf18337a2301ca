// The process channel: per direction two events, a guard section and two
// mappings (the info record and the data), one writer per process for its
// outgoing direction and a reader thread for the incoming one.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Events/Clock.h"
#include "ILSignalry.h"
#include "Ipc/NamedObjects.h"
#include "LReceivedData.h"
#include "MeteredSection.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"
#include "Utility/Exceptions.h"

namespace Varnis {

// LReceivedData -----------------------------------------------------------

namespace {
// Gives the value a vector of its own, an empty one for a null pointer or a zero length. It never
// returns null, which lets the accessors use m_data without a test, and running out of memory
// leaves as the package's own exception.
std::vector<std::uint8_t>* NewBytes(const void* data, std::size_t length)
{
    try {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return length == 0 || p == nullptr ? new std::vector<std::uint8_t>() : new std::vector<std::uint8_t>(p, p + length);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LReceivedData::LReceivedData");
    }
}
} // namespace

LReceivedData::LReceivedData() : m_data(NewBytes(nullptr, 0)) { }
LReceivedData::LReceivedData(const void* data, std::size_t length) : m_data(NewBytes(data, length)) { }
LReceivedData::LReceivedData(std::uint32_t result) : m_data(NewBytes(nullptr, 0)), m_result(result) { }
LReceivedData::LReceivedData(const LReceivedData& other) : m_data(NewBytes(other.GetPtr(), other.m_data->size())) { }

LReceivedData& LReceivedData::operator=(const LReceivedData& other)
{
    if (this != &other) *m_data = *other.m_data;
    return *this;
}

LReceivedData::~LReceivedData()
{
    delete m_data;
}

// Leaves the result code alone, so whoever reuses a value has to set the result as well, as
// Publish does.
void LReceivedData::SetData(const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (p == nullptr || length == 0)
        m_data->clear();
    else
        m_data->assign(p, p + length);
}

void LReceivedData::Clear()
{
    m_data->clear();
    m_result = 0;
}

namespace {

constexpr int kResultTimeout = 258;
constexpr int kResultFailure = 128;
constexpr int kOpenAlready = 183;
constexpr std::uint32_t kSendSpacingMs = 200;
// The reader thread looks at its stop semaphore only between two receives, so this also bounds how
// long an idle thread takes to notice a close.
constexpr int kReceivePollMs = 300;

// The writer moves the record to kWritten, the reader answers with kTaken, or with kEmpty after a
// short copy, and the writer goes back to kEmpty when it withdraws a message. Only kWritten keeps
// the next message out.
enum : std::uint32_t { kEmpty = 0, kWritten = 1, kTaken = 2 };

// The 16-byte info record: size, state, length, reserved (little-endian).
std::uint32_t GetField(const std::uint8_t* info, int index)
{
    const std::uint8_t* p = info + 4 * index;
    // The top byte is widened before the shift because a value of 0x80 or more would otherwise
    // reach the sign bit of an int. The bytes 00 02 00 00 read as 512.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void SetField(std::uint8_t* info, int index, std::uint32_t value)
{
    std::uint8_t* p = info + 4 * index;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

enum Field { kSize = 0, kState = 1, kLength = 2 };

// A mapping record: the mapping, its view and its size.
class MappingRecord {
public:
    bool Create(const std::u16string& name, std::size_t size, bool* existed)
    {
        if (!m_mapping.Create(name, size, existed)) return false;
        m_name = name;
        return true;
    }
    void Close() { m_mapping.Close(); }
    std::uint8_t* View() const { return m_mapping.Data(); }
    std::size_t Size() const { return m_mapping.Size(); }
    // Each returns the count of bytes copied, or -1 when not mapped or
    // without a buffer.
    int ReadData(void* buffer, std::size_t count) const
    {
        if (View() == nullptr || buffer == nullptr) return -1;
        // Both copies are cut to the size of the mapping, so the returned count can be smaller
        // than asked; Receive relies on this to notice a short copy.
        const std::size_t n = std::min(count, Size());
        std::memcpy(buffer, View(), n);
        return static_cast<int>(n);
    }
    int WriteData(const void* data, std::size_t count)
    {
        if (View() == nullptr || data == nullptr) return -1;
        const std::size_t n = std::min(count, Size());
        std::memcpy(View(), data, n);
        return static_cast<int>(n);
    }
    int ClearData()
    {
        if (View() == nullptr) return -1;
        std::memset(View(), 0, Size());
        return static_cast<int>(Size());
    }

private:
    Discaro::Ipc::NamedMapping m_mapping;
    std::u16string m_name;
};

// One direction as one process sees it.
class ProcessCommunicatorBase {
public:
    virtual ~ProcessCommunicatorBase() { Close(); }

    // Both sides run this on the same names and so meet in the same objects. On failure everything
    // made so far is closed again, which is what allows IsOpen to look at the first object alone.
    virtual bool Open(const std::u16string& name, int size)
    {
        if (IsOpen() || size <= 0) return false;
        if (!m_received.Create(name + u"_VARNIS_COMMUNICATION_RECEIVED_EVENT_") ||
            !m_send.Create(name + u"_VARNIS_COMMUNICATION_SEND_EVENT_") ||
            m_guard.Create(1, 1, (name + u"_VARNIS_COMMUNICATION_GUARD_SECTION_").c_str()) != 0 ||
            !m_infoMap.Create(name + u"_VARNIS_COMMUNICATION_DATA_INFO_", 16, nullptr)) {
            Close();
            return false;
        }
        m_info = m_infoMap.View();
        // The first opener fixes the size; a peer of another size is refused.
        if (m_guard.Acquire(1000) != 0) {
            Close();
            return false;
        }
        // Zero means that no side has set a size yet. The guard covers both the look and the
        // store, so two openers cannot both find zero. If the first asks for 1024, a later one
        // asking for 2048 finds 1024 and is refused.
        const std::uint32_t stored = GetField(m_info, kSize);
        if (stored == 0) SetField(m_info, kSize, static_cast<std::uint32_t>(size));
        m_guard.Release(1);
        // Judged after the guard is released, so a refused side does not close its objects while
        // holding it. The data mapping is made only once the sizes agree.
        if ((stored != 0 && stored != static_cast<std::uint32_t>(size)) ||
            !m_data.Create(name + u"_VARNIS_COMMUNICATION_DATA_MAP_FILE_", static_cast<std::size_t>(size), nullptr)) {
            Close();
            return false;
        }
        m_size = static_cast<std::uint32_t>(size);
        return true;
    }

    virtual void Close()
    {
        m_data.Close();
        // The pointer leads into the view of m_infoMap and is dropped before that view goes away.
        m_info = nullptr;
        m_infoMap.Close();
        m_received.Close();
        m_send.Close();
        m_guard.Close();
    }

    bool IsOpen() const { return m_received.IsOpen(); }

protected:
    Discaro::Ipc::NamedEvent m_received;
    Discaro::Ipc::NamedEvent m_send;
    CMeteredSection m_guard;
    MappingRecord m_data;
    MappingRecord m_infoMap;
    std::uint8_t* m_info = nullptr;
    std::uint32_t m_size = 0;
};

class ProcessCommunicateWriter : public ProcessCommunicatorBase {
public:
    // Stores the message under the guard, signals the reader and waits for its answer. The state
    // in the record decides the outcome, not the event, so a message taken just as the wait ran
    // out still counts as delivered.
    int Send(const void* data, int length, int timeoutMs)
    {
        if (length < 0 || (length > 0 && data == nullptr)) return kResultFailure;
        const auto timeout = static_cast<std::uint32_t>(timeoutMs);
        // Spacing, in wrapping 32-bit ticks.
        const DWORD entry = GetTickCount();
        // Unsigned subtraction survives the wrap of the tick counter: a last send at 0xFFFFFFF0
        // and an entry at 0x10 are 32 ms apart, which leaves 168 ms to sleep.
        const DWORD since = entry - m_lastSend;
        if (since < kSendSpacingMs) Sleep(kSendSpacingMs - since);
        m_lastSend = entry;

        if (m_guard.Acquire(timeout) != 0) return kResultTimeout;
        if (GetField(m_info, kState) == kWritten) {
            m_guard.Release(1);
            return kResultFailure;
        }
        if (static_cast<std::uint32_t>(length) > m_size) {
            SetField(m_info, kLength, 0);
            SetField(m_info, kState, kEmpty);
            m_guard.Release(1);
            return kResultFailure;
        }
        // Data and length are in place before the state says kWritten, and the reader looks at
        // them only under the same guard. For an empty message with null data this copies nothing.
        m_data.WriteData(data, static_cast<std::size_t>(length));
        SetField(m_info, kLength, static_cast<std::uint32_t>(length));
        SetField(m_info, kState, kWritten);
        // An acknowledgement of a message withdrawn earlier, taken late,
        // must not pass for this one's.
        m_received.Reset();
        m_guard.Release(1);
        // Signalled after the guard is free, so the woken reader does not have to wait for this
        // side.
        m_send.Set();

        const int waited = m_received.Wait(timeout);
        m_send.Reset(); // a signal the reader did not consume is withdrawn
        if (m_guard.Acquire(timeout) != 0) return kResultTimeout;
        int result = 0;
        if (GetField(m_info, kState) != kTaken) {
            SetField(m_info, kState, kEmpty);
            SetField(m_info, kLength, 0);
            m_data.ClearData();
            // An answer without kTaken means the reader gave up on the message, hence failure; no
            // answer at all means a timeout. In both cases the message has been removed above, so
            // the next Send is not blocked by it.
            result = waited == kResultTimeout ? kResultTimeout : kResultFailure;
        }
        m_guard.Release(1);
        Sleep(1);
        // The spacing runs from the end of a completed exchange; the earlier assignment covers the
        // paths that return before this point.
        m_lastSend = GetTickCount();
        return result;
    }

private:
    DWORD m_lastSend = 0;
};

class ProcessCommunicateReader : public ProcessCommunicatorBase {
public:
    // 0 with the count, 258 when nothing came, 128 for no message behind
    // the signal or a short copy.
    int Receive(std::uint8_t* buffer, std::uint32_t& count, int timeoutMs)
    {
        count = 0;
        const auto timeout = static_cast<std::uint32_t>(timeoutMs);
        const int waited = m_send.Wait(timeout);
        if (waited != 0) return waited;
        if (m_guard.Acquire(timeout) != 0) return kResultTimeout;
        // The signal can outlive its message, for instance when the writer withdraws it before the
        // guard is obtained here.
        if (GetField(m_info, kState) != kWritten) {
            m_guard.Release(1);
            return kResultFailure;
        }
        const std::uint32_t length = GetField(m_info, kLength);
        // The length comes from shared memory and is limited to the agreed size, which is also the
        // size of the thread's buffer. A length of 2000 on a channel of 1024 copies 1024, the
        // counts differ, and the message is reported as failed.
        const int copied = m_data.ReadData(buffer, std::min(length, m_size));
        count = copied < 0 ? 0 : static_cast<std::uint32_t>(copied);
        int result = 0;
        if (count == length) {
            m_data.ClearData();
            SetField(m_info, kLength, 0);
            SetField(m_info, kState, kTaken);
        } else {
            SetField(m_info, kLength, count);
            SetField(m_info, kState, kEmpty);
            result = kResultFailure;
        }
        m_guard.Release(1);
        // Set after the new state is stored, and for a short copy too, so the writer wakes at once
        // instead of waiting out its timeout.
        m_received.Set();
        return result;
    }
};

// The observers of received data. The list changes under its own lock and
// every notification goes to a snapshot, in the order of adding: the
// package adds and removes observers while the reader notifies.
class DataReceiveObservable : public SKObservable {
public:
    void addObserver(SKObserver* o) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (o != nullptr && std::find(observers.begin(), observers.end(), o) == observers.end())
            observers.push_back(o);
    }
    void deleteObserver(SKObserver* o) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
    }
    // On the reader thread only.
    void Publish(const void* data, std::size_t length, std::uint32_t result)
    {
        m_value.SetData(data, length);
        m_value.SetResult(result);
        std::vector<SKObserver*> snapshot;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The lock covers only the copying of the list. Holding it during the updates would
            // block an observer that adds or removes one from inside update.
            snapshot = observers;
        }
        for (SKObserver* o : snapshot) o->update(this, &m_value);
    }

private:
    std::mutex m_lock;
    LReceivedData m_value;
};

class DataReceiveThread : public SKThread {
public:
    DataReceiveThread(SKSemaphore* stop, SKSemaphore* done, const std::u16string& direction, int size,
                      DataReceiveObservable* observable)
        : SKThread(16384), m_stop(stop), m_done(done), m_observable(observable)
    {
        try {
            m_buffer.assign(static_cast<std::size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryException("");
        }
        // Opened on the creating thread, so a failure reaches the caller as an exception before
        // the thread is started. The destructor does not run in that case, and m_done is not
        // posted.
        if (!m_reader.Open(direction, size)) throw IllegalStateException("DataReceiveThread::DataReceiveThread");
        setPriority(7);
    }

    ~DataReceiveThread() override
    {
        m_stop->post();
        m_reader.Close();
        m_buffer.clear();
        // The only place that posts m_done. Whoever waits for it knows that the reader is closed
        // and the thread has stopped using the manager's members.
        m_done->post();
    }

    void run() override
    {
        while (!m_stop->wait(0)) {
            std::uint32_t count = 0;
            const int r = m_reader.Receive(m_buffer.data(), count, kReceivePollMs);
            if (r == 0) {
                // An empty message is acknowledged to its writer but not passed to the observers.
                if (count > 0) m_observable->Publish(m_buffer.data(), count, 0);
            } else if (r != kResultTimeout) {
                m_observable->Publish(nullptr, 0, kResultFailure);
            }
        }
        m_reader.Close();
    }

private:
    SKSemaphore* m_stop;
    SKSemaphore* m_done;
    DataReceiveObservable* m_observable;
    ProcessCommunicateReader m_reader;
    std::vector<std::uint8_t> m_buffer;
};

// Joins one writer, used on the caller's thread, with one reader thread for the other direction.
// An open writer stands for an open channel with a running thread. The public calls share one
// lock, so a Send that waits for its answer also holds up Close and further Sends.
class SignalryManager : public ILSignalry, public virtual SKSyncObject {
public:
    SignalryManager() : m_stop(0), m_done(0) { }
    virtual ~SignalryManager() { Close(); }

    void Release() override
    {
        Close();
        delete this;
    }

    void AddObserver(SKObserver* observer) override
    {
        SKSynchronized hold(this);
        m_observable.addObserver(observer);
    }

    void RemoveObserver(SKObserver* observer) override
    {
        SKSynchronized hold(this);
        m_observable.deleteObserver(observer);
    }

    int Open(int isClient, const char16_t* name, int size) override
    {
        SKSynchronized hold(this);
        if (m_writer.IsOpen()) return kOpenAlready;
        // Uses up counts left from an earlier session, such as the stop posted by the thread's
        // destructor. A leftover stop would end the new thread at once, and a leftover done would
        // let Close return too early.
        while (m_stop.wait(0)) { }
        while (m_done.wait(0)) { }
        if (name == nullptr || size <= 0) return -1;
        const std::u16string channel(name);
        // Each side reads the direction the other one writes. For the name "abc" these are
        // FROM_SERVER_abc and FROM_CLIENTabc; the second has no underscore before the name, and
        // both processes must build the same text to meet.
        const std::u16string server = u"FROM_SERVER_" + channel;
        const std::u16string client = u"FROM_CLIENT" + channel;
        try {
            auto* thread = new DataReceiveThread(&m_stop, &m_done, isClient ? server : client, size, &m_observable);
            thread->setJoinable(false);
            thread->start();
            if (!m_writer.Open(isClient ? client : server, size)) {
                // The thread is already running with pointers into this object, so it has to be
                // finished before the failure is returned.
                m_stop.post();
                m_done.wait();
                return -1;
            }
            return 0;
        } catch (...) {
            return -1;
        }
    }

    void Close() override
    {
        SKSynchronized hold(this);
        // Without an open writer there is no thread to post m_done, and the wait would never end.
        if (m_writer.IsOpen()) {
            m_stop.post();
            m_done.wait();
        }
        m_writer.Close();
    }

    int Send(const void* data, int length, int timeoutMs) override
    {
        SKSynchronized hold(this);
        if (!m_writer.IsOpen()) return kResultFailure;
        return m_writer.Send(data, length, timeoutMs);
    }

private:
    // The reader thread keeps pointers to this member and both semaphores, so they must outlive
    // it; the destructor's call to Close ensures that.
    DataReceiveObservable m_observable;
    SKSemaphore m_stop;
    SKSemaphore m_done;
    ProcessCommunicateWriter m_writer;
};

} // namespace

ILSignalry* CreateCommunicator()
{
    // The interface has a protected destructor, so the caller ends the object's life through
    // Release and not with delete.
    return new (std::nothrow) SignalryManager();
}

} // namespace Varnis
