#pragma once
// External devices behind capture filters: the transport, time-code reader
// and device interfaces of a tape device's filter, their constants, and the
// system device enumerator that lists capture devices by category.
//
// Raw AV/C commands travel through IAMExtTransport::GetTransportBasicParameters
// with ED_RAW_EXT_DEV_CMD: *value holds the command's length on the way in
// and the answer's on the way out, *data points to the command's bytes (not
// text, despite the type) and the answer is written over them. The buffer
// must hold the answer: as long as the command, except READ MIC, whose
// answer is 6 bytes plus the length asked. An answer of ACCEPTED, STABLE or
// IMPLEMENTED is S_OK; NOT IMPLEMENTED gives ERROR_NOT_SUPPORTED, REJECTED
// ERROR_REQ_NOT_ACCEP and a device that does not answer ERROR_TIMEOUT (as
// HRESULTs), with the answer left in the buffer where there was one.
#include "MediaGraphExport.h"
#include "Strmif.h"

#include "Base/TapeTimecode.h"
#include "Base/WinError.h"

#include "Com/Moniker.h"

// ---------------------------------------------------------------- constants

// Answers of raw commands and of a device that went away.
#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif
#ifndef ERROR_REQ_NOT_ACCEP
#define ERROR_REQ_NOT_ACCEP 71L
#endif

#define ED_BASE 0x1000L
#define ED_DEVCAP_DEVICE_TYPE 4103L
#define ED_DEVTYPE_VCR 4104L
#define ED_DEVTYPE_CAMERA 4996L
#define ED_DEVTYPE_TUNER 4997L

#define ED_MODE_PLAY 4296L
#define ED_MODE_STOP 4297L
#define ED_MODE_FREEZE 4298L
#define ED_MODE_FF 4300L
#define ED_MODE_REW 4301L
#define ED_MODE_RECORD 4302L
#define ED_MODE_STEP_FWD 4304L
#define ED_MODE_RECORD_FREEZE 4904L
#define ED_MODE_STEP_REV 4905L
#define ED_MODE_PLAY_FASTEST_FWD 5029L
#define ED_MODE_PLAY_SLOWEST_FWD 5030L
#define ED_MODE_PLAY_FASTEST_REV 5031L
#define ED_MODE_PLAY_SLOWEST_REV 5032L
#define ED_MODE_REV_PLAY 5035L

// Status items and their answers.
#define ED_RECORD_INHIBIT 4599L
#define ED_MEDIA_TYPE 4607L
#define ED_MEDIA_DVC 4610L
#define ED_MEDIA_NOT_PRESENT 5023L
#define ED_DEV_REMOVED_HEVENT_GET 5056L
#define ED_DEV_REMOVED_HEVENT_RELEASE 5057L

// Basic parameters.
#define ED_RAW_EXT_DEV_CMD 5016L
#define ED_TRANSBASIC_INPUT_SIGNAL 5036L
#define ED_TRANSBASIC_OUTPUT_SIGNAL 5037L
#define ED_TRANSBASIC_SIGNAL_525_60_SD 5069L
#define ED_TRANSBASIC_SIGNAL_625_50_SD 5071L
#define ED_TRANSBASIC_SIGNAL_2500_60_MPEG 5076L
#define ED_TRANSBASIC_SIGNAL_1250_60_MPEG 5077L
#define ED_TRANSBASIC_SIGNAL_0625_60_MPEG 5078L
#define ED_TRANSBASIC_SIGNAL_2500_50_MPEG 5081L
#define ED_TRANSBASIC_SIGNAL_1250_50_MPEG 5082L
#define ED_TRANSBASIC_SIGNAL_0625_50_MPEG 5083L

// Time-code sample flags: what GetTimecode reads.
#define ED_DEVCAP_TIMECODE_READ 4121L
#define ED_DEVCAP_ATN_READ 5047L
#define ED_DEVCAP_RTC_READ 5050L

// ---------------------------------------------------------------- records

