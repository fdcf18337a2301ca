#pragma once
// What a host of the TS transform and file writer (Packrel.ax) sees: the
// class id, the control interface (answered under both of its ids), the
// private graph events and the payload of the file-done event.
#include "CaptureKit/CaptureFiles.h"
#include "MediaGraph/Strmif.h"

#include <cstdint>
#include <ctime>

inline constexpr CLSID CLSID_MPEG2TSFileWriter = Discaro::Com::MakeGuid("9FB34EA0-B3E8-11D4-A4E4-00E02921EA26");
inline constexpr IID IID_ITsFileWriterControl = Discaro::Com::MakeGuid("4D0BA8FF-3769-44DE-8913-E3B61AA07A08");
inline constexpr IID IID_ITsFileWriterControl2 = Discaro::Com::MakeGuid("54A03440-AB47-11D4-A4E4-00E02921EA26");

#define EC_TSWRITER_FIRST_DATA 0x8064 // param1: timeGetTime() ms
#define EC_TSWRITER_FILE_DONE 0x8065 // param1: wide name, param2: TsFileDoneInfo* (both CoTaskMem, the host frees)
#define EC_TSWRITER_ERROR 0x8066 // param1: TSWRITER_E_*, param2: detail
#define EC_TSWRITER_OVERFLOW 0x8067 // param1: file index, param2: packets dropped
#define EC_TSWRITER_AUX_FLAG 0x8069 // param1: 0 or 1
#define EC_TSWRITER_STOPPED 0x806A

#define TSWRITER_E_FILE 0x8082 // param2: the Win32 error
#define TSWRITER_E_EXISTS 0x8083
#define TSWRITER_E_DISK_FULL 0x8084
#define TSWRITER_E_TIME_BACKWARDS 0x8086

// fileIndex, and date: CoTaskMem, null when no date arrived for the file.
using TsFileDoneInfo = Discaro::Capture::FileDoneInfo;

// Split mode bits and option bits.
#define TSWRITER_SPLIT_AT_DIT 0x1
#define TSWRITER_SPLIT_BY_SIZE 0x2
#define TSWRITER_OPTION_TIME_CHECK 0x01000000

struct DISCARO_COM_INTERFACE ITsFileWriterControl : IUnknown {
    virtual HRESULT StartWriting() = 0;
    virtual HRESULT StartWritingEx(std::uint32_t flags) = 0; // bit 0: skip to the second DIT; bit 1: stop at a DIT
    virtual HRESULT StopWriting() = 0;
    virtual HRESULT SetFileIndex(std::uint32_t index) = 0;
    virtual HRESULT SetSplitMode(std::uint32_t flags) = 0;
    virtual HRESULT GetLastVideoTick(std::uint32_t* tick) = 0;
    virtual HRESULT SetFreeSpaceFolder(const char16_t* folder) = 0;
    virtual HRESULT SetSplitSize(std::uint32_t low, std::uint32_t high) = 0;
    virtual HRESULT SetFreeSpaceReserve(std::uint32_t low, std::uint32_t high) = 0;
    virtual HRESULT SetHeaderValue(std::uint32_t value) = 0;
    virtual HRESULT SetOptions(std::uint32_t value) = 0;
    virtual HRESULT Reserved1(std::uint32_t) = 0; // E_NOTIMPL
    virtual HRESULT Reserved2(std::uint32_t, std::uint32_t) = 0; // E_NOTIMPL
};
