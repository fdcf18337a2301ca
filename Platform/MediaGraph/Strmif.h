/*
 * Fixes the contract between graph, filters and pins as pure virtual calls, plain structs and
 * result codes, with no behaviour of its own. An output pin and an input pin first agree on an
 * AM_MEDIA_TYPE, then on an IMemAllocator; after that, samples drawn from the allocator go
 * downstream through IMemInputPin::Receive, or are pulled from upstream through IAsyncReader.
 * Stop, Pause and Run reach a filter by IMediaFilter, while flushes, segments and the end of the
 * stream travel from pin to pin beside the data. The order of the virtual methods is the slot
 * order callers are compiled against, so a method moved or inserted breaks them. Success codes
 * other than S_OK carry meaning, so callers often have to compare with S_OK rather than test for
 * failure.
 */
#pragma once
// The interfaces of the filter graph, in the shape the filters of the suite
// are written against: pins and filters, media types and samples,
// allocators, the asynchronous reader, the graph and its control, events
// and seeking. Method order follows the platform's declarations.
#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "FormatStructs.h"
#include "Uuids.h"

#include <cstdint>

// Sample times, file positions and durations go through this type, so it is 64 bits wide whatever
// the compiler's long is.
typedef std::int64_t LONGLONG;
// Wide enough for a pointer: event parameters and the user values of IAsyncReader carry pointers
// as well as plain numbers.
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef double REFTIME; // seconds
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
// 16 bits, so names are written u"Input" and not L"Input": where wchar_t is 32 bits wide, an L
// literal would not convert to LPCWSTR.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// Where long has 64 bits, 0x80040209L is a positive number; the cast brings it to HRESULT, in
// which the top bit makes it negative and so a failure.
#define MG_HR(v) ((HRESULT)(v))
#ifndef VFW_S_NO_MORE_ITEMS
// The guard is on this one name but covers the whole table. A 0x0004xxxx code passes SUCCEEDED and
// a 0x8004xxxx code fails it, even when the low digits agree: the duplicate name codes are
// 0x0004022D, a success, and 0x8004022D, a failure.
#define VFW_S_NO_MORE_ITEMS MG_HR(0x00040103L)
#define VFW_S_DUPLICATE_NAME MG_HR(0x0004022DL)
#define VFW_S_STATE_INTERMEDIATE MG_HR(0x00040237L)
#define VFW_S_CANT_CUE MG_HR(0x00040268L)
#define VFW_S_PARTIAL_RENDER MG_HR(0x00040242L)
#define VFW_E_INVALIDMEDIATYPE MG_HR(0x80040200L)
#define VFW_E_INVALIDSUBTYPE MG_HR(0x80040201L)
#define VFW_E_ENUM_OUT_OF_SYNC MG_HR(0x80040203L)
#define VFW_E_ALREADY_CONNECTED MG_HR(0x80040204L)
#define VFW_E_FILTER_ACTIVE MG_HR(0x80040205L)
#define VFW_E_NO_TYPES MG_HR(0x80040206L)
#define VFW_E_NO_ACCEPTABLE_TYPES MG_HR(0x80040207L)
#define VFW_E_INVALID_DIRECTION MG_HR(0x80040208L)
#define VFW_E_NOT_CONNECTED MG_HR(0x80040209L)
#define VFW_E_NO_ALLOCATOR MG_HR(0x8004020AL)
#define VFW_E_RUNTIME_ERROR MG_HR(0x8004020BL)
#define VFW_E_BUFFER_NOTSET MG_HR(0x8004020CL)
#define VFW_E_BUFFER_OVERFLOW MG_HR(0x8004020DL)
#define VFW_E_BADALIGN MG_HR(0x8004020EL)
#define VFW_E_ALREADY_COMMITTED MG_HR(0x8004020FL)
#define VFW_E_BUFFERS_OUTSTANDING MG_HR(0x80040210L)
#define VFW_E_NOT_COMMITTED MG_HR(0x80040211L)
#define VFW_E_SIZENOTSET MG_HR(0x80040212L)
#define VFW_E_NO_CLOCK MG_HR(0x80040213L)
#define VFW_E_NO_SINK MG_HR(0x80040214L)
#define VFW_E_NO_INTERFACE MG_HR(0x80040215L)
#define VFW_E_NOT_FOUND MG_HR(0x80040216L)
#define VFW_E_CANNOT_CONNECT MG_HR(0x80040217L)
#define VFW_E_CANNOT_RENDER MG_HR(0x80040218L)
#define VFW_E_NO_TRANSPORT MG_HR(0x8004024BL)
#define VFW_E_NOT_STOPPED MG_HR(0x80040224L)
#define VFW_E_NOT_PAUSED MG_HR(0x80040225L)
#define VFW_E_NOT_RUNNING MG_HR(0x80040226L)
#define VFW_E_WRONG_STATE MG_HR(0x80040227L)
#define VFW_E_START_TIME_AFTER_END MG_HR(0x80040228L)
#define VFW_E_TYPE_NOT_ACCEPTED MG_HR(0x8004022AL)
#define VFW_E_SAMPLE_REJECTED MG_HR(0x8004022BL)
#define VFW_E_SAMPLE_REJECTED_EOS MG_HR(0x8004022CL)
#define VFW_E_DUPLICATE_NAME MG_HR(0x8004022DL)
#define VFW_E_TIMEOUT MG_HR(0x8004022EL)
#define VFW_E_SAMPLE_TIME_NOT_SET MG_HR(0x80040249L)
#define VFW_E_MEDIA_TIME_NOT_SET MG_HR(0x80040251L)
#define VFW_S_NO_STOP_TIME MG_HR(0x00040270L)
#define VFW_E_NOT_IN_GRAPH MG_HR(0x8004025FL)
#define VFW_E_UNSUPPORTED_STREAM MG_HR(0x80040265L)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL MG_HR(0x80004001L)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE MG_HR(0x80004002L)
#endif
#ifndef E_POINTER
#define E_POINTER MG_HR(0x80004003L)
#endif
#ifndef E_ABORT
#define E_ABORT MG_HR(0x80004004L)
#endif
#ifndef HRESULT_FROM_WIN32
// Zero and values that are already negative pass through unchanged; others get facility 7 and the
// failure bit, so error 5 becomes 0x80070005. The argument is evaluated more than once and must
// have no side effects.
#define HRESULT_FROM_WIN32(x)                                                                                          \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000)))
#endif

