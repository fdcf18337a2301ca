/*
 * Declares the binary contract between the capture package and its plug-ins: identifiers built at
 * compile time, plain records, and abstract interfaces called by table position. A client goes
 * from a plug-in to its device enumerator and on to a device, whose receive, transmit, preview and
 * control sides are separate interfaces. IUnknown fills slots 0 to 2, so each interface deriving
 * directly from it starts at slot 3. Reordering, inserting or retyping a method breaks callers
 * built against the old table, and the compiler does not notice.
 */
#pragma once
// The camcorder plug-in interface family, one header set for the capture
// package and both plug-ins: identifiers, interfaces in slot order, the
// records that cross them, and (CapvaultCodes.h) the command, state, event
// and error codes with the two registered messages.
//
// Every plug-in identifier shares the tail -1F01-11D6-A4E5-00E02921EA26.
#include "Base/TapeTimecode.h"
#include "Base/WinTypes.h"
#include "Com/Guid.h"
#include "Com/Moniker.h"
#include "Com/Unknown.h"

namespace Capvault {

// {XXXXXXXX-1F01-11D6-A4E5-00E02921EA26} from its first eight digits.
consteval GUID PluginId(std::uint32_t first)
{
    // Only the first group is replaced, so 0x0227CF07 gives 0227CF07-1F01-11D6-A4E5-00E02921EA26.
    // The function is consteval: each identifier is a compile-time constant, free of any
    // initialisation order between source files.
    GUID g = Discaro::Com::MakeGuid("00000000-1F01-11D6-A4E5-00E02921EA26");
    g.Data1 = first;
    return g;
}

} // namespace Capvault

// ---------------------------------------------------------------- records

struct FUNCTION_LIST {
    // The number of entries behind the pointer. IPluginFinder::FindPlugins takes this record by
    // value, which copies the count and the pointer but not the entries, so the array must outlive
    // the call.
    DWORD dwFunctions;
    // Not a pointer to const, so the constexpr identifiers below have to be copied into a variable
    // before their address can go in here.
    GUID* pguidFunctions;
};

// The record crosses the interface boundary as raw memory, so the order and width of its fields
// are fixed. The two 32-bit numbers fill eight bytes together, which leaves the pointers aligned
// without padding.
struct COMPONENT_INFO {
    DWORD dwMajor;
    DWORD dwMinor;
    LPWSTR pstrComponentName;
    LPWSTR pstrModuleName;
    LPWSTR pstrProviderName;
    LPWSTR pstrCopyright;
};

// ---------------------------------------------------------------- interface ids

inline constexpr IID IID_IBasicPlugin = Capvault::PluginId(0x0227CF07);
inline constexpr IID IID_IDeviceEnum = Capvault::PluginId(0x0227CF08);
inline constexpr IID IID_IDevicePropertyBag = Capvault::PluginId(0x0227CF0A);
inline constexpr IID IID_IBasicDevice = Capvault::PluginId(0x0227CF10);
inline constexpr IID IID_IBasicReceive = Capvault::PluginId(0x0227CF11);
inline constexpr IID IID_IBasicTransmit = Capvault::PluginId(0x0227CF12);
inline constexpr IID IID_IBasicPreview = Capvault::PluginId(0x0227CF13);
inline constexpr IID IID_IBasicDeviceControl = Capvault::PluginId(0x0227CF14);
// Derived interfaces have identifiers of their own, although the advanced table begins with the
// whole basic one. A plug-in must answer QueryInterface for both, and may do so with the same
// pointer.
inline constexpr IID IID_IAdvancedReceive = Capvault::PluginId(0x0227CF20);
inline constexpr IID IID_IAdvancedTransmit = Capvault::PluginId(0x0227CF21);
inline constexpr IID IID_IDVPluginOriginal = Capvault::PluginId(0x0227CF30);
inline constexpr IID IID_IM2TSPluginOriginal = Capvault::PluginId(0x0227CF31);
inline constexpr IID IID_IDVPluginMpegCapture = Capvault::PluginId(0x0227CF32);
inline constexpr IID IID_IMediaInformation = Capvault::PluginId(0x0227CF40);
inline constexpr IID IID_IMediaRecInfo = Capvault::PluginId(0x0227CF47);
// Numbered next to the device-event manager's own interface, since it is the manager that calls
// this one and the plug-in that implements it.
inline constexpr IID IID_IEventManagerCallback = Capvault::PluginId(0x0227CF01);

// Type libraries.
inline constexpr GUID LIBID_DVPLUGINLib = Capvault::PluginId(0x0227CF88);
inline constexpr GUID LIBID_M2TSPLUGINLib = Capvault::PluginId(0x0227CF89);

