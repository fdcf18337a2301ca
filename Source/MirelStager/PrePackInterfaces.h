/*
 * Fixes the binary contract between the prepacker and its clients. A client makes the object from
 * its class id or ProgID, asks it for one of the interfaces by IID, has a clip analysed or loaded
 * by name, and then queries it. The queries mostly take no file name, so their answers depend on
 * state left in the object by earlier calls. Slot order, parameter types, enumerator values and
 * GUIDs are all compiled into clients, so changing one of them breaks callers that are not
 * rebuilt.
 */
#pragma once
// The prepacker's component interfaces as its callers see them: the class,
// the five interfaces with their methods in declaration order, IObjectSafety
// and the twenty enumerations of its type library. Every method returns an
// HRESULT; byte offsets passed as double* carry the 64-bit integer's bits.
//
// Made by ProgID "MIRELSTAGER.PREPACK" (or ".1"), one object per clip.
#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

// Offsets and sizes need 64 bits because a clip can pass the range of INT: 3,000,000,000 bytes
// already exceeds 2,147,483,647.
typedef std::int64_t LONGLONG;

// The ids are constexpr, so each text is parsed at compile time and no start-up code has to run
// before the first lookup. They are inline, so every source file shares one object per id.
inline constexpr CLSID CLSID_PrePack = Discaro::Com::MakeGuid("DD626953-6F6B-47A6-8CD2-3B8A832C8498");
inline constexpr GUID LIBID_TervaneMIRELSTAGERLib = Discaro::Com::MakeGuid("81F53D06-73B5-432A-B330-7A6B0139D845");
// QueryInterface matches on this value alone. By COM rules an interface whose methods change gets
// a new id, because an old client would otherwise receive a table with a different layout.
inline constexpr IID IID_IMirelStager = Discaro::Com::MakeGuid("962D58CB-71E9-4195-957B-333B49BBCC7C");
inline constexpr IID IID_IPREPACK = Discaro::Com::MakeGuid("3F0B8744-1912-4098-9A8A-06477E380DAC");
inline constexpr IID IID_IPREPACKVideo = Discaro::Com::MakeGuid("56D64A79-80C0-48F3-9E4F-355AE1F2CCC4");
inline constexpr IID IID_IPREPACKAudio = Discaro::Com::MakeGuid("7AE6446D-3B7B-42CB-9407-CDAB1AD8E5A1");
// The direction is reversed for this one: the client implements the interface and the prepacker
// calls it.
inline constexpr IID IID_IMirelStagerProgress = Discaro::Com::MakeGuid("77846CC9-5A5D-4206-8F23-FCE4CC20351D");
// This value is fixed by the Windows platform, unlike the component's own ids above it, so it has
// to stay exactly as it is for hosts to find the interface.
inline constexpr IID IID_IObjectSafety = Discaro::Com::MakeGuid("CB5BDC81-93C1-11CF-8F20-00805F2CD064");

// By COM convention the name without a number is the one that stays the same between versions, and
// the name ending in ".1" is tied to one version. Both are pointers to UTF-16 text, so compare
// their contents and not their addresses.
inline constexpr const char16_t* PROGID_PrePack = u"MIRELSTAGER.PREPACK";
inline constexpr const char16_t* PROGID_PrePack1 = u"MIRELSTAGER.PREPACK.1";

// "PrePack Sample Quantisation"
enum E_PrepackSampleQuantisation : LONG {
    // The enumerations share one scheme: 0 is not specified, 1 is illegal, and real values start
    // at 2. A zeroed variable therefore reads as "not specified" and not as a valid choice. The
    // fixed LONG base keeps the width the same for every client, but it also lets a caller pass
    // any LONG, so a value still needs a range check.
    E_SAMPLE_QUANTISATION_NOT_SPECIFIED = 0,
    E_SAMPLE_QUANTISATION_ILLEGAL = 1,
    // The enumerator value is not the bit count: 16 bits is passed as 2 and 24 bits as 4. A plain
    // 16 lies outside the enumeration.
    E_SAMPLE_QUANTISATION_16 = 2,
    E_SAMPLE_QUANTISATION_20 = 3,
    E_SAMPLE_QUANTISATION_24 = 4,
    // One past the last real value, so a valid choice v satisfies 2 <= v < 5. A new size added
    // before it moves this bound.
    E_SAMPLE_QUANTISATION_LASTENUM = 5,
};

