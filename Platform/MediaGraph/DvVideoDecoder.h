#pragma once
// The system DV video decoder ("DV Video Decoder", CLSID_DVVideoCodec): DV
// video (dvsd) in, planar 4:2:0 (YV12, rows top-down) out at the size its
// IIPDVDec display setting names: the whole frame, a half, a quarter or an
// eighth of its width and height. The smaller sizes are decoded as such
// (libavcodec's reduced resolutions of DV), not decoded whole and scaled.
// Registered as a process class while this library is loaded.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

inline constexpr CLSID CLSID_DVVideoCodec = Discaro::Com::MakeGuid("B1B77C00-C3E4-11CF-AF79-00AA00B67A42");
inline constexpr IID IID_IIPDVDec = Discaro::Com::MakeGuid("B8E8BD60-0BFE-11D0-AF91-00AA00B67A42");

// The display settings (DVRESOLUTION).
enum : int { DVRESOLUTION_FULL = 1000, DVRESOLUTION_HALF = 1001, DVRESOLUTION_QUARTER = 1002, DVRESOLUTION_DC = 1003 };

struct DISCARO_COM_INTERFACE IIPDVDec : IUnknown {
    virtual HRESULT get_IPDisplay(int* displayPix) = 0;
    // While the output is connected the filter must be stopped: the output
    // is connected again at the new size.
    virtual HRESULT put_IPDisplay(int displayPix) = 0;
};

MEDIAGRAPH_API HRESULT CreateDvVideoDecoder(IUnknown* outer, REFIID iid, void** out);
