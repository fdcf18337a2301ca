// Generated from the method table: what each guarded method reports when it fails.
#pragma once
#include "PrePackObject.h"
namespace MirelStager {
// Each record holds a UTF-16 text, a number and a flag, in that order. The table is generated, so
// a hand edit is lost at the next run; change the method table instead. Being constexpr, the
// records exist before any start-up code runs and need no allocation while a failure is handled.
inline constexpr MethodReport kReportIsPrePacked{u"IsPrePacked Unhandled Exception", 782, false};
inline constexpr MethodReport kReportLoadPrePack{u"LoadPrePack Unhandled Exception", 807, false};
inline constexpr MethodReport kReportSetLPCMParameters{u"SetLPCMParameters Unhandled Exception", 1726, false};
// Three interfaces declare GetDuration but there is one record, keyed by method name alone. A
// report therefore does not show through which interface the call came.
inline constexpr MethodReport kReportGetDuration{u"GetDuration Unhandled Exception", 695, false};
// Has the same text as IsPrePacked, without the "Ex". Only the number tells the two apart: 2161
// here and 782 there.
inline constexpr MethodReport kReportIsPrePackedEx{u"IsPrePacked Unhandled Exception", 2161, false};
// From here the records follow the declaration order of IPREPACK, leaving out methods already
// listed for IMirelStager. The numbers follow their own order: 668 comes after 2161, so sorting by
// number would lose the link to the interface.
inline constexpr MethodReport kReportGetNearestGOPFrame{u"GetNearestGOPFrame Unhandled Exception", 668, false};
inline constexpr MethodReport kReportGetNearestPreviousGOPFrame{u"GetNearestPreviousGOPFrame Unhandled Exception", 722,
                                                                false};
inline constexpr MethodReport kReportGetNearestNextGOPFrame{u"GetNearestNextGOPFrame Unhandled Exception", 749, false};
inline constexpr MethodReport kReportGetVideoType{u"GetVideoType Unhandled Exception", 833, false};
inline constexpr MethodReport kReportGetTVSystem{u"GetTVSystem Unhandled Exception", 859, false};
inline constexpr MethodReport kReportGetVideoSize{u"GetVideoSize Unhandled Exception", 885, false};
inline constexpr MethodReport kReportGetAspectRatio{u"GetAspectRatio Unhandled Exception", 911, false};
inline constexpr MethodReport kReportGetPanScanMode{u"GetPanScanMode Unhandled Exception", 937, false};
inline constexpr MethodReport kReportGetLine21Type{u"GetLine21Type Unhandled Exception", 963, false};
inline constexpr MethodReport kReportGetByteOffset{u"GetByteOffset Unhandled Exception", 1014, false};
inline constexpr MethodReport kReportGetNumberGop{u"GetNumberGop Unhandled Exception", 1040, false};
inline constexpr MethodReport kReportGetNumberFramesInGop{u"GetNumberFramesInGop Unhandled Exception", 1066, false};
inline constexpr MethodReport kReportGetIpictureTemporalReference{u"GetIpictureTemporalReference Unhandled Exception",
                                                                  1092, false};
inline constexpr MethodReport kReportGetGopReferenceEndAddress{u"GetGopReferenceEndAddress Unhandled Exception", 1118,
                                                               false};
inline constexpr MethodReport kReportGetPVFStartIndexInGop{u"GetPVFStartIndexInGop Unhandled Exception", 1144, false};
inline constexpr MethodReport kReportGetPVFOffsetInFrame{u"GetPVFOffsetInFrame Unhandled Exception", 1170, false};
inline constexpr MethodReport kReportGetPVFPacksInGop{u"GetPVFPacksInGop Unhandled Exception", 1196, false};
inline constexpr MethodReport kReportGetExistDummyPVF{u"GetExistDummyPVF Unhandled Exception", 1222, false};
inline constexpr MethodReport kReportGetGopIndex{u"GetGopIndex Unhandled Exception", 1248, false};
inline constexpr MethodReport kReportGetPictureCodingType{u"GetPictureCodingType Unhandled Exception", 1274, false};
inline constexpr MethodReport kReportGetPictureStructure{u"GetPictureStructure Unhandled Exception", 1300, false};
// The text spells out GetRepeatFirstField and so equals the text of kReportGetRepeatFirstField.
// Tell them apart by the rest of the record: 1326 and false here, 89 and true there.
inline constexpr MethodReport kReportGetRFF{u"GetRepeatFirstField Unhandled Exception", 1326, false};
// The constant follows the method name, the text does not: a search of the reports for "GetTFF"
// finds nothing, while "GetTopFieldFirst" does.
inline constexpr MethodReport kReportGetTFF{u"GetTopFieldFirst Unhandled Exception", 1352, false};
inline constexpr MethodReport kReportGetQuantizerMatrixPointer{u"GetQuantizerMatrixPointer Unhandled Exception", 1378,
                                                               false};
inline constexpr MethodReport kReportGetPictStartPointer{u"GetPictStartPointer Unhandled Exception", 1404, false};
inline constexpr MethodReport kReportGetVideoSizeAsXY{u"GetVideoSizeAsXY Unhandled Exception", 1430, false};
inline constexpr MethodReport kReportGetFrameType{u"GetFrameType Unhandled Exception", 1456, false};
inline constexpr MethodReport kReportGetClosedGop{u"GetClosedGop Unhandled Exception", 1484, false};
inline constexpr MethodReport kReportGetTotalNumberFrames{u"GetTotalNumberFrames Unhandled Exception", 1511, false};
inline constexpr MethodReport kReportGetNumberFramesInPack{u"GetNumberFramesInPack Unhandled Exception", 1538, false};
inline constexpr MethodReport kReportGetFirstPVFIndexInPack{u"GetFirstPVFIndexInPack Unhandled Exception", 1565, false};
inline constexpr MethodReport kReportGetSampleRate{u"GetSampleRate Unhandled Exception", 1592, false};
inline constexpr MethodReport kReportGetNumberPacks{u"GetNumberPacks Unhandled Exception", 1619, false};
// The two conversions have similar names and nearby numbers in reverse order: 1965 belongs to this
// one and 1938 to the opposite direction. Exchanging them would blame the wrong method.
inline constexpr MethodReport kReportConvertToVideoFrames{u"ConvertToVideoFrames Unhandled Exception", 1965, false};
inline constexpr MethodReport kReportConvertVideoFrames2AudioFrames{
    u"ConvertVideoFrames2AudioFrames Unhandled Exception", 1938, false};
inline constexpr MethodReport kReportGetBytesPerFrame{u"GetBytesPerFrame Unhandled Exception", 1778, false};
inline constexpr MethodReport kReportGetPaddingSize{u"GetPaddingSize Unhandled Exception", 1804, false};
inline constexpr MethodReport kReportGetPackStartTime{u"GetPackStartTime Unhandled Exception", 1646, false};
inline constexpr MethodReport kReportGetSampleRateAsInt{u"GetSampleRateAsInt Unhandled Exception", 1673, false};
inline constexpr MethodReport kReportGetPackStartTimeAsFramesAndSamples{
    u"GetPackStartTimeAsFramesAndSamples Unhandled Exception", 1700, false};
inline constexpr MethodReport kReportGetSamplesPerFrame{u"GetSamplesPerFrame Unhandled Exception", 1991, false};
inline constexpr MethodReport kReportGetPackType{u"GetPackType Unhandled Exception", 2017, false};
// The text says GetAudioType, in the singular, although the method is GetAudioTypes. Anything that
// matches on the text needs the spelling used here.
inline constexpr MethodReport kReportGetAudioTypes{u"GetAudioType Unhandled Exception", 2043, false};
inline constexpr MethodReport kReportGetOffsetSize{u"GetOffsetSize Unhandled Exception", 2088, false};
inline constexpr MethodReport kReportGetLastEsSize{u"GetLastEsSize Unhandled Exception", 2121, false};
// One record again covers several interfaces: IPREPACK, IPREPACKVideo and IPREPACKAudio all
// declare this method.
inline constexpr MethodReport kReportGetMaxBitRate{u"GetMaxBitRate Unhandled Exception", 2200, false};
// The first record with the flag set. The flag splits the numbers into two separate ranges: 61 to
// 577 where it is true, 668 to 2200 where it is false. Number and flag therefore have to be
// changed together.
inline constexpr MethodReport kReportGetTotalRawSize{u"GetTotalRawSize Unhandled Exception", 551, true};
inline constexpr MethodReport kReportGetTimecodeSMPTE{u"GetTimecodeSMPTE Unhandled Exception", 577, true};
// The methods that only IPREPACKVideo declares start here, again in declaration order; all of them
// have the flag set.
inline constexpr MethodReport kReportGetNextPict{u"GetNextPict Unhandled Exception", 283, true};
inline constexpr MethodReport kReportGetListOfPict{u"GetListOfPict Unhandled Exception", 248, true};
inline constexpr MethodReport kReportGetNextGop{u"GetNextGop Unhandled Exception", 216, true};
inline constexpr MethodReport kReportSetNearestGOP{u"SetNearestGOP Unhandled Exception", 181, true};
inline constexpr MethodReport kReportGetSizeOfSeqHeader{u"GetSizeOfSeqHeader Unhandled Exception", 118, true};
inline constexpr MethodReport kReportGetRepeatFirstField{u"GetRepeatFirstField Unhandled Exception", 89, true};
inline constexpr MethodReport kReportGetSeqHeaderCode{u"GetSeqHeaderCode Unhandled Exception", 61, true};
inline constexpr MethodReport kReportGetSECOffsetCheck{u"GetSECOffsetCheck Unhandled Exception", 314, true};
inline constexpr MethodReport kReportGetSafeByteOffset{u"GetSafeByteOffset Unhandled Exception", 376, true};
inline constexpr MethodReport kReportGetSafeByteOffsetGopUnit{u"GetSafeByteOffsetGopUnit Unhandled Exception", 408,
                                                              true};
// The method name has the digit 2 where the text has "To". The previous and next variants below
// differ in the same way, so a text cannot be built from the method name by adding a suffix.
inline constexpr MethodReport kReportGetNearestGOPFrame2TopField{u"GetNearestGOPFrameToTopField Unhandled Exception",
                                                                 470, true};
inline constexpr MethodReport kReportGetNearestPreviousGOPFrame2TopField{
    u"GetNearestPreviousGOPFrameToTopField Unhandled Exception", 497, true};
inline constexpr MethodReport kReportGetNearestNextGOPFrame2TopField{
    u"GetNearestNextGOPFrameToTopField Unhandled Exception", 524, true};
// The methods that only IPREPACKAudio declares start here. Unlike the video group they do not
// share one flag value: the first five are false and the last two true.
inline constexpr MethodReport kReportGetSampleQuantisation{u"GetSampleQuantisation Unhandled Exception", 1882, false};
inline constexpr MethodReport kReportGetNumberSamples{u"GetNumberSamples Unhandled Exception", 1752, false};
inline constexpr MethodReport kReportGetNumberChannels{u"GetNumberChannels Unhandled Exception", 1830, false};
inline constexpr MethodReport kReportGetLFEON{u"GetLFEON Unhandled Exception", 1856, false};
// Not to be confused with GetMaxBitRate (2200) or GetDVDBitRate (435), which have records of their
// own; a search for "GetBitRate" matches neither of those texts.
inline constexpr MethodReport kReportGetBitRate{u"GetBitRate Unhandled Exception", 1908, false};
// The flag changes to true from this record on, and the number falls back into the lower range
// with it, from 1908 to 343.
inline constexpr MethodReport kReportGetStartOffset{u"GetStartOffset Unhandled Exception", 343, true};
inline constexpr MethodReport kReportGetDVDBitRate{u"GetDVDBitRate Unhandled Exception", 435, true};
} // namespace MirelStager