// "PrePack Sample Rate"
enum E_PrepackSampleRate : LONG {
    E_SAMPLE_RATE_UNSPECIFIED = 0,
    E_SAMPLE_RATE_ILLEGAL = 1,
    E_SAMPLE_RATE_48 = 2,
    E_SAMPLE_RATE_96 = 3,
    // The same kind of end marker as for the sample sizes: the real rates are 2 and 3, so the test
    // is 2 <= v < 4.
    E_SAMPLE_RATE_LASTENUM = 4,
};

// "PrePack Pack Type"
enum E_PrepackPackType : LONG {
    E_PACK_TYPE_UNSPECIFIED = 0,
    E_PACK_TYPE_ILLEGAL = 1,
    E_PACK_TYPE_FULLPACK = 2,
    E_PACK_TYPE_INDIRECT = 3,
};

// "PrePack Audio Type"
enum E_PrepackAudioType : LONG {
    E_AUDIO_TYPE_UNSPECIFIED = 0,
    E_AUDIO_TYPE_ILLEGAL = 1,
    // The numbering is the component's own and follows no stream id, so it cannot be compared with
    // a byte read from a file.
    E_AUDIO_TYPE_MPEG = 2,
    E_AUDIO_TYPE_AC3 = 3,
    E_AUDIO_TYPE_MPEGEXT = 4,
    E_AUDIO_TYPE_LPCM = 5,
    E_AUDIO_TYPE_DTS = 6,
    E_AUDIO_TYPE_SDDS = 7,
};

// "PrePack Video Type"
enum E_PrepackVideoType : LONG {
    E_VIDEO_TYPE_UNSPECIFIED = 0,
    E_VIDEO_TYPE_ILLEGAL = 1,
    E_VIDEO_TYPE_MPEG_1 = 2,
    E_VIDEO_TYPE_MPEG_2 = 3,
};

// "PrePack TV System"
enum E_PrepackTVSystem : LONG {
    E_TV_SYSTEM_UNSPECIFIED = 0,
    E_TV_SYSTEM_ILLEGAL = 1,
    // The 625-line system comes first, so a test for nonzero or for "greater than 1" does not tell
    // the two systems apart; compare with the enumerator.
    E_TV_SYSTEM_625_PAL = 2,
    E_TV_SYSTEM_525_NTSC = 3,
};

// "PrePack Video Size"
enum E_PrepackVideoSize : LONG {
    E_VIDEO_SIZE_UNSPECIFIED = 0,
    E_VIDEO_SIZE_ILLEGAL = 1,
    // The line count ties a size to its TV system: 240 and 480 belong to the 525-line system, 288
    // and 576 to the 625-line system. The values are not in order of picture size (720x480 is 4,
    // 704x480 is 5), so they must not be compared with < or >.
    E_VIDEO_SIZE_352_240 = 2,
    E_VIDEO_SIZE_352_288 = 3,
    E_VIDEO_SIZE_720_480 = 4,
    E_VIDEO_SIZE_704_480 = 5,
    E_VIDEO_SIZE_352_480 = 6,
    E_VIDEO_SIZE_352_576 = 7,
    E_VIDEO_SIZE_720_576 = 8,
    E_VIDEO_SIZE_704_576 = 9,
};

// "PrePack Aspect Ratio"
enum E_PrepackAspectRatio : LONG {
    E_ASPECT_RATIO_UNSPECIFIED = 0,
    E_ASPECT_RATIO_ILLEGAL = 1,
    // The order is the reverse of the MPEG-2 sequence header, where 2 means 4:3 and 3 means 16:9.
    // Casting the header field to this type would swap the two ratios without an error.
    E_ASPECT_RATIO_16_9 = 2,
    E_ASPECT_RATIO_4_3 = 3,
};

// "PrePack Pan Scan Mode"
enum E_PrepackPanScanMode : LONG {
    E_PAN_SCAN_UNSPECIFIED = 0,
    E_PAN_SCAN_ILLEGAL = 1,
    // "Not available" is the lower value here, while the yes/no enumerations further down put
    // "yes" first, so code cannot be shared between them by value.
    E_PAN_SCAN_NOT_AVAILABLE = 2,
    E_PAN_SCAN_AVAILABLE = 3,
};

