// Sockets with their events delivered through the owning thread's loop.
#include "Mfc/AfxSock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// WatchDescriptor is handed this number and SocketWindowProc tests for it, so both sides must use
// the same constant or reports fall through to DefWindowProcW.
constexpr UINT kSocketNotify = 0x0373;

// Kept per thread and reached without a lock. The map finds the object for a reported descriptor;
// an entry goes in at Attach and comes out at Close, so both must run on the same thread.
struct SocketThread {
    HWND window = nullptr;
    std::unordered_map<int, CAsyncSocket*> sockets;
    int lastError = 0;
};

SocketThread& Thread()
{
    thread_local SocketThread state;
    return state;
}

LRESULT SocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSocketNotify) {
        CAsyncSocket::DispatchNotification(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The thread's hidden window that the loop posts descriptor reports to.
HWND SocketWindow()
{
    SocketThread& state = Thread();
    if (state.window && IsWindow(state.window)) return state.window;
    // The class is registered once for the process, while the window is made per thread, and made
    // again if the earlier one has been destroyed.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &SocketWindowProc;
        wc.lpszClassName = u"AfxSocketWindow";
        RegisterClassExW(&wc);
    });
    state.window = CreateWindowExW(0, u"AfxSocketWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
    return state.window;
}

// EAGAIN also covers EWOULDBLOCK, which has the same value on Linux. Zero maps to zero so that a
// clean SO_ERROR reaches OnConnect as success; errors without a case become WSAEINVAL.
int ToWinsock(int error)
{
    switch (error) {
    case EAGAIN:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENOTCONN: return WSAENOTCONN;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case EADDRINUSE: return WSAEADDRINUSE;
    case 0: return 0;
    default: return WSAEINVAL;
    }
}

// Records the translated error for GetLastError and returns FALSE, so a BOOL method can fail with
// a single return statement.
BOOL Fail(int error)
{
    Thread().lastError = ToWinsock(error);
    return FALSE;
}

// Null or empty text means every interface. Apart from the exact word "localhost", the text must
// be a dotted IPv4 address, because inet_pton looks up no host names.
bool ParseAddress(const char* address, UINT port, sockaddr_in& out)
{
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!address || !*address) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    const std::string text = std::string(address) == "localhost" ? "127.0.0.1" : address;
    return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

} // namespace

IMPLEMENT_DYNAMIC(CAsyncSocket, CObject)

CAsyncSocket::~CAsyncSocket()
{
    // By now a derived class's part is already destroyed, so an override of Close does not run
    // from here.
    if (m_hSocket != INVALID_SOCKET) CAsyncSocket::Close();
}

int CAsyncSocket::GetLastError()
{
    return Thread().lastError;
}

BOOL CAsyncSocket::Attach(int descriptor, long events)
{
    m_hSocket = descriptor;
    // The map entry must exist before AsyncSelect arms the watch, since DispatchNotification drops
    // reports for descriptors it cannot find.
    Thread().sockets[descriptor] = this;
    return AsyncSelect(events);
}

