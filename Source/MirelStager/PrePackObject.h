/*
 * Declares the COM object that prepacks and describes one clip and can also turn a still picture
 * into an .m2v clip. Its methods answer through out-pointers and keep the HRESULT for status, so a
 * caller reads both. A long run happens on a worker that reports back to this same object as a
 * progress sink, while busy_ and progress_ carry its state to the calling threads. Still creation
 * stands apart from the guarded methods: it tests Busy(), takes no lock and files no report, and
 * the clip it makes still has to be prepacked.
 */
#pragma once
// The prepacker's component object, one per clip: the four query interfaces
// and IMirelStager (also by name), its own progress sink, IObjectSafety, and
// the method convention around every engine call: busy test, object lock,
// result mapping and one report per failure.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Com/Object.h"
#include "PrePackEngine.h"
#include "PrePackInterfaces.h"

namespace MirelStager {

// What a guarded method files when it fails.
struct MethodReport {
    // Only the pointer is kept, so the string must outlive the report; a literal does.
    const char16_t* text;
    LONG line;
    bool eaui; // source "PREPACK_EAUI", else "PREPACK"
};

// The progress event: set while a progress or completion call is on its
// way to the caller, and from the end of the work on. The calls arrive on
// the worker's thread, so a waiting caller has nothing to do while one is
// under way: it waits for the next signal (or the time-out), not for the
// level, and does not spin while a call runs.
class ProgressEvent {
public:
    void Set();
    void Reset();
    // True when signalled within the time.
    bool WaitForSignal(int milliseconds);

private:
    // A condition variable can wake without a signal, so a waiter has to recheck state under this
    // mutex, and a change to that state belongs under it too, or a wake-up can be lost.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
    // Setting a flag that is already true leaves no trace, so set_ alone cannot show that another
    // signal came. A count can: a waiter that noted 4 sees 5 after the next one.
    std::uint64_t signals_ = 0;
};

// Each interface is a separate base with its own address inside the object, so a pointer to one
// must not be reinterpreted as another. The mutex and atomic members make the object impossible to
// copy.
class CPrePack : public IMirelStager,
                 public IPREPACK,
                 public IPREPACKVideo,
                 public IPREPACKAudio,
                 public IMirelStagerProgress,
                 public IObjectSafety,
                 public Discaro::Com::ObjectRoot {
public:
    CPrePack();
    ~CPrePack() override;

    // IDispatch (the by-name face of IMirelStager).
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    // DISPPARAMS holds positional arguments last first: for a call with a file name and a sink,
    // rgvarg[0] is the sink and rgvarg[1] the name.
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    // The object's own sink (ForwardingSink): what the worker reports.
    HRESULT OnNotifyProgress(LONG ToDo, LONG Done) override;
    HRESULT OnComplete(HRESULT Result) override;

    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

    HRESULT IdentifyMediaAsset(BSTR ESFilename, GUID* MediaType, GUID* SubType, BSTR* TypeName, VARIANT_BOOL* RawData,
                               VARIANT_BOOL* IsDVDMLCompatible, VARIANT_BOOL* CanPrePack) override;
    // CreateStill reuses an existing clip only on exactly S_OK from here, and only when the clip
    // is at least as new as the picture; equal times count as current. S_FALSE is also a success
    // code, so a SUCCEEDED test would accept a clip that is not prepacked. An older clip is
    // deleted with its index and pack plan before the new one is made, so that neither describes
    // the wrong data.
    HRESULT IsPrePacked(BSTR ESFilename) override;
    HRESULT CreateVideoM2V(BSTR I_pbzFilename, E_PrepackTVSystem eTVSystem, E_PrepackAspectRatio ePrepackAspectRatio,
                           E_PrepackPanScanMode ePrepackPanScanMode, E_PrepackLine21Mode ePrepackLine21Mode,
                           BSTR* O_ppbzFilename) override;
    HRESULT CreateVideoM2VwithVATR(BSTR I_pbzFilename, ULONG V_ATR, BSTR* O_ppbzFilename) override;
    HRESULT PrePack(BSTR ESFilename) override;
    // By the COM rule an input BSTR belongs to the caller and may be freed once the call returns,
    // so work that continues afterwards needs its own copy of the name.
    HRESULT PrePackAsync(BSTR ESFilename, IMirelStagerProgress* ProgressNotification) override;
    HRESULT LoadPrePack(BSTR ESFilename) override;
    HRESULT SetLPCMParameters(E_PrepackSampleRate SampleRate, E_PrepackSampleQuantisation SampleQuantisation,
                              INT iNumberChannels) override;
    HRESULT GetDuration(INT* piNumberFrames) override;
    // VARIANT_TRUE is -1, not 1, so compare the answer with VARIANT_FALSE.
    HRESULT IsPrePackedEx(BSTR ESFilename, VARIANT_BOOL* pbRetValue) override;
    HRESULT GetBitRateEx(INT* pBitRate) override;
    HRESULT IsIPFThreadRunning(VARIANT_BOOL* vbRunning) override;
    HRESULT GetDVDBitRateEx(INT* pBitRate) override;
    HRESULT GetNearestGOPFrame(INT TimeCodeIn, INT* TimeCodeOut) override;
    HRESULT GetNearestPreviousGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) override;
    HRESULT GetNearestNextGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) override;
    HRESULT GetVideoType(E_PrepackVideoType* pVideoType) override;
    HRESULT GetTVSystem(E_PrepackTVSystem* pTVSystem) override;
    HRESULT GetVideoSize(E_PrepackVideoSize* pVideoSize) override;
    HRESULT GetAspectRatio(E_PrepackAspectRatio* pAspectRatio) override;
    HRESULT GetPanScanMode(E_PrepackPanScanMode* pPanScanMode) override;
    HRESULT GetLine21Type(E_PrepackLine21Mode* pLine21Type) override;
    // A double holds whole offsets exactly up to 2^53, far past the 2 GB where an INT ends.
    HRESULT GetByteOffset(INT iTimeIn, double* pdByteOffset) override;
    HRESULT GetNumberGop(INT* piNumberGop) override;
    HRESULT GetNumberFramesInGop(INT iGop, INT* piNumberFrames) override;
    HRESULT GetIpictureTemporalReference(INT iGop, INT* piIpictureReference) override;
    HRESULT GetGopReferenceEndAddress(INT iGop, INT iType, UINT* piAddress) override;
    HRESULT GetPVFStartIndexInGop(INT iGop, INT* piPVFStartIndex) override;
    HRESULT GetPVFOffsetInFrame(INT iGop, INT iFrame, INT* piPVFOffset) override;
    HRESULT GetPVFPacksInGop(INT iGop, INT* piNumberPVFPacks) override;
    HRESULT GetExistDummyPVF(INT iGop, INT* piExistDummyPVF) override;
    HRESULT GetGopIndex(INT iTimeCodeIn, INT* piGopIndex) override;
    HRESULT GetPictureCodingType(INT iGop, INT iPictIndex, E_PrepackPictureCodingType* pPictureCodingType) override;
    HRESULT GetPictureStructure(INT iGop, INT iPictIndex, E_PrepackPictureStructure* pPictureStructure) override;
    HRESULT GetRFF(INT iGop, INT iPictIndex, E_PrepackRFF* pRepeatFirstField) override;
    HRESULT GetTFF(INT iGop, INT iPictIndex, E_PrepackTFF* pTopFieldFirst) override;
    HRESULT GetQuantizerMatrixPointer(INT iGop, INT iQuantizerType, LONGLONG* pi64Pointer) override;
    HRESULT GetPictStartPointer(INT iGop, INT iPictIndex, LONGLONG* pi64Pointer) override;
    HRESULT GetVideoSizeAsXY(INT* piX, INT* piY) override;
    HRESULT GetFrameType(INT iTimeIn, E_PrepackPictureCodingType* pFrameType) override;
    HRESULT GetClosedGop(INT iTimeCodeIn, E_PrepackClosedGop* pClosedGop) override;
    HRESULT GetTotalNumberFrames(INT* pNumberFrames) override;
    HRESULT GetNumberFramesInPack(INT iPack, INT* piNumberFrames) override;
    HRESULT GetFirstPVFIndexInPack(INT iPack, INT* piPVFIndex) override;
    HRESULT GetSampleRate(E_PrepackSampleRate* pSampleRate) override;
    HRESULT GetNumberPacks(INT* piNumberPacks) override;
    HRESULT ConvertToVideoFrames(E_PrepackTVSystem TVSystem, INT iAudioFrames, INT* piVideoFrames) override;
    HRESULT ConvertVideoFrames2AudioFrames(E_PrepackTVSystem TVSystem, INT iVideoFrames, INT* piAudioFrames) override;
    HRESULT GetBytesPerFrame(INT* piBytes) override;
    HRESULT GetPaddingSize(INT* piPaddingSize) override;
    HRESULT GetPackStartTime(INT iPack, INT* piSeconds, INT* piSamples) override;
    HRESULT GetSampleRateAsInt(INT* piSampleRate) override;
    HRESULT GetPackStartTimeAsFramesAndSamples(INT iPack, float fFramesPerSec, INT* piFrames,
                                               float* pfSamples) override;
    HRESULT GetSamplesPerFrame(INT* piSamplePerFrame) override;
    HRESULT GetPackType(E_PrepackPackType* pPackType) override;
    HRESULT GetAudioTypes(E_PrepackAudioType* eAudioType) override;
    HRESULT GetOffsetSize(E_PrepackTVSystem TVSystem, INT iVideoFrames, LONGLONG* pi64Bytes, LONGLONG* pi64Samples,
                          INT* piAudioFrames) override;
    HRESULT GetLastEsSize(LONGLONG i64TotalBytes, INT* piNumOfPacks, INT* piEsSize, INT* piNumberOfFrameHeaders,
                          INT* piFirstAccessUnitPointer, INT* piAudioFrameNumber) override;
    HRESULT GetMaxBitRate(INT* piMaxrate) override;
    HRESULT GetTotalRawSize(LONGLONG* O_i64TotalRawSize) override;
    HRESULT GetTimecodeSMPTE(UINT* O_uiBCD) override;
    // The end flag is a 32-bit LONG, unlike the 16-bit VARIANT_BOOL of other methods; the two
    // pointers are not interchangeable.
    HRESULT GetNextPict(LONG* O_bEndFlag, E_PrepackPictureCodingType* O_eType, ULONG* O_dwSize, E_PrepackRFF* O_eRFF,
                        E_PrepackTFF* O_eTFF) override;
    HRESULT GetListOfPict(BSTR I_ESFileName, LONG* O_bEndFlag, LONG* O_bSHCFlag) override;
    HRESULT GetNextGop(LONG* O_bEndFlag) override;
    HRESULT SetNearestGOP(ULONG I_dwField, ULONG* O_GOPNo, ULONG* O_NowField) override;
    HRESULT GetSizeOfSeqHeader(INT I_iGopIndex, BSTR I_ESFileName, LONG* O_lgSHCSize) override;
    HRESULT GetRepeatFirstField(INT I_iTimeCodeIn, E_PrepackRFF* O_eRepeatRFF) override;
    HRESULT GetSeqHeaderCode(INT I_iTimeCodeIn, E_PrepackSeqHeaderCode* O_pSeqHeaderCode) override;
    HRESULT GetSECOffsetCheck(BSTR I_ESFileName, LONG* O_bSECFlag) override;
    HRESULT GetSafeByteOffset(INT I_TimeCodeIn, double* O_dbllByteOffset) override;
    HRESULT GetSafeByteOffsetGopUnit(INT I_TimeCodeIn, double* O_pdblByteOffset) override;
    HRESULT GetNearestGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) override;
    HRESULT GetNearestPreviousGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) override;
    HRESULT GetNearestNextGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) override;
    HRESULT GetSampleQuantisation(E_PrepackSampleQuantisation* pSampleQuantisation) override;
    // The count is a double despite the parameter's prefix, so a caller must not pass the address
    // of a 64-bit integer.
    HRESULT GetNumberSamples(double* pi64NumberSamples) override;
    HRESULT GetNumberChannels(INT* piChannels) override;
    HRESULT GetLFEON(INT* piLfeOn) override;
    HRESULT GetBitRate(INT* piBitRate) override;
    HRESULT GetStartOffset(LONGLONG* O_i64StartOffset) override;
    HRESULT GetDVDBitRate(INT* piBitRate) override;

    // Reads the flag without the object lock, so it does not wait for a method in progress. The
    // answer is a snapshot that may change right after; CreateStill turns true into E_UNEXPECTED
    // before it touches a file.
    bool Busy() const { return busy_.load(); }