// ---------------------------------------------------------------- interfaces

struct DISCARO_COM_INTERFACE IBasicPlugin : IUnknown {
    virtual HRESULT IsYourDisplayName(LPWSTR strDisplayName) = 0;
    virtual HRESULT GetFunctions(FUNCTION_LIST* pFunctions) = 0;
    virtual HRESULT GetInfo(COMPONENT_INFO* pInfo) = 0;
};

struct DISCARO_COM_INTERFACE IDeviceEnum : IUnknown {
    // The spelling of the name plays no part in the call, only the slot does. By COM's rule the
    // enumerator handed out carries a reference that the caller releases.
    virtual HRESULT CreateEnumrator(IEnumMoniker** ppenumMoniker) = 0;
};

struct DISCARO_COM_INTERFACE IDevicePropertyBag : IUnknown {
    virtual HRESULT Read(LPWSTR pszPropName, LPWSTR* ppszValue) = 0;
    virtual HRESULT Write(LPWSTR pszPropName, LPWSTR pszValue) = 0;
};

struct DISCARO_COM_INTERFACE IBasicDevice : IUnknown {
    // The window is sent kDeviceEventMessage with the codes of DeviceEvent. The cookie written
    // here is the only handle to the registration, so the caller keeps it for UnregisterNotify.
    virtual HRESULT RegisterNotifyWindow(HWND hwnd, DWORD* pdwCookie) = 0;
    virtual HRESULT UnregisterNotify(DWORD dwCookie) = 0;
};

// Ten methods fill slots 3 to 12. IAdvancedReceive goes on at slot 13, so a method added here
// would move every one of its own.
struct DISCARO_COM_INTERFACE IBasicReceive : IUnknown {
    virtual HRESULT Create() = 0;
    virtual HRESULT SetFolder(LPWSTR pstrFolder) = 0;
    virtual HRESULT SetFileName(LPWSTR pstrFileName, DWORD dwStartNumber) = 0;
    virtual HRESULT SetSplitCondition(DWORD dwSplitCondition) = 0;
    // The formats are the kFormat identifiers at the end of this header, passed in the same record
    // as plug-in functions: one format is a count of 1 and a pointer to one GUID.
    virtual HRESULT SetCaptureFormat(FUNCTION_LIST* pVideoFormat) = 0;
    virtual HRESULT CaptureStart() = 0;
    virtual HRESULT CaptureStop() = 0;
    virtual HRESULT IsStreamRunning(LONG* plRunning) = 0;
    // A 32-bit count of bytes would not do: 525-line DV, at 120000 bytes a frame and 29.97 frames
    // a second, passes 4 GiB after about 20 minutes.
    virtual HRESULT SetSplitFileSize(ULONGLONG ullFileSize) = 0;
    virtual HRESULT SetDiskReserveSize(ULONGLONG ullReserveSize) = 0;
};

struct DISCARO_COM_INTERFACE IBasicTransmit : IUnknown {
    // Unlike IBasicReceive::Create this one takes the file name, so the two are not
    // interchangeable although both sit in slot 3.
    virtual HRESULT Create(LPWSTR pstrFileName) = 0;
    virtual HRESULT TransmitStart() = 0;
    virtual HRESULT TransmitAbort() = 0;
    virtual HRESULT SetBlank(DWORD dwStart, DWORD dwEnd) = 0;
};

struct DISCARO_COM_INTERFACE IBasicPreview : IUnknown {
    virtual HRESULT SetOwner(HWND hwndOwner) = 0;
    virtual HRESULT SetRect(RECT* prectMoniter) = 0;
    virtual HRESULT SetVisible(LONG lVisible) = 0;
    virtual HRESULT SetVolume(DWORD dwVolume) = 0;
};

struct DISCARO_COM_INTERFACE IBasicDeviceControl : IUnknown {
    // Takes the Command codes. The answer to an unknown code, 50, is positive and therefore passes
    // SUCCEEDED, so callers must compare with kUnknownCommandResult. For a Tapex seek the tape
    // position is joined to kCommandSeekBit: 0x1234 goes in as 0x10001234.
    virtual HRESULT DoCommand(DWORD dwCommand) = 0;
    // The value means nothing without its item: 3 is playing for item 1, a protected cassette for
    // item 2 and a deck for item 3.
    virtual HRESULT GetState(DWORD dwStateItem, DWORD* pdwState) = 0;
    virtual HRESULT GetTimecode(TIMECODE* pTimecode) = 0;
    virtual HRESULT SetStatusPolingEnable(DWORD dwEnable) = 0;
};

