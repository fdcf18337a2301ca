/*
 * Puts a media analysis engine behind a COM object: a caller names a clip, has it identified and
 * prepacked, and then reads figures about its video or audio. Calls that touch engine_ are refused
 * while busy_ is up and otherwise take lock_; the queries do so through Guarded, which also turns
 * exceptions into a report and an HRESULT. PrePackAsync raises busy_ and starts Worker, which runs
 * the analysis without lock_ and passes progress and completion through the object's own sink
 * methods to the caller's sink. Scripts reach twelve members through a dispatch table whose
 * invokers unpack arguments and call the same methods. The last part writes and removes the
 * registry entries of two classes and lists them for the module's entry points.
 */
#include "PrePackObject.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "Com/ReportError.h"
#include "ComReportSink.h"
#include "PrePackMethodReports.h"
#include "PrePackReport.h"
#include "Registry/Registry.h"
#include "ServerObjects.h"
#include "WrittenIndexObject.h"

HMODULE DiscaroResourceModule_MirelStager();

namespace MirelStager {

using Discaro::Com::ReportError;
using Discaro::Com::ReportText;

// Counts live CPrePack objects: the constructor adds one and the destructor takes it away. Zero
// here is half of the idle condition given to the server entries at the end of the file.
std::atomic<long> g_objects{0};

namespace {

Discaro::Com::ModuleLock g_lock;

std::string PathOf(BSTR text)
{
    return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), 0xFFFD);
}

std::u16string Wide(std::string_view text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

// Byte offsets travel in a double's eight bytes as the integer's bits.
void StoreOffset(double* slot, std::int64_t value)
{
    // The bytes are copied, not converted, so the slot must be read back the same way. Offset -1
    // becomes eight 0xFF bytes, which read as a double are a NaN and not -1.0.
    std::memcpy(slot, &value, sizeof value);
}

// The engine's progress, handed to the caller's sink through the object's
// own sink; the event is up while a call is on its way.
class SinkProgress final : public ProgressReporter {
public:
    // Both arguments are borrowed. Worker makes this object on its stack while it holds a
    // reference on the sink, and the event is a member of the object that the same reference keeps
    // alive.
    SinkProgress(IMirelStagerProgress* sink, ProgressEvent& event) : sink_(sink), event_(event) { }
    HRESULT Report(std::int32_t toDo, std::int32_t done) override
    {
        // Set wakes a caller waiting in IsIPFThreadRunning before the sink is called, so a slow
        // sink does not delay it. The sink's own result goes back to the engine unchanged.
        event_.Set();
        const HRESULT hr = sink_->OnNotifyProgress(toDo, done);
        event_.Reset();
        return hr;
    }

private:
    IMirelStagerProgress* sink_;
    ProgressEvent& event_;
};

} // namespace

void InstallComReportSink()
{
    // Both statics belong to the function, so the sink outlives each object that reports through
    // it, and the set-up runs once however many objects are created at the same time on different
    // threads.
    static ComReportSink sink;
    static std::once_flag once;
    std::call_once(once, [] {
        Discaro::Com::SetReportResources(DiscaroResourceModule_MirelStager());
        // A sink that is already in place is kept; this one is only the fallback.
        if (GetReportSink() == nullptr) SetReportSink(&sink);
    });
}

// Event -------------------------------------------------------------------

void ProgressEvent::Set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    // The count is what waiters look at. It only grows, so a signal is still visible to a waiter
    // that gets the mutex after Reset has already lowered set_.
    ++signals_;
    changed_.notify_all();
}

// Lowers the state but leaves signals_ alone; taking the count back as well would make a waiter
// that has not run yet miss the signal.
void ProgressEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

// Waits for a signal raised after the call began, not for the event to be up. With signals_ at 7
// on entry, a Set makes it 8, and the waiter returns true even if Reset came straight after.
// Signals from before the call do not count, a wake-up without a new signal goes back to waiting,
// and false means the time ran out.
bool ProgressEvent::WaitForSignal(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t seen = signals_;
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signals_ != seen; });
}

// Object ------------------------------------------------------------------

CPrePack::CPrePack()
{
    // Done before any method can run, because the methods report their failures through this sink.
    InstallComReportSink();
    ++g_objects;
}

CPrePack::~CPrePack()
{
    // A sink is still held here only if no completion took it away. A running worker keeps its own
    // references on the object, so the destructor cannot run beneath it.
    if (clientSink_) clientSink_->Release();
    --g_objects;
}

// Maps an interface id to the matching base of this object. Each cast is needed because the bases
// lie at different addresses, and a void pointer loses the information to adjust it later.
// IDispatch is reached by way of IMirelStager, so the same pointer is given each time. No
// reference is added, and IID_IUnknown gets null here, which is why the IObjectSafety methods test
// for it on their own.
void* CPrePack::GetInterface(REFIID iid)
{
    if (iid == IID_IMirelStager) return static_cast<IMirelStager*>(this);
    if (iid == IID_IPREPACK) return static_cast<IPREPACK*>(this);
    if (iid == IID_IPREPACKVideo) return static_cast<IPREPACKVideo*>(this);
    if (iid == IID_IPREPACKAudio) return static_cast<IPREPACKAudio*>(this);
    if (iid == IID_IMirelStagerProgress) return static_cast<IMirelStagerProgress*>(this);
    if (iid == IID_IDispatch) return static_cast<IDispatch*>(static_cast<IMirelStager*>(this));
    if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
    return nullptr;
}

namespace {

// What a prepack reports of a failure that is not the analysis's own.
HRESULT PrePackUnhandled(const char*)
{
    // The text passed to the handler is not used: each failure that ends here is reported with the
    // same words and becomes E_FAIL. PrePack and Worker both hand this function to MethodFrame.
    ReportError(1, -1, ReportText::Text(u"PrePack Unhandled Exception"), u"PREPACK", 564, CLSID_NULL, IID_IMirelStager,
                nullptr, 0, E_FAIL);
    return E_FAIL;
}

} // namespace

// Reports one method's failure from its fixed record: the record supplies the text and the line
// number, and its eaui flag picks which of the two source names is shown.
void CPrePack::ReportMethod(const MethodReport& report)
{
    ReportError(1, -1, ReportText::Text(report.text), report.eaui ? u"PREPACK_EAUI" : u"PREPACK", report.line,
                CLSID_PrePack, IID_IPREPACK, nullptr, 0, E_FAIL);
}