// "PrePack Line 21 Mode"
enum E_PrepackLine21Mode : LONG {
    E_LINE_21_UNSPECIFIED = 0,
    E_LINE_21_ILLEGAL = 1,
    E_LINE_21_NONE = 2,
    E_LINE_21_TOP_FIELD = 3,
    E_LINE_21_BOTTOM_FIELD = 4,
    // These are plain numbers and not flags: top field 3 combined with bottom field 4 by a bitwise
    // or gives 7, whereas both fields is 5.
    E_LINE_21_BOTH_FIELD = 5,
};

// "PrePack Picture Coding Type"
enum E_PrepackPictureCodingType : LONG {
    E_PICTURE_CODING_TYPE_UNSPECIFIED = 0,
    E_PICTURE_CODING_TYPE_ILLEGAL = 1,
    E_PICTURE_CODING_TYPE_I_FRAME = 2,
    E_PICTURE_CODING_TYPE_P_FRAME = 3,
    E_PICTURE_CODING_TYPE_B_FRAME = 4,
};

// "PrePack Picture Structure"
enum E_PrepackPictureStructure : LONG {
    E_PICTURE_STRUCTURE_UNSPECIFIED = 0,
    E_PICTURE_STRUCTURE_ILLEGAL = 1,
    // Also shifted by one against the MPEG-2 field, which uses 1 for top, 2 for bottom and 3 for
    // frame. A raw 3 cast to this type would read as a bottom field.
    E_PICTURE_STRUCTURE_TOP = 2,
    E_PICTURE_STRUCTURE_BOTTOM = 3,
    E_PICTURE_STRUCTURE_FRAME = 4,
};

// "PrePack Repeat First Field"
enum E_PrepackRFF : LONG {
    E_RFF_UNSPECIFIED = 0,
    E_RFF_ILLEGAL = 1,
    // Not a boolean: "no" is 3 and therefore nonzero, so if (value) is true for both answers. A
    // raw stream bit does not fit either, since 1 would mean ILLEGAL and 0 UNSPECIFIED. The other
    // yes/no enumerations below follow the same rule.
    E_RFF_YES = 2,
    E_RFF_NO = 3,
};

// "PrePack Top Field First"
enum E_PrepackTFF : LONG {
    E_TFF_UNSPECIFIED = 0,
    E_TFF_ILLEGAL = 1,
    E_TFF_YES = 2,
    E_TFF_NO = 3,
};

// "PrePack Pan Scan Vector"
enum E_PrepackPanScanVector : LONG {
    E_PAN_SCAN_VECTOR_UNSPECIFIED = 0,
    E_PAN_SCAN_VECTOR_ILLEGAL = 1,
    E_PAN_SCAN_VECTOR_YES = 2,
    E_PAN_SCAN_VECTOR_NO = 3,
};

// "PrePack Sequence Header Code"
enum E_PrepackSeqHeaderCode : LONG {
    E_SEQ_HEADER_CODE_UNSPECIFIED = 0,
    E_SEQ_HEADER_CODE_ILLEGAL = 1,
    E_SEQ_HEADER_CODE_YES = 2,
    E_SEQ_HEADER_CODE_NO = 3,
};

// "PrePack Closed Gop"
enum E_PrepackClosedGop : LONG {
    E_CLOSED_GOP_UNSPECIFIED = 0,
    E_CLOSED_GOP_ILLEGAL = 1,
    E_CLOSED_GOP_YES = 2,
    E_CLOSED_GOP_NO = 3,
};

// "PrePack Broken Link"
enum E_PrepackBrokenLink : LONG {
    E_BROKEN_LINK_UNSPECIFIED = 0,
    E_BROKEN_LINK_ILLEGAL = 1,
    E_BROKEN_LINK_YES = 2,
    E_BROKEN_LINK_NO = 3,
};

// "PrePack Start I Picture"
enum E_PrepackStartIPicture : LONG {
    E_START_I_PICTURE_UNSPECIFIED = 0,
    E_START_I_PICTURE_ILLEGAL = 1,
    E_START_I_PICTURE_YES = 2,
    E_START_I_PICTURE_NO = 3,
};

