/*
 * Records a live MPEG stream from a command server on the local host and shows it while it is
 * written. Two command connections, control and live, run the same line-driven state machine. The
 * live one learns a stream port and hands it to the receiver, which writes the file, feeds the
 * picture and asks for a stop at the byte limit. Progress is posted as a code and a value to a
 * window of the link, whose Deliver settles the fate of the stream file and tells the observers.
 * Connect has to succeed and both connections have to report ready before a stream is started.
 */
#include "VhExLive.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Base/Utf8.h"
#include "Utility/LRegistry.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LFolder.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LQltMpegEndCollect.h"
#include "VhExLiveInternal.h"

namespace {

// Shared by all links and read by Connect, so a change leaves connections that are already open as
// they are.
unsigned g_port = VhExLiveWire::kDefaultPort;

constexpr const char* kHost = "localhost";
// Bounds a single wait, not a whole transfer: a long send may wait this long several times over.
constexpr int kBlockingWaitMs = 10000;

// Peer text is kept inside fixed buffers: each word's width is bounded in
// its scan format, so an overlong word is cut when it ends the line and
// makes the line not match when more fields follow.
constexpr int kInputBits[] = {1, 2, 4, 8, 16};
// Has to stay equal to the width in the reserve-list scan format. The name buffer adds one byte to
// it for the terminator.
constexpr std::size_t kReservationNameMax = 2047; // as "%2047s" reads it

// Whatever is neither 1 nor 2 becomes 0, so the result fits the three figures and the letters
// "HSL" without a further range check.
int QualityIndex(int quality)
{
    return quality == 1 ? 1 : quality == 2 ? 2 : 0;
}

int FormatNumber(const std::string& name)
{
    if (name == "D1") return 0;
    if (name == "HalfD1") return 1;
    if (name == "SIF") return 2;
    return 3;
}

// True means that poll reported something, which may be an error or a hang-up rather than
// readiness. Callers therefore ask the socket itself afterwards: ConnectBlocking reads SO_ERROR
// and SendAll tries the send again.
bool WaitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, kBlockingWaitMs);
    while (r < 0 && errno == EINTR);
    return r > 0 && !(p.revents & POLLNVAL);
}

// A file that is already gone counts as deleted, and an empty path is ignored, so callers need not
// know whether a file was made.
void RemoveFile(const std::string& path)
{
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        Varnis::LDebugOut(u"VhExLive: the stream file could not be deleted");
}

} // namespace

// ---- wire helpers ----------------------------------------------------------

