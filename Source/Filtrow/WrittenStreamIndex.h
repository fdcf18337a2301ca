#pragma once
// What the converter offers an analysis that indexes the streams it writes:
// a class of this id, registered by the analysis's own server, which the
// converter makes, one object a stream, when it copies a video stream out
// of a program stream or encodes an AC-3 stream, shows every byte it writes
// to the stream, and commits once the stream is whole and
// closed, so that the analysis later finds the index made rather than read
// the stream once more. Where no such class is registered the converter goes
// on without it. A conversion that fails or is stopped releases the object
// uncommitted, and it then leaves nothing that claims to index the stream.
#include <cstdint>

#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr CLSID CLSID_WrittenStreamIndex = Discaro::Com::MakeGuid("A3E1B7D4-6C52-4F08-8D19-2B7F40C9E6A5");
inline constexpr IID IID_IWrittenStreamIndex = Discaro::Com::MakeGuid("D86F2C1A-93B5-4E7D-A046-5C1E8B3F7D92");

struct DISCARO_COM_INTERFACE IWrittenStreamIndex : IUnknown {
    // The stream about to be written, by the path it is written under.
    // S_FALSE when the analysis does not index such a stream.
    virtual HRESULT Begin(LPCOLESTR path) = 0;
    // The next bytes written, at their offset in the file, in file order.
    // The analysis reads them on the writer's thread, while they are fresh
    // in its cache: its work is done by the time the stream is.
    virtual HRESULT Write(std::int64_t position, const BYTE* bytes, LONG length) = 0;
    // The stream is complete and closed: S_OK once its index is written,
    // S_FALSE when none was (the analysis then reads the stream itself).
    virtual HRESULT Commit() = 0;
};
