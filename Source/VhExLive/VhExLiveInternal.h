#pragma once
// The link's connections and stream receiver. Everything here runs on the
// thread that owns the link.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ExLivePass.h"
#include "LivePicture.h"
#include "Mfc/AfxSock.h"

class CExLiveFunc;
class CVhSocket;

namespace VhExLiveWire {

constexpr unsigned kDefaultPort = 3862;
constexpr std::size_t kLineBytes = 8192; // one kept for the end: 8,191 bytes of a line reach its handler
constexpr std::size_t kReplyReadBytes = 255;
constexpr std::size_t kStreamReadBytes = 65536;
// The picture starts once the memory source holds more than this: the
// demultiplexer then finds whole packs from its first read on.
constexpr std::uint64_t kPictureStartBytes = 524288;

// Gathers reply bytes into lines: a line feed ends a line, a carriage return
// is ignored, a backspace takes back the last byte, and bytes past the
// buffer are lost.
class LineGatherer {
public:
    // Calls take(line) for each line ended within the bytes.
    template <typename Take> void Feed(const char* data, std::size_t count, Take&& take)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = data[i];
            if (c == '\n') {
                take(std::string(m_line, m_length));
                m_length = 0;
            } else if (c == '\b') {
                if (m_length > 0) --m_length;
            } else if (c != '\r') {
                m_line[m_length] = c;
                if (m_length < kLineBytes - 1) ++m_length;
            }
        }
    }
    void Clear() { m_length = 0; }

private:
    char m_line[kLineBytes] = {};
    std::size_t m_length = 0;
};

// A blocking connect of a fresh socket to host:port; false leaves it closed.
bool ConnectBlocking(CAsyncSocket& socket, const char* host, unsigned port, long events);
// Sends every byte, waiting while the socket is full; false on failure.
bool SendAll(CAsyncSocket& socket, const char* data, std::size_t count);

} // namespace VhExLiveWire

// Receives one live stream into the link's file.
class CSsgSocket : public CAsyncSocket {
public:
    explicit CSsgSocket(CVhSocket& owner) : m_owner(owner) { }
    ~CSsgSocket() override;

    void Start(std::uint64_t limit, int fileWrite, std::uint64_t checkInterval);
    void OnReceive(int error) override;
    void CloseOutputFile();
    // Takes in what the socket still holds once the sender has ended.
    void Drain();
    void SetReceivedBytes(std::uint64_t bytes) { m_received = bytes; }
    void SetPath(const std::string& path) { m_path = path; }
    // Whether a chunk of this stream could not be written: the file has a
    // hole and must not be kept.
    bool WriteFailed() const { return m_writeFailed; }

private:
    // false when nothing could be read
    bool receiveChunk();

    bool m_stopRequested = false;
    int m_file = -1;
    std::uint64_t m_received = 0;
    std::uint64_t m_limit = 0;
    std::vector<char> m_buffer;
    std::string m_path;
    CVhSocket& m_owner;
    int m_fileWrite = 0;
    std::uint64_t m_sinceCheck = 0;
    std::uint64_t m_checkInterval = 0;
    bool m_writeFailed = false;
    bool m_pictureStarted = false;
};

struct VhRecordingFigure {
    int state = 0;
    int bitRate = 0;
    std::string format;
};

struct VhReservation {
    std::time_t start;
    std::time_t end;
    int number;
};

// One command connection to the TV software (index 0 control, 1 live).
class CVhSocket : public CAsyncSocket {
public:
    enum State {
        kNotConnected = 0,
        kIdle,
        kInitialise,
        kFunctions,
        kInput,
        kRecordingFigures,
        kReservations,
        kInputSelection,
        kLiveStart,
        kLiveStop,
        kEncodeEnd,
    };

    CVhSocket(CExLiveFunc& func, std::uint8_t index) : m_receiver(*this), m_func(func), m_index(index) { }
    ~CVhSocket() override;