bool VhExLiveWire::ConnectBlocking(CAsyncSocket& socket, const char* host, unsigned port, long events)
{
    if (!socket.Create(0, 1, events)) return false;
    if (socket.Connect(host, port)) return true;
    // The socket does not block, so a connect under way reports WSAEWOULDBLOCK. It turns writable
    // on failure as well as on success, and SO_ERROR tells the two apart.
    if (CAsyncSocket::GetLastError() == WSAEWOULDBLOCK && WaitFor(socket.m_hSocket, POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.m_hSocket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return true;
    }
    socket.Close();
    return false;
}

// Returns true once the socket has taken every byte. On false a part may already be sent, so the
// same data can't simply be sent again on this connection.
bool VhExLiveWire::SendAll(CAsyncSocket& socket, const char* data, std::size_t count)
{
    while (count > 0) {
        // The cap of 1 MiB keeps the length within an int. A count of 3 MiB takes at least three
        // rounds.
        const int n = socket.Send(data, static_cast<int>(std::min<std::size_t>(count, 1 << 20)));
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
        } else if (n == SOCKET_ERROR && CAsyncSocket::GetLastError() == WSAEWOULDBLOCK) {
            if (!WaitFor(socket.m_hSocket, POLLOUT)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// ---- stream receiver -------------------------------------------------------

CSsgSocket::~CSsgSocket()
{
    if (m_file >= 0) ::close(m_file);
}

// Prepares one stream on a socket that is already connected. SetPath has to come first when a file
// is wanted, since an empty path ends the start here. `limit` and `checkInterval` are byte counts,
// and an interval of 0 turns the reservation checks off.
void CSsgSocket::Start(std::uint64_t limit, int fileWrite, std::uint64_t checkInterval)
{
    m_fileWrite = fileWrite;
    if (fileWrite && m_path.empty()) return;
    m_stopRequested = false;
    m_writeFailed = false;
    m_limit = limit;
    m_checkInterval = checkInterval;
    m_sinceCheck = 0;
    // Without a graph there is no picture to start: the stream is recorded
    // without one, and no start is tried (a failed start gives the file up).
    m_pictureStarted = !m_owner.Func().BuildGraph();
    if (m_pictureStarted) Varnis::LDebugOut(u"VhExLive: no live picture for this stream");
    if (fileWrite) {
        // A file still open from an earlier stream is closed first, or its descriptor would be
        // lost when m_file is overwritten.
        if (m_file >= 0) ::close(m_file);
        m_file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_file < 0) return;
        ::posix_fadvise(m_file, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (m_buffer.empty()) m_buffer.resize(VhExLiveWire::kStreamReadBytes);
    // Comes last on purpose: until now the socket was selected for FD_CONNECT alone, so early
    // bytes waited in it and no chunk could arrive before the file, buffer and counters were
    // ready.
    AsyncSelect(FD_READ);
}

void CSsgSocket::OnReceive(int error)
{
    if (error == 0) receiveChunk();
}

// Reads on without waiting for notifications until the socket has nothing more to give. An empty
// buffer means that no stream got as far as reading, so there is nothing to fetch.
void CSsgSocket::Drain()
{
    if (m_buffer.empty()) return;
    while (m_hSocket != INVALID_SOCKET && receiveChunk()) { }
}

// Returns false when nothing was read, which ends Drain's loop. A chunk that was read but dropped
// still returns true, so that Drain goes on and empties the socket.
bool CSsgSocket::receiveChunk()
{
    const int n = Receive(m_buffer.data(), static_cast<int>(m_buffer.size()));
    if (n <= 0) return false;
    const auto count = static_cast<std::size_t>(n);
    if (m_fileWrite) {
        // A chunk that cannot be written leaves a hole: the file is worthless
        // from here on, so the stream is ended as at the limit and the end
        // reports the failure instead of a finished file.
        if (m_writeFailed || m_file < 0) return true;
        std::size_t done = 0;
        // write may take less than it was given, so the rest is offered again from where it
        // stopped. A signal before the first byte is not a failure.
        while (done < count) {
            const ssize_t w = ::write(m_file, m_buffer.data() + done, count - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        if (done < count) {
            m_writeFailed = true;
            // The flag lets one stop go out, however many chunks still arrive before the server
            // ends the stream.
            if (!m_stopRequested) {
                m_stopRequested = true;
                m_owner.StopLive();
            }
            return true;
        }
    }
    CExLiveFunc& func = m_owner.Func();
    func.Feed(m_buffer.data(), count);
    m_received += count;
    m_sinceCheck += count;
    // Tested after the write, so the chunk that crosses the limit is kept whole and the file may
    // run past it. Later chunks are written too, until the stream is closed. From here on no
    // picture is started and no reservation check is asked for.
    if (m_fileWrite && m_received >= m_limit) {
        if (!m_stopRequested) m_owner.StopLive();
        m_stopRequested = true;
        return true;
    }
    if (!m_pictureStarted && m_received > VhExLiveWire::kPictureStartBytes) {
        // Tried again with every chunk until it runs.
        if (func.StartVideo())
            m_pictureStarted = true;
        else
            m_owner.PostSequenceState(14, -10);
    }
    // Subtracting keeps the overshoot, so the checks don't drift. With an interval of 60000000 and
    // a count of 60040000, the next round begins at 40000.
    if (m_checkInterval != 0 && m_sinceCheck > m_checkInterval) {
        m_sinceCheck -= m_checkInterval;
        m_owner.Func().Control().RequestReservationCheck();
    }
    return true;
}

// May be called twice for one stream, as m_file is set to -1 after closing. Chunks that still
// arrive in file mode are then read and dropped. The picture is stopped before its graph is
// released.
void CSsgSocket::CloseOutputFile()
{
    if (m_fileWrite && m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    m_owner.Func().StopVideo();
    m_pictureStarted = false;
    m_owner.Func().ReleaseGraph();
}

// Without a monitor window this reports success, so the receiver stops trying and the recording
// goes on with no picture.
bool CExLiveFunc::StartVideo()
{
    if (!m_monitor) return true;
    RECT client{};
    GetClientRect(m_monitor, &client);
    return m_picture.Start(m_monitor, client.right - client.left, client.bottom - client.top, m_decodeOption);
}

// ---- command connection ----------------------------------------------------

CVhSocket::~CVhSocket()
{
    CVhSocket::Close();
}

// Drops the connection but leaves the figures, input and reservations of the last exchange in
// place. Open clears what must not carry over.
void CVhSocket::Close()
{
    CAsyncSocket::Close();
    m_state = kNotConnected;
}

// Success means that the Initialize command went out, not that the server accepted it. The rest
// runs from handleLine as replies arrive, and its outcome is posted under code 1.
bool CVhSocket::Open(const std::string& host, const std::string& password, unsigned port)
{
    if (m_state != kNotConnected) {
        Close();
        m_reservations.clear();
        m_videoSystem.clear();
        for (auto& f : m_figures) f = VhRecordingFigure{};
        m_host.clear();
        m_password.clear();
        m_functionBits = 0;
    }
    // Kept for later: the stream port named in the ExLive reply is reached on this same host.
    m_host = host;
    m_password = password;
    // Drops a half-received line of an earlier connection, which would otherwise be joined to the
    // first reply of this one.
    m_line.Clear();
    if (!VhExLiveWire::ConnectBlocking(*this, host.c_str(), port, FD_READ | FD_OOB | FD_CONNECT | FD_CLOSE)) {
        m_reservations.clear();
        return false;
    }
    m_state = kIdle;
    sockaddr_in local{};
    // The pass value is made from the local address of this connection, which is known only once
    // the connect is done.
    socklen_t size = sizeof local;
    ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &size);
    m_initialiseOk = false;
    m_state = kInitialise;
    // Marks the start-up chain, so that the end of its reservation list is reported as readiness
    // and not treated as a periodic check.
    m_sequence = true;
    const std::uint64_t pass = VhExLiveWire::PassValue(local.sin_addr.s_addr, password);
    // The 64-bit value is sent as two halves of eight hex digits, high half first: 1 goes out as
    // 0000000000000001.
    if (!sendCommand("Initialize P=%08x%08x\n", unsigned(pass >> 32), unsigned(pass & 0xffffffffu))) {
        Close();
        return false;
    }
    return true;
}

bool CVhSocket::sendCommand(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0 || m_hSocket == INVALID_SOCKET) return false;
    // vsnprintf returns the length the whole text would have had. A longer text is cut to the 4095
    // characters that are in the buffer, so nothing past its end is sent.
    return VhExLiveWire::SendAll(*this, buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// Packs the connection's index into the top byte above a 24-bit code: code 14 from index 1 becomes
// 0x0100000E, which Deliver takes apart again. Posting puts the observers' work outside the socket
// callback that is running now. Without a window the report is dropped.
void CVhSocket::PostSequenceState(unsigned code, int value)
{
    if (m_notifyWindow)
        PostMessageW(m_notifyWindow, m_notifyMessage, (code & 0xFFFFFFu) | (WPARAM(m_index) << 24),
                     static_cast<LPARAM>(value));
}

void CVhSocket::OnReceive(int error)
{
    if (error != 0) return;
    char bytes[VhExLiveWire::kReplyReadBytes];
    const int n = Receive(bytes, sizeof bytes);
    if (n <= 0) return;
    // A read may end in the middle of a line or hold several. handleLine may change the state
    // between two lines of the same read, so each is judged by the state its predecessor left.
    m_line.Feed(bytes, static_cast<std::size_t>(n), [this](const std::string& line) { handleLine(line); });
}

void CVhSocket::closeStream()
{
    m_receiver.CloseOutputFile();
    m_receiver.Close();
}

// One step of the exchange. Replies end with a line holding a single dot: lines before it are
// stored, and the dot sends the next command or posts the result. Start-up runs through
// kInitialise, kFunctions, kInput, kRecordingFigures and kReservations, then rests in kIdle. A new
// command has to set the state that reads its reply.
void CVhSocket::handleLine(const std::string& line)
{
    const char* text = line.c_str();
    const bool end = line == ".";
    switch (m_state) {
    case kInitialise:
        if (line == "Initialize OK") {
            m_initialiseOk = true;
        } else if (end && m_initialiseOk) {
            m_state = kFunctions;
            sendCommand("GetFunction\n");
        } else {
            m_state = kIdle;
            PostSequenceState(1, -1);
        }
        break;
    case kFunctions: {
        int bits;
        if (std::sscanf(text, "Function:%d", &bits) == 1) {
            m_functionBits = bits;
        } else if (end) {
            m_state = kIdle;
            // Bit 0x20 is required to go on: "Function:32" leads to QueryInput, while
            // "Function:16" ends the chain with -10.
            if (m_functionBits & 0x20) {
                // Stands for "no answer yet". If the dot comes first, code 12 reports the gap, yet
                // the chain still goes on to the recording figures.
                m_input = -1;
                m_state = kInput;
                sendCommand("QueryInput\n");
            } else {
                PostSequenceState(1, -10);
            }
        }
        break;
    }
    case kInput: {
        int input;
        if (std::sscanf(text, "Input:%d", &input) == 1) {
            m_input = input;
        } else if (end) {
            m_state = kIdle;
            if (m_input == -1) PostSequenceState(12, -1);
            m_figures[0].state = -1;
            m_state = kRecordingFigures;
            sendCommand("QueryRecSpec\n");
        }
        break;
    }
    case kRecordingFigures: {
        char system[64], h[64], s[64], l[64];
        int hs, hr, ss, sr, ls, lr;
        // All ten fields must match before anything is stored, so the three figures come from the
        // same line and a damaged line changes none of them.
        if (std::sscanf(text, "RecSpec %63s H:%d:%d:%63s S:%d:%d:%63s L:%d:%d:%63s", system, &hs, &hr, h, &ss,
                        &sr, s, &ls, &lr, l) == 10) {
            m_videoSystem = system;
            m_figures[0] = {hs, hr, h};
            m_figures[1] = {ss, sr, s};
            m_figures[2] = {ls, lr, l};
        } else if (end) {
            m_state = kIdle;
            if (m_figures[0].state == -1) PostSequenceState(11, -1);
            // Reply lines are appended one by one, so the old list has to go before the request,
            // or its entries would be doubled.
            m_reservations.clear();
            m_state = kReservations;
            sendCommand("GetReserveList\n");
        }
        break;
    }
    case kReservations: {
        int first, number, sy, smo, sd, sh, smi, ey, emo, ed, eh, emi;
        char name[kReservationNameMax + 1];
        // The first number and the name are read just to prove that the line is complete. A line
        // with fewer than 13 fields is skipped and the rest of the list is still taken.
        if (std::sscanf(text, "reserve-list:%d %d S=%d/%d/%d,%d:%d E=%d/%d/%d,%d:%d N=%2047s", &first, &number, &sy,
                        &smo, &sd, &sh, &smi, &ey, &emo, &ed, &eh, &emi, name) == 13) {
            // Turns the server's calendar fields into local time. tm counts years from 1900 and
            // months from 0, so 2024/5 becomes 124 and 4. With -1 mktime works out itself whether
            // daylight saving time applies.
            auto toTime = [](int y, int mo, int d, int h, int mi) {
                std::tm t{};
                t.tm_year = y - 1900;
                t.tm_mon = mo - 1;
                t.tm_mday = d;
                t.tm_hour = h;
                t.tm_min = mi;
                t.tm_isdst = -1;
                return std::mktime(&t);
            };
            m_reservations.push_back({toTime(sy, smo, sd, sh, smi), toTime(ey, emo, ed, eh, emi), number});
        } else if (end) {
            m_state = kIdle;
            reservationListEnded();
        }
        break;
    }
    case kInputSelection:
        // "OK" is merely remembered and the dot reports it, so a dot that comes alone counts as a
        // refusal.
        if (line == "OK") {
            m_selectOk = true;
        } else if (end) {
            m_state = kIdle;
            PostSequenceState(13, m_selectOk ? 0 : -1);
            m_selectOk = false;
        } else {
            PostSequenceState(13, -1);
        }
        break;
    case kLiveStart: {
        char word[256];
        int number, port;
        if (std::sscanf(text, "ExLive:%255s %d %d", word, &number, &port) == 3) {
            // The number identifies the stream to the server: StopLive sends it back, and a value
            // other than 0 marks a stream as held.
            m_liveNumber = number;
            m_streamPort = port;
            // The socket may still belong to the previous stream and has to be closed before it
            // can be created again.
            m_receiver.Close();
            if (port <= 0 || port > 65535 ||
                !VhExLiveWire::ConnectBlocking(m_receiver, m_host.c_str(), unsigned(port), FD_CONNECT))
                Varnis::LDebugOut(u"VhExLive: the stream port could not be reached");
            m_receiver.SetReceivedBytes(0);
        } else if (std::sscanf(text, "NG %255s", word) == 1) {
            // A refusal ends the exchange at once. If a dot follows, it is met in kIdle, where it
            // matches nothing.
            m_state = kIdle;
            const std::string w = word;
            PostSequenceState(14, w == "E001" ? -2 : w == "E002" ? -3 : w == "E003" ? -9999 : -1);
        } else if (end) {
            m_state = kIdle;
            // The receiver is started before success is posted, so the file is already open when
            // observers hear of the stream.
            m_receiver.Start(m_limit, m_streamFile ? 1 : 0, m_checkInterval);
            PostSequenceState(14, 0);
        }
        break;
    }
    case kLiveStop:
        if (line == "ExLive:OK") {
            // The encoder is finishing; the rest of the stream still arrives
            // into the file, but the picture ends here.
            m_func.HideVideo();
            // With input bit 0x10 the picture is just hidden here, and its graph runs on until
            // CloseOutputFile stops it.
            if (!(m_input & 0x10)) m_func.StopVideo();
        } else if (end) {
            // The exchange isn't over yet: the stream socket and the file stay open until the
            // server announces the end of encoding.
            m_state = kEncodeEnd;
            PostSequenceState(15, 0);
        } else {
            // A refused stop leaves no stream to wait for.
            m_state = kIdle;
            closeStream();
            PostSequenceState(15, -1);
        }
        break;
    case kEncodeEnd:
        // The order matters: the remaining bytes are drained into the file, the file is closed,
        // and then code 16 is posted, because Deliver works on the finished file. A failed write
        // turns the result into -200, which makes Deliver delete it.
        if (line == "ExLive:EncodeEnd") {
            m_state = kIdle;
            // The stream's last bytes may still wait in the socket.
            m_receiver.Drain();
            closeStream();
            PostSequenceState(16, m_receiver.WriteFailed() ? -200 : 0);
        }
        break;
    // While a stream runs, the live connection rests in this state, so lines that the server sends
    // unasked are read here.
    case kIdle: {
        int number;
        if (std::sscanf(text, "Live:DetectCopyGuard %d", &number) == 1) {
            // The value -5 leaves the file in place. For other numbers the file is closed first,
            // since Deliver deletes it on -4.
            if (number == 0) {
                PostSequenceState(14, -5);
            } else {
                m_receiver.CloseOutputFile();
                PostSequenceState(14, -4);
            }
        } else if (std::sscanf(text, "LiveLost:%d", &number) == 1) {
            // The stream is lost, but its end is still awaited so that the receiver gets closed.
            // Deliver has given up the file name by then, and code 16 finds no path to hand over.
            m_state = kEncodeEnd;
            PostSequenceState(15, number == 3 ? -3 : -9999);
        }
        break;
    }
    case kNotConnected: break;
    }
}

// Serves two callers: the start-up chain, where the end of the list means ready, and the periodic
// check, where a reservation close at hand stops the live stream.
void CVhSocket::reservationListEnded()
{
    if (m_sequence) {
        m_sequence = false;
        PostSequenceState(1, 0);
        return;
    }
    if (!m_periodicCheck) return;
    // Five minutes of lead. At 20:00 a reservation for 20:04 stops the stream and one for 20:06
    // does not. One that has already begun counts as well.
    const std::time_t soon = std::time(nullptr) + 5 * 60;
    int found = 0;
    for (const VhReservation& r : m_reservations)
        if (r.start <= soon) {
            found = r.number;
            break;
        }
    if (found != 0) {
        // The list came in on this connection, but the stream belongs to the live one, so the stop
        // is sent there.
        m_func.Live().StopLive();
        PostSequenceState(6, -6);
    } else {
        PostSequenceState(6, 0);
    }
}

void CVhSocket::RequestReservationCheck()
{
    // A check asked for while another exchange is under way would take its
    // replies; the next minute of stream asks again.
    if (m_state != kIdle) return;
    m_periodicCheck = true;
    m_reservations.clear();
    m_state = kReservations;
    sendCommand("GetReserveList\n");
}

// True means that the command was sent. Whether the input was accepted follows later under code
// 13.
bool CVhSocket::SelectInput(int input)
{
    if (!sendCommand("SelectInput %d\n", input)) return false;
    m_selectOk = false;
    m_state = kInputSelection;
    return true;
}

int CVhSocket::StartLive(char quality, std::uint64_t limit, std::uint64_t checkInterval)
{
    // Limit and interval are held here until the server's reply is complete, when handleLine
    // passes them to the receiver.
    m_limit = limit;
    if (m_state == kNotConnected) return -1;
    // While a stream is held, a start ends it instead of beginning a second one, and the caller
    // gets the result of that stop.
    if (m_liveNumber != 0) return StopLive();
    m_receiver.SetReceivedBytes(0);
    m_checkInterval = checkInterval;
    m_streamFile = true;
    m_state = kLiveStart;
    return sendCommand("ExLive %c\n", quality) ? 0 : -1;
}

int CVhSocket::StopLive()
{
    // A stop under way is told first: the number is already given up then,
    // and a second stop must not count as a failure that drops the file
    // being finished.
    if (IsStopping()) return 0;
    if (m_liveNumber == 0) return -1;
    // If the send fails, the number is still held, so the stop can be tried again.
    if (!sendCommand("ExLiveStop %d\n", m_liveNumber)) return -1;
    m_liveNumber = 0;
    m_state = kLiveStop;
    return 0;
}

// ---- the link ----------------------------------------------------------------

class VhExLiveObservable : public SKObservable {
public:
    // Lets Deliver reach the base's setChanged, which it calls right before notifyObservers.
    virtual void SetChanged() { setChanged(); }
};

// Ties the connections to the observers. It owns the window that receives the posted codes and the
// name of the current stream file. The name is held twice, as m_path here and as a multibyte path
// in m_func, and both have to change together.
class VhExLiveManagerImpl {
public:
    VhExLiveManagerImpl();
    ~VhExLiveManagerImpl();

    void Deliver(WPARAM wParam, LPARAM lParam);
    void SetDecodeOption();
    bool MakeStreamFileName();
    void DeleteStreamFile();

    VhExLiveObservable m_observable;
    CExLiveFunc m_func;
    HWND m_window = nullptr;
    UINT m_message = 0;
    Varnis::LString m_path;
    int m_heldIndex = -1; // the connection whose readiness waits for the other's
};

namespace {

// One result and one path serve all links. Observers are given pointers to them, so whatever they
// want to keep must be copied before the next delivery.
LVhExLiveResult g_result(1, 0);
Varnis::LString g_resultPath;

LRESULT ResultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null while the window is being created and again once the destructor has
    // cleared it. Messages at those times go to the default handler.
    auto* link = reinterpret_cast<VhExLiveManagerImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (link && message == link->m_message) {
        link->Deliver(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

VhExLiveManagerImpl::VhExLiveManagerImpl() : m_message(RegisterWindowMessageW(u"VHSoketSequenceStateChangePost"))
{
    // The window class is registered once per process, by whichever link is made first, since a
    // second registration of the same name would fail.
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &ResultWindowProc;
        wc.lpszClassName = u"VhExLiveResultReceiveWindow Class";
        return RegisterClassExW(&wc);
    }();
    if (!registered) return;
    // Each link owns its window: messages still queued for a link that is
    // gone die with the window instead of reaching freed objects.
    m_window = CreateWindowExW(0, u"VhExLiveResultReceiveWindow Class", u"VhExLiveResultReceiveWindow",
                               WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_window) SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

VhExLiveManagerImpl::~VhExLiveManagerImpl()
{
    // A name still held was never handed over: reserved and empty, or a
    // stream cut short by the end of the link. Neither is kept.
    if (!m_path.IsEmpty()) DeleteStreamFile();
    if (m_window) {
        // Cleared before the window is destroyed, because DestroyWindow itself sends messages,
        // which must not reach a link that is being taken down.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

// A name already held is used again, so a check followed by a start works on one file instead of
// leaving an empty one behind.
bool VhExLiveManagerImpl::MakeStreamFileName()
{
    if (!m_path.IsEmpty()) return true;
    Varnis::LString name;
    const Varnis::LString folder = Varnis::LUnique::GetInstance()->GetCaptureFolder().GetPath();
    if (!Varnis::LTemporaryNameCreator::CreateTempFileName(folder, u"ExLive", u"mpg", name)) return false;
    m_path = name;
    m_func.SetStreamPath(name.GetMBCSString());
    return true;
}

void VhExLiveManagerImpl::DeleteStreamFile()
{
    // Copied before the names are cleared, as the file is removed by this path afterwards.
    const std::string path = m_func.StreamPath();
    m_path.Erase();
    m_func.SetStreamPath({});
    RemoveFile(path);
}

void VhExLiveManagerImpl::Deliver(WPARAM wParam, LPARAM lParam)
{
    const unsigned code = static_cast<unsigned>(wParam & 0xFFFFFFu);
    const int index = static_cast<int>((wParam >> 24) & 0xFF);
    int value = static_cast<int>(lParam);
    bool handedOver = false;
    switch (code) {
    case 1:
        // Both connections report ready, but observers hear it once. The first report, say from
        // index 0, is held. The one from index 1 finds it, resets the hold and goes through. A
        // failure is passed on at once and clears the hold too.
        if (value == 0 && m_heldIndex < 0) {
            m_heldIndex = index;
            return;
        }
        m_heldIndex = -1;
        break;
    case 6:
        // A check that found no reservation close at hand is of no interest to observers.
        if (value == 0) return;
        break;
    case 14:
    case 15:
        // Here -5 is the one nonzero value that keeps the file, as the stream goes on after it.
        // The others give the recording up.
        if (value != 0 && value != -5) DeleteStreamFile();
        break;
    case 16:
        if (value == 0) {
            if (!m_path.IsEmpty()) {
                // The file is handed over only if this step succeeds. Otherwise it is deleted and
                // reported as -200, the same value as a failed write.
                if (Varnis::LQltMpegEndCollect::DoCollect(m_path) >= 0) {
                    // The finished file is the observers' now; the next
                    // stream gets a name of its own.
                    g_resultPath = m_path;
                    m_path.Erase();
                    m_func.SetStreamPath({});
                    handedOver = true;
                } else {
                    DeleteStreamFile();
                    value = -200;
                }
            }
        } else {
            DeleteStreamFile();
        }
        break;
    default: break;
    }
    g_result.SetCode(code);
    g_result.SetValue(value);
    // After a handover m_path is empty although there is a file to report, so the flag is needed
    // to keep the path in the result. In other cases an empty m_path gives observers a null path.
    if (handedOver) {
        g_result.SetFilePath(&g_resultPath);
    } else if (m_path.IsEmpty()) {
        g_result.SetFilePath(nullptr);
    } else {
        g_resultPath = m_path;
        g_result.SetFilePath(&g_resultPath);
    }
    m_observable.SetChanged();
    m_observable.notifyObservers(&g_result);
}

void VhExLiveManagerImpl::SetDecodeOption()
{
    std::uint32_t option = 0;
    try {
        Varnis::LRegistry key(Varnis::LString(u"Tervane\\Discaro\\1.3\\VhExLive"));
        if (!key.Load(Varnis::LString(u"MonitorDecodeOption"), option)) return;
    } catch (const Varnis::SystemApiErrorException&) {
        return;
    }
    // Without a stored value the TV software's own library would be asked;
    // it is not part of this system, so the option stays as it is.
    if (option >= 1 && option <= 3) m_func.SetDecodeOption(static_cast<int>(option));
}

// ---- facade ------------------------------------------------------------------

VhExLiveManager::VhExLiveManager() : m_impl(new (std::nothrow) VhExLiveManagerImpl)
{
    // The allocation returns null instead of throwing, so that the failure can be reported as the
    // program's own exception type.
    if (!m_impl) throw Varnis::OutOfMemoryException("VhExLiveManager::VhExLiveManager");
}

VhExLiveManager::~VhExLiveManager() = default;

void VhExLiveManager::AddObserver(SKObserver* observer)
{
    m_impl->m_observable.addObserver(observer);
}

void VhExLiveManager::RemoveAllObservers()
{
    m_impl->m_observable.deleteObservers();
}

// Returning 0 means that both connections are open and the start-up chain is running. Input,
// figures and reservations are filled in later, and code 1 tells when they are ready.
int VhExLiveManager::Connect()
{
    CExLiveFunc& f = m_impl->m_func;
    // The window is set before Open, so that no report of the start-up chain is lost.
    f.Control().SetNotify(m_impl->m_window, m_impl->m_message);
    f.Live().SetNotify(m_impl->m_window, m_impl->m_message);
    if (!f.Control().Open(kHost, "", g_port)) return -1;
    if (!f.Live().Open(kHost, "", g_port)) {
        // The link is connected with both or not at all, so the first connection is dropped when
        // the second fails.
        f.Control().Close();
        return -1;
    }
    f.SetConnected(true);
    return 0;
}

void VhExLiveManager::SetMonitorWindow(HWND window)
{
    // The option is read again with each window, ahead of the picture start that uses it.
    m_impl->SetDecodeOption();
    m_impl->m_func.SetMonitorWindow(window);
}

void VhExLiveManager::Disconnect()
{
    m_impl->m_func.Control().Close();
    m_impl->m_func.Live().Close();
    m_impl->m_func.SetConnected(false);
}

int VhExLiveManager::GetInput()
{
    return m_impl->m_func.IsConnected() ? m_impl->m_func.Control().GetInput() : -3;
}

int VhExLiveManager::SelectInput(int input)
{
    if (!m_impl->m_func.IsConnected()) return -3;
    // One input at a time: 4 is accepted, while 3, which combines two bits, gives -2.
    if (std::find(std::begin(kInputBits), std::end(kInputBits), input) == std::end(kInputBits)) return -2;
    return m_impl->m_func.Control().SelectInput(input) ? 0 : -1;
}

// Answers from the figures received last, without asking the server. Output pointers may be null,
// and none is written when there is no connection. The return value is the figure's state, or -3
// when not connected.
int VhExLiveManager::QueryRecordingSpec(int quality, int* bitRate, int* formatNumber, bool* isNtsc)
{
    if (!m_impl->m_func.IsConnected()) return -3;
    const CVhSocket& control = m_impl->m_func.Control();
    const VhRecordingFigure& figure = control.Figure(QualityIndex(quality));
    if (bitRate) *bitRate = figure.bitRate;
    if (formatNumber) *formatNumber = FormatNumber(figure.format);
    if (isNtsc) *isNtsc = control.VideoSystem() == "NTSC";
    return figure.state;
}

int VhExLiveManager::StartExLive(int quality, int minutes)
{
    CExLiveFunc& f = m_impl->m_func;
    // Not connected is told before a name is made: no empty file is left
    // in the capture folder for a stream that cannot start.
    if (!f.IsConnected()) return -3;
    if (!m_impl->MakeStreamFileName()) return -100;
    if (f.Live().IsStopping()) return -9999;
    const int index = QualityIndex(quality);
    const VhRecordingFigure& figure = f.Control().Figure(index);
    // The name made above stays held after a refusal here, and the next check or start uses it
    // again.
    if (f.StreamPath().empty() || minutes < 0 || minutes > 120 || figure.state == 0) return -2;
    f.Live().Receiver().SetPath(f.StreamPath());
    // Bits become bytes, and a negative rate counts as 0. At 8000000 bits a second, 60 minutes
    // give a limit of 3600000000 bytes, which needs 64 bits, and a reservation check every
    // 60000000 bytes.
    const std::uint64_t perSecond = static_cast<std::uint64_t>(std::max(figure.bitRate, 0) / 8);
    // The index picks the letter that the server expects: quality 1 sends "ExLive S".
    return f.Live().StartLive("HSL"[index], perSecond * std::uint64_t(minutes) * 60, perSecond * 60);
}

int VhExLiveManager::StopExLive()
{
    const int result = m_impl->m_func.IsConnected() ? m_impl->m_func.Live().StopLive() : -3;
    // A stop that could not be made gives the file up. One already under way returns 0 from
    // StopLive, so the file being finished is kept.
    if (result != 0) m_impl->DeleteStreamFile();
    return result;
}

// Returns 0 when the recording can be made, a negative code for an obstacle, or the number of the
// reservation in its way.
int VhExLiveManager::CheckExLiveRecording(int quality, int minutes)
{
    CExLiveFunc& f = m_impl->m_func;
    if (!f.IsConnected()) return -3;
    if (!m_impl->MakeStreamFileName()) return -100;
    if (f.StreamPath().empty() || minutes < 0 || minutes > 125) return -2;
    const std::time_t now = std::time(nullptr);
    const std::time_t end = now + std::time_t(minutes) * 60;
    for (const VhReservation& r : f.Control().Reservations()) {
        // Three cases cover an overlap: the recording ends inside the reservation, begins inside
        // it, or encloses it. The bounds count too, so 60 minutes from 20:00 clash with a
        // reservation that starts at 21:00.
        if ((end >= r.start && end <= r.end) || (now >= r.start && now <= r.end) || (r.start >= now && r.end <= end))
            return r.number;
    }
    const VhRecordingFigure& figure = f.Control().Figure(QualityIndex(quality));
    if (figure.state == 0) return -2;
    const std::uint64_t need = std::uint64_t(std::max(figure.bitRate, 0) / 8) * std::uint64_t(minutes) * 60;
    const std::string& path = f.StreamPath();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    struct statvfs space{};
    if (folder.empty() || ::statvfs(folder.c_str(), &space) != 0) return -9999;
    // f_bavail counts blocks open to ordinary users, in units of f_frsize, so space reserved for
    // the superuser is left out.
    const std::uint64_t available = std::uint64_t(space.f_bavail) * space.f_frsize;
    return available > need ? 0 : -4;
}

// Empty once a finished file has been handed over. Its path is then found in the result given to
// the observers.
Varnis::LString VhExLiveManager::GetExLiveFilePath() const
{
    return m_impl->m_path;
}

CExLiveFunc& VhExLiveTestingFunc(VhExLiveManager& link)
{
    return link.m_impl->m_func;
}

void VhExLiveTesting::SetPort(unsigned port)
{
    g_port = port == 0 ? VhExLiveWire::kDefaultPort : port;
}