template <class F>
HRESULT CPrePack::Guarded(const MethodReport& report, F&& body)
{
    // The test before the lock refuses a call at once while a worker has the engine. Worker never
    // takes lock_, so busy_ alone keeps other calls away from it; lock_ orders the calls among
    // themselves. A call that got past both tests holds lock_, and PrePackAsync has to wait for it
    // before it touches the engine.
    if (busy_.load()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A prepack that started while this call waited for the lock owns the
    // engine now.
    if (busy_.load()) return E_UNEXPECTED;
    try {
        // The caller's output pointers are written inside the body, so a body that throws before
        // its assignment leaves the caller's value as it was, unless the method stores something
        // beforehand.
        body();
        return S_OK;
    } catch (const CPrePackException& error) {
        ReportMethod(report);
        // An index the caller gave that names nothing is the caller's fault.
        return error.GetResult() == E_INVALIDARG ? E_INVALIDARG : E_FAIL;
    } catch (...) {
        ReportMethod(report);
        return E_FAIL;
    }
}

// Identification, checks and prepacking -------------------------------------

HRESULT CPrePack::IdentifyMediaAsset(BSTR ESFilename, GUID* MediaType, GUID* SubType, BSTR* TypeName,
                                     VARIANT_BOOL* RawData, VARIANT_BOOL* IsDVDMLCompatible, VARIANT_BOOL* CanPrePack)
{
    // All outputs are required, and they are checked before the engine is given the new file, so a
    // bad call does not change the current clip.
    if (!ESFilename || !MediaType || !SubType || !TypeName || !RawData || !IsDVDMLCompatible || !CanPrePack)
        return E_POINTER;
    if (busy_.load()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A prepack that started while this call waited for the lock owns the
    // engine now.
    if (busy_.load()) return E_UNEXPECTED;
    try {
        // A file that cannot be set is a failure and returns the engine's own code. From here on
        // the engine holds this clip, even if the identification below does not succeed.
        engine_.SetFile(PathOf(ESFilename));
    } catch (const CPrePackException& error) {
        return error.GetResult();
    } catch (...) {
        return E_FAIL;
    }
    IdentifyResult result;
    try {
        engine_.Identify(&result);
    } catch (const CPrePackException&) {
        // A clip the engine cannot identify is an answer, not an error: S_FALSE, with no output
        // written. The caller must test for S_OK, since SUCCEEDED is true for S_FALSE too.
        return S_FALSE;
    } catch (...) {
        return E_FAIL;
    }
    // The one step that can still fail comes before the first output is written, so the caller
    // gets either all seven results or none. On S_OK the string belongs to the caller, who frees
    // it as usual for a BSTR.
    BSTR name = Discaro::Com::AllocBstr(Wide(result.typeName));
    if (!name) return S_FALSE;
    // The two GUID types are copied byte for byte; the assertion stops the build if their sizes
    // ever differ, since the copies below would then read or write past the end.
    static_assert(sizeof(GUID) == sizeof(PrepackGuid));
    std::memcpy(MediaType, &result.mediaType, sizeof(GUID));
    std::memcpy(SubType, &result.subType, sizeof(GUID));
    *TypeName = name;
    *RawData = result.rawData ? VARIANT_TRUE : VARIANT_FALSE;
    *IsDVDMLCompatible = result.dvdmlCompatible ? VARIANT_TRUE : VARIANT_FALSE;
    *CanPrePack = result.canPrePack ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Answers through the HRESULT alone: S_OK for yes and E_FAIL for no. A plain no is not reported,
// while an exception is. A caller that must tell a no from a failure uses IsPrePackedEx.
HRESULT CPrePack::IsPrePacked(BSTR ESFilename)
{
    if (busy_.load()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A prepack that started while this call waited for the lock owns the
    // engine now.
    if (busy_.load()) return E_UNEXPECTED;
    try {
        return engine_.IsPrePacked(PathOf(ESFilename)) ? S_OK : E_FAIL;
    } catch (const CPrePackException& error) {
        ReportMethod(kReportIsPrePacked);
        return error.GetResult();
    } catch (...) {
        ReportMethod(kReportIsPrePacked);
        return E_FAIL;
    }
}

// Here a no is S_OK with VARIANT_FALSE, so a failing HRESULT means that the question could not be
// answered. The busy test comes first, so during a prepack even a null pointer gets E_UNEXPECTED.
HRESULT CPrePack::IsPrePackedEx(BSTR ESFilename, VARIANT_BOOL* pbRetValue)
{
    if (busy_.load()) return E_UNEXPECTED;
    if (!pbRetValue) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
        *pbRetValue = engine_.IsPrePacked(PathOf(ESFilename)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (const CPrePackException& error) {
        ReportMethod(kReportIsPrePackedEx);
        return error.GetResult();
    } catch (...) {
        ReportMethod(kReportIsPrePackedEx);
        return E_FAIL;
    }
}

HRESULT CPrePack::LoadPrePack(BSTR ESFilename)
{
    // The path is converted inside the body, so an exception from the conversion is caught and
    // reported like one from the engine.
    return Guarded(kReportLoadPrePack, [&] { engine_.LoadPrePack(PathOf(ESFilename)); });
}

// The multiplexer and the conversion queue prepack through this entry and
// need the work done: it runs the analysis on the caller's thread.
HRESULT CPrePack::PrePack(BSTR ESFilename)
{
    if (busy_.load()) return E_UNEXPECTED;
    // The lock is held for the whole analysis and busy_ stays down, so calls from other threads
    // wait here until it is done. During PrePackAsync they are refused instead.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A prepack that started while this call waited for the lock owns the
    // engine now.
    if (busy_.load()) return E_UNEXPECTED;
    return Discaro::Com::MethodFrame(
        [&] {
            // The order matters: Identify works on the file that SetFile chose, and PrePack on
            // what Identify found. The null argument means that nobody is told of progress.
            engine_.SetFile(PathOf(ESFilename));
            engine_.Identify();
            engine_.PrePack(nullptr);
            return S_OK;
        },
        PrePackUnhandled);
}

// Sets and identifies the file on the caller's thread, then leaves the analysis to a detached
// worker. S_OK therefore says only that the worker has started; the outcome comes through
// OnComplete. If this method fails, no worker runs and the sink gets no call. A null sink is
// allowed: the work is done, and IsIPFThreadRunning tells when it has ended.
HRESULT CPrePack::PrePackAsync(BSTR ESFilename, IMirelStagerProgress* ProgressNotification)
{
    // One caller wins the busy flag; every other call is refused at once.
    bool idle = false;
    // Test and set are one atomic step, so of two callers arriving together exactly one goes on.
    // From here each way out must either start a worker, which lowers the flag in OnComplete, or
    // lower it below.
    if (!busy_.compare_exchange_strong(idle, true)) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    {
        // Waits for a call that was already using the engine when the flag went up. The lock is
        // given back before the worker starts; by then busy_ turns new calls away.
        std::lock_guard<std::recursive_mutex> lock(lock_);
        try {
            engine_.SetFile(PathOf(ESFilename));
            engine_.Identify();
        } catch (...) {
            hr = E_FAIL;
        }
    }
    {
        std::lock_guard<std::mutex> lock(sinkLock_);
        // The new sink gains its reference before the old one loses its own. If both are the same
        // object, the other order could destroy it in between.
        if (ProgressNotification) ProgressNotification->AddRef();
        if (clientSink_) clientSink_->Release();
        clientSink_ = ProgressNotification;
    }
    if (SUCCEEDED(hr)) {
        // The worker holds the object, and reports through the object's own
        // sink (the hand-over to its thread is a counted pass-through).
        Discaro::Com::Ptr<IMirelStagerProgress> hold(static_cast<IMirelStagerProgress*>(this), true);
        // A second reference on the same object. Worker gives back two, one through its sink
        // argument and one through this, so two have to be handed over.
        Discaro::Com::Ptr<IMirelStagerProgress> sink(hold);
        try {
            // Starting a thread can throw. Both Ptrs then still own their references and give them
            // back, and the code below drops the sink and the flag. The worker may even finish
            // before the two Detach calls; that is harmless, because Detach only forgets the
            // pointer and does not touch the object.
            std::thread(&CPrePack::Worker, this, sink.Get()).detach();
            // Both references are the worker's now.
            hold.Detach();
            sink.Detach();
            return S_OK;
        } catch (...) {
            hr = E_FAIL;
        }
    }
    {
        // Reached only when no worker took over. The sink is cleared before busy_ falls: with the
        // flag down first, another PrePackAsync could store its sink and have it released here.
        std::lock_guard<std::mutex> lock(sinkLock_);
        if (clientSink_) clientSink_->Release();
        clientSink_ = nullptr;
    }
    busy_.store(false);
    return hr;
}

// Body of the detached thread. It uses engine_ without lock_, which holds because busy_ stays up
// until OnComplete, and that call comes after engine_.PrePack has returned. It owns the two
// references PrePackAsync detached and must release both on each path.
void CPrePack::Worker(IMirelStagerProgress* sink)
{
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A short pulse: it wakes a caller already waiting in IsIPFThreadRunning as soon as the thread
    // runs.
    progress_.Set();
    progress_.Reset();
    // If the apartment could not be entered, the analysis is skipped and this code becomes the
    // result that OnComplete delivers.
    HRESULT result = entered;
    if (SUCCEEDED(entered)) {
        SinkProgress reporter(sink, progress_);
        result = Discaro::Com::MethodFrame(
            [&] {
                engine_.PrePack(&reporter);
                return S_OK;
            },
            PrePackUnhandled);
    }
    // Also when the thread could not enter its apartment: the caller waits
    // for a completion, and the busy flag comes down with it.
    progress_.Set();
    // One of one done closes the progress, after a failure as well; the outcome is carried by
    // OnComplete alone. Both calls land in this object's own methods, which pass them on to the
    // caller's sink.
    sink->OnNotifyProgress(1, 1);
    sink->OnComplete(result);
    // Balances CoInitializeEx, which needs this after each success, S_FALSE included, and must not
    // have it after a failure.
    if (SUCCEEDED(entered)) CoUninitialize();
    // First of the two references. The Release after it may destroy the object, so no member may
    // be used beyond that point.
    sink->Release();
    // The worker's own hold on the object goes last.
    static_cast<IMirelStagerProgress*>(this)->Release();
}

HRESULT CPrePack::IsIPFThreadRunning(VARIANT_BOOL* vbRunning)
{
    // Waits up to half a second for news, so a caller that polls in a loop does not spin. With a
    // worker that reports after 40 ms the call returns after about 40 ms; with a silent one, after
    // 500 ms. An idle object answers at once. The flags are read again afterwards, since the
    // signal may have been the last one.
    if (busy_.load() || completing_.load()) progress_.WaitForSignal(500);
    // Progress and completion arrive on the worker's thread: no message
    // queue of the caller has to run for them.
    if (vbRunning) *vbRunning = busy_.load() || completing_.load() ? VARIANT_TRUE : VARIANT_FALSE;
    return vbRunning ? S_OK : E_POINTER;
}

HRESULT CPrePack::OnNotifyProgress(LONG ToDo, LONG Done)
{
    Discaro::Com::Ptr<IMirelStagerProgress> client;
    {
        std::lock_guard<std::mutex> lock(sinkLock_);
        // The sink is copied with a reference of its own, and the call is made after sinkLock_ is
        // released. The client may therefore call back into this object, and it stays alive even
        // if clientSink_ changes meanwhile. Queries made from this callback get E_UNEXPECTED,
        // because busy_ is still up.
        client = Discaro::Com::Ptr<IMirelStagerProgress>(clientSink_, true);
    }
    if (!client) return S_OK;
    return client->OnNotifyProgress(ToDo, Done);
}

HRESULT CPrePack::OnComplete(HRESULT Result)
{
    // The caller that waits on IsIPFThreadRunning sees the end only once
    // its own sink has been told; queries made from that sink already work.
    completing_.store(true);
    // The flag falls only after completing_ has gone up, and IsIPFThreadRunning reads them the
    // other way round, busy_ first. In that order it cannot find both down before the client has
    // been told.
    busy_.store(false);
    Discaro::Com::Ptr<IMirelStagerProgress> client;
    {
        std::lock_guard<std::mutex> lock(sinkLock_);
        // Takes over the reference that clientSink_ held instead of adding one, which is why the
        // member is set to null without a Release.
        client = Discaro::Com::Ptr<IMirelStagerProgress>(clientSink_);
        clientSink_ = nullptr;
    }
    const HRESULT hr = client ? client->OnComplete(Result) : S_OK;
    // The client's sink is released before completing_ falls, so a caller that sees the run as
    // ended knows this reference is gone too.
    client.Reset();
    completing_.store(false);
    // Wakes a caller in IsIPFThreadRunning right after the flag has fallen, so it need not sit out
    // the rest of its 500 ms.
    progress_.Set();
    return hr;
}

HRESULT CPrePack::SetLPCMParameters(E_PrepackSampleRate SampleRate, E_PrepackSampleQuantisation SampleQuantisation,
                                    INT iNumberChannels)
{
    return Guarded(kReportSetLPCMParameters,
                   [&] { engine_.SetLPCMParameters(SampleRate, SampleQuantisation, iNumberChannels, true); });
}

// Engine queries ------------------------------------------------------------

HRESULT CPrePack::GetDuration(INT* piNumberFrames)
{
    return Guarded(kReportGetDuration, [&] { *piNumberFrames = engine_.GetDuration(); });
}

HRESULT CPrePack::GetMaxBitRate(INT* piMaxrate)
{
    return Guarded(kReportGetMaxBitRate, [&] { *piMaxrate = engine_.GetMaxBitRate(); });
}

HRESULT CPrePack::GetTotalRawSize(LONGLONG* O_i64TotalRawSize)
{
    return Guarded(kReportGetTotalRawSize, [&] { *O_i64TotalRawSize = engine_.GetTotalRawSize(); });
}

HRESULT CPrePack::GetTimecodeSMPTE(UINT* O_uiBCD)
{
    return Guarded(kReportGetTimecodeSMPTE, [&] {
        // The caller's word is an input as well: the engine gets its value and changes a local
        // copy. If the engine throws, the caller's word keeps its old value.
        std::uint32_t bcd = *O_uiBCD;
        engine_.GetTimecodeSMPTE(bcd);
        *O_uiBCD = bcd;
    });
}

// Forwards to the audio interface's method, which brings its own Guarded call, so a failure is
// reported under GetBitRate's record. GetDVDBitRateEx works in the same way.
HRESULT CPrePack::GetBitRateEx(INT* pBitRate)
{
    return static_cast<IPREPACKAudio*>(this)->GetBitRate(pBitRate);
}

HRESULT CPrePack::GetDVDBitRateEx(INT* pBitRate)
{
    return static_cast<IPREPACKAudio*>(this)->GetDVDBitRate(pBitRate);
}

HRESULT CPrePack::GetPackType(E_PrepackPackType* pPackType)
{
    return Guarded(kReportGetPackType, [&] {
        // Whatever is not MPEG video is asked as audio, a clip of unidentified kind included, so
        // it is AudioFor that has to refuse such a clip.
        const std::int32_t type = engine_.Kind() == StreamKind::MpegVideo
            ? engine_.VideoFor(QueryClass::Either).GetPackType()
            : engine_.AudioFor(QueryClass::Either).GetPackType();
        *pPackType = static_cast<E_PrepackPackType>(type);
    });
}

// Sequence-level video queries ------------------------------------------------

#define VIDEO_QUERY(Method, Out, Type, Call)                                                                           \
    HRESULT CPrePack::Method(Type* Out)                                                                                \
    {                                                                                                                  \
        return Guarded(kReport##Method,                                                                                \
                       [&] { *Out = static_cast<Type>(engine_.VideoFor(QueryClass::Video).Call()); });                 \
    }

// Each line below becomes a whole method. The name of its report record is pasted together from
// kReport and the method's name, so a new line needs a record with exactly that name. The engine
// is asked before the assignment, so a failed query leaves the caller's value unchanged.
VIDEO_QUERY(GetVideoType, pVideoType, E_PrepackVideoType, GetVideoType)
VIDEO_QUERY(GetTVSystem, pTVSystem, E_PrepackTVSystem, GetTVSystem)
VIDEO_QUERY(GetVideoSize, pVideoSize, E_PrepackVideoSize, GetVideoSize)
VIDEO_QUERY(GetAspectRatio, pAspectRatio, E_PrepackAspectRatio, GetAspectRatio)
VIDEO_QUERY(GetPanScanMode, pPanScanMode, E_PrepackPanScanMode, GetPanScanMode)
VIDEO_QUERY(GetLine21Type, pLine21Type, E_PrepackLine21Mode, GetLine21Type)
VIDEO_QUERY(GetNumberGop, piNumberGop, INT, GetNumberGop)
#undef VIDEO_QUERY

HRESULT CPrePack::GetVideoSizeAsXY(INT* piX, INT* piY)
{
    return Guarded(kReportGetVideoSizeAsXY, [&] {
        // Locals collect both numbers first, so a failure cannot leave the caller with one new and
        // one old value.
        std::int32_t x = 0, y = 0;
        engine_.VideoFor(QueryClass::Video).GetVideoSizeAsXY(x, y);
        *piX = x;
        *piY = y;
    });
}

HRESULT CPrePack::GetQuantizerMatrixPointer(INT iGop, INT iQuantizerType, LONGLONG* pi64Pointer)
{
    return Guarded(kReportGetQuantizerMatrixPointer, [&] {
        *pi64Pointer = engine_.VideoFor(QueryClass::Video).GetQuantizerMatrixPointer(iGop, iQuantizerType);
    });
}

HRESULT CPrePack::GetSeqHeaderCode(INT I_iTimeCodeIn, E_PrepackSeqHeaderCode* O_pSeqHeaderCode)
{
    return Guarded(kReportGetSeqHeaderCode, [&] {
        *O_pSeqHeaderCode = static_cast<E_PrepackSeqHeaderCode>(
            engine_.VideoFor(QueryClass::VideoOnly).GetSeqHeaderCode(I_iTimeCodeIn));
    });
}

HRESULT CPrePack::GetRepeatFirstField(INT I_iTimeCodeIn, E_PrepackRFF* O_eRepeatRFF)
{
    return Guarded(kReportGetRepeatFirstField, [&] {
        *O_eRepeatRFF =
            static_cast<E_PrepackRFF>(engine_.VideoFor(QueryClass::VideoOnly).GetRepeatFirstField(I_iTimeCodeIn));
    });
}

HRESULT CPrePack::GetSizeOfSeqHeader(INT I_iGopIndex, BSTR I_ESFileName, LONG* O_lgSHCSize)
{
    return Guarded(kReportGetSizeOfSeqHeader, [&] {
        *O_lgSHCSize = engine_.VideoFor(QueryClass::VideoOnly).GetSizeOfSeqHeader(I_iGopIndex, PathOf(I_ESFileName));
    });
}

// GOP navigation ----------------------------------------------------------------

#define NEAREST_QUERY(Method, In, Out, Call, Mode)                                                                     \
    HRESULT CPrePack::Method(INT In, INT* Out)                                                                         \
    {                                                                                                                  \
        return Guarded(kReport##Method, [&] { *Out = engine_.VideoFor(QueryClass::Video).Call(In, Mode); });           \
    }

// The last argument is the search direction for the engine: 0 takes the nearest, 1 the previous
// and 2 the next one. The three top-field methods use the same numbers with a different engine
// call.
NEAREST_QUERY(GetNearestGOPFrame, TimeCodeIn, TimeCodeOut, GetNearestGopFrame, 0)
NEAREST_QUERY(GetNearestPreviousGOPFrame, iTimeCodeIn, piTimeCodeOut, GetNearestGopFrame, 1)
NEAREST_QUERY(GetNearestNextGOPFrame, iTimeCodeIn, piTimeCodeOut, GetNearestGopFrame, 2)
NEAREST_QUERY(GetNearestGOPFrame2TopField, TimeCodeIn, pTimeCodeOut, GetNearestGopFrameToTopField, 0)
NEAREST_QUERY(GetNearestPreviousGOPFrame2TopField, TimeCodeIn, pTimeCodeOut, GetNearestGopFrameToTopField, 1)
NEAREST_QUERY(GetNearestNextGOPFrame2TopField, TimeCodeIn, pTimeCodeOut, GetNearestGopFrameToTopField, 2)
#undef NEAREST_QUERY

HRESULT CPrePack::GetGopIndex(INT iTimeCodeIn, INT* piGopIndex)
{
    return Guarded(kReportGetGopIndex,
                   [&] { *piGopIndex = engine_.VideoFor(QueryClass::Video).GetGopIndex(iTimeCodeIn); });
}

HRESULT CPrePack::GetClosedGop(INT iTimeCodeIn, E_PrepackClosedGop* pClosedGop)
{
    return Guarded(kReportGetClosedGop, [&] {
        *pClosedGop = static_cast<E_PrepackClosedGop>(engine_.VideoFor(QueryClass::Video).GetClosedGopAt(iTimeCodeIn));
    });
}

HRESULT CPrePack::GetGopReferenceEndAddress(INT iGop, INT iType, UINT* piAddress)
{
    return Guarded(kReportGetGopReferenceEndAddress,
                   [&] { *piAddress = engine_.VideoFor(QueryClass::Video).GetGopReferenceEndAddress(iGop, iType); });
}

HRESULT CPrePack::GetByteOffset(INT iTimeIn, double* pdByteOffset)
{
    return Guarded(kReportGetByteOffset, [&] {
        // Fetched before the slot is touched: if the engine refuses a video query for this clip,
        // the caller's eight bytes stay as they were.
        CVideoIPF& video = engine_.VideoFor(QueryClass::Video);
        std::int64_t offset = -1;
        // The marker goes in before the search, so if the search throws the caller finds the bits
        // of integer -1 and no leftover from an earlier call.
        StoreOffset(pdByteOffset, offset);
        video.GetByteOffset(iTimeIn, offset);
        StoreOffset(pdByteOffset, offset);
    });
}

HRESULT CPrePack::GetSafeByteOffset(INT I_TimeCodeIn, double* O_dbllByteOffset)
{
    return Guarded(kReportGetSafeByteOffset, [&] {
        CVideoIPF& video = engine_.VideoFor(QueryClass::Video);
        std::int64_t offset = -1;
        // As in GetByteOffset, -1 is stored once the video part is at hand and before the search
        // can throw.
        StoreOffset(O_dbllByteOffset, offset);
        video.GetSafeByteOffset(I_TimeCodeIn, offset);
        StoreOffset(O_dbllByteOffset, offset);
    });
}

HRESULT CPrePack::GetSafeByteOffsetGopUnit(INT I_TimeCodeIn, double* O_pdblByteOffset)
{
    return Guarded(kReportGetSafeByteOffsetGopUnit, [&] {
        CVideoIPF& video = engine_.VideoFor(QueryClass::Video);
        std::int64_t offset = -1;
        StoreOffset(O_pdblByteOffset, offset);
        video.GetSafeByteOffsetGopUnit(I_TimeCodeIn, offset);
        StoreOffset(O_pdblByteOffset, offset);
    });
}

HRESULT CPrePack::SetNearestGOP(ULONG I_dwField, ULONG* O_GOPNo, ULONG* O_NowField)
{
    return Guarded(kReportSetNearestGOP, [&] {
        std::uint32_t gop = 0, field = 0;
        engine_.VideoFor(QueryClass::VideoOnly).SetNearestGop(I_dwField, gop, field);
        *O_GOPNo = gop;
        *O_NowField = field;
    });
}

HRESULT CPrePack::GetNextGop(LONG* O_bEndFlag)
{
    // Declared outside the body because it is needed after Guarded returns. At the end of the list
    // the caller gets both a flag of 1 and E_FAIL, with nothing reported. A real failure is
    // reported and leaves the flag unwritten, so a caller who presets it to 0 can tell the two
    // apart.
    bool end = false;
    const HRESULT hr = Guarded(kReportGetNextGop, [&] {
        engine_.VideoFor(QueryClass::VideoOnly).NextGop(end);
        *O_bEndFlag = end ? 1 : 0;
    });
    // The end of the list is an answer, not a failure to report.
    return SUCCEEDED(hr) && end ? E_FAIL : hr;
}

// Picture level and PVF counters ------------------------------------------------

#define GOP_QUERY(Method, Out, Call)                                                                                   \
    HRESULT CPrePack::Method(INT iGop, INT* Out)                                                                       \
    {                                                                                                                  \
        return Guarded(kReport##Method, [&] { *Out = engine_.VideoFor(QueryClass::Video).Call(iGop); });               \
    }

// The index goes to the engine as it came. If the engine refuses it with E_INVALIDARG, Guarded
// passes that code through, and other failures become E_FAIL.
GOP_QUERY(GetNumberFramesInGop, piNumberFrames, GetNumberFramesInGop)
GOP_QUERY(GetIpictureTemporalReference, piIpictureReference, GetIPictureTemporalReference)
GOP_QUERY(GetPVFStartIndexInGop, piPVFStartIndex, GetPVFStartIndexInGop)
GOP_QUERY(GetPVFPacksInGop, piNumberPVFPacks, GetPVFPacksInGop)
GOP_QUERY(GetExistDummyPVF, piExistDummyPVF, GetExistDummyPVF)
#undef GOP_QUERY

#define PICTURE_QUERY(Method, Type, Out, Call)                                                                         \
    HRESULT CPrePack::Method(INT iGop, INT iPictIndex, Type* Out)                                                      \
    {                                                                                                                  \
        return Guarded(kReport##Method,                                                                                \
                       [&] { *Out = static_cast<Type>(engine_.VideoFor(QueryClass::Video).Call(iGop, iPictIndex)); }); \
    }

PICTURE_QUERY(GetPictureCodingType, E_PrepackPictureCodingType, pPictureCodingType, GetPictureCodingType)
PICTURE_QUERY(GetPictureStructure, E_PrepackPictureStructure, pPictureStructure, GetPictureStructure)
PICTURE_QUERY(GetRFF, E_PrepackRFF, pRepeatFirstField, GetRFF)
PICTURE_QUERY(GetTFF, E_PrepackTFF, pTopFieldFirst, GetTFF)
PICTURE_QUERY(GetPictStartPointer, LONGLONG, pi64Pointer, GetPictStartPointer)
#undef PICTURE_QUERY

HRESULT CPrePack::GetPVFOffsetInFrame(INT iGop, INT iFrame, INT* piPVFOffset)
{
    return Guarded(kReportGetPVFOffsetInFrame,
                   [&] { *piPVFOffset = engine_.VideoFor(QueryClass::Video).GetPVFOffsetInFrame(iGop, iFrame); });
}

HRESULT CPrePack::GetFrameType(INT iTimeIn, E_PrepackPictureCodingType* pFrameType)
{
    return Guarded(kReportGetFrameType, [&] {
        *pFrameType =
            static_cast<E_PrepackPictureCodingType>(engine_.VideoFor(QueryClass::Video).GetFrameType(iTimeIn));
    });
}

HRESULT CPrePack::GetTotalNumberFrames(INT* pNumberFrames)
{
    return Guarded(kReportGetTotalNumberFrames, [&] {
        // Only audio clips have this count. The throw for video happens inside Guarded, so it is
        // reported like other failures and the output stays unwritten.
        if (engine_.Kind() == StreamKind::MpegVideo)
            ThrowPrepack("The Prepack function GetTotalNumberFrames is non suported for MPEG2 files (%s)",
                         engine_.ClipPath().c_str());
        *pNumberFrames = static_cast<INT>(engine_.AudioFor(QueryClass::Audio).Header().frameCount.value);
    });
}

HRESULT CPrePack::GetListOfPict(BSTR I_ESFileName, LONG* O_bEndFlag, LONG* O_bSHCFlag)
{
    bool end = false, header = false;
    const HRESULT hr = Guarded(kReportGetListOfPict, [&] {
        engine_.VideoFor(QueryClass::VideoOnly).GetListOfPict(PathOf(I_ESFileName), end, header);
    });
    // Both flags are written together and only after success, so a failed call leaves the two
    // outputs alone.
    if (SUCCEEDED(hr)) {
        *O_bEndFlag = end ? 1 : 0;
        *O_bSHCFlag = header ? 1 : 0;
    }
    return hr;
}

HRESULT CPrePack::GetNextPict(LONG* O_bEndFlag, E_PrepackPictureCodingType* O_eType, ULONG* O_dwSize,
                              E_PrepackRFF* O_eRFF, E_PrepackTFF* O_eTFF)
{
    // Starts out zeroed, so fields the engine does not fill at the end of the list reach the
    // caller as 0 and not as stray memory.
    CVideoIPF::PictureEntry entry{};
    bool more = false;
    const HRESULT hr =
        Guarded(kReportGetNextPict, [&] { more = engine_.VideoFor(QueryClass::VideoOnly).GetNextPict(entry); });
    // The engine says whether there was a picture, the caller gets the opposite, an end flag.
    // Unlike GetNextGop, the end comes with S_OK here, so a loop has to test the flag and not the
    // HRESULT.
    if (SUCCEEDED(hr)) {
        *O_bEndFlag = more ? 0 : 1;
        *O_eType = static_cast<E_PrepackPictureCodingType>(entry.type);
        *O_dwSize = entry.size;
        *O_eRFF = static_cast<E_PrepackRFF>(entry.rff);
        *O_eTFF = static_cast<E_PrepackTFF>(entry.tff);
    }
    return hr;
}

HRESULT CPrePack::GetSECOffsetCheck(BSTR I_ESFileName, LONG* O_bSECFlag)
{
    return Guarded(kReportGetSECOffsetCheck, [&] {
        *O_bSECFlag = engine_.VideoFor(QueryClass::VideoOnly).GetSECOffsetCheck(PathOf(I_ESFileName)) ? 1 : 0;
    });
}

// A DVD-Video video attribute word turned into the conversion's arguments.
HRESULT CPrePack::CreateVideoM2VwithVATR(BSTR I_pbzFilename, ULONG V_ATR, BSTR* O_ppbzFilename)
{
    const E_PrepackTVSystem system = ((V_ATR >> 12) & 3) == 1 ? E_TV_SYSTEM_625_PAL : E_TV_SYSTEM_525_NTSC;
    const E_PrepackAspectRatio aspect = ((V_ATR >> 10) & 3) == 3 ? E_ASPECT_RATIO_16_9 : E_ASPECT_RATIO_4_3;
    const E_PrepackPanScanMode panScan = (V_ATR >> 9) & 1 ? E_PAN_SCAN_NOT_AVAILABLE : E_PAN_SCAN_AVAILABLE;
    // Indexed by bits 7-6 of the word. The mask with 3 at both uses keeps the index within the
    // four entries, whatever the caller passes.
    static constexpr E_PrepackLine21Mode kLine21[4] = {E_LINE_21_NONE, E_LINE_21_BOTTOM_FIELD, E_LINE_21_TOP_FIELD,
                                                       E_LINE_21_BOTH_FIELD};
    // A smaller frame than 720 columns (bits 5-3) or MPEG-1 (bits 15-14):
    // the clip must be made so, or a cell of it would not match its
    // domain's other cells.
    const unsigned size = (V_ATR >> 3) & 7;
    // MPEG-1 is asked for only together with size 3. The word 0x0018 has 0 in bits 15-14 and 3 in
    // bits 5-3 and sets it; 0x4018 has the same size but 1 in bits 15-14 and does not.
    const bool mpeg1 = ((V_ATR >> 14) & 3) == 0 && size == 3;
    // Sizes 1 to 3 need the size passed on, which CreateVideoM2V has no parameter for. Size 0 and
    // the values 4 to 7 take the ordinary way below.
    if (size == 1 || size == 2 || size == 3)
        return CreateStill(I_pbzFilename, system, aspect, panScan, kLine21[(V_ATR >> 6) & 3], size, mpeg1,
                           O_ppbzFilename);
    return static_cast<IMirelStager*>(this)->CreateVideoM2V(I_pbzFilename, system, aspect, panScan,
                                                            kLine21[(V_ATR >> 6) & 3], O_ppbzFilename);
}

// Audio queries ------------------------------------------------------------------

#define AUDIO_QUERY(Method, Type, Out, Expression)                                                                     \
    HRESULT CPrePack::Method(Type* Out)                                                                                \
    {                                                                                                                  \
        return Guarded(kReport##Method, [&] {                                                                          \
            CAudioIPF& audio = engine_.AudioFor(QueryClass::Audio);                                                    \
            *Out = static_cast<Type>(Expression);                                                                      \
        });                                                                                                            \
    }

// The expression in each line uses the name audio, which the macro declares inside the body.
// GetNumberSamples converts its count to a double by value; the byte offsets of the video queries
// travel as raw integer bits instead, so the two kinds of double must not be read alike.
AUDIO_QUERY(GetSampleRate, E_PrepackSampleRate, pSampleRate, audio.GetSampleRateCode())
AUDIO_QUERY(GetSampleRateAsInt, INT, piSampleRate, audio.GetSampleRateAsInt())
AUDIO_QUERY(GetNumberSamples, double, pi64NumberSamples, audio.Header().sampleCount.value)
AUDIO_QUERY(GetBytesPerFrame, INT, piBytes, audio.Header().bytesPerFrame.value)
AUDIO_QUERY(GetPaddingSize, INT, piPaddingSize, audio.Header().paddingSize.value)
AUDIO_QUERY(GetNumberChannels, INT, piChannels, audio.GetNumberChannels())
AUDIO_QUERY(GetLFEON, INT, piLfeOn, audio.GetLFEON())
AUDIO_QUERY(GetBitRate, INT, piBitRate, audio.Header().bitRate.value)
AUDIO_QUERY(GetSamplesPerFrame, INT, piSamplePerFrame, audio.GetSamplesPerFrame())
AUDIO_QUERY(GetNumberPacks, INT, piNumberPacks, audio.GetNumberPacks())
#undef AUDIO_QUERY

#define PACK_QUERY(Method, Out, Expression)                                                                            \
    HRESULT CPrePack::Method(INT iPack, INT* Out)                                                                      \
    {                                                                                                                  \
        return Guarded(kReport##Method, [&] {                                                                          \
            const AudioPackRecord& pack = engine_.AudioFor(QueryClass::Audio).GetPackEntry(iPack);                     \
            *Out = static_cast<INT>(Expression);                                                                       \
        });                                                                                                            \
    }

PACK_QUERY(GetNumberFramesInPack, piNumberFrames, pack.framesInPack.value)
PACK_QUERY(GetFirstPVFIndexInPack, piPVFIndex, pack.firstPvfIndex.value)
#undef PACK_QUERY

HRESULT CPrePack::GetPackStartTime(INT iPack, INT* piSeconds, INT* piSamples)
{
    return Guarded(kReportGetPackStartTime, [&] {
        // The record is read inside the body, while lock_ is held, so no other call can load a
        // different clip between the seconds and the samples.
        const AudioPackRecord& pack = engine_.AudioFor(QueryClass::Audio).GetPackEntry(iPack);
        *piSeconds = static_cast<INT>(pack.startSeconds.value);
        *piSamples = static_cast<INT>(pack.startSamples.value);
    });
}

HRESULT CPrePack::GetPackStartTimeAsFramesAndSamples(INT iPack, float fFramesPerSec, INT* piFrames, float* pfSamples)
{
    return Guarded(kReportGetPackStartTimeAsFramesAndSamples, [&] {
        std::int32_t frames = 0;
        float samples = 0;
        engine_.AudioFor(QueryClass::Audio).GetPackStartTimeAsFramesAndSamples(iPack, fFramesPerSec, frames, samples);
        *piFrames = frames;
        *pfSamples = samples;
    });
}

HRESULT CPrePack::ConvertToVideoFrames(E_PrepackTVSystem TVSystem, INT iAudioFrames, INT* piVideoFrames)
{
    return Guarded(kReportConvertToVideoFrames, [&] {
        *piVideoFrames = engine_.AudioFor(QueryClass::Audio).ConvertToVideoFrames(TVSystem, iAudioFrames);
    });
}

HRESULT CPrePack::ConvertVideoFrames2AudioFrames(E_PrepackTVSystem TVSystem, INT iVideoFrames, INT* piAudioFrames)
{
    return Guarded(kReportConvertVideoFrames2AudioFrames, [&] {
        *piAudioFrames = engine_.AudioFor(QueryClass::Audio).ConvertVideoFrames2AudioFrames(TVSystem, iVideoFrames);
    });
}

HRESULT CPrePack::GetOffsetSize(E_PrepackTVSystem TVSystem, INT iVideoFrames, LONGLONG* pi64Bytes,
                                LONGLONG* pi64Samples, INT* piAudioFrames)
{
    return Guarded(kReportGetOffsetSize, [&] {
        std::int64_t bytes = 0, samples = 0;
        std::int32_t frames = 0;
        engine_.AudioFor(QueryClass::Audio).GetOffsetSize(TVSystem, iVideoFrames, bytes, samples, frames);
        *pi64Bytes = bytes;
        *pi64Samples = samples;
        *piAudioFrames = frames;
    });
}

HRESULT CPrePack::GetLastEsSize(LONGLONG i64TotalBytes, INT* piNumOfPacks, INT* piEsSize, INT* piNumberOfFrameHeaders,
                                INT* piFirstAccessUnitPointer, INT* piAudioFrameNumber)
{
    return Guarded(kReportGetLastEsSize, [&] {
        // These three are read as well as written, so the caller has to fill them in before the
        // call. They reach the caller again only if the engine returns normally, while the last
        // two pointers are handed to the engine as they are.
        std::int32_t packs = *piNumOfPacks, size = *piEsSize, headers = *piNumberOfFrameHeaders;
        engine_.AudioFor(QueryClass::Audio)
            .GetLastEsSize(i64TotalBytes, packs, size, headers, piFirstAccessUnitPointer, piAudioFrameNumber);
        *piNumOfPacks = packs;
        *piEsSize = size;
        *piNumberOfFrameHeaders = headers;
    });
}

HRESULT CPrePack::GetDVDBitRate(INT* piBitRate)
{
    return Guarded(kReportGetDVDBitRate, [&] {
        std::int32_t rate = 0;
        // The destructor runs on a normal return and while an exception passes through, which is
        // how a rate found before a refusal still reaches the caller along with the failing
        // HRESULT. It holds rate by reference so that it sees the final value, 0 if none was set.
        // It is built after AudioFor, so a clip refused there leaves the caller's value alone.
        struct Store {
            INT* out;
            std::int32_t& rate;
            ~Store() { *out = rate; }
        };
        CAudioIPF& audio = engine_.AudioFor(QueryClass::Audio);
        // The stored rate is written even when the frame size is refused.
        Store store{piBitRate, rate};
        audio.GetDVDBitRate(rate);
    });
}

HRESULT CPrePack::GetSampleQuantisation(E_PrepackSampleQuantisation* pSampleQuantisation)
{
    return Guarded(kReportGetSampleQuantisation, [&] {
        CAudioIPF& audio = engine_.AudioFor(QueryClass::Audio);
        // For other audio kinds the method succeeds without writing anything, so the caller should
        // preset the value to recognise that case. AudioFor has already run by then, and a clip it
        // refuses is a failure.
        if (engine_.Kind() == StreamKind::LPCM)
            *pSampleQuantisation = static_cast<E_PrepackSampleQuantisation>(audio.GetSampleQuantisation());
    });
}

HRESULT CPrePack::GetStartOffset(LONGLONG* O_i64StartOffset)
{
    return Guarded(kReportGetStartOffset, [&] {
        if (engine_.Kind() == StreamKind::MpegVideo) ThrowPrepack("%s", kUnrecognisedFormat);
        *O_i64StartOffset = static_cast<LONGLONG>(engine_.AudioFor(QueryClass::Audio).Header().startOffset.value);
    });
}

// Follows the busy and lock steps of Guarded but reports nothing. S_OK does not prove that a type
// was written: only a preset value tells the caller that the clip was not one of the four audio
// kinds.
HRESULT CPrePack::GetAudioTypes(E_PrepackAudioType* eAudioType)
{
    if (busy_.load()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (busy_.load()) return E_UNEXPECTED;
    switch (engine_.Kind()) {
    case StreamKind::AC3: *eAudioType = E_AUDIO_TYPE_AC3; break;
    case StreamKind::DTS: *eAudioType = E_AUDIO_TYPE_DTS; break;
    case StreamKind::LPCM: *eAudioType = E_AUDIO_TYPE_LPCM; break;
    case StreamKind::MpegAudio: *eAudioType = E_AUDIO_TYPE_MPEG; break;
    default: break; // video and unidentified clips leave the caller's value
    }
    return S_OK;
}

// IObjectSafety -------------------------------------------------------------------

HRESULT CPrePack::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled) return E_POINTER;
    // GetInterface serves as the list of interfaces the object has; IUnknown is missing from it
    // and is allowed separately.
    if (!GetInterface(iid) && iid != IID_IUnknown) return E_NOINTERFACE;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    *enabled = safetyOptions_.load();
    return S_OK;
}

HRESULT CPrePack::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (!GetInterface(iid) && iid != IID_IUnknown) return E_NOINTERFACE;
    // A mask naming an option the object does not know is refused whole, before anything changes:
    // mask 1 is accepted, mask 2 or 3 gets E_FAIL.
    if (mask & ~static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER)) return E_FAIL;
    DWORD options = safetyOptions_.load();
    // Only bits named in the mask change. From 0, mask 1 with enabled 1 gives 1; mask 0 leaves the
    // value as it is, whatever enabled holds. One value serves the whole object, so an option set
    // through one interface is seen through all of them.
    options = (options & ~mask) | (enabled & mask);
    safetyOptions_.store(options);
    return S_OK;
}

// IDispatch ---------------------------------------------------------------------

namespace {

// Turns a member's index into its dispatch id, so Id(5) is 0x60020005. Callers may have stored
// these ids, so a member must keep its index; new ones take the next free number.
constexpr DISPID Id(int index)
{
    return static_cast<DISPID>(0x60020000 + index);
}

// Expects exactly the CPrePack pointer that Invoke passes as this. A cast from void makes no
// adjustment, so a pointer to one of the interfaces would give a wrong object here.
CPrePack& Self(void* object)
{
    return *static_cast<CPrePack*>(object);
}
// Goes through Self so that the step from the object to its IMirelStager base is an adjusted cast.
IMirelStager& Face(void* object)
{
    return *static_cast<IMirelStager*>(&Self(object));
}

// Writes the result only after a success, so a failed call leaves the script's result alone and
// just returns the code.
HRESULT SetI4(Discaro::Com::DispatchCall& call, HRESULT hr, INT value)
{
    if (SUCCEEDED(hr)) *call.result = Discaro::Com::MakeI4(value);
    return hr;
}

// Argument types of the members, in order. The invokers read bstrVal or lVal straight from the
// VARIANT without looking at its type, so these lists and the field an invoker reads have to
// change together.
constexpr VARTYPE kBstr[] = {VT_BSTR};
constexpr VARTYPE kBstrAny[] = {VT_BSTR, VT_VARIANT};
constexpr VARTYPE kThreeI4[] = {VT_I4, VT_I4, VT_I4};

HRESULT InvokeIsPrePacked(void* o, Discaro::Com::DispatchCall& c)
{
    return Face(o).IsPrePacked(c.Arg(0).bstrVal);
}
HRESULT InvokePrePack(void* o, Discaro::Com::DispatchCall& c)
{
    return Face(o).PrePack(c.Arg(0).bstrVal);
}
HRESULT InvokeLoadPrePack(void* o, Discaro::Com::DispatchCall& c)
{
    return Face(o).LoadPrePack(c.Arg(0).bstrVal);
}

HRESULT InvokePrePackAsync(void* o, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Ptr<IMirelStagerProgress> sink;
    // The sink may be left out, and an empty or null variant also means no sink. This argument is
    // listed as VT_VARIANT, so its type has to be sorted out here.
    if (c.count > 1 && !c.Missing(1)) {
        const VARIANT& arg = c.Arg(1);
        IUnknown* unknown = arg.vt == VT_UNKNOWN ? arg.punkVal
            : arg.vt == VT_DISPATCH              ? reinterpret_cast<IUnknown*>(arg.pdispVal)
                                                 : nullptr;
        // Refuses numbers, strings and other values that are no object. An object variant that
        // holds a null pointer ends here too, since only VT_EMPTY and VT_NULL stand for no sink.
        if (arg.vt != VT_EMPTY && arg.vt != VT_NULL && !unknown) return DISP_E_TYPEMISMATCH;
        if (unknown) {
            // The object has to offer the progress interface itself; if it does not, the call
            // fails with its code and no prepack is started.
            const HRESULT hr = unknown->QueryInterface(IID_IMirelStagerProgress, sink.OutVoid());
            if (FAILED(hr)) return hr;
        }
    }
    // PrePackAsync takes its own reference on the sink, so the one held here can go when this
    // function returns.
    return Face(o).PrePackAsync(c.Arg(0).bstrVal, sink.Get());
}

HRESULT InvokeSetLPCMParameters(void* o, Discaro::Com::DispatchCall& c)
{
    return Face(o).SetLPCMParameters(static_cast<E_PrepackSampleRate>(c.Arg(0).lVal),
                                     static_cast<E_PrepackSampleQuantisation>(c.Arg(1).lVal), c.Arg(2).lVal);
}

HRESULT InvokeGetDuration(void* o, Discaro::Com::DispatchCall& c)
{
    INT frames = 0;
    const HRESULT hr = Face(o).GetDuration(&frames);
    return SetI4(c, hr, frames);
}

HRESULT InvokeIsPrePackedEx(void* o, Discaro::Com::DispatchCall& c)
{
    VARIANT_BOOL answer = VARIANT_FALSE;
    const HRESULT hr = Face(o).IsPrePackedEx(c.Arg(0).bstrVal, &answer);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeBool(answer != VARIANT_FALSE);
    return hr;
}

HRESULT InvokeGetBitRateEx(void* o, Discaro::Com::DispatchCall& c)
{
    INT rate = 0;
    const HRESULT hr = Face(o).GetBitRateEx(&rate);
    return SetI4(c, hr, rate);
}

HRESULT InvokeIsIPFThreadRunning(void* o, Discaro::Com::DispatchCall& c)
{
    VARIANT_BOOL running = VARIANT_FALSE;
    const HRESULT hr = Face(o).IsIPFThreadRunning(&running);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeBool(running != VARIANT_FALSE);
    return hr;
}

HRESULT InvokeGetDVDBitRateEx(void* o, Discaro::Com::DispatchCall& c)
{
    INT rate = 0;
    const HRESULT hr = Face(o).GetDVDBitRateEx(&rate);
    return SetI4(c, hr, rate);
}

constexpr VARTYPE kCreateM2V[] = {VT_BSTR, VT_I4, VT_I4, VT_I4, VT_I4};
constexpr VARTYPE kCreateM2VAtr[] = {VT_BSTR, VT_I4};

HRESULT InvokeCreateVideoM2V(void* o, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Bstr out;
    const HRESULT hr = Face(o).CreateVideoM2V(c.Arg(0).bstrVal, static_cast<E_PrepackTVSystem>(c.Arg(1).lVal),
                                              static_cast<E_PrepackAspectRatio>(c.Arg(2).lVal),
                                              static_cast<E_PrepackPanScanMode>(c.Arg(3).lVal),
                                              static_cast<E_PrepackLine21Mode>(c.Arg(4).lVal), out.Out());
    // The result is filled only when the call succeeded and gave a name. The out object owns the
    // method's string and frees it on each way out.
    if (SUCCEEDED(hr) && out.Get()) *c.result = Discaro::Com::MakeBstr(out.View());
    return hr;
}

HRESULT InvokeCreateVideoM2VwithVATR(void* o, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Bstr out;
    const HRESULT hr = Face(o).CreateVideoM2VwithVATR(c.Arg(0).bstrVal, static_cast<ULONG>(c.Arg(1).lVal), out.Out());
    if (SUCCEEDED(hr) && out.Get()) *c.result = Discaro::Com::MakeBstr(out.View());
    return hr;
}

// IdentifyMediaAsset (index 0) hands back GUIDs, which no automation value
// carries; it is reached through the interface only.
constexpr Discaro::Com::DispatchMember kMembers[] = {
    {u"IsPrePacked", Id(1), DISPATCH_METHOD, kBstr, 1, 1, InvokeIsPrePacked},
    {u"CreateVideoM2V", Id(2), DISPATCH_METHOD, kCreateM2V, 5, 5, InvokeCreateVideoM2V},
    {u"CreateVideoM2VwithVATR", Id(3), DISPATCH_METHOD, kCreateM2VAtr, 2, 2, InvokeCreateVideoM2VwithVATR},
    {u"PrePack", Id(4), DISPATCH_METHOD, kBstr, 1, 1, InvokePrePack},
    {u"PrePackAsync", Id(5), DISPATCH_METHOD, kBstrAny, 2, 1, InvokePrePackAsync},
    {u"LoadPrePack", Id(6), DISPATCH_METHOD, kBstr, 1, 1, InvokeLoadPrePack},
    {u"SetLPCMParameters", Id(7), DISPATCH_METHOD, kThreeI4, 3, 3, InvokeSetLPCMParameters},
    {u"GetDuration", Id(8), DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, 0, InvokeGetDuration},
    {u"IsPrePackedEx", Id(9), DISPATCH_METHOD, kBstr, 1, 1, InvokeIsPrePackedEx},
    {u"GetBitRateEx", Id(10), DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, 0, InvokeGetBitRateEx},
    {u"IsIPFThreadRunning", Id(11), DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, 0, InvokeIsIPFThreadRunning},
    {u"GetDVDBitRateEx", Id(12), DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, 0, InvokeGetDVDBitRateEx},
};
// The count is worked out from the array, so a new member needs only its own row. The table is
// constant and shared by name lookup and Invoke.
constexpr Discaro::Com::DispatchTable kTable{kMembers, sizeof kMembers / sizeof kMembers[0]};

} // namespace

HRESULT CPrePack::GetTypeInfoCount(UINT* count)
{
    return Discaro::Com::NoTypeInfoCount(count);
}
HRESULT CPrePack::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    return Discaro::Com::NoTypeInfo(info);
}

HRESULT CPrePack::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kTable, iid, names, count, ids);
}

