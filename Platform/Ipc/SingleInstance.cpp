#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "Base/UniqueFd.h"

namespace Discaro::Ipc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic[4] = {'D', 'S', 'I', '1'};
constexpr std::size_t kHeaderSize = 9; // magic, request, length (LE 32)
constexpr std::uint8_t kAcknowledged = 1;
// How long the first instance waits for a peer's whole request: a peer that
// connects and stalls must not hold up the ones after it for long.
constexpr int kPeerMilliseconds = 2000;

bool PrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Says once per process which folder could not be used and why, so that
// whoever wonders where the runtime files went is told.
void TellTaken(const std::string& path)
{
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard guard(lock);
    if (!told.insert(path).second) return;
    std::fprintf(stderr,
                 "discaro: %s is not a private folder of this user (another user made it, or others may enter "
                 "it); a private folder beside it is used instead.\n",
                 path.c_str());
}

// Ours alone, in the folder parent's descriptor: a folder (not a link) of
// this user that nobody else may enter.
bool OwnPrivateEntry(int parent, const char* name)
{
    struct stat st {};
    return ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The spare runtime folder of this user in parent: "<stem>.XXXXXX", made
// with mkdtemp, so that nobody can take its name beforehand. Every process
// of the user takes the same one, the first in name order; its choosing and
// making are serialised by a lock on parent (held by somebody else for
// long, it is not waited for beyond a moment).
std::string SpareFolder(const std::string& parent, const std::string& stem)
{
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return {};
    bool locked = false;
    for (int tries = 0; tries < 200 && !(locked = ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string prefix = stem + ".";
    std::string chosen;
    if (DIR* dir = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
            if ((chosen.empty() || name < chosen) && OwnPrivateEntry(folder.get(), name.c_str())) chosen = name;
        }
        ::closedir(dir);
    }
    if (chosen.empty()) {
        std::string made = parent + "/" + prefix + "XXXXXX";
        if (::mkdtemp(made.data())) chosen = made.substr(parent.size() + 1);
    }
    if (locked) ::flock(folder.get(), LOCK_UN);
    return chosen.empty() ? std::string() : parent + "/" + chosen;
}

bool ValidName(std::string_view name)
{
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The file stem of name: the name itself, and the scope's hash when a scope
// separates this run from others of the same user.
std::string Stem(std::string_view name)
{
    std::string stem(name);
    if (const char* scope = std::getenv("DISCARO_IPC_SCOPE"); scope && *scope) {
        std::uint64_t h = 1469598103934665603ull;
        for (const char* c = scope; *c; ++c) {
            h ^= static_cast<unsigned char>(*c);
            h *= 1099511628211ull;
        }
        char text[24];
        std::snprintf(text, sizeof text, "-%016llx", static_cast<unsigned long long>(h));
        stem += text;
    }
    return stem;
}

// The runtime folder, opened; its descriptor names the files below it, so
// that socket paths stay short whatever the folder's length, and a folder
// swapped after the check is not followed.
UniqueFd OpenFolder()
{
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    UniqueFd fd(::open(folder.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_RDONLY));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return {};
    return fd;
}

bool FillAddress(int folderFd, const std::string& file, sockaddr_un& address, socklen_t& length)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + file;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool PeerIsUs(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

void SetTimeouts(int fd, int ms)
{
    if (ms < 1) ms = 1;
    const timeval tv {ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadAll(int fd, void* data, std::size_t size)
{
    auto* at = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, at, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ValidRequest(std::uint8_t r)
{
    return r >= static_cast<std::uint8_t>(InstanceRequest::kRaise) &&
           r <= static_cast<std::uint8_t>(InstanceRequest::kText);
}

} // namespace

std::string RuntimeFolder(std::string_view below)
{
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        // No session runtime folder (a service, a test run): one of our own
        // in the temporary folder, under the same rules. Its name is
        // known to all, so another user may have made it first: then a
        // spare one whose name nobody can know beforehand.
        const char* tmp = std::getenv("TMPDIR");
        const std::string parent = tmp && tmp[0] == '/' ? tmp : "/tmp";
        const std::string stem = "discaro-runtime-" + std::to_string(::geteuid());
        base = parent + "/" + stem;
        if (!PrivateFolder(base)) {
            TellTaken(base);
            base = SpareFolder(parent, stem);
            if (base.empty()) return {};
        }
    }
    const std::string discaro = base + "/discaro";
    if (!PrivateFolder(discaro)) return {};
    if (below.empty()) return discaro;
    const std::string folder = discaro + "/" + std::string(below);
    return PrivateFolder(folder) ? folder : std::string();
}

struct SingleInstance::State {
    std::string name;
    UniqueFd folder;
    UniqueFd lock;
    UniqueFd listener;
    UniqueFd stop; // eventfd: the destructor ends the listening thread
    std::thread thread;
    Handler handler;

    std::string SocketFile() const { return Stem(name) + ".sock"; }

    void Serve(int peer)
    {
        // A peer of another user never gets this far: the folder is ours
        // alone, but the check holds even if it were not.
        if (!PeerIsUs(peer)) return;
        SetTimeouts(peer, kPeerMilliseconds);
        std::uint8_t header[kHeaderSize];
        if (!ReadAll(peer, header, sizeof header) || std::memcmp(header, kMagic, 4) != 0) return;
        const std::uint8_t request = header[4];
        const std::uint32_t length = header[5] | header[6] << 8 | header[7] << 16 | std::uint32_t(header[8]) << 24;
        if (!ValidRequest(request) || length > kMaxText) return;
        if (length != 0 && request != static_cast<std::uint8_t>(InstanceRequest::kText)) return;
        InstanceMessage message;
        message.request = static_cast<InstanceRequest>(request);
        message.text.resize(length);
        if (length != 0 && !ReadAll(peer, message.text.data(), length)) return;
        if (handler) handler(message);
        WriteAll(peer, &kAcknowledged, 1);
    }

    void Run()
    {
        pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer) Serve(peer.get());
        }
    }
};

SingleInstance::SingleInstance(std::string name) : m_state(std::make_unique<State>())
{
    m_state->name = std::move(name);
}

SingleInstance::~SingleInstance()
{
    State& s = *m_state;
    if (s.thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(s.stop.get(), &one, sizeof one);
        s.thread.join();
    }
    if (s.listener) {
        // Only the lock's holder touches the socket's name: it is still ours.
        ::unlinkat(s.folder.get(), s.SocketFile().c_str(), 0);
        s.listener.reset();
    }
    s.lock.reset();
}

bool SingleInstance::Held() const
{
    return m_state->lock.valid();
}

SingleInstance::Outcome SingleInstance::Acquire()
{
    State& s = *m_state;
    if (s.lock) return kFirst;
    if (!ValidName(s.name)) return kFailed;
    if (!s.folder) s.folder = OpenFolder();
    if (!s.folder) return kFailed;
    const std::string stem = Stem(s.name);
    UniqueFd lock(::openat(s.folder.get(), (stem + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return kFailed;
    struct stat st {};
    if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return kFailed;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return kRunning;
        if (errno != EINTR) return kFailed;
    }
    // A socket left by a holder that died is replaced.
    const std::string socketFile = stem + ".sock";
    ::unlinkat(s.folder.get(), socketFile.c_str(), 0);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    socklen_t length = 0;
    if (!listener || !FillAddress(s.folder.get(), socketFile, address, length)) return kFailed;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return kFailed;
    ::fchmodat(s.folder.get(), socketFile.c_str(), 0700, 0);
    if (::listen(listener.get(), 16) != 0) {
        ::unlinkat(s.folder.get(), socketFile.c_str(), 0);
        return kFailed;
    }
    s.lock = std::move(lock);
    s.listener = std::move(listener);
    return kFirst;
}

bool SingleInstance::Listen(Handler handler)
{
    State& s = *m_state;
    if (!s.lock || s.thread.joinable()) return false;
    s.stop.reset(::eventfd(0, EFD_CLOEXEC));
    if (!s.stop) return false;
    s.handler = std::move(handler);
    s.thread = std::thread([&s] { s.Run(); });
    return true;
}

bool SingleInstance::Send(std::string_view name, const InstanceMessage& message, unsigned timeoutMs)
{
    if (!ValidName(name) || message.text.size() > kMaxText) return false;
    if (message.request == InstanceRequest::kText ? false : !message.text.empty()) return false;
    UniqueFd folder = OpenFolder();
    if (!folder) return false;
    const std::string stem = Stem(name);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    sockaddr_un address;
    socklen_t length = 0;
    if (!FillAddress(folder.get(), stem + ".sock", address, length)) return false;

    std::uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    header[4] = static_cast<std::uint8_t>(message.request);
    const auto size = static_cast<std::uint32_t>(message.text.size());
    for (int i = 0; i < 4; ++i) header[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));

    for (;;) {
        // Nobody to ask unless the lock is held.
        UniqueFd lock(::openat(folder.get(), (stem + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock) return false;
        if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return false;
        lock.reset();

        UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!peer) return false;
        if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (!PeerIsUs(peer.get())) return false;
            SetTimeouts(peer.get(), left());
            std::uint8_t answer = 0;
            return WriteAll(peer.get(), header, sizeof header) &&
                   WriteAll(peer.get(), message.text.data(), message.text.size()) &&
                   ReadAll(peer.get(), &answer, 1) && answer == kAcknowledged;
        }
        // The holder may not have bound its socket yet.
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN) return false;
        if (left() <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, left())));
    }
}

bool SingleInstance::IsHeld(std::string_view name)
{
    if (!ValidName(name)) return false;
    UniqueFd folder = OpenFolder();
    if (!folder) return false;
    struct stat st {};
    if (::fstatat(folder.get(), (Stem(name) + ".lock").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    UniqueFd lock(::openat(folder.get(), (Stem(name) + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) return errno == EACCES || errno == EPERM;
    // The kernel's list of locks names each by device and inode; reading it
    // never takes the lock, so a program starting at this moment is never
    // turned away by the look.
    if (std::FILE* locks = std::fopen("/proc/locks", "re")) {
        char line[256];
        bool held = false;
        while (!held && std::fgets(line, sizeof line, locks)) {
            char kind[16], mode[16], access[16];
            unsigned long pid = 0;
            unsigned major = 0, minor = 0;
            unsigned long long inode = 0;
            if (std::sscanf(line, "%*[^:]: %15s %15s %15s %lu %x:%x:%llu", kind, mode, access, &pid, &major, &minor,
                            &inode) == 7 &&
                std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
                minor == ::minor(st.st_dev))
                held = true;
        }
        std::fclose(locks);
        return held;
    }
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

std::string SingleInstance::LockPath(std::string_view name)
{
    const std::string folder = ValidName(name) ? RuntimeFolder() : std::string();
    return folder.empty() ? folder : folder + "/" + Stem(name) + ".lock";
}

std::string SingleInstance::SocketPath(std::string_view name)
{
    const std::string folder = ValidName(name) ? RuntimeFolder() : std::string();
    return folder.empty() ? folder : folder + "/" + Stem(name) + ".sock";
}

} // namespace Discaro::Ipc
