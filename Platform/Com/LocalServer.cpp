// Local servers: the client's activation and the server's loop.
#include "Com/LocalServer.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "ClassStore.h"
#include "RemoteConnection.h"
#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "Ipc/SingleInstance.h"
#include "Com/ErrorInfo.h"

extern char** environ;

#ifndef CO_E_SERVER_EXEC_FAILURE
#define CO_E_SERVER_EXEC_FAILURE ((HRESULT)0x80080005L)
#endif

namespace Discaro::Com {

namespace {

using Clock = std::chrono::steady_clock;

// The runtime folder ----------------------------------------------------------

std::string ComFolder()
{
    return Ipc::RuntimeFolder("com");
}

std::string Resolve(const std::string& path)
{
    char resolved[PATH_MAX];
    if (path.empty() || path.front() != '/' || !::realpath(path.c_str(), resolved)) return {};
    return resolved;
}

// The name of a program's socket and lock: a hash of its resolved path.
std::string ServerStem(const std::string& resolvedProgram)
{
    const std::string folder = ComFolder();
    if (folder.empty()) return {};
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : resolvedProgram) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return folder + "/" + name;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    return true;
}

bool PeerIsUs(int fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

// How long a client waits for a live server to take its link, and then for
// the answer to its first call, before it gives up on that server.
std::atomic<unsigned> g_answerMilliseconds{10000};

timeval Timeval(unsigned ms)
{
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// A connected socket to path, or an invalid one; only a peer of this user.
// unanswered: a server listens there but has not taken the link in time (a
// full queue of links it does not take).
UniqueFd ConnectTo(const std::string& path, bool* unanswered = nullptr)
{
    if (unanswered) *unanswered = false;
    sockaddr_un address;
    if (!FillAddress(path, address)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    // A blocking connect waits while the server's queue is full: bounded.
    const timeval wait = Timeval(g_answerMilliseconds.load()), none{};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (unanswered) *unanswered = errno == EAGAIN || errno == EINPROGRESS;
        return {};
    }
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    if (!PeerIsUs(fd.get())) return {};
    return fd;
}

// RPC_E_DISCONNECTED with the reason as the thread's error object.
HRESULT Unanswered(const std::string& program)
{
    Ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Out()))) {
        std::u16string text = Text::Utf8ToUtf16(program) + u" did not answer within " +
            Text::Utf8ToUtf16(std::to_string((g_answerMilliseconds.load() + 999) / 1000)) +
            u" s; it may be out of resources.";
        create->SetDescription(text.data());
        Ptr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.OutVoid()))) SetErrorInfo(0, info.Get());
    }
    return RPC_E_DISCONNECTED;
}

// The serving loop ------------------------------------------------------------

struct LoopItem {
    LoopMessage kind;
    std::function<void()> task; // for Call
};

struct ServingLoop {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<LoopItem> items;
    std::atomic<bool> running{false};
    std::uint64_t wakes = 0; // WakeServingThread's count
    std::atomic<std::thread::id> thread{};
};

ServingLoop& TheLoop()
{
    static ServingLoop* loop = new ServingLoop;
    return *loop;
}

void PostTask(std::function<void()> task)
{
    ServingLoop& loop = TheLoop();
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        loop.items.push_back(LoopItem{LoopMessage::Call, std::move(task)});
    }
    loop.changed.notify_all();
}

// Takes the first item (tasksOnly: the first task) or nothing.
bool TakeItem(ServingLoop& loop, bool tasksOnly, LoopItem& out)
{
    for (auto it = loop.items.begin(); it != loop.items.end(); ++it) {
        if (tasksOnly && it->kind != LoopMessage::Call) continue;
        out = std::move(*it);
        loop.items.erase(it);
        return true;
    }
    return false;
}

// A client that has connected but not yet been heard holds the server this
// long at most (a peer that connects and says nothing must not hold it for
// ever); a started server waits this long for the client that started it.
// Both match how long a client waits for a server to start.
constexpr std::chrono::seconds kFirstWordWait{10};
// Live links one client process may hold; each costs the server a thread.
constexpr long kLinksPerPeer = 64;
// How long a leaving server waits for the readers of its shut links.
constexpr std::chrono::seconds kReadersEndWait{10};

