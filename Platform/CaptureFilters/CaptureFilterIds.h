#pragma once
// The filter modules that lie beside the camcorder plug-ins and that their
// graphs load by file name: "dvstamp.ax" passes the camcorder's interleaved
// DV stream on unchanged; "nullrnd.ax" takes any stream and discards it;
// "rawdvtee.ax" reads a raw DV file (from a file source's byte stream) and
// gives its frames out twice, on "DV Out" to the camcorder and, while a
// buffer is free, on "DV Preview"; "dvtee.ax" does the same with the
// interleaved DV stream of a DV muxer (a DV AVI file's frames and sound).

// "tmadtn.ax" decodes MPEG audio to PCM for a preview's sound.
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr CLSID CLSID_DvStamper = Discaro::Com::MakeGuid("BF751540-DE93-4E94-B6C9-908B163318BE");
inline constexpr CLSID CLSID_NullRendererModule = Discaro::Com::MakeGuid("DC837B33-6EA4-467A-94CE-29AB4023D5F5");
inline constexpr CLSID CLSID_RawDvTee = Discaro::Com::MakeGuid("D19D0213-57AD-426D-BE67-05578113B654");
inline constexpr IID IID_IDvTeeBlank = Discaro::Com::MakeGuid("9AFBFB71-FECA-4E83-8E0F-D60DD049D41A");
inline constexpr CLSID CLSID_DvTee = Discaro::Com::MakeGuid("D81317FC-C06C-41E1-8BE1-5AF512ABE879");
inline constexpr IID IID_IDvTeeFrameCount = Discaro::Com::MakeGuid("30963A9C-BE4E-4D1C-BE5F-F9CBE00BF05E");

// Blank stretches around what the tee sends: nothing is sent for `before`
// frame periods before the first frame and `after` frame periods after the
// last, so that a recording deck leaves that much tape blank (its own
// signal-less recording) while it comes up to speed and runs down.
struct DISCARO_COM_INTERFACE IDvTeeBlank : IUnknown {
    virtual HRESULT SetBlank(DWORD before, DWORD after) = 0;
};

inline constexpr CLSID CLSID_PreviewAudioDecoder = Discaro::Com::MakeGuid("08091097-9634-4D6B-BE98-75FEEE60729E");

// The frames the file says it holds (its video stream header's length; 0
// when unknown), against the frames "DV Out" has sent so far in this run.
struct DISCARO_COM_INTERFACE IDvTeeFrameCount : IUnknown {
    virtual HRESULT SetFrameCount(DWORD frames) = 0;
    virtual HRESULT GetProgress(DWORD* sent, DWORD* frames) = 0;
};