// "PrePack Copy Flag"
enum E_PrepackCopyFlag : LONG {
    E_COPY_FLAG_UNSPECIFIED = 0,
    E_COPY_FLAG_ILLEGAL = 1,
    E_COPY_FLAG_ORIGINAL = 2,
    E_COPY_FLAG_COPY = 3,
};

// The client hands an object of this type to PrePackAsync to learn about work that outlives that
// call.
struct DISCARO_COM_INTERFACE IMirelStagerProgress : IUnknown {
    virtual HRESULT OnNotifyProgress(LONG ToDo, LONG Done) = 0;
    // Carries the outcome as an HRESULT because an exception raised on the worker cannot travel
    // back to a caller whose PrePackAsync call has already returned.
    virtual HRESULT OnComplete(HRESULT Result) = 0;
};

// The options are single bits that combine with a bitwise or; both together are 0x3.
#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002

struct DISCARO_COM_INTERFACE IObjectSafety : IUnknown {
    virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
    // Only bits set in mask are changed, each to its value in enabled. With mask 0x3 and enabled
    // 0x1 the caller bit is switched on and the data bit off; a bit outside the mask keeps its
    // state.
    virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};

// Dispatch ids of IMirelStager: 0x60020000 + the method's index.
struct DISCARO_COM_INTERFACE IMirelStager : IDispatch {
    // The first method, so its dispatch id is 0x60020000. The returned TypeName is a new string
    // that the caller frees, as COM requires for an output BSTR.
    virtual HRESULT IdentifyMediaAsset(BSTR ESFilename, GUID* MediaType, GUID* SubType, BSTR* TypeName,
                                       VARIANT_BOOL* RawData, VARIANT_BOOL* IsDVDMLCompatible,
                                       VARIANT_BOOL* CanPrePack) = 0;
    // There is no output parameter, so the HRESULT is the only way to give the answer.
    virtual HRESULT IsPrePacked(BSTR ESFilename) = 0;
    // IPREPACK declares the same name and parameters, so one C++ member in a class that derives
    // from both interfaces overrides both slots. Changing the signature in one place only would
    // leave the other slot without an implementation.
    virtual HRESULT CreateVideoM2V(BSTR I_pbzFilename, E_PrepackTVSystem eTVSystem,
                                   E_PrepackAspectRatio ePrepackAspectRatio, E_PrepackPanScanMode ePrepackPanScanMode,
                                   E_PrepackLine21Mode ePrepackLine21Mode, BSTR* O_ppbzFilename) = 0;
    virtual HRESULT CreateVideoM2VwithVATR(BSTR I_pbzFilename, ULONG V_ATR, BSTR* O_ppbzFilename) = 0;
    virtual HRESULT PrePack(BSTR ESFilename) = 0;
    // The returned HRESULT can only describe what happened up to the return; the result of the
    // analysis itself arrives through OnComplete.
    virtual HRESULT PrePackAsync(BSTR ESFilename, IMirelStagerProgress* ProgressNotification) = 0;
    virtual HRESULT LoadPrePack(BSTR ESFilename) = 0;
    // Headerless LPCM data does not say what its rate, sample size or channel count is, so the
    // caller has to supply all three.
    virtual HRESULT SetLPCMParameters(E_PrepackSampleRate SampleRate, E_PrepackSampleQuantisation SampleQuantisation,
                                      INT iNumberChannels) = 0;
    virtual HRESULT GetDuration(INT* piNumberFrames) = 0;
    // Separates the answer from the error: pbRetValue holds yes or no and the HRESULT only says
    // whether the question could be answered. VARIANT_BOOL uses -1 for true, so test against zero
    // and not against 1.
    virtual HRESULT IsPrePackedEx(BSTR ESFilename, VARIANT_BOOL* pbRetValue) = 0;
    virtual HRESULT GetBitRateEx(INT* pBitRate) = 0;
    virtual HRESULT IsIPFThreadRunning(VARIANT_BOOL* vbRunning) = 0;
    // The thirteenth method, index 12, so its dispatch id is 0x6002000C. A method inserted above
    // it would shift this id and break scripts that bound to the old one, so additions belong at
    // the end.
    virtual HRESULT GetDVDBitRateEx(INT* pBitRate) = 0;
};