// The served classes and the count of what clients hold.
struct ServerState {
    std::map<CLSID, IUnknown*, GuidLess> factories;
    ModuleLock locks; // LockServer
    // What the links count, shared with them: a link (its reader, or a
    // thread of ours still calling through it) may outlive the server's
    // loop and this state.
    struct Counts {
        std::atomic<long> references{0}; // references clients hold on our objects
        // Accepted connections whose first frame (or end) is not read yet.
        std::atomic<long> unheard{0};
    };
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    std::atomic<bool> connected{false}; // some client was ever accepted
    std::atomic<Clock::rep> lastAccept{0};
    std::mutex connectionsLock;
    std::vector<std::pair<pid_t, std::shared_ptr<RemoteConnection>>> connections; // by the peer's process

    // Whether the server must stay: its objects or locks are held, or a
    // client reached it and has not been heard yet (its first call may be
    // on the way).
    bool Busy() const
    {
        if (counts->references.load() > 0 || locks.Count() > 0) return true;
        return counts->unheard.load() > 0 &&
            Clock::now() - Clock::time_point(Clock::duration(lastAccept.load())) < kFirstWordWait;
    }
};

void (*g_leavingHook)() = nullptr;

// SIGTERM: the handler only writes a byte; a thread posts "close".
int g_termPipe[2] = {-1, -1};

void OnTerm(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_termPipe[1], &byte, 1);
    errno = saved;
}

// The client's connections ------------------------------------------------------

struct Clients {
    std::mutex lock; // held through an activation, so one thread starts a server
    std::map<std::string, std::shared_ptr<RemoteConnection>> byProgram;
};

Clients& TheClients()
{
    static Clients* clients = new Clients;
    return *clients;
}

// Holds the per-user lock file of a server program (flock), given up in the
// destructor or when the process ends.
class StartLock {
public:
    explicit StartLock(const std::string& path)
    {
        m_fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!m_fd) return;
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
            m_fd.reset();
            return;
        }
        // A start takes seconds at most; a lock held far longer is not ours to wait for.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() > deadline) {
                m_fd.reset();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_held = true;
    }
    ~StartLock()
    {
        if (m_held) ::flock(m_fd.get(), LOCK_UN);
    }
    bool Held() const { return m_held; }

private:
    UniqueFd m_fd;
    bool m_held = false;
};

// Starts the program and waits until its socket answers.
HRESULT StartServer(const std::string& program, const std::string& socketPath, UniqueFd& connected)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server outlives this client's output pipes; it must not hold them.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Nor anything else the client happens to hold open without close-on-exec
    // (its files, pipes, sockets, locks): the server lives on after the
    // client and reaches it only through its socket path.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    std::string option = "-Embedding";
    char* argv[] = {const_cast<char*>(program.c_str()), option.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return CO_E_SERVER_EXEC_FAILURE;

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        connected = ConnectTo(socketPath);
        if (connected) break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return CO_E_SERVER_EXEC_FAILURE; // it gave up
        if (Clock::now() > deadline) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The server is our child: collect it when it ends, whenever that is
    // (without a thread to spare, it stays a zombie until we end).
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (const std::system_error&) { }
    return S_OK;
}

// The live connection to the program's server, started when need be.
HRESULT ConnectionTo(const std::string& program, std::shared_ptr<RemoteConnection>& out)
{
    Clients& clients = TheClients();
    auto it = clients.byProgram.find(program);
    if (it != clients.byProgram.end()) {
        if (it->second->Alive()) {
            out = it->second;
            return S_OK;
        }
        clients.byProgram.erase(it);
    }
    const std::string stem = ServerStem(program);
    if (stem.empty()) return E_ACCESSDENIED;
    const std::string socketPath = stem + ".sock";
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) return CO_E_SERVER_EXEC_FAILURE; // a runtime folder too deep for a socket
    bool unanswered = false;
    UniqueFd fd = ConnectTo(socketPath, &unanswered);
    if (unanswered) return Unanswered(program);
    if (!fd) {
        StartLock lock(stem + ".lock");
        if (!lock.Held()) return CO_E_SERVER_EXEC_FAILURE;
        fd = ConnectTo(socketPath); // another client may have started it meanwhile
        if (!fd) {
            const HRESULT hr = StartServer(program, socketPath, fd);
            if (FAILED(hr)) return hr;
        }
    }
    auto connection = std::make_shared<RemoteConnection>(std::move(fd), nullptr, nullptr, nullptr);
    if (!connection->Start()) return E_OUTOFMEMORY; // no thread to serve the link
    clients.byProgram[program] = connection;
    out = connection;
    return S_OK;
}

HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** out)
{
    const std::u16string key =
        std::u16string(Detail::CLASSES_ROOT) + u"\\CLSID\\" + GuidToString(clsid) + u"\\LocalServer32";
    const auto server = Detail::ReadClassText(key, u"");
    if (!server) return REGDB_E_CLASSNOTREG;
    const std::string path = Text::Utf16ToUtf8(*server, 0xFFFD);
    // Only an absolute path to a regular file is started, never a search.
    if (path.empty() || path.front() != '/') return CO_E_SERVER_EXEC_FAILURE;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CO_E_SERVER_EXEC_FAILURE;
    const std::string program = Resolve(path);
    if (program.empty()) return CO_E_SERVER_EXEC_FAILURE;

    HRESULT hr = E_FAIL;
    // A server that was just ending may drop the first request; a fresh one
    // is started for the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<RemoteConnection> connection;
        {
            std::lock_guard<std::mutex> guard(TheClients().lock);
            hr = ConnectionTo(program, connection);
        }
        if (FAILED(hr)) return hr;
        Variant factory;
        bool timedOut = false;
        {
            // A server that holds the link but performs nothing (its loop
            // stuck, its queue never read) is given up, not waited for.
            std::mutex lock;
            std::condition_variable answered;
            bool done = false;
            std::thread watchdog;
            try {
                watchdog = std::thread([&] {
                    std::unique_lock<std::mutex> hold(lock);
                    if (!answered.wait_for(hold, std::chrono::milliseconds(g_answerMilliseconds.load()),
                                           [&] { return done; })) {
                        timedOut = true;
                        connection->Shutdown();
                    }
                });
            } catch (const std::system_error&) { } // no thread to spare: waited for as before
            hr = connection->Call(0, Wire::Mode::GetClassObject, 0, 0, clsid, nullptr, 0, &factory);
            {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
            }
            answered.notify_all();
            if (watchdog.joinable()) watchdog.join();
        }
        if (timedOut) return Unanswered(program);
        if (hr == RPC_E_DISCONNECTED) continue;
        if (FAILED(hr)) return hr;
        if (factory.Get().vt != VT_UNKNOWN || !factory.Get().punkVal) return E_UNEXPECTED;
        return factory.Get().punkVal->QueryInterface(iid, out);
    }
    return hr;
}

const bool g_activatorInstalled = (SetLocalServerActivator(&ActivateLocalServer), true);

// The server ------------------------------------------------------------------------

HRESULT GetServedClass(ServerState& state, REFCLSID clsid, VARIANT* result)
{
    auto it = state.factories.find(clsid);
    if (it == state.factories.end()) return REGDB_E_CLASSNOTREG;
    it->second->AddRef();
    result->vt = VT_UNKNOWN;
    result->punkVal = it->second;
    return S_OK;
}

} // namespace

bool OnServingThread()
{
    ServingLoop& loop = TheLoop();
    return loop.running.load() && loop.thread.load() == std::this_thread::get_id();
}

void ServeWhileWaiting(const std::function<bool()>& done)
{
    ServingLoop& loop = TheLoop();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(loop.lock);
            seen = loop.wakes;
        }
        if (done()) return;
        LoopItem item;
        {
            std::unique_lock<std::mutex> guard(loop.lock);
            loop.changed.wait(guard, [&] {
                if (loop.wakes != seen) return true;
                for (const LoopItem& i : loop.items)
                    if (i.kind == LoopMessage::Call) return true;
                return false;
            });
            if (!TakeItem(loop, true, item)) continue;
        }
        item.task();
    }
}

void WakeServingThread()
{
    ServingLoop& loop = TheLoop();
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        ++loop.wakes;
    }
    loop.changed.notify_all();
}

void PostLoopMessage(LoopMessage message)
{
    if (message != LoopMessage::Close && message != LoopMessage::Quit) return;
    ServingLoop& loop = TheLoop();
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        loop.items.push_back(LoopItem{message, nullptr});
    }
    loop.changed.notify_all();
}

LoopMessage PeekLoopMessage()
{
    ServingLoop& loop = TheLoop();
    LoopItem item;
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        if (!TakeItem(loop, false, item)) return LoopMessage::None;
    }
    if (item.kind == LoopMessage::Call) item.task();
    return item.kind;
}

std::string LocalServerSocketPath(const std::string& program)
{
    const std::string resolved = Resolve(program);
    if (resolved.empty()) return {};
    const std::string stem = ServerStem(resolved);
    return stem.empty() ? std::string() : stem + ".sock";
}