// Event codes. Codes from EC_USER on are private to a filter and its host;
// the graph hands their parameters on untouched and frees nothing of them.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
// The splitter and the MPEG audio decoder raise it with the failing HRESULT as first parameter and
// 0 as second, and send the end of the stream downstream as well.
#define EC_ERRORABORT 0x03
#define EC_TIME 0x04
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E
#define EC_USER 0x8000

// Seeking capabilities and flags.
enum AM_SEEKING_SEEKING_CAPABILITIES : DWORD {
    // Single bits, to be joined with OR: a source that can seek to an absolute position and tell
    // its duration reports at least 0x21.
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};
enum AM_SEEKING_SEEKING_FLAGS : DWORD {
    AM_SEEKING_NoPositioning = 0x0,
    // The low two bits are one number and not two flags: incremental is 3, which contains the
    // absolute bit. Test (flags & AM_SEEKING_PositioningBitsMask) ==
    // AM_SEEKING_AbsolutePositioning; testing the bit alone would take an incremental move for an
    // absolute one.
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    // From here on the values are modifiers outside the mask, which may be added to a positioning
    // mode.
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};

// GetBuffer flags and sample property flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// With this flag GetBuffer returns a failure when no buffer is free, instead of waiting for one.
#define AM_GBF_NOWAIT 4

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
// The same numbers appear as OAFilterState in IMediaControl::GetState, so they must not be
// renumbered. A filter goes from stopped to running by way of paused.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// Declared ahead because the structs and interfaces below point to one another in circles:
// PIN_INFO names a filter, and a filter hands out pins.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IReferenceClock;
struct IEnumMediaTypes;
struct IEnumPins;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;