// Derives from IUnknown, so its first method sits in slot 3, after the three IUnknown methods;
// IMirelStager starts at slot 7, after those of IDispatch. GetDuration is thus slot 15 there, slot
// 7 here and slot 4 in IPREPACKVideo, and a pointer to one interface can never stand in for
// another.
struct DISCARO_COM_INTERFACE IPREPACK : IUnknown {
    virtual HRESULT CreateVideoM2V(BSTR I_pbzFilename, E_PrepackTVSystem eTVSystem,
                                   E_PrepackAspectRatio ePrepackAspectRatio, E_PrepackPanScanMode ePrepackPanScanMode,
                                   E_PrepackLine21Mode ePrepackLine21Mode, BSTR* O_ppbzFilename) = 0;
    virtual HRESULT CreateVideoM2VwithVATR(BSTR I_pbzFilename, ULONG V_ATR, BSTR* O_ppbzFilename) = 0;
    virtual HRESULT PrePack(BSTR ESFilename) = 0;
    virtual HRESULT GetNearestGOPFrame(INT TimeCodeIn, INT* TimeCodeOut) = 0;
    virtual HRESULT GetDuration(INT* piNumberFrames) = 0;
    virtual HRESULT GetNearestPreviousGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) = 0;
    virtual HRESULT GetNearestNextGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) = 0;
    virtual HRESULT IsPrePacked(BSTR ESFilename) = 0;
    virtual HRESULT LoadPrePack(BSTR ESFilename) = 0;
    virtual HRESULT GetVideoType(E_PrepackVideoType* pVideoType) = 0;
    virtual HRESULT GetTVSystem(E_PrepackTVSystem* pTVSystem) = 0;
    virtual HRESULT GetVideoSize(E_PrepackVideoSize* pVideoSize) = 0;
    virtual HRESULT GetAspectRatio(E_PrepackAspectRatio* pAspectRatio) = 0;
    virtual HRESULT GetPanScanMode(E_PrepackPanScanMode* pPanScanMode) = 0;
    virtual HRESULT GetLine21Type(E_PrepackLine21Mode* pLine21Type) = 0;
    // The double is only a 64-bit container. Copy its bytes into a LONGLONG instead of converting
    // it: an offset of 1 looks like about 4.9e-324 as a double, and a conversion would give 0.
    virtual HRESULT GetByteOffset(INT iTimeIn, double* pdByteOffset) = 0;
    virtual HRESULT GetNumberGop(INT* piNumberGop) = 0;
    virtual HRESULT GetNumberFramesInGop(INT iGop, INT* piNumberFrames) = 0;
    virtual HRESULT GetIpictureTemporalReference(INT iGop, INT* piIpictureReference) = 0;
    virtual HRESULT GetGopReferenceEndAddress(INT iGop, INT iType, UINT* piAddress) = 0;
    virtual HRESULT GetPVFStartIndexInGop(INT iGop, INT* piPVFStartIndex) = 0;
    virtual HRESULT GetPVFOffsetInFrame(INT iGop, INT iFrame, INT* piPVFOffset) = 0;
    virtual HRESULT GetPVFPacksInGop(INT iGop, INT* piNumberPVFPacks) = 0;
    virtual HRESULT GetExistDummyPVF(INT iGop, INT* piExistDummyPVF) = 0;
    // Links the two ways of addressing a picture: some queries take a time code, others a GOP
    // index with a picture index inside that GOP.
    virtual HRESULT GetGopIndex(INT iTimeCodeIn, INT* piGopIndex) = 0;
    virtual HRESULT GetPictureCodingType(INT iGop, INT iPictIndex, E_PrepackPictureCodingType* pPictureCodingType) = 0;
    virtual HRESULT GetPictureStructure(INT iGop, INT iPictIndex, E_PrepackPictureStructure* pPictureStructure) = 0;
    virtual HRESULT GetRFF(INT iGop, INT iPictIndex, E_PrepackRFF* pRepeatFirstField) = 0;
    virtual HRESULT GetTFF(INT iGop, INT iPictIndex, E_PrepackTFF* pTopFieldFirst) = 0;
    virtual HRESULT GetQuantizerMatrixPointer(INT iGop, INT iQuantizerType, LONGLONG* pi64Pointer) = 0;
    virtual HRESULT GetPictStartPointer(INT iGop, INT iPictIndex, LONGLONG* pi64Pointer) = 0;
    virtual HRESULT GetVideoSizeAsXY(INT* piX, INT* piY) = 0;
    virtual HRESULT GetFrameType(INT iTimeIn, E_PrepackPictureCodingType* pFrameType) = 0;
    virtual HRESULT GetClosedGop(INT iTimeCodeIn, E_PrepackClosedGop* pClosedGop) = 0;
    virtual HRESULT GetTotalNumberFrames(INT* pNumberFrames) = 0;
    virtual HRESULT GetNumberFramesInPack(INT iPack, INT* piNumberFrames) = 0;
    virtual HRESULT GetFirstPVFIndexInPack(INT iPack, INT* piPVFIndex) = 0;
    virtual HRESULT GetSampleRate(E_PrepackSampleRate* pSampleRate) = 0;
    virtual HRESULT GetNumberPacks(INT* piNumberPacks) = 0;
    // The TV system is an argument because audio data has no video frame rate of its own. For
    // scale, an AC-3 frame at 48 kHz lasts 32 ms and a 625-line video frame 40 ms, so five of the
    // first cover the same 160 ms as four of the second.
    virtual HRESULT ConvertToVideoFrames(E_PrepackTVSystem TVSystem, INT iAudioFrames, INT* piVideoFrames) = 0;
    virtual HRESULT ConvertVideoFrames2AudioFrames(E_PrepackTVSystem TVSystem, INT iVideoFrames,
                                                   INT* piAudioFrames) = 0;
    virtual HRESULT GetBytesPerFrame(INT* piBytes) = 0;
    virtual HRESULT GetPaddingSize(INT* piPaddingSize) = 0;
    virtual HRESULT GetPackStartTime(INT iPack, INT* piSeconds, INT* piSamples) = 0;
    virtual HRESULT GetSampleRateAsInt(INT* piSampleRate) = 0;
    // Takes the frame rate as a number and not as a TV system, so a fractional rate such as 29.97
    // can be passed. Being a float, it is only close to that value.
    virtual HRESULT GetPackStartTimeAsFramesAndSamples(INT iPack, float fFramesPerSec, INT* piFrames,
                                                       float* pfSamples) = 0;
    virtual HRESULT SetLPCMParameters(E_PrepackSampleRate SampleRate, E_PrepackSampleQuantisation SampleQuantisation,
                                      INT iNumberChannels) = 0;
    virtual HRESULT GetSamplesPerFrame(INT* piSamplePerFrame) = 0;
    virtual HRESULT GetPackType(E_PrepackPackType* pPackType) = 0;
    virtual HRESULT GetAudioTypes(E_PrepackAudioType* eAudioType) = 0;
    virtual HRESULT GetOffsetSize(E_PrepackTVSystem TVSystem, INT iVideoFrames, LONGLONG* pi64Bytes,
                                  LONGLONG* pi64Samples, INT* piAudioFrames) = 0;
    // Five INT outputs stand in a row, so two of them swapped by a caller still compile; the order
    // here is the only guide.
    virtual HRESULT GetLastEsSize(LONGLONG i64TotalBytes, INT* piNumOfPacks, INT* piEsSize, INT* piNumberOfFrameHeaders,
                                  INT* piFirstAccessUnitPointer, INT* piAudioFrameNumber) = 0;
    virtual HRESULT GetMaxBitRate(INT* piMaxrate) = 0;
    virtual HRESULT GetTotalRawSize(LONGLONG* O_i64TotalRawSize) = 0;
    virtual HRESULT GetTimecodeSMPTE(UINT* O_uiBCD) = 0;
};

