#pragma once
// What a host of the raw DV writer (Framrel.ax) sees: the class id, the
// control interface (one method table under three ids), the private graph
// events with their payloads, and the flag words.
#include "CaptureKit/CaptureFiles.h"
#include "MediaGraph/Strmif.h"

#include <cstdint>

inline constexpr CLSID CLSID_RawDvWriter = Discaro::Com::MakeGuid("DE5FA120-37E3-11D4-A4E3-00E02921EA26");
inline constexpr IID IID_IRawDvWriter = Discaro::Com::MakeGuid("6BE39DC0-3597-11D4-A4E3-00E02921EA26");
inline constexpr IID IID_IRawDvWriter2 = Discaro::Com::MakeGuid("3E0025C0-39B1-11D6-A4E5-00E02921EA26");
inline constexpr IID IID_IRawDvWriter3 = Discaro::Com::MakeGuid("D7C5B6B2-9B4D-403A-9DDB-227FC671D759");

#define EC_RAWDV_FILE_STARTED 0x8064 // param1: tick (ms)
#define EC_RAWDV_FILE_DONE                                                                                             \
    0x8065 // param1: UTF-16 name, param2: RawDvFileDoneInfo* (CoTaskMem; the host frees both and the date)
#define EC_RAWDV_STATUS 0x8066 // param1: RAWDV_STATUS_*, param2: detail
#define EC_RAWDV_FRAMES_DROPPED 0x8067 // param1: file index, param2: frames missing
#define EC_RAWDV_BUFFER_FULL 0x8068 // param1: file index, param2: 1
#define EC_RAWDV_VIDEO_SYSTEM 0x8069 // param1: 0 = 525/60, 1 = 625/50
#define EC_RAWDV_ASPECT 0x806A // param1: 1 when DISP is non-zero
#define EC_RAWDV_STOPPED 0x806B // param1: RAWDV_END_REACHED
#define EC_RAWDV_ATN 0x806C // (RAWDV_END_REACHED, 0): soft end passed; (0, ATN): a new ATN

#define RAWDV_STATUS_FILE_ERROR 0x8082 // detail: the Win32 error
#define RAWDV_STATUS_FILE_EXISTS 0x8083
#define RAWDV_STATUS_DISK_FULL 0x8084
#define RAWDV_STATUS_COPY_RESTRICTED 0x8085
#define RAWDV_STATUS_DATE_ERROR 0x8086
#define RAWDV_END_REACHED 0x8087

using RawDvFileDoneInfo = Discaro::Capture::FileDoneInfo;

// Split conditions.
#define RAWDV_SPLIT_RECORDING 0x01 // recording start, date and time
#define RAWDV_SPLIT_AUDIO 0x02
#define RAWDV_SPLIT_TRACK_FORMAT 0x04
#define RAWDV_SPLIT_SYSTEM 0x08
#define RAWDV_SPLIT_SIZE 0x10
#define RAWDV_SPLIT_ASPECT 0x20

// Accept flags.
#define RAWDV_ACCEPT_525 0x01
#define RAWDV_ACCEPT_625 0x02
#define RAWDV_ACCEPT_NORMAL_SPEED 0x04
#define RAWDV_ACCEPT_SLOW 0x10
#define RAWDV_ACCEPT_FAST 0x20
#define RAWDV_ACCEPT_DATE_CHECK 0x1000000
#define RAWDV_ACCEPT_ATN_RANGE 0x2000000
#define RAWDV_ATN_SOFT 0x80000000u // in a range limit: soft

#define RAWDV_NOTIFY_ATN 0x01

#define RAWDV_OUTPUT_RAW 1
#define RAWDV_OUTPUT_MPEG2 2

struct DISCARO_COM_INTERFACE IRawDvWriter : IUnknown {
    virtual HRESULT StartRecording() = 0;
    virtual HRESULT StopRecording() = 0;
    virtual HRESULT SetFileIndex(DWORD index) = 0;
    virtual HRESULT SetSplitConditions(DWORD flags) = 0;
    virtual HRESULT GetLastFrameTime(DWORD* time) = 0;
    virtual HRESULT SetFolder(LPCWSTR folder) = 0;
    virtual HRESULT SetMaxFileSize(DWORD low, DWORD high) = 0;
    virtual HRESULT SetFreeSpaceReserve(DWORD low, DWORD high) = 0;
    virtual HRESULT SetAcceptFlags(DWORD flags) = 0;
    virtual HRESULT SetAtnRange(DWORD start, DWORD end) = 0;
    virtual HRESULT GetAtn(DWORD* atn, BOOL boundary) = 0;
    virtual HRESULT WouldSplit(BOOL* result) = 0;
    virtual HRESULT SetNotifyFlags(DWORD flags) = 0;
    virtual HRESULT ResetAtn() = 0;
    virtual HRESULT SetOutputFormat(DWORD format, DWORD mode, DWORD videoBitRate, DWORD audioBitRate) = 0;
};
