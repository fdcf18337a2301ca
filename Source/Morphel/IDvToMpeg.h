#pragma once
// The settings interface of the DV to MPEG writer (Morphel.ax). Getters
// write through a pointer the caller supplies (E_POINTER without one);
// setters take the value. Slot order is the interface's contract.
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr IID IID_IDvToMpeg = Discaro::Com::MakeGuid("DB025A98-4194-4161-86A4-97F94DEADA4A");
inline constexpr CLSID CLSID_DvToMpegWriter = Discaro::Com::MakeGuid("CC70BF91-81A3-4548-9ADF-7A598163B5E3");

struct DISCARO_COM_INTERFACE IDvToMpeg : IUnknown {
    virtual HRESULT GetAudioMode(LONG* value) = 0;
    virtual HRESULT GetVideoBitRate(LONG* value) = 0;
    virtual HRESULT GetEncodeMode(LONG* value) = 0;
    virtual HRESULT GetReservedValue(LONG* value) = 0;
    virtual HRESULT GetAudioBitRate(LONG* value) = 0;
    virtual HRESULT GetExtraOption(LONG* value) = 0;
    // 2: an MPEG-2 program stream with audio; 4: the video elementary stream.
    virtual HRESULT SetAudioMode(LONG value) = 0;
    virtual HRESULT SetVideoBitRate(LONG value) = 0;
    virtual HRESULT SetEncodeMode(LONG value) = 0;
    virtual HRESULT SetReservedValue(LONG value) = 0;
    virtual HRESULT SetAudioBitRate(LONG value) = 0;
    virtual HRESULT SetExtraOption(LONG value) = 0;
    virtual HRESULT GetEncodePriority(LONG* value) = 0;
    // A thread priority (-2 lowest .. 2); E_FAIL once the stream has frames.
    virtual HRESULT SetEncodePriority(LONG value) = 0;
};