// Repeats methods of IPREPACK instead of deriving from it, so a signature change has to be made in
// both declarations for one member to keep serving both.
struct DISCARO_COM_INTERFACE IPREPACKVideo : IUnknown {
    virtual HRESULT GetNearestGOPFrame(INT TimeCodeIn, INT* TimeCodeOut) = 0;
    virtual HRESULT GetDuration(INT* piNumberFrames) = 0;
    virtual HRESULT GetNearestPreviousGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) = 0;
    virtual HRESULT GetNearestNextGOPFrame(INT iTimeCodeIn, INT* piTimeCodeOut) = 0;
    virtual HRESULT GetVideoType(E_PrepackVideoType* pVideoType) = 0;
    virtual HRESULT GetTVSystem(E_PrepackTVSystem* pTVSystem) = 0;
    virtual HRESULT GetVideoSize(E_PrepackVideoSize* pVideoSize) = 0;
    virtual HRESULT GetAspectRatio(E_PrepackAspectRatio* pAspectRatio) = 0;
    virtual HRESULT GetPanScanMode(E_PrepackPanScanMode* pPanScanMode) = 0;
    virtual HRESULT GetLine21Type(E_PrepackLine21Mode* pLine21Type) = 0;
    virtual HRESULT GetByteOffset(INT iTimeIn, double* pdByteOffset) = 0;
    virtual HRESULT GetNumberGop(INT* piNumberGop) = 0;
    virtual HRESULT GetNumberFramesInGop(INT iGop, INT* piNumberFrames) = 0;
    virtual HRESULT GetIpictureTemporalReference(INT iGop, INT* piIpictureReference) = 0;
    virtual HRESULT GetGopReferenceEndAddress(INT iGop, INT iType, UINT* piAddress) = 0;
    virtual HRESULT GetPVFStartIndexInGop(INT iGop, INT* piPVFStartIndex) = 0;
    virtual HRESULT GetPVFOffsetInFrame(INT iGop, INT iFrame, INT* piPVFOffset) = 0;
    virtual HRESULT GetPVFPacksInGop(INT iGop, INT* piNumberPVFPacks) = 0;
    virtual HRESULT GetExistDummyPVF(INT iGop, INT* piExistDummyPVF) = 0;
    virtual HRESULT GetGopIndex(INT iTimeCodeIn, INT* piGopIndex) = 0;
    virtual HRESULT GetPictureCodingType(INT iGop, INT iPictIndex, E_PrepackPictureCodingType* pPictureCodingType) = 0;
    virtual HRESULT GetPictureStructure(INT iGop, INT iPictIndex, E_PrepackPictureStructure* pPictureStructure) = 0;
    virtual HRESULT GetRFF(INT iGop, INT iPictIndex, E_PrepackRFF* pRepeatFirstField) = 0;
    virtual HRESULT GetTFF(INT iGop, INT iPictIndex, E_PrepackTFF* pTopFieldFirst) = 0;
    virtual HRESULT GetQuantizerMatrixPointer(INT iGop, INT iQuantizerType, LONGLONG* pi64Pointer) = 0;
    virtual HRESULT GetPictStartPointer(INT iGop, INT iPictIndex, LONGLONG* pi64Pointer) = 0;
    virtual HRESULT GetVideoSizeAsXY(INT* piX, INT* piY) = 0;
    virtual HRESULT GetFrameType(INT iTimeIn, E_PrepackPictureCodingType* pFrameType) = 0;
    virtual HRESULT GetClosedGop(INT iTimeCodeIn, E_PrepackClosedGop* pClosedGop) = 0;
    // Has no index parameter, so the position has to be kept in the object between calls. Users of
    // the same object therefore share one position, and O_bEndFlag signals the end of the walk.
    virtual HRESULT GetNextPict(LONG* O_bEndFlag, E_PrepackPictureCodingType* O_eType, ULONG* O_dwSize,
                                E_PrepackRFF* O_eRFF, E_PrepackTFF* O_eTFF) = 0;
    virtual HRESULT GetListOfPict(BSTR I_ESFileName, LONG* O_bEndFlag, LONG* O_bSHCFlag) = 0;
    virtual HRESULT GetNextGop(LONG* O_bEndFlag) = 0;
    // Addresses by field and not by frame, in an unsigned value. Without repeated fields frame n
    // begins at field 2n, so frame 15 is field 30.
    virtual HRESULT SetNearestGOP(ULONG I_dwField, ULONG* O_GOPNo, ULONG* O_NowField) = 0;
    virtual HRESULT GetSizeOfSeqHeader(INT I_iGopIndex, BSTR I_ESFileName, LONG* O_lgSHCSize) = 0;
    // Answers by time code, whereas GetRFF takes a GOP and a picture index; the two arguments must
    // not be exchanged for one another.
    virtual HRESULT GetRepeatFirstField(INT I_iTimeCodeIn, E_PrepackRFF* O_eRepeatRFF) = 0;
    virtual HRESULT GetSeqHeaderCode(INT I_iTimeCodeIn, E_PrepackSeqHeaderCode* O_pSeqHeaderCode) = 0;
    virtual HRESULT GetSECOffsetCheck(BSTR I_ESFileName, LONG* O_bSECFlag) = 0;
    // The output uses the same bit-for-bit packing in a double as GetByteOffset, so it is read
    // back the same way.
    virtual HRESULT GetSafeByteOffset(INT I_TimeCodeIn, double* O_dbllByteOffset) = 0;
    virtual HRESULT GetSafeByteOffsetGopUnit(INT I_TimeCodeIn, double* O_pdblByteOffset) = 0;
    virtual HRESULT GetNearestGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) = 0;
    virtual HRESULT GetNearestPreviousGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) = 0;
    virtual HRESULT GetNearestNextGOPFrame2TopField(INT TimeCodeIn, INT* pTimeCodeOut) = 0;
    virtual HRESULT GetMaxBitRate(INT* piMaxrate) = 0;
    virtual HRESULT GetTotalRawSize(LONGLONG* O_i64TotalRawSize) = 0;
    virtual HRESULT GetTimecodeSMPTE(UINT* O_uiBCD) = 0;
};