struct DISCARO_COM_INTERFACE IAdvancedReceive : IBasicReceive {
    virtual HRESULT CreateAdvancedReceive() = 0;
    // The string and start number match those of SetFileName, but here they belong to one batch
    // item, together with its start and end on the tape.
    virtual HRESULT AddBatchCaptureItem(DWORD dwStartATN, DWORD dwEndATN, LPWSTR pstrFileName, DWORD dwStartNumber) = 0;
    virtual HRESULT BatchCaptureStart() = 0;
    virtual HRESULT BatchCaptureAbort() = 0;
};

// The four inherited methods end at slot 6, so CreateAdvancedTransmit is slot 7. The inherited
// Create remains a separate method in slot 3.
struct DISCARO_COM_INTERFACE IAdvancedTransmit : IBasicTransmit {
    virtual HRESULT CreateAdvancedTransmit() = 0;
    virtual HRESULT AddTransmitFile(LPWSTR pstrFileName, DWORD dwAddType, DWORD dwStartFrame, DWORD dwEndFrame) = 0;
};

struct DISCARO_COM_INTERFACE IDVPluginOriginal : IUnknown {
    // Flags cross these interfaces as a 32-bit LONG; passing the address of a one-byte C++ bool
    // would let the callee write past it.
    virtual HRESULT IsTervaneDVDecoder(LONG* pbTervaneDVDecoder) = 0;
    virtual HRESULT GetVideoDecodeSize(LONG* plDecodeSize, LONG* pbInterlace) = 0;
    virtual HRESULT SetVideoDecodeSize(LONG lDecodeSize, LONG bInterlace) = 0;
};

struct DISCARO_COM_INTERFACE IM2TSPluginOriginal : IUnknown {
    virtual HRESULT GetVideoDecodeProperty(DWORD* pdwParam) = 0;
    virtual HRESULT SetVideoDecodeProperty(DWORD dwParam) = 0;
};

struct DISCARO_COM_INTERFACE IDVPluginMpegCapture : IUnknown {
    virtual HRESULT GetMpegVideoBitRate(LONG* rate) = 0;
    virtual HRESULT SetMpegVideoBitRate(LONG rate) = 0;
    virtual HRESULT GetMpegAudioBitRate(LONG* rate) = 0;
    virtual HRESULT SetMpegAudioBitRate(LONG rate) = 0;
};

// Declared ahead because GetRecInfo hands out pointers to it before its own definition further
// down.
struct IMediaRecInfo;

struct DISCARO_COM_INTERFACE IMediaInformation : IUnknown {
    virtual HRESULT GetTapeID(ULONGLONG* pullTapeID) = 0;
    virtual HRESULT GetLastRecID(DWORD* pdwLastRecID) = 0;
    virtual HRESULT ReadMIC() = 0;
    virtual HRESULT GetCassetteLabel(LPWSTR* ppstrCassetteLabel) = 0;
    virtual HRESULT IsCleaningTape(LONG* pbCleaningTape) = 0;
    virtual HRESULT GetRecInfoCount(DWORD* pdwCount) = 0;
    // How many entries were delivered comes back in pdwFetched, apart from the number asked for,
    // and only that many may be used. Each pointer delivered carries a reference for the caller to
    // release.
    virtual HRESULT GetRecInfo(DWORD dwRequest, IMediaRecInfo** ppRecInfo, DWORD* pdwFetched) = 0;
    virtual HRESULT ScanTape(DWORD dwParam) = 0;
    virtual HRESULT ScanAbort() = 0;
};

struct DISCARO_COM_INTERFACE IMediaRecInfo : IUnknown {
    virtual HRESULT GetRecID(DWORD* pdwRecID) = 0;
    virtual HRESULT GetRecPoint(DWORD* pdwRecStartPoint, DWORD* pdwRecEndPoint) = 0;
    // The order is that of SYSTEMTIME, with the day of the week before the day of the month. All
    // seven are WORD pointers, so the compiler does not catch two that are swapped.
    virtual HRESULT GetRecTime(WORD* pwYear, WORD* pwMonth, WORD* pwDayOfWeek, WORD* pwDay, WORD* pwHour,
                               WORD* pwMinute, WORD* pwSecond) = 0;
    virtual HRESULT GetRecDuration(DWORD* pdwDuration) = 0;
    virtual HRESULT GetRecTitle(LPWSTR* ppstrRecTitle) = 0;
};

