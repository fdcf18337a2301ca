/*
 * Launches the automatic-mode program, passes it command records over a channel and collects the
 * records it sends back. Incoming bytes go from the channel to SignalryObserver::update, which
 * copies them into DiscaroReceivedQueue; a reader waits on the queue's event and then pops.
 * Process ids of launched programs stay in a list until a later launch or the destructor finds
 * them finished.
 */
#include "DiscaroManager.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "Events/WinEvent.h"
#include "Signalry/LReceivedData.h"
#include "Signalry/ILSignalry.h"

extern char** environ;

namespace Qdpatsvr {

namespace {

constexpr int kSendTimeoutMs = 1000;

// One counter per process: 1 to 127, then 1 again.
std::atomic<std::uint8_t> g_sequence{1};

std::uint8_t TakeSequence()
{
    std::uint8_t current = g_sequence.load();
    // A failed exchange reloads current, so two threads do not take the same step: 126 is followed
    // by 127 and 127 by 1, and 0 is not handed out.
    while (!g_sequence.compare_exchange_weak(current, current >= 127 ? 1 : static_cast<std::uint8_t>(current + 1))) { }
    return current;
}

} // namespace

DiscaroReceivedQueue::DiscaroReceivedQueue() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_event) throw std::runtime_error("DiscaroReceivedQueue::DiscaroReceivedQueue");
}

DiscaroReceivedQueue::~DiscaroReceivedQueue()
{
    CloseHandle(m_event);
}

void DiscaroReceivedQueue::Push(const LinkRecord& record)
{
    SKSynchronized hold(this);
    m_records.push_back(record);
    // Two pushes before a wait leave a single signal, so a reader has to pop until Pop returns
    // false.
    SetEvent(m_event);
}

bool DiscaroReceivedQueue::Pop(LinkRecord& record)
{
    SKSynchronized hold(this);
    if (m_records.empty()) return false;
    record = m_records.front();
    m_records.pop_front();
    return true;
}

void SignalryObserver::update(SKObservable*, void* argument)
{
    const auto* data = static_cast<const Varnis::LReceivedData*>(argument);
    if (!data || data->GetData().empty()) return;
    const auto& bytes = data->GetData();
    if (bytes.size() < 8) {
        TrayLog("a link record of %zu bytes was dropped", bytes.size());
        return;
    }
    LinkRecord record;
    std::memcpy(record.data(), bytes.data(), record.size());
    m_queue.Push(record);
}

DiscaroManager::DiscaroManager(const TraySettings& settings, const char16_t* channelName)
    : m_channel(Varnis::CreateCommunicator()), m_observer(m_queue), m_path(settings.autoAppPath)
{
    if (m_channel) {
        m_channel->Open(0, channelName, kChannelSize);
        m_channel->AddObserver(&m_observer);
    }
}

DiscaroManager::~DiscaroManager()
{
    if (m_channel) {
        // The observer goes first because it and the queue are members, destroyed after this body.
        m_channel->RemoveObserver(&m_observer);
        m_channel->Close();
        m_channel->Release();
    }
    ReapChildren();
}

bool DiscaroManager::IsAutomaticProgramAbsent()
{
    return !IsGuiProgramRunning();
}

void DiscaroManager::ReapChildren()
{
    for (auto it = m_children.begin(); it != m_children.end();) {
        int status = 0;
        // Zero means still running; a pid means it has exited and -1 that there is no such child
        // to wait for, so both leave the list.
        if (::waitpid(*it, &status, WNOHANG) != 0)
            it = m_children.erase(it);
        else
            ++it;
    }
}

bool DiscaroManager::StartAutomaticProgram()
{
    ReapChildren();
    if (!IsAutomaticProgramAbsent()) return false;
    struct stat st {};
    if (m_path.empty() || m_path.front() != '/' || ::stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        TrayLog("the automatic-mode program \"%s\" is no file to start", m_path.c_str());
        return false;
    }
    std::string argument = "/AUTOSTART";
    char* argv[] = {m_path.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno.
    const int error = ::posix_spawn(&pid, m_path.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        TrayLog("the automatic-mode program \"%s\" did not start: %s", m_path.c_str(), std::strerror(error));
        return false;
    }
    m_children.push_back(pid);
    return true;
}

bool DiscaroManager::SendCommand(std::uint8_t command)
{
    // The third attempt, with command 5, gives {3, 5, 0, 0}; the number is used up even without a
    // channel.
    const std::uint8_t record[4] = {TakeSequence(), command, 0, 0};
    if (!m_channel) return false;
    return m_channel->Send(record, sizeof record, kSendTimeoutMs) == 0;
}

} // namespace Qdpatsvr