struct TIMECODE_SAMPLE {
    LONGLONG qwTick;
    TIMECODE timecode;
    DWORD dwUser;
    DWORD dwFlags;
};
typedef TIMECODE_SAMPLE* PTIMECODE_SAMPLE;

// ---------------------------------------------------------------- interfaces

inline constexpr IID IID_IAMExtDevice = Discaro::Com::MakeGuid("B5730A90-1A2C-11CF-8C23-00AA006B6814");
inline constexpr IID IID_IAMExtTransport = Discaro::Com::MakeGuid("A03CD5F0-3045-11CF-8C44-00AA006B6814");
inline constexpr IID IID_IAMTimecodeReader = Discaro::Com::MakeGuid("9B496CE1-811B-11CF-8C77-00AA006B6814");
inline constexpr IID IID_ICreateDevEnum = Discaro::Com::MakeGuid("29840822-5B84-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_SystemDeviceEnum = Discaro::Com::MakeGuid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_VideoInputDeviceCategory = Discaro::Com::MakeGuid("860BB310-5D01-11D0-BD3B-00A0C911CE86");

struct DISCARO_COM_INTERFACE IAMExtDevice : IUnknown {
    virtual HRESULT GetCapability(LONG capability, LONG* value, double* doubleValue) = 0;
    virtual HRESULT get_ExternalDeviceID(LPOLESTR* id) = 0;
    virtual HRESULT get_ExternalDeviceVersion(LPOLESTR* version) = 0;
    virtual HRESULT put_DevicePower(LONG state) = 0;
    virtual HRESULT get_DevicePower(LONG* state) = 0;
};

struct DISCARO_COM_INTERFACE IAMExtTransport : IUnknown {
    virtual HRESULT GetCapability(LONG capability, LONG* value, double* doubleValue) = 0;
    virtual HRESULT GetStatus(LONG item, LONG* value) = 0;
    virtual HRESULT GetTransportBasicParameters(LONG parameter, LONG* value, LPOLESTR* data) = 0;
    virtual HRESULT SetTransportBasicParameters(LONG parameter, LONG value, LPCOLESTR data) = 0;
    virtual HRESULT put_Mode(LONG mode) = 0;
    virtual HRESULT get_Mode(LONG* mode) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;
};

struct DISCARO_COM_INTERFACE IAMTimecodeReader : IUnknown {
    virtual HRESULT GetTCRMode(LONG parameter, LONG* value) = 0;
    virtual HRESULT SetTCRMode(LONG parameter, LONG value) = 0;
    // The sample's dwFlags says what is read (time code or ATN).
    virtual HRESULT GetTimecode(PTIMECODE_SAMPLE sample) = 0;
};

inline constexpr IID IID_IAMDroppedFrames = Discaro::Com::MakeGuid("C6E13344-30AC-11D0-A18C-00A0C9118956");

// What a live capture pin could not deliver.
struct DISCARO_COM_INTERFACE IAMDroppedFrames : IUnknown {
    virtual HRESULT GetNumDropped(LONG* dropped) = 0;
    virtual HRESULT GetNumNotDropped(LONG* notDropped) = 0;
};

struct DISCARO_COM_INTERFACE ICreateDevEnum : IUnknown {
    // S_FALSE with a null enumerator when the category has no device.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) = 0;
};

// ---------------------------------------------------------------- device sources

namespace Discaro::MediaGraph {

// What lists the devices of a category: monikers whose display names begin
// with "@device:" and which bind to the device's filter, with a property bag
// ("FriendlyName", "DevicePath", ...). ParseDisplayName answers null for a
// name that is not one of its devices.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual void ListDevices(REFCLSID category, std::vector<Discaro::Com::Ptr<IMoniker>>& out) = 0;
    virtual Discaro::Com::Ptr<IMoniker> ParseDisplayName(std::u16string_view name) = 0;
};

// The system device enumerator asks every registered source in order of
// registration. The source must outlive its registration.
MEDIAGRAPH_API void RegisterDeviceSource(DeviceSource* source);
MEDIAGRAPH_API void UnregisterDeviceSource(DeviceSource* source);

} // namespace Discaro::MediaGraph
