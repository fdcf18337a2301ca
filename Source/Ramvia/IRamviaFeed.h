#pragma once
// The memory source filter's feed: the application writes a live MPEG-2
// program stream into the filter's ring; downstream parsers read it through
// IAsyncReader as one very long file.
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr CLSID CLSID_RamviaReader = Discaro::Com::MakeGuid("AC2A68F1-8378-4580-B116-7EFF738EA7ED");
inline constexpr IID IID_IRamviaFeed = Discaro::Com::MakeGuid("B4DF4BFF-EC5C-42D2-9C81-EC6C16808C16");

struct DISCARO_COM_INTERFACE IRamviaFeed : IUnknown {
    // Copies what fits; the rest is dropped without a word.
    virtual HRESULT Write(const BYTE* data, ULONG length) = 0;
    // A new empty ring of 1 MiB and the stream type; E_FAIL without memory.
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
};
