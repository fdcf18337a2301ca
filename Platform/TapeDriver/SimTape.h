#pragma once
// SimTape: a simulated tape deck behind the driver boundary.
//
// A tape is a media file (DV frames, or a camcorder transport stream cut in
// frame periods) and an index of recorded and blank stretches on the axis of
// absolute track numbers (ATN: 10 per 525-line DV frame, 12 per 625-line),
// cassette flags and an 8192-byte cassette memory. Playing the whole tape
// from its beginning gives the media file's bytes, frame after frame; blank
// stretches give nothing.
//
// The index file (text, one item a line, '#' starts a comment):
//   simtape 1
//   kind dv625 | dv525 | ts625 | ts525
//   frame-bytes N            bytes of one frame period
//   media NAME               beside the index
//   flags none | protected | cleaning   (cleaning shows in the memory's byte 160 too)
//   memory NAME              8192 bytes beside the index (else an empty one)
//   recorded START END FRAME ATN START to END (exclusive) holds media frames from FRAME
//   blank START END
// Stretches follow each other without gaps from ATN 0; the last one's END
// is the end of the tape.
//
// The deck moves its head in the process clock's time (Events/Clock.h): at
// 1x in play with picture, winding without, stopping at either end; each
// transport command takes effect after the command latency. Under the
// virtual clock a tape plays as fast as its frames are taken; in real time
// a frame not taken when due is missed. Its one thread takes part in the
// clock.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TapeDriver.h"

namespace Discaro::TapeDriver {

struct TapeStretch {
    std::uint32_t startAtn = 0;
    std::uint32_t endAtn = 0; // exclusive
    bool recorded = false;
    std::uint64_t firstFrame = 0; // in the media file, when recorded
};

enum class CassetteFlags { None, Protected, Cleaning };

inline constexpr std::size_t kCassetteMemoryBytes = 8192;

struct SimTapeCassette {
    StreamKind kind = StreamKind::Dv625;
    std::uint32_t frameBytes = 144000;
    std::filesystem::path media;
    std::vector<TapeStretch> stretches;
    CassetteFlags flags = CassetteFlags::None;
    std::array<BYTE, kCassetteMemoryBytes> memory{}; // all zero: an empty memory
    bool hasMemory = true;

    std::uint32_t EndAtn() const { return stretches.empty() ? 0 : stretches.back().endAtn; }
    // The stretch holding atn, or null past the end.
    const TapeStretch* StretchAt(std::uint32_t atn) const;
};

// The kinds' names in indexes and bus descriptors: dv525, dv625, ts525, ts625.
TAPEDRIVER_API const char* KindName(StreamKind kind);
TAPEDRIVER_API bool ParseKindName(const std::string& name, StreamKind& kind);

// Reads an index and checks it (stretches contiguous from 0, recorded frames
// inside the media file, ATN ends on frame boundaries). Empty with a reason
// in *error when it is not a tape.
TAPEDRIVER_API std::shared_ptr<SimTapeCassette> LoadTape(const std::filesystem::path& index, std::string* error);
// Writes the index, and the memory file when the memory is not empty.
TAPEDRIVER_API bool SaveTape(const SimTapeCassette& tape, const std::filesystem::path& index, std::string* error);

// Faults the deck can be told to show.
enum class AvcFault { None, Rejected, NotImplemented, Silent };
enum class FrameFault { None, OtherSystem, CopyProtected, DateGoesBack };

struct SimTapeTiming {
    DWORD commandLatencyMs = 200; // from put_Mode to the new mode
    DWORD avcTimeoutMs = 100; // a silent device answers after this
    DWORD avcAnswerMs = 0; // every AV/C answer takes this long on the bus
    double windSpeed = 30.0; // FF and REW, times play speed
    double shuttleFast = 10.0; // 5029/5031
    double shuttleSlow = 0.2; // 5030/5032
    // Times real time the tape runs at in every mode (benches: a capture at
    // 4x); the driver's receive buffers still hold a second at 1x.
    double pace = 1.0;
};

class TAPEDRIVER_API SimTapeDeck : public TapeDriver {
public:
    explicit SimTapeDeck(DeviceIdentity identity, SimTapeTiming timing = {});
    ~SimTapeDeck() override;

    // The cassette: Insert puts the head at BOT and stops; Eject leaves no
    // cassette (TRANSPORT STATE answers LOAD MEDIUM, 0xC1).
    void Insert(std::shared_ptr<SimTapeCassette> cassette);
    void Eject();

    // Unplugging sets the removal event, ends the stream and fails every
    // call until Replug. Suspending stops the transport and makes the
    // device silent until Resume.
    void Unplug();
    void Replug();
    void Suspend();
    void Resume();
    bool Suspended() const;

