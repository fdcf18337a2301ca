#pragma once
// What a host of the TS splitter (Demuxa.ax) sees: its class ids, the
// settings interface, the records it exchanges and the sub-codes of
// EC_SPLITTER_NOTIFY.
#include "MediaGraph/Strmif.h"

#include <cstdint>

inline constexpr CLSID CLSID_MPEG2TSSplitter = Discaro::Com::MakeGuid("FBE18D61-BF69-11D2-BAAA-00A024D857B2");
inline constexpr CLSID CLSID_DemuxaPropertyPage = Discaro::Com::MakeGuid("1E0BC80D-9945-490C-8216-AF2EC23281CF");
inline constexpr CLSID CLSID_DemuxaVideoPropertyPage = Discaro::Com::MakeGuid("C6617FE8-2ECA-4E98-85CC-8C4CDD782824");
inline constexpr CLSID CLSID_DemuxaAudioPropertyPage = Discaro::Com::MakeGuid("B730D5CB-0081-482C-91C5-99607A9981D3");
inline constexpr IID IID_IMPEG2SplitterSettings = Discaro::Com::MakeGuid("31A3E0AF-AF9C-4AA5-B271-8EFFD6201D4F");
// The subtype of MPEG-1 audio payload as a wave format tag.
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayloadTag =
    Discaro::Com::MakeGuid("00000050-0000-0010-8000-00AA00389B71");

#define EC_SPLITTER_NOTIFY 0x800D

// Notify flags (param1 sub-codes they gate in brackets).
enum SplitterNotifyFlags : std::uint32_t {
    SPLITTER_PARSE_INPUT = 0x0001, // learn formats from the stream instead of the configured ones
    SPLITTER_NOTIFY_DIT = 0x0002, // [0]
    SPLITTER_NOTIFY_SELFENC = 0x0004, // [3]
    SPLITTER_NOTIFY_PAL = 0x0008, // [4]
    SPLITTER_NOTIFY_LP = 0x0010, // [5]
    SPLITTER_NOTIFY_PLAYMODE = 0x0020, // [6]
    SPLITTER_NOTIFY_AUDIO = 0x0040, // [7]
    SPLITTER_NOTIFY_VIDEO = 0x0080, // [8]
    SPLITTER_NOTIFY_BROADCAST = 0x0400, // [9]
    SPLITTER_NOTIFY_ASPECT = 0x0800, // [11]
    SPLITTER_NOTIFY_DISCONTINUITY = 0x1000, // [10]
};

#pragma pack(push, 1)
struct SplitterVideoInfo {
    std::uint8_t profile; // 1 High, 2 Spatial, 3 SNR, 4 Main, 5 Simple
    std::uint8_t level; // 4 High, 6 High-1440, 8 Main, 10 Low
    std::uint8_t aspect;
    std::uint8_t frameRateCode;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t bitRate;
    std::uint32_t vbvSize; // bytes
    std::uint8_t loadIntra;
    std::uint8_t intraMatrix[64];
    std::uint8_t loadNonIntra;
    std::uint8_t nonIntraMatrix[64];
    std::uint8_t padding[2];
};

struct SplitterStreamInfo {
    std::uint16_t pmtPid;
    std::uint16_t videoPid;
    std::uint16_t audioPid;
    std::uint8_t broadcast;
    std::uint8_t selfEncoded;
    std::uint8_t lp; // 1 LP, 0 SP
    std::uint8_t playMode; // 0 Normal, 5 Slow, 6 Pause, 7 Search
    std::uint8_t pal; // 1 PAL, 0 NTSC
    std::uint8_t reserved; // the block is passed as 12 bytes
};
#pragma pack(pop)
static_assert(sizeof(SplitterVideoInfo) == 148);
static_assert(sizeof(SplitterStreamInfo) == 12);

struct DISCARO_COM_INTERFACE IMPEG2SplitterSettings : IUnknown {
    virtual HRESULT GetVideoInfo(SplitterVideoInfo* info) = 0;
    virtual HRESULT SetVideoInfo(const SplitterVideoInfo* info) = 0;
    virtual HRESULT GetAudioHeader(std::uint32_t* header) = 0;
    virtual HRESULT SetAudioHeader(const std::uint32_t* header) = 0;
    virtual HRESULT SetNotifyFlags(std::uint32_t flags) = 0;
    virtual HRESULT GetNotifyFlags(std::uint32_t* flags) = 0;
    virtual HRESULT GetStreamInfo(SplitterStreamInfo* info) = 0;
};