HRESULT CPrePack::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError)
{
    return Discaro::Com::DispatchInvoke(kTable, this, id, iid, flags, params, result, exception, argError);
}

// Module entry points -------------------------------------------------------------

namespace {

constexpr std::u16string_view kClasses = u"Software\\Classes\\";

// Finds the file this code was loaded from by asking the loader which module contains this very
// function. That name may be relative to the directory at load time, so realpath makes it
// absolute, as the registry entry has to work from anywhere. An empty string means that it could
// not be found.
std::u16string ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
    char resolved[4096];
    if (!::realpath(info.dli_fname, resolved)) return {};
    return Discaro::Text::Utf8ToUtf16(resolved);
}

bool WriteText(const Discaro::Registry::Store& store, const std::u16string& key, std::u16string_view name,
               std::u16string_view text)
{
    // A text value is stored with its closing zero, and the size counts bytes: "both" takes five
    // char16_t, 10 bytes.
    std::u16string data(text);
    data.push_back(u'\0');
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, data.data(), data.size() * sizeof(char16_t));
}

// Whether the value is there as WriteText writes it.
bool HoldsText(const Discaro::Registry::Store& store, const std::u16string& key, std::u16string_view text)
{
    // Looks at the key's default value, which has the empty name. Type and bytes must match, the
    // form being the one WriteText stores; if the two ever drifted apart, the check in
    // RegisterServer would fail each time and the entries would be written again at each
    // registration.
    const auto value = store.GetValue(key, u"");
    return value && value->type == Discaro::Registry::REG_SZ &&
        value->data == Discaro::Registry::TextValue(u"", u"", text).data;
}