// The formattype says which struct pbFormat points to, so check it and cbFormat before casting, as
// WaveFormatOf does in SystemFilters.cpp. A plain struct assignment copies the pointers alone and
// leaves two owners of one format block.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    // Counts when bFixedSizeSamples is set. For uncompressed sound it is the block align: 4 bytes
    // for 16-bit stereo.
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat; // CoTaskMemAlloc'ed
};

struct PIN_INFO {
    IBaseFilter* pFilter; // with a reference the caller releases
    PIN_DIRECTION dir;
    // The 128 units include the terminating zero, so a longer pin name has to be cut to 127.
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph; // with a reference the caller releases
};

// Serves both as a request and as an answer: SetProperties may grant other values than were asked,
// so a pin has to check the actual ones before it relies on them.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    // Bytes kept in front of the buffer that GetPointer returns; they come on top of cbBuffer.
    LONG cbPrefix;
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    // A value of 800 asks the sender for about 80 percent of its present rate.
    LONG Proportion; // 1000 = keeping up
    // Positive when the sample came too late, negative when it came early.
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// Next returns S_OK only when it hands out the full count and S_FALSE when it gives fewer, so a
// loop has to compare with S_OK. The pins come with references that the caller releases.
struct DISCARO_COM_INTERFACE IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** out) = 0;
};

struct DISCARO_COM_INTERFACE IEnumMediaTypes : IUnknown {
    // Each type returned is CoTaskMemAlloc'ed with its format: DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

struct DISCARO_COM_INTERFACE IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** out) = 0;
};

