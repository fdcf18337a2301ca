#pragma once
// The driver boundary of a tape camcorder or deck: one TapeDriver per device.
// The capture filter (TapeCaptureFilter.h) exposes it to graphs and plug-ins
// through IAMExtTransport, IAMTimecodeReader and IAMExtDevice; the bus
// (TapeBus.h) lists plugged drivers in the video input category.
//
// Values are those of the external-device interfaces (MediaGraph/ExtDevice.h):
// transport modes 4296-4905 and 5029-5035, status items 4607, 4599 and
// 5056/5057, basic parameters 5016 (raw AV/C), 5036/5037 (signals), time-code
// flags 5047 (ATN) and 4121/5050 (time code), capability 4103.
//
// Back ends: SimTape (SimTape.h), a simulated deck on the process clock. A
// back end over the IEEE 1394 libraries is not built: no bus is here. Its
// calls would be: modes and TRANSPORT STATE through avc1394_vcr_* of
// libavc1394, raw commands through avc1394_transaction_block, the time code
// and ATN through avc1394_vcr_get_timecode and the ABSOLUTE TRACK NUMBER
// status, signals from the plug registers of librom1394, the live output from
// iec61883_dv_fb or iec61883_mpeg2 receive, write-back through their
// transmit, and removal from raw1394 bus resets.
#include <cstdint>
#include <memory>
#include <string>

#include "Base/WinTypes.h"
#include "MediaGraph/ExtDevice.h"

#define TAPEDRIVER_API __attribute__((visibility("default")))

namespace Discaro::TapeDriver {

enum class StreamKind {
    Dv525, // 120000-byte frames, 30000/1001 a second, 10 ATN each
    Dv625, // 144000-byte frames, 25 a second, 12 ATN each
    Ts525, // transport stream in 60-field frame periods
    Ts625, // transport stream in 50-field frame periods
};

TAPEDRIVER_API bool IsDv(StreamKind kind);
TAPEDRIVER_API bool Is625(StreamKind kind);
TAPEDRIVER_API std::uint32_t AtnPerFrame(StreamKind kind);
// The frame period in milliseconds (40 or 1001/30).
TAPEDRIVER_API double FramePeriodMs(StreamKind kind);
// 100-ns units of one frame.
TAPEDRIVER_API LONGLONG FrameDuration(StreamKind kind);
// Bytes of one frame period: the DV frame, or whole transport packets of a
// stream at rate bits a second (0: 25 Mbit/s).
TAPEDRIVER_API std::uint32_t StreamFrameBytes(StreamKind kind, std::uint32_t rate);

enum class DeviceKind {
    Camera, // a camera subunit beside the tape subunit
    Deck, // a tape subunit alone
    Unit3838, // answers the unit status query with 0x38 0x38
};

struct DeviceIdentity {
    DeviceKind kind = DeviceKind::Camera;
    std::string model; // the friendly name
    std::uint64_t eui64 = 0;
    std::uint32_t opcr0Rate = 0; // the data-rate field of output plug 0
    StreamKind system = StreamKind::Dv625; // what the device's output carries
    // What a Tapex deck's property bag adds: its model as "UnitModelText"
    // (empty: none) and the EUI-64 as "UniqueID_Low" and "UniqueID_High"
    // (its bytes 0 to 3 and 4 to 7, each half least significant byte first).
    std::string unitModelText;
    bool uniqueIdHalves = false;
};

// Where the live output goes: called on the driver's thread, one frame at a
// time, in tape order while the transport plays.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // data: read-only, the driver's again once the call returns.
    // discontinuity: the frame does not follow the previous one on the tape.
    virtual void OnFrame(const BYTE* data, std::size_t size, std::uint32_t atn, bool discontinuity) = 0;
    // Frames that came due while the last ones were still being taken, past
    // the second of them that the driver's buffers hold.
    virtual void OnFramesMissed(std::uint32_t count) = 0;
};

class TAPEDRIVER_API TapeDriver {
public:
    virtual ~TapeDriver();

    virtual DeviceIdentity Identity() const = 0;
    // The display name's device part: unique per device, stable across
    // unplugging.
    virtual std::u16string DevicePath() const = 0;
    // False once unplugged.
    virtual bool Present() const = 0;

    virtual HRESULT GetCapability(LONG capability, LONG* value) = 0;
    virtual HRESULT SetMode(LONG mode) = 0;
    virtual HRESULT GetMode(LONG* mode) = 0;
    virtual HRESULT GetStatus(LONG item, LONG* value) = 0;
    virtual HRESULT GetBasicParameter(LONG parameter, LONG* value) = 0;
    // A raw AV/C command, as ED_RAW_EXT_DEV_CMD carries it (ExtDevice.h).
    virtual HRESULT AvcCommand(BYTE* buffer, LONG* length) = 0;
    virtual HRESULT ReadTimecode(TIMECODE_SAMPLE* sample) = 0;

    // One sink at a time; null detaches. Detaching waits until no call of
    // the old sink runs.
    virtual void SetFrameSink(FrameSink* sink) = 0;
    // Detaches sink when it is the one attached (a filter leaving must not
    // take another's frames away).
    virtual void RemoveFrameSink(FrameSink* sink) = 0;
    // Frames to record; taken at the transport's pace while it records. A
    // transport stream comes in any whole number of packets and is recorded
    // in frame periods.
    virtual HRESULT WriteFrame(const BYTE* data, std::size_t size) = 0;
    // The written stream ended: a transport stream's partial period is
    // filled with null packets, and the call returns once everything given
    // is on the tape (or the transport left record, or the device went).
    virtual HRESULT EndWrites() = 0;
    // While refused (the recording filter stops), writes return S_FALSE at
    // once, a write or an end waiting for room among them, and a transport
    // stream's partial period is dropped; refusing no more, writes go on.
    virtual void RefuseWrites(bool refuse) = 0;
};

} // namespace Discaro::TapeDriver
