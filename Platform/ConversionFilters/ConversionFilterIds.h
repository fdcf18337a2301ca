#pragma once
// The writer filters of the conversion graphs, each in a module of its own:
//   TervaneRawPcmWriter.ax   PCM as 16-bit big-endian 48 kHz stereo samples
//   TervaneDolbyAC3Writer.ax AC-3 (384 kbit/s unless a rate index is set)
//   tvdump.ax                the video bytes as they come
// Each has one input "Input", IFileSinkFilter, and IMediaSeeking whose
// current position is the end of the last sample written.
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

struct DISCARO_COM_INTERFACE IAc3EncoderSettings : IUnknown {
    virtual HRESULT GetBitRateIndex(LONG* index) = 0;
    virtual HRESULT GetBitRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT GetSampleRate(LONG* samplesPerSecond) = 0;
    // 0..15 into AC3_RATES_KBPS; applies from the next run. E_INVALIDARG
    // outside.
    virtual HRESULT SetBitRateIndex(LONG index) = 0;
};
