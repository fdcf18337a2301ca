#pragma once
// The writer filters of the conversion graphs, each in a module of its own:
//   TervaneRawPcmWriter.ax   PCM as 16-bit big-endian 48 kHz stereo samples
//   TervaneDolbyAC3Writer.ax AC-3 (384 kbit/s unless a rate index is set)
//   tvdump.ax                the video bytes as they come
// Each has one input "Input", IFileSinkFilter, IFileSinkWriteWatch, and
// IMediaSeeking whose current position is the end of the last sample
// written.
#include <cstdint>

#include "Base/WinTypes.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr CLSID CLSID_TervanePcmWriter = Discaro::Com::MakeGuid("E1D659CA-1A49-4B00-B251-69ABA66A8C35");
inline constexpr CLSID CLSID_TervaneAc3Writer = Discaro::Com::MakeGuid("EC6000FB-9A22-4DEC-8BA7-FF2FBAD56FB7");
inline constexpr CLSID CLSID_TervaneVideoDump = Discaro::Com::MakeGuid("8DBD5B2C-E2F8-4636-8E5C-205FD25326AF");
inline constexpr IID IID_IAc3EncoderSettings = Discaro::Com::MakeGuid("14305412-1E2D-4FE9-8282-7B7247A627D2");

// The AC-3 nominal rates (kbit/s) the index counts: 32 .. 448.
inline constexpr int AC3_RATES_KBPS[16] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448};
inline constexpr int AC3_DEFAULT_INDEX = 14; // 384 kbit/s

// Every write to the writer's file is shown to the watch once it is made
// (on the writing thread, one at a time, in file order; position is the
// write's offset in the file), so that an analysis of the bytes can ride on
// the writing rather than read the file once more. A write that fails is
// not shown (the graph then aborts, and the file is removed). Set while the
// filter is stopped; a null watch ends the watching.
using FileWriteWatch = void (*)(void* context, std::int64_t position, const BYTE* bytes, LONG length);
inline constexpr IID IID_IFileSinkWriteWatch = Discaro::Com::MakeGuid("5B0C7A36-2F1D-4C8E-9B43-7E61D0A4C2F9");
struct DISCARO_COM_INTERFACE IFileSinkWriteWatch : IUnknown {
    virtual HRESULT SetWriteWatch(FileWriteWatch watch, void* context) = 0;
};

struct DISCARO_COM_INTERFACE IAc3EncoderSettings : IUnknown {
    virtual HRESULT GetBitRateIndex(LONG* index) = 0;
    virtual HRESULT GetBitRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT GetSampleRate(LONG* samplesPerSecond) = 0;
    // 0..15 into AC3_RATES_KBPS; applies from the next run. E_INVALIDARG
    // outside.
    virtual HRESULT SetBitRateIndex(LONG index) = 0;
};