    bool Open(const std::string& host, const std::string& password, unsigned port);
    void Close() override;
    void OnReceive(int error) override;

    void SetNotify(HWND window, UINT message)
    {
        m_notifyWindow = window;
        m_notifyMessage = message;
    }
    void PostSequenceState(unsigned code, int value);

    bool SelectInput(int input);
    // Starts a stream of the quality letter; -1 when it cannot be sent.
    int StartLive(char quality, std::uint64_t limit, std::uint64_t checkInterval);
    // 0 when "ExLiveStop" was sent or a stop is under way; -1 otherwise.
    int StopLive();
    void RequestReservationCheck();

    State GetState() const { return m_state; }
    bool IsStopping() const { return m_state == kLiveStop || m_state == kEncodeEnd; }
    int GetInput() const { return m_input; }
    const VhRecordingFigure& Figure(int quality) const { return m_figures[quality]; }
    const std::string& VideoSystem() const { return m_videoSystem; }
    const std::vector<VhReservation>& Reservations() const { return m_reservations; }
    CSsgSocket& Receiver() { return m_receiver; }
    CExLiveFunc& Func() { return m_func; }

private:
    bool sendCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void handleLine(const std::string& line);
    void reservationListEnded();
    void closeStream();

    CSsgSocket m_receiver;
    int m_liveNumber = 0;
    int m_streamPort = 0;
    bool m_selectOk = false;
    std::uint64_t m_limit = 0;
    bool m_initialiseOk = false;
    std::string m_password;
    std::string m_host;
    VhExLiveWire::LineGatherer m_line;
    State m_state = kNotConnected;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    bool m_streamFile = false;
    bool m_sequence = false;
    std::uint64_t m_checkInterval = 0;
    bool m_periodicCheck = false;
    CExLiveFunc& m_func;
    std::uint8_t m_index;
    int m_functionBits = 0;
    std::vector<VhReservation> m_reservations;
    std::string m_videoSystem;
    VhRecordingFigure m_figures[3];
    int m_input = -1;
};

// The two connections and what they share: the stream file's name and the
// live picture (memory source -> demultiplexer -> decoder -> renderer in the
// monitor window), built anew for each stream.
class CExLiveFunc {
public:
    CExLiveFunc() : m_control(*this, 0), m_live(*this, 1) { }
    virtual ~CExLiveFunc() = default;

    CVhSocket& Control() { return m_control; }
    CVhSocket& Live() { return m_live; }
    bool IsConnected() const { return m_connected; }
    void SetConnected(bool connected) { m_connected = connected; }
    void SetStreamPath(const std::string& path) { m_streamPath = path; }
    const std::string& StreamPath() const { return m_streamPath; }

    void SetMonitorWindow(HWND window) { m_monitor = window; }
    HWND MonitorWindow() const { return m_monitor; }
    int DecodeOption() const { return m_decodeOption; }
    void SetDecodeOption(int option) { m_decodeOption = option; }

    // The memory source in a fresh graph; false leaves no picture for this
    // stream (the file is written all the same). Nothing happens without a
    // monitor window, as for the calls below.
    bool BuildGraph() { return !m_monitor || m_picture.Build(); }
    // Decoder, renderer and the window, then run; false when any step fails.
    bool StartVideo();
    // Hands stream bytes to the memory source, when one is open.
    void Feed(const char* data, std::size_t count) { m_picture.Feed(data, count); }
    void StopVideo()
    {
        if (m_monitor) m_picture.Stop();
    }
    void HideVideo() { m_picture.Hide(); }
    void ReleaseGraph()
    {
        if (m_monitor) m_picture.Release();
    }
    const VhExLiveWire::LivePicture& Picture() const { return m_picture; }

private:
    CVhSocket m_control;
    CVhSocket m_live;
    HWND m_monitor = nullptr;
    VhExLiveWire::LivePicture m_picture;
    int m_decodeOption = 2;
    std::string m_streamPath;
    bool m_connected = false;
};