BOOL CAsyncSocket::Create(UINT port, int type, long events, const char* address)
{
    if (m_hSocket != INVALID_SOCKET) return Fail(EINVAL);
    sockaddr_in where;
    if (!ParseAddress(address, port, where)) return Fail(EINVAL);
    const int fd = ::socket(AF_INET, (type == 2 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        // errno is saved first because closing the descriptor may overwrite it.
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    return Attach(fd, events);
}

// Turns the event mask into poll flags. With FD_READ and FD_WRITE set it asks for POLLIN and
// POLLOUT; once OnSend has been told and FD_WRITE is dropped, POLLIN alone. Without that drop, an
// idle writable socket would be reported again and again.
void CAsyncSocket::Arm()
{
    if (m_hSocket == INVALID_SOCKET) return;
    short wanted = 0;
    if (m_events & (FD_READ | FD_ACCEPT | FD_CLOSE | FD_OOB)) wanted |= POLLIN;
    if ((m_events & FD_WRITE) || (m_connecting && (m_events & FD_CONNECT))) wanted |= POLLOUT;
    WatchDescriptor(m_hSocket, wanted, SocketWindow(), kSocketNotify);
}

BOOL CAsyncSocket::AsyncSelect(long events)
{
    if (m_hSocket == INVALID_SOCKET) return Fail(ENOTCONN);
    // m_selected keeps the caller's full choice, so Send can tell whether FD_WRITE may be put back
    // into m_events.
    m_events = m_selected = events;
    if (events == 0) {
        WatchDescriptor(m_hSocket, 0, SocketWindow(), kSocketNotify);
        return TRUE;
    }
    Arm();
    return TRUE;
}

BOOL CAsyncSocket::Listen(int backlog)
{
    if (::listen(m_hSocket, backlog) != 0) return Fail(errno);
    // Tells DispatchNotification that readable means a waiting connection. Without the flag it
    // would peek with recv, which fails on a listening socket and would be taken for a close.
    m_listening = true;
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& peer)
{
    const int fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The watch rests after each report; take the next connection too.
    Arm();
    if (fd < 0) return Fail(errno);
    if (peer.m_hSocket != INVALID_SOCKET) peer.Close();
    // The accepted socket inherits the listener's events except FD_ACCEPT: a mask of 0x3F becomes
    // 0x37. When accept4 fails, the peer is left as it was.
    return peer.Attach(fd, m_events & ~FD_ACCEPT);
}

BOOL CAsyncSocket::Connect(const char* address, UINT port)
{
    sockaddr_in where;
    // Create takes a missing address as every interface, but a connection needs a real
    // destination, so here it fails with WSAEINVAL.
    if (!ParseAddress(address, port, where) || where.sin_addr.s_addr == htonl(INADDR_ANY)) return Fail(EINVAL);
    if (::connect(m_hSocket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        Arm();
        return TRUE;
    }
    const int error = errno;
    if (error == EINPROGRESS) {
        // Makes Arm ask for POLLOUT, which is how poll reports that a pending connection has
        // finished, whether well or badly.
        m_connecting = true;
        Arm();
    }
    return Fail(error);
}

int CAsyncSocket::Send(const void* data, int length, int flags)
{
    const ssize_t n = ::send(m_hSocket, data, static_cast<std::size_t>(std::max(0, length)), flags | MSG_NOSIGNAL);
    if (n < 0) {
        const int error = errno;
        // A full send buffer asks for one more OnSend, provided the caller selected FD_WRITE. The
        // caller still gets SOCKET_ERROR with WSAEWOULDBLOCK and must send the data again.
        if (error == EAGAIN && (m_selected & FD_WRITE)) {
            m_events |= FD_WRITE;
            Arm();
        }
        Fail(error);
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int CAsyncSocket::Receive(void* data, int length, int flags)
{
    const ssize_t n = ::recv(m_hSocket, data, static_cast<std::size_t>(std::max(0, length)), flags);
    // Reading re-arms the watch for what comes next.
    Arm();
    if (n < 0) {
        Fail(errno);
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

// After Create with port 0, this is how to learn the port the system picked. The dotted address is
// plain ASCII, so widening it character by character is exact.
BOOL CAsyncSocket::GetSockName(CString& address, UINT& port) const
{
    sockaddr_in where{};
    socklen_t size = sizeof where;
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&where), &size) != 0) return Fail(errno);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
    std::u16string wide;
    for (const char* p = text; *p; ++p) wide += static_cast<char16_t>(*p);
    address = wide;
    port = ntohs(where.sin_port);
    return TRUE;
}

void CAsyncSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET) return;
    SocketThread& state = Thread();
    // The watch and the map entry go before the descriptor is closed, because the system may hand
    // the same number to the next socket opened. The stored window is used directly so that
    // closing does not create one.
    WatchDescriptor(m_hSocket, 0, state.window, kSocketNotify);
    state.sockets.erase(m_hSocket);
    ::close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_connecting = m_listening = false;
}

// Handles one poll report in order: a finished connection, then readable or closed, then writable.
// Handlers may close or delete the socket, so it is not touched after a call until alive() has
// confirmed it. Paths that return before the writable step lose nothing, as re-arming lets poll
// report it again.
void CAsyncSocket::DispatchNotification(WPARAM descriptor, LPARAM revents)
{
    SocketThread& state = Thread();
    auto it = state.sockets.find(static_cast<int>(descriptor));
    if (it == state.sockets.end()) return;
    CAsyncSocket* socket = it->second;
    const int fd = socket->m_hSocket;
    // Looks only at the map and does not dereference the pointer, which a handler may have
    // deleted. Comparing the pointer matters too: a handler could close this socket and open
    // another that gets the same descriptor number.
    auto alive = [&] { return state.sockets.count(fd) && state.sockets[fd] == socket; };
    if (socket->m_connecting && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        socket->m_connecting = false;
        // SO_ERROR holds the outcome of the connection: 0 is success, and ECONNREFUSED arrives as
        // 10061.
        if (socket->m_events & FD_CONNECT) socket->OnConnect(ToWinsock(error));
        if (!alive()) return;
        if (error) {
            socket->Arm();
            return;
        }
        // This POLLOUT announced the connection. Clearing it leaves OnSend to a later report,
        // after OnConnect has returned.
        revents &= ~POLLOUT;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        if (socket->m_listening) {
            if (socket->m_events & FD_ACCEPT) socket->OnAccept(0);
            // OnAccept that did not accept leaves the watch for the next.
            if (alive()) socket->Arm();
            return;
        }
        char probe;
        // Peeking leaves the byte in place and tells data from an ending: above zero is data, zero
        // is an orderly close, and an error other than would-block is a broken connection. Data
        // still buffered when the peer closes is therefore offered through OnReceive before
        // OnClose is called.
        const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            if (socket->m_events & FD_READ) socket->OnReceive(0);
            // A handler that read nothing is told again when the loop looks.
            if (alive()) socket->Arm();
            return;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            const int error = n == 0 ? 0 : ToWinsock(errno);
            // Watched no more: the peer has gone.
            WatchDescriptor(fd, 0, state.window, kSocketNotify);
            if (socket->m_events & FD_CLOSE) socket->OnClose(error);
            return;
        }
    }
    if ((revents & POLLOUT) && (socket->m_events & FD_WRITE)) {
        // Writable is told once; a send that would block asks again.
        socket->m_events &= ~FD_WRITE;
        socket->OnSend(0);
        if (!alive()) return;
    }
    socket->Arm();
}