// Like the video interface it stands alone on IUnknown, and methods it shares with IPREPACK sit in
// different slots.
struct DISCARO_COM_INTERFACE IPREPACKAudio : IUnknown {
    virtual HRESULT GetTotalNumberFrames(INT* pNumberFrames) = 0;
    virtual HRESULT GetNumberFramesInPack(INT iPack, INT* piNumberFrames) = 0;
    virtual HRESULT GetFirstPVFIndexInPack(INT iPack, INT* piPVFIndex) = 0;
    virtual HRESULT GetSampleRate(E_PrepackSampleRate* pSampleRate) = 0;
    virtual HRESULT GetSampleQuantisation(E_PrepackSampleQuantisation* pSampleQuantisation) = 0;
    virtual HRESULT GetNumberPacks(INT* piNumberPacks) = 0;
    virtual HRESULT GetPackStartTime(INT iPack, INT* piSeconds, INT* piSamples) = 0;
    virtual HRESULT GetSampleRateAsInt(INT* piSampleRate) = 0;
    virtual HRESULT GetPackStartTimeAsFramesAndSamples(INT iPack, float fFramesPerSec, INT* piFrames,
                                                       float* pfSamples) = 0;
    virtual HRESULT GetNumberSamples(double* pi64NumberSamples) = 0;
    virtual HRESULT ConvertToVideoFrames(E_PrepackTVSystem TVSystem, INT iAudioFrames, INT* piVideoFrames) = 0;
    virtual HRESULT ConvertVideoFrames2AudioFrames(E_PrepackTVSystem TVSystem, INT iVideoFrames,
                                                   INT* piAudioFrames) = 0;
    virtual HRESULT GetBytesPerFrame(INT* piBytes) = 0;
    virtual HRESULT GetPaddingSize(INT* piPaddingSize) = 0;
    virtual HRESULT GetNumberChannels(INT* piChannels) = 0;
    virtual HRESULT GetLFEON(INT* piLfeOn) = 0;
    virtual HRESULT GetBitRate(INT* piBitRate) = 0;
    virtual HRESULT GetSamplesPerFrame(INT* piSamplePerFrame) = 0;
    virtual HRESULT GetPackType(E_PrepackPackType* pPackType) = 0;
    virtual HRESULT GetAudioTypes(E_PrepackAudioType* eAudioType) = 0;
    virtual HRESULT GetOffsetSize(E_PrepackTVSystem TVSystem, INT iVideoFrames, LONGLONG* pi64Bytes,
                                  LONGLONG* pi64Samples, INT* piAudioFrames) = 0;
    virtual HRESULT GetLastEsSize(LONGLONG i64TotalBytes, INT* piNumOfPacks, INT* piEsSize, INT* piNumberOfFrameHeaders,
                                  INT* piFirstAccessUnitPointer, INT* piAudioFrameNumber) = 0;
    virtual HRESULT GetStartOffset(LONGLONG* O_i64StartOffset) = 0;
    virtual HRESULT GetDVDBitRate(INT* piBitRate) = 0;
    virtual HRESULT GetMaxBitRate(INT* piMaxrate) = 0;
    virtual HRESULT GetTotalRawSize(LONGLONG* O_i64TotalRawSize) = 0;
};