    // AV/C commands whose opcode (byte 2) is opcode answer with the fault;
    // opcode 0x100 is every command.
    void SetAvcFault(int opcode, AvcFault fault);
    // READ MIC is rejected from the chunk at this memory address on (-1: never).
    void SetMemoryReadFault(long fromAddress);
    // Frames from this ATN on are delivered with the fault.
    void SetFrameFault(FrameFault fault, std::uint32_t fromAtn);
    // GetStatus(ED_MEDIA_TYPE) fails, as some drivers do.
    void SetMediaStatusFails(bool fails);
    // Appends "<pid> <opcode> begin" and "<pid> <opcode> end" lines around
    // every AV/C command to the file (shared by decks of several processes,
    // which all see one bus); an empty path stops it.
    void SetAvcLog(const std::filesystem::path& file);
    // The camera's answer to the maker's vendor-dependent STATUS (byte 13),
    // or -1: the device answers it NOT IMPLEMENTED, as another maker's does.
    // Every host status such a STATUS carries (byte 12 of the exchange form,
    // byte 11 = 0x10) is kept in order, and logged on the command's end line
    // ("<pid> 00 end host HH").
    void SetCameraStatus(int status);
    std::vector<BYTE> HostStatuses() const;

    // The head's ATN, the effective mode, and a wait until the mode is
    // reached (false on the time limit, in clock time; the caller takes part
    // in the clock meanwhile, so a mode that lasts a moment is not missed).
    std::uint32_t HeadAtn() const;
    LONG Mode() const;
    bool WaitForMode(LONG mode, DWORD milliseconds);
    // Frames recorded through WriteFrame (kept in memory, by ATN), and
    // their bytes in tape order.
    std::size_t RecordedFrames() const;
    std::vector<BYTE> RecordedMedia() const;

    // TapeDriver
    DeviceIdentity Identity() const override;
    std::u16string DevicePath() const override;
    bool Present() const override;
    HRESULT GetCapability(LONG capability, LONG* value) override;
    HRESULT SetMode(LONG mode) override;
    HRESULT GetMode(LONG* mode) override;
    HRESULT GetStatus(LONG item, LONG* value) override;
    HRESULT GetBasicParameter(LONG parameter, LONG* value) override;
    HRESULT AvcCommand(BYTE* buffer, LONG* length) override;
    HRESULT ReadTimecode(TIMECODE_SAMPLE* sample) override;
    void SetFrameSink(FrameSink* sink) override;
    void RemoveFrameSink(FrameSink* sink) override;
    HRESULT WriteFrame(const BYTE* data, std::size_t size) override;
    HRESULT EndWrites() override;
    void RefuseWrites(bool refuse) override;

private:
    HRESULT AvcAnswer(BYTE* buffer, LONG* length);
    struct State;
    std::unique_ptr<State> m;
};

// A deck of the cassette's system with the cassette in, plugged into the
// process's bus, where a camcorder switched to playback would be (its tape
// subunit alone); for a transport-stream tape the Tapex deck. The caller
// unplugs it (TapeBus::Unplug).
TAPEDRIVER_API std::shared_ptr<SimTapeDeck> PlugDeck(std::shared_ptr<SimTapeCassette> cassette,
                                                     const std::string& model, std::uint64_t eui64,
                                                     SimTapeTiming timing = {});

// The company identifier that the vendor-dependent commands of the maker's
// devices (the Tapex seek, the camera STATUS) carry in bytes 3 to 5; the
// simulator answers only its own.
inline constexpr BYTE kTapexCompanyId[3] = {0x00, 0xDC, 0xA0};

// Time code of a frame number at the kind's rate, as four BCD bytes in a
// word: frames (low byte), seconds, minutes, hours.
TAPEDRIVER_API DWORD TimecodeOfFrame(std::uint64_t frame, StreamKind kind);

// Applies a frame fault to a DV frame in place (OtherSystem also changes
// its size: the result is resized to the other system's frame).
TAPEDRIVER_API void ApplyFrameFault(FrameFault fault, std::vector<BYTE>& frame);

// A cassette memory describing recordings: header packs 20 to 24 with the
// tape id and the last recording number, one recording pack (0x11) per
// stretch from pack 28 on, dates from `firstDate` ten minutes apart.
struct MemoryRecording {
    std::uint32_t startAtn;
    std::uint32_t endAtn;
    // When it was recorded; unset: ten minutes per recording after the first date.
    std::optional<std::time_t> date = std::nullopt;
};
TAPEDRIVER_API std::array<BYTE, kCassetteMemoryBytes> MakeCassetteMemory(const std::vector<MemoryRecording>& recordings,
                                                                         std::uint32_t tapeId, std::time_t firstDate);

} // namespace Discaro::TapeDriver