std::u16string ClassKey(REFCLSID clsid = CLSID_PrePack)
{
    return std::u16string(kClasses) + u"CLSID\\" + Discaro::Com::GuidToString(clsid);
}

} // namespace

} // namespace MirelStager

using namespace MirelStager;

namespace MirelStager {

namespace {

// The class entries go to the machine hive, where the suite's set-up puts
// every server; the key of the class is replaced whole, in one transaction,
// so that a program activating the class meanwhile never finds it missing.
// Entries that are already there as they would be written are left alone.
HRESULT RegisterServer()
{
    const std::u16string path = ModulePath();
    // Without a path the entries would point nowhere, so nothing is written at all.
    if (path.empty()) return SELFREG_E_CLASS;
    const Discaro::Registry::Store store(Discaro::Registry::Hive::LocalMachine);
    const std::u16string clsid = Discaro::Com::GuidToString(CLSID_PrePack);
    const std::u16string description = u"PREPACK Class";
    using Discaro::Registry::TextValue;
    // Filled with four pairs: for both ProgIDs the description on the key itself and the class id
    // on its CLSID subkey.
    std::vector<std::pair<std::u16string, std::u16string>> texts; // the ProgIDs' default values
    for (const std::u16string_view progId :
         {std::u16string_view(PROGID_PrePack1), std::u16string_view(PROGID_PrePack)}) {
        const std::u16string key = std::u16string(kClasses) + std::u16string(progId);
        texts.emplace_back(key, description);
        texts.emplace_back(key + u"\\CLSID", clsid);
    }
    // The whole content of the class key, default values under the empty name. The threading model
    // "both" lets COM create the object in either kind of apartment and call it from several
    // threads directly, which the locks and atomic flags of CPrePack have to cover.
    const std::vector<Discaro::Registry::TreeValue> prepack = {
        TextValue(u"", u"", description), TextValue(u"ProgID", u"", PROGID_PrePack1),
        TextValue(u"VersionIndependentProgID", u"", PROGID_PrePack), TextValue(u"InprocServer32", u"", path),
        TextValue(u"InprocServer32", u"ThreadingModel", u"both")};
    const std::vector<Discaro::Registry::TreeValue> index = {TextValue(u"", u"", u"Written Stream Index Class"),
                                                             TextValue(u"InprocServer32", u"", path),
                                                             TextValue(u"InprocServer32", u"ThreadingModel", u"both")};
    // A registration that is there already is not written again: a program
    // that registers the module at each start then takes no write lock.
    if (store.Read([&] {
            // A single difference is enough to write everything again, both ProgIDs and both
            // classes; there is no partial repair.
            for (const auto& [key, text] : texts)
                if (!HoldsText(store, key, text)) return false;
            return store.TreeHolds(ClassKey(), prepack) && store.TreeHolds(ClassKey(CLSID_WrittenStreamIndex), index);
        }))
        return S_OK;
    const bool ok = store.Transact([&] {
        // The first write that fails ends the body with false. ProgID keys have their single
        // values set, while the two class keys are replaced with exactly the values listed above.
        for (const auto& [key, text] : texts)
            if (!WriteText(store, key, u"", text)) return false;
        return store.ReplaceTree(ClassKey(), prepack) && store.ReplaceTree(ClassKey(CLSID_WrittenStreamIndex), index);
    });
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer()
{
    const Discaro::Registry::Store store(Discaro::Registry::Hive::LocalMachine);
    bool ok = store.DeleteTree(ClassKey());
    // The deletion stands left of the && on purpose: it runs even after an earlier one failed, so
    // one stubborn key does not keep the others in place. The result still remembers the failure.
    ok = store.DeleteTree(ClassKey(CLSID_WrittenStreamIndex)) && ok;
    for (const char16_t* progId : {PROGID_PrePack1, PROGID_PrePack})
        ok = store.DeleteTree(std::u16string(kClasses) + progId) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

// Pairs each class id with the function that creates its objects. A class added here also needs
// its entries in RegisterServer and UnregisterServer, or programs could not find it by id.
const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_PrePack, &Discaro::Com::CreateObject<CPrePack>},
    {&CLSID_WrittenStreamIndex, &Discaro::Com::CreateObject<CWrittenStreamIndex>}};

} // namespace

} // namespace MirelStager

// The third argument is the idle condition of the module: no counted object and no lock held on
// g_lock. A worker thread holds references on its object until its last Release, so a running
// prepack keeps the count above zero even if the caller has let go. The last two arguments are the
// calls that write and remove the registration.
DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_objects.load() == 0 && g_lock.Count() == 0, RegisterServer(),
                           UnregisterServer())
