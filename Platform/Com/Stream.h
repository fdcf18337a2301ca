#pragma once
// Memory streams and the hand-over of interfaces between threads.
//
// Apartments are not modelled, so handing an interface to another thread is
// a counted pass-through: marshalling writes a record naming the object into
// the stream and holds one reference on it; unmarshalling gives the receiver
// the object itself, and the receiving thread calls it directly (callbacks
// such as progress sinks therefore run on the worker's thread). A normal
// record is used up by its unmarshalling; a table-strong record stays valid,
// for any number of unmarshallings, until CoReleaseMarshalData.
#include <cstdint>

#include "Com/ComExport.h"
#include "Com/Unknown.h"

inline constexpr IID IID_ISequentialStream = Discaro::Com::MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = Discaro::Com::MakeGuid("0000000C-0000-0000-C000-000000000046");

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    std::int64_t QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    std::uint64_t QuadPart;
};

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

#define MSHCTX_INPROC 3
#define MSHLFLAGS_NORMAL 0
#define MSHLFLAGS_TABLESTRONG 1
#define MSHLFLAGS_TABLEWEAK 2

#ifndef STG_E_INVALIDFUNCTION
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_READFAULT ((HRESULT)0x8003001EL)
#endif
#ifndef CO_E_OBJNOTCONNECTED
#define CO_E_OBJNOTCONNECTED ((HRESULT)0x800401FDL)
#endif

struct DISCARO_COM_INTERFACE ISequentialStream : IUnknown {
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
};

struct DISCARO_COM_INTERFACE IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
};

extern "C" {
// A growable stream in memory; the block argument must be null here.
COM_API HRESULT CreateStreamOnHGlobal(void* block, BOOL deleteOnRelease, IStream** out);

COM_API HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD destination, void* reserved,
                                   DWORD flags);
COM_API HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, void** out);
// Releases the reference a record holds; the record can no longer be used.
COM_API HRESULT CoReleaseMarshalData(IStream* stream);
// A new stream with a normal record of the object, rewound to its start.
COM_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);
// Unmarshals from the stream and releases the stream, whatever the outcome.
COM_API HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** out);
}

namespace Discaro::Com::Testing {
// Records written and not yet used up or released (for leak checks).
COM_API long OutstandingMarshalRecords();
} // namespace Discaro::Com::Testing