protected:
    // The result is untyped, so it must already point at the base that matches iid; returning
    // plain this would give the caller the wrong method table for the other bases.
    void* GetInterface(REFIID iid) override;

private:
    // Only a source file that sees the template's definition can instantiate it.
    template <class F>
    HRESULT Guarded(const MethodReport& report, F&& body);
    void ReportMethod(const MethodReport& report);
    void Worker(IMirelStagerProgress* sink);
    // CreateVideoM2V for any DVD frame: pictureSize is the video
    // attribute's code (0 720 columns, 1 704, 2 352, 3 352 by half height);
    // mpeg1 codes the clip as MPEG-1 (SIF only).
    HRESULT CreateStill(BSTR input, E_PrepackTVSystem system, E_PrepackAspectRatio aspect, E_PrepackPanScanMode panScan,
                        E_PrepackLine21Mode line21, unsigned pictureSize, bool mpeg1, BSTR* output);

    // Recursive, so a thread that already holds it can enter another locking method; with a plain
    // mutex that would be undefined. Other threads still wait until every level is released.
    std::recursive_mutex lock_;
    std::atomic<bool> busy_{false};
    // A second atomic beside busy_: reading both is two separate loads, not one consistent picture
    // of the pair.
    std::atomic<bool> completing_{false};
    // One word for the whole object, although the safety methods take an interface id.
    std::atomic<DWORD> safetyOptions_{0};
    std::mutex sinkLock_;
    // A raw pointer releases nothing when overwritten or destroyed, so any reference held through
    // it must be balanced by hand.
    IMirelStagerProgress* clientSink_ = nullptr;
    ProgressEvent progress_;
    // Declared last and therefore destroyed first, while the event, flags and mutexes above still
    // exist. Moving it up would reverse that.
    CPrePackEngine engine_;
};

// The component server's report sink: the engine's reports go to the
// outside error-report object.
void InstallComReportSink();

} // namespace MirelStager