// Implemented by a plug-in's inner device for the outside device-event
// manager: slot 3 gives the device display names it serves (a
// FUNCTION_LIST-shaped record of one task-allocated string pointer), slot 4
// takes a device-level event code.
struct DISCARO_COM_INTERFACE IEventManagerCallback : IUnknown {
    // The record is borrowed for its shape only: its pointer leads to string pointers here, so it
    // must be cast and never read as GUIDs.
    virtual HRESULT GetDisplayNames(FUNCTION_LIST* names) = 0;
    // These codes are not those of DeviceEvent: 2 means the device was removed here, but
    // kEventClosed there.
    virtual HRESULT OnDeviceEvent(DWORD code) = 0;
};

// ---------------------------------------------------------------- coclasses

// DV plug-in (Dovetta).
inline constexpr CLSID CLSID_DVDevicePlugin = Capvault::PluginId(0x0227CF53);
inline constexpr CLSID CLSID_DVDeviceCategory = Capvault::PluginId(0x0227CF54);
inline constexpr CLSID CLSID_DVDeviceMoniker = Capvault::PluginId(0x0227CF55);
inline constexpr CLSID CLSID_DVDevice = Capvault::PluginId(0x0227CF56);
inline constexpr CLSID CLSID_DVDevicePropertyPage = Capvault::PluginId(0x0227CF57);
// Tapex plug-in (Tessaro).
inline constexpr CLSID CLSID_M2TSDevicePlugin = Capvault::PluginId(0x0227CF58);
// The five Tapex classes follow the order of the DV ones, each identifier five higher: the DV
// category is 0x0227CF54 and this one 0x0227CF59.
inline constexpr CLSID CLSID_M2TSDeviceCategory = Capvault::PluginId(0x0227CF59);
inline constexpr CLSID CLSID_M2TSDeviceMoniker = Capvault::PluginId(0x0227CF5A);
inline constexpr CLSID CLSID_M2TSDevice = Capvault::PluginId(0x0227CF5B);
inline constexpr CLSID CLSID_M2TSDevicePropertyPage = Capvault::PluginId(0x0227CF5C);
// Recording information, one class for both.
inline constexpr CLSID CLSID_MediaRecInfo = Capvault::PluginId(0x0227CF80);

// ---------------------------------------------------------------- functions

namespace Capvault {

// The sixteen functions the DV plug-in announces, in order.
inline constexpr GUID kDvPluginFunctions[16] = {
    PluginId(0x0227CF90), PluginId(0x0227CF92), PluginId(0x0227CF95), PluginId(0x0227CF96),
    PluginId(0x0227CF97), PluginId(0x0227CF98), PluginId(0x0227CF99), PluginId(0x0227CFA0),
    PluginId(0x0227CFAA), PluginId(0x0227CFB0), PluginId(0x0227CFB4), PluginId(0x0227CFB5),
    PluginId(0x0227CFB6), PluginId(0x0227CFB7), PluginId(0x0227CFC2), PluginId(0x0227CFC3),
};

// The fifteen functions the Tapex plug-in announces, in order.
inline constexpr GUID kTapexPluginFunctions[15] = {
    PluginId(0x0227CF90), PluginId(0x0227CF92), PluginId(0x0227CF95), PluginId(0x0227CF96), PluginId(0x0227CF97),
    PluginId(0x0227CF98), PluginId(0x0227CF99), PluginId(0x0227CFA0), PluginId(0x0227CFA1), PluginId(0x0227CFAA),
    PluginId(0x0227CFB0), PluginId(0x0227CFD2), PluginId(0x0227CFD3), PluginId(0x0227CFD4), PluginId(0x0227CFD5),
};

// Capture formats (SetCaptureFormat) and the functions of device lookup.
inline constexpr GUID kFormatDv525 = PluginId(0x0227CFB4); // raw DV file
inline constexpr GUID kFormatDv625 = PluginId(0x0227CFB5);
// Neither this format nor its 625-line counterpart is among the announced functions above, so
// checking a capture format against kDvPluginFunctions would turn both away.
inline constexpr GUID kFormatDv525Mpeg = PluginId(0x0227CFCE); // MPEG file
inline constexpr GUID kFormatDv625Mpeg = PluginId(0x0227CFCF);
// Both Tapex formats are in kTapexPluginFunctions and not in the DV list, so they also tell the
// two plug-ins apart.
inline constexpr GUID kFormatTpx1 = PluginId(0x0227CFD2); // the Tapex plug-in's two
inline constexpr GUID kFormatTpx2 = PluginId(0x0227CFD3);
// The capture package listens for plug-in events of this function.
inline constexpr GUID kFunctionPluginEvents = PluginId(0x0227CF92);

} // namespace Capvault