int RunLocalServer(const LocalServerClass* classes, std::size_t count, const LocalServerOptions& options)
{
    if (!classes && count) return 1;
    const std::string self = Resolve("/proc/self/exe");
    const std::string stem = self.empty() ? std::string() : ServerStem(self);
    if (stem.empty()) return 1;
    const std::string socketPath = stem + ".sock";
    sockaddr_un address;
    const std::string temporary = stem + "." + std::to_string(::getpid()) + ".new";
    if (!FillAddress(temporary, address) || socketPath.size() >= sizeof address.sun_path) return 1;

    // Another live server of this program keeps its clients.
    if (ConnectTo(socketPath)) return 1;
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return 1;
    ::unlink(temporary.c_str());
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    ::chmod(temporary.c_str(), 0600);
    if (::listen(listener.get(), 64) != 0 || ::rename(temporary.c_str(), socketPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return 1;
    }
    struct stat bound;
    ::stat(socketPath.c_str(), &bound);

    ServerState state;
    std::vector<DWORD> cookies;
    for (std::size_t i = 0; i < count; ++i) {
        IUnknown* factory = nullptr;
        if (FAILED(
                CreateClassFactory(classes[i].create, &state.locks, IID_IUnknown, reinterpret_cast<void**>(&factory))))
            continue;
        DWORD cookie = 0;
        if (SUCCEEDED(
                CoRegisterClassObject(classes[i].clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
            cookies.push_back(cookie);
        if (auto old = state.factories.find(classes[i].clsid); old != state.factories.end()) old->second->Release();
        state.factories[classes[i].clsid] = factory;
    }

    ServingLoop& loop = TheLoop();
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        loop.items.clear();
        loop.thread = std::this_thread::get_id();
    }
    loop.running = true;

    // Without a thread to spare (the system is out of them) the server
    // does not start: it gives up as when it cannot set up its socket.
    bool started = true;

    // SIGTERM becomes "close".
    struct sigaction previous { };
    bool termInstalled = false;
    std::thread termThread;
    const auto closeTermPipe = [&] {
        if (termInstalled) ::sigaction(SIGTERM, &previous, nullptr);
        ::close(g_termPipe[0]);
        ::close(g_termPipe[1]);
        g_termPipe[0] = g_termPipe[1] = -1;
    };
    if (::pipe2(g_termPipe, O_CLOEXEC) == 0) {
        struct sigaction action { };
        action.sa_handler = &OnTerm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        termInstalled = ::sigaction(SIGTERM, &action, &previous) == 0;
        try {
            termThread = std::thread([] {
                char byte;
                for (;;) {
                    const ssize_t n = ::read(g_termPipe[0], &byte, 1);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0 || byte == 0) return; // 0: the server is ending
                    PostLoopMessage(LoopMessage::Close);
                }
            });
        } catch (const std::system_error&) {
            closeTermPipe();
            started = false;
        }
    }

    // Accepts clients until the listener is shut down.
    const auto acceptClients = [&state, fd = listener.get()] {
        bool told = false;
        for (;;) {
            UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors or memory for now: links that end
                    // give them back, so the acceptor waits and goes on.
                    if (!told)
                        std::fprintf(stderr, "%s: out of descriptors for new clients (%s); waiting\n",
                                     program_invocation_short_name, std::strerror(errno));
                    told = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                return;
            }
            ucred peer{};
            socklen_t peerSize = sizeof peer;
            if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid())
                continue; // another user's process
            {
                // Ended links go (their descriptors went with their
                // readers); one process may hold only so many links.
                std::lock_guard<std::mutex> guard(state.connectionsLock);
                auto& links = state.connections;
                links.erase(std::remove_if(links.begin(), links.end(), [](const auto& l) { return !l.second->Alive(); }),
                            links.end());
                if (std::count_if(links.begin(), links.end(), [&](const auto& l) { return l.first == peer.pid; }) >=
                    kLinksPerPeer)
                    continue;
            }
            state.lastAccept.store(Clock::now().time_since_epoch().count());
            state.counts->unheard.fetch_add(1);
            state.connected.store(true);
            // Its reader posts a task for every frame it reads and one when
            // the link ends: the first of them means the client was heard.
            auto heard = std::make_shared<std::atomic<bool>>(false);
            auto connection = std::make_shared<RemoteConnection>(
                std::move(client),
                [counts = state.counts, heard](std::function<void()> task) {
                    PostTask(std::move(task));
                    if (!heard->exchange(true)) counts->unheard.fetch_sub(1);
                },
                [&state](const Wire::Message& m, VARIANT* result) { return GetServedClass(state, m.iid, result); },
                [counts = state.counts](long delta) { counts->references.fetch_add(delta); });
            if (!connection->Start()) {
                // No thread for it: the client is dropped, and tries again.
                if (!heard->exchange(true)) state.counts->unheard.fetch_sub(1);
                continue;
            }
            std::lock_guard<std::mutex> guard(state.connectionsLock);
            state.connections.emplace_back(peer.pid, connection);
        }
    };
    std::thread acceptor;
    if (started) {
        try {
            acceptor = std::thread(acceptClients);
        } catch (const std::system_error&) {
            started = false;
        }
    }

    // The loop: incoming calls one at a time; ends on quit or close, or
    // once nothing was held or called for the idle time. A started server
    // waits for its first client as long as that client waits for it.
    const auto idle = std::chrono::milliseconds(options.idleMilliseconds);
    const auto firstIdle = std::max<Clock::duration>(idle, kFirstWordWait);
    auto idleSince = Clock::now();
    bool listening = true;
    const auto stopListening = [&] {
        if (!listening) return;
        listening = false;
        struct stat now;
        if (::stat(socketPath.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
            ::unlink(socketPath.c_str());
        ::shutdown(listener.get(), SHUT_RDWR);
        if (acceptor.joinable()) acceptor.join();
    };
    while (started) {
        LoopItem item;
        bool have = false;
        {
            std::unique_lock<std::mutex> guard(loop.lock);
            const bool busy = state.Busy();
            if (busy) idleSince = Clock::now();
            const auto wait = busy ? std::chrono::milliseconds(100)
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(
                                         idleSince + (state.connected.load() ? idle : firstIdle) - Clock::now());
            if (wait.count() > 0) loop.changed.wait_for(guard, wait, [&] { return !loop.items.empty(); });
            have = TakeItem(loop, false, item);
        }
        if (have) {
            if (item.kind != LoopMessage::Call) break; // quit or close
            item.task();
            idleSince = Clock::now();
            continue;
        }
        if (state.Busy() || Clock::now() - idleSince < (state.connected.load() ? idle : firstIdle)) continue;
        if (!listening) break;
        // Idle: no new clients from here on. The socket goes first (when it
        // is still ours); whoever connected before it went has been
        // accepted once the acceptor ends, and is served before we leave:
        // a client that reached us while we were deciding must not be
        // dropped, least of all the one that has just started us.
        if (g_leavingHook) g_leavingHook();
        stopListening();
    }

    // The links go, then whatever the links left to do.
    stopListening();
    std::vector<std::shared_ptr<RemoteConnection>> connections;
    {
        std::lock_guard<std::mutex> guard(state.connectionsLock);
        for (auto& link : state.connections) connections.push_back(std::move(link.second));
        state.connections.clear();
    }
    for (auto& c : connections) c->Shutdown();
    // A shut link's reader posts what its client left (the release of its
    // references) and ends; that must run here, before the process ends,
    // however slowly the reader wakes (a busy or traced process): run later,
    // by the link's last owner, it would end our objects during the
    // process's exit.
    const auto readersDue = Clock::now() + kReadersEndWait;
    for (auto& c : connections) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readersDue - Clock::now());
        c->WaitReaderEnd(static_cast<unsigned>(std::max<long long>(left.count(), 0)));
    }
    for (;;) {
        LoopItem item;
        {
            std::lock_guard<std::mutex> guard(loop.lock);
            if (!TakeItem(loop, true, item)) break;
        }
        item.task();
    }
    connections.clear();
    loop.running = false;
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    for (auto& [clsid, factory] : state.factories) factory->Release();

    if (termThread.joinable()) {
        const char end = 0;
        [[maybe_unused]] ssize_t n = ::write(g_termPipe[1], &end, 1);
        termThread.join();
        closeTermPipe();
    }
    return started ? 0 : 1;
}

namespace Testing {

void SetLocalServerAnswerWait(unsigned milliseconds)
{
    g_answerMilliseconds = milliseconds;
}

void SetLocalServerLeavingHook(void (*hook)())
{
    g_leavingHook = hook;
}

std::size_t LocalServerConnectionCount()
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> guard(clients.lock);
    std::size_t n = 0;
    for (auto& [program, c] : clients.byProgram) n += c->Alive() ? 1 : 0;
    return n;
}

void DropLocalServerConnections()
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> guard(clients.lock);
    for (auto& [program, c] : clients.byProgram) c->Shutdown();
    clients.byProgram.clear();
}

} // namespace Testing

} // namespace Discaro::Com