// Connect is called on one pin, which offers types to the other through ReceiveConnection; the pin
// that receives can refuse, and the first then tries another type or gives up.
struct DISCARO_COM_INTERFACE IPin : IUnknown {
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    // Fills the caller's struct with a copy whose format block the caller frees.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    // The string is allocated with CoTaskMemAlloc and freed by the caller; the same text given to
    // IBaseFilter::FindPin leads back to the pin.
    virtual HRESULT QueryId(LPWSTR* id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    // Comes in line with the samples, after the last one, and so on the streaming thread.
    virtual HRESULT EndOfStream() = 0;
    // Comes out of line, on another thread than Receive, which may be blocked at that moment. From
    // here until EndFlush the pin refuses samples, which lets the blocked thread return.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // Tells the start, stop and rate of the samples that follow. The sample times count from the
    // segment's start: with a segment starting at 5 s, a frame of the 6th second is stamped 1 s.
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct DISCARO_COM_INTERFACE IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct DISCARO_COM_INTERFACE IReferenceClock : IUnknown {
    // In units of 100 ns, so one second is 10,000,000.
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Nothing in the suite's graphs waits for the clock: conversions run as
    // fast as they can. The advise calls answer E_NOTIMPL.
    virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HANDLE event, DWORD_PTR* cookie) = 0;
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE semaphore,
                                   DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

struct DISCARO_COM_INTERFACE IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // May answer with a success code other than S_OK: VFW_S_STATE_INTERMEDIATE while a change is
    // still under way, VFW_S_CANT_CUE when a paused filter has no data to show.
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct DISCARO_COM_INTERFACE IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // A null graph tells the filter that it has left. The filter keeps the graph pointer without a
    // reference, since the graph already holds one on the filter and a second would close a cycle.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

// The Is calls answer S_OK for yes and S_FALSE for no. Both pass SUCCEEDED, so compare with S_OK.
struct DISCARO_COM_INTERFACE IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    // The capacity of the buffer; how much of it holds data is told by GetActualDataLength.
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_OK with a type, which the caller deletes, is given only when the format changes at this
    // sample; otherwise S_FALSE and a null pointer.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

// The order is SetProperties, Commit, GetBuffer, Decommit. GetBuffer waits while all buffers are
// out, and Decommit makes such a waiting call fail, which is how a streaming thread is freed on
// Stop.
struct DISCARO_COM_INTERFACE IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    // Called by a sample when its last reference goes, and not by the filters that use the sample.
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct DISCARO_COM_INTERFACE IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    // S_FALSE asks the sender to stop sending though nothing failed, as during a flush, so callers
    // compare with S_OK.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

// Offers reads in two ways: Request queues a sample that WaitForNext later hands back with its
// user value, and the SyncRead calls block until the bytes are there.
struct DISCARO_COM_INTERFACE IAsyncReader : IUnknown {
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    // The total is the full size and available the part that can be read now; they differ while a
    // source is still arriving.
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct DISCARO_COM_INTERFACE IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct DISCARO_COM_INTERFACE IGraphBuilder : IFilterGraph {
    // Direct connections only for now: the graphs of the suite name every
    // filter they use.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

struct DISCARO_COM_INTERFACE IMediaControl : IDispatch {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(BSTR file) = 0;
    virtual HRESULT AddSourceFilter(BSTR file, IDispatch** filter) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** collection) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** collection) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

struct DISCARO_COM_INTERFACE IMediaEvent : IDispatch {
    virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
    // Parameters may hold allocated memory or references, so each event taken has to be handed
    // back to FreeEventParams with the same code and values.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct DISCARO_COM_INTERFACE IMediaEventEx : IMediaEvent {
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// A renderer's window, in the platform's slot order.
struct DISCARO_COM_INTERFACE IVideoWindow : IDispatch {
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_WindowStyleEx(LONG style) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* autoShow) = 0;
    virtual HRESULT put_WindowState(LONG state) = 0;
    virtual HRESULT get_WindowState(LONG* state) = 0;
    virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG* palette) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT get_Left(LONG* left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT get_Top(LONG* top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
    virtual HRESULT get_BorderColor(LONG* color) = 0;
    virtual HRESULT put_BorderColor(LONG color) = 0;
    virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
    virtual HRESULT put_FullScreenMode(LONG mode) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wParam, LONG_PTR lParam) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT HideCursor(LONG hide) = 0;
    virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

// A sound renderer's level: volume in hundredths of a decibel (-10000 silent
// to 0 full), balance -10000 (left only) to 10000 (right only).
struct DISCARO_COM_INTERFACE IBasicAudio : IDispatch {
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;
};

struct DISCARO_COM_INTERFACE IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Positions are 64-bit integers in the current time format, usually 100 ns units: 1.5 s is
// 15,000,000. IMediaPosition tells the same moment as the double 1.5.
struct DISCARO_COM_INTERFACE IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* caps) = 0;
    // Takes the wanted bits in and gives back those that are supported: S_OK for all, S_FALSE for
    // some, a failure for none.
    virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    // The two flag words are independent, so a caller can move the stop position and leave the
    // current one with AM_SEEKING_NoPositioning.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

struct DISCARO_COM_INTERFACE IMediaPosition : IDispatch {
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
    virtual HRESULT get_StopTime(REFTIME* time) = 0;
    virtual HRESULT put_StopTime(REFTIME time) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
    virtual HRESULT put_PrerollTime(REFTIME time) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;
    virtual HRESULT CanSeekForward(LONG* can) = 0;
    virtual HRESULT CanSeekBackward(LONG* can) = 0;
};

struct DISCARO_COM_INTERFACE IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) = 0;
};

struct DISCARO_COM_INTERFACE IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) = 0;
};

struct DISCARO_COM_INTERFACE IQualityControl : IUnknown {
    // Quality messages go upstream, against the flow of the samples; self is the filter that sends
    // the message.
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};
