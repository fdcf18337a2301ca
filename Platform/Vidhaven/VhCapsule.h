#pragma once
// The TV recording software's capsule store as its clients reach it: the
// capsule server (open a capsule by number, describe it, read its MPEG
// stream and its index data) and the capsule catalogue (facts about a
// capsule by number, no capsule open). Both are served out of process by
// discaro-capsule-store. Clients call the methods at fixed positions of the
// tables (the comments give them); slots the suite never calls are kept as
// unused entries so that every method sits where clients expect it.
//
// Every method returns an HRESULT and gives its answer through the last
// out-parameter.
#include "Base/WinTypes.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "VidhavenExport.h"

inline constexpr CLSID CLSID_VhCapsuleAccess = Discaro::Com::MakeGuid("C4B69D37-63BE-4A89-A411-280B3101569B");
inline constexpr IID IID_IVhCapsuleAccess = Discaro::Com::MakeGuid("CBCB1948-8127-4409-9158-2C4DDB630373");
inline constexpr CLSID CLSID_VhCapsuleCatalog = Discaro::Com::MakeGuid("AB881B0F-A463-499C-8CEC-1A6F98DA92CF");
inline constexpr IID IID_IVhCapsuleCatalog = Discaro::Com::MakeGuid("9EC7EA07-3690-4406-BE16-B7EB0B6ABDA3");

// Every method but Open takes the handle Open gave.
struct DISCARO_COM_INTERFACE IVhCapsuleAccess : IDispatch {
    virtual HRESULT Open(ULONG capsuleNo, ULONG* handle, LONG* result) = 0; // 7
    virtual HRESULT Close(ULONG handle, LONG* result) = 0; // 8
    // count: in the buffer's size, out the bytes read.
    virtual HRESULT ReadStream(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) = 0; // 9
    virtual HRESULT Unused10() { return E_NOTIMPL; } // 10
    virtual HRESULT Unused11() { return E_NOTIMPL; } // 11
    // A null buffer asks the size (terminator included) in bytes.
    virtual HRESULT GetTitle(ULONG handle, BYTE* buffer, ULONG* size, LONG* result) = 0; // 12
    virtual HRESULT GetStreamSize(ULONG handle, ULONG* low, ULONG* high, LONG* result) = 0; // 13
    virtual HRESULT IsMpeg2(ULONG handle, LONG* result) = 0; // 14
    virtual HRESULT IsMpeg1(ULONG handle, LONG* result) = 0; // 15
    virtual HRESULT Unused16() { return E_NOTIMPL; } // 16
    virtual HRESULT GetDuration(ULONG handle, ULONG* milliseconds, LONG* result) = 0; // 17
    virtual HRESULT Unused18() { return E_NOTIMPL; } // 18
    virtual HRESULT IsRestricted(ULONG handle, LONG* result) = 0; // 19
    virtual HRESULT Unused20() { return E_NOTIMPL; } // 20
    virtual HRESULT IsRecording(ULONG handle, LONG* result) = 0; // 21
    virtual HRESULT ReadIndex(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) = 0; // 22
    virtual HRESULT SeekIndex(ULONG handle, ULONG low, LONG high, LONG* result) = 0; // 23
    virtual HRESULT Unused24() { return E_NOTIMPL; } // 24
    virtual HRESULT Unused25() { return E_NOTIMPL; } // 25
    virtual HRESULT IsNotMovie(ULONG handle, LONG* result) = 0; // 26
    virtual HRESULT Unused27() { return E_NOTIMPL; } // 27
    virtual HRESULT Unused28() { return E_NOTIMPL; } // 28
    virtual HRESULT Unused29() { return E_NOTIMPL; } // 29
    virtual HRESULT Unused30() { return E_NOTIMPL; } // 30
    virtual HRESULT Unused31() { return E_NOTIMPL; } // 31
    virtual HRESULT Unused32() { return E_NOTIMPL; } // 32
    virtual HRESULT Unused33() { return E_NOTIMPL; } // 33
    virtual HRESULT Unused34() { return E_NOTIMPL; } // 34
    virtual HRESULT IsErrorState(ULONG handle, LONG* result) = 0; // 35
    virtual HRESULT GetRecordingDate(ULONG handle, ULONG* value, LONG* result) = 0; // 36
};

// Every method takes a capsule number first.
struct DISCARO_COM_INTERFACE IVhCapsuleCatalog : IDispatch {
    virtual HRESULT Unused7() { return E_NOTIMPL; } // 7
    virtual HRESULT Unused8() { return E_NOTIMPL; } // 8
    virtual HRESULT Unused9() { return E_NOTIMPL; } // 9
    virtual HRESULT Unused10() { return E_NOTIMPL; } // 10
    virtual HRESULT Unused11() { return E_NOTIMPL; } // 11
    virtual HRESULT Unused12() { return E_NOTIMPL; } // 12
    virtual HRESULT Unused13() { return E_NOTIMPL; } // 13
    virtual HRESULT Unused14() { return E_NOTIMPL; } // 14
    virtual HRESULT Unused15() { return E_NOTIMPL; } // 15
    virtual HRESULT Unused16() { return E_NOTIMPL; } // 16
    virtual HRESULT Unused17() { return E_NOTIMPL; } // 17
    virtual HRESULT Unused18() { return E_NOTIMPL; } // 18
    virtual HRESULT Unused19() { return E_NOTIMPL; } // 19
    virtual HRESULT Unused20() { return E_NOTIMPL; } // 20
    virtual HRESULT Unused21() { return E_NOTIMPL; } // 21
    virtual HRESULT Unused22() { return E_NOTIMPL; } // 22
    virtual HRESULT Unused23() { return E_NOTIMPL; } // 23
    virtual HRESULT Unused24() { return E_NOTIMPL; } // 24
    virtual HRESULT Unused25() { return E_NOTIMPL; } // 25
    virtual HRESULT Unused26() { return E_NOTIMPL; } // 26
    virtual HRESULT Unused27() { return E_NOTIMPL; } // 27
    virtual HRESULT Unused28() { return E_NOTIMPL; } // 28
    virtual HRESULT Unused29() { return E_NOTIMPL; } // 29
    virtual HRESULT Unused30() { return E_NOTIMPL; } // 30
    virtual HRESULT Unused31() { return E_NOTIMPL; } // 31
    virtual HRESULT Unused32() { return E_NOTIMPL; } // 32
    virtual HRESULT Unused33() { return E_NOTIMPL; } // 33
    virtual HRESULT Unused34() { return E_NOTIMPL; } // 34
    virtual HRESULT Unused35() { return E_NOTIMPL; } // 35
    virtual HRESULT Unused36() { return E_NOTIMPL; } // 36
    virtual HRESULT Unused37() { return E_NOTIMPL; } // 37
    virtual HRESULT Unused38() { return E_NOTIMPL; } // 38
    virtual HRESULT Unused39() { return E_NOTIMPL; } // 39
    virtual HRESULT Unused40() { return E_NOTIMPL; } // 40
    virtual HRESULT Unused41() { return E_NOTIMPL; } // 41
    virtual HRESULT Unused42() { return E_NOTIMPL; } // 42
    virtual HRESULT Unused43() { return E_NOTIMPL; } // 43
    virtual HRESULT Unused44() { return E_NOTIMPL; } // 44
    virtual HRESULT Unused45() { return E_NOTIMPL; } // 45
    virtual HRESULT Unused46() { return E_NOTIMPL; } // 46
    virtual HRESULT Unused47() { return E_NOTIMPL; } // 47
    virtual HRESULT Unused48() { return E_NOTIMPL; } // 48
    virtual HRESULT Unused49() { return E_NOTIMPL; } // 49
    virtual HRESULT Unused50() { return E_NOTIMPL; } // 50
    virtual HRESULT Unused51() { return E_NOTIMPL; } // 51
    virtual HRESULT Unused52() { return E_NOTIMPL; } // 52
    // buffer: 260 bytes, a zero-terminated path.
    virtual HRESULT GetLocalFilePath(ULONG capsuleNo, BYTE* buffer, LONG* result) = 0; // 53
    virtual HRESULT IsRestricted(ULONG capsuleNo, LONG* result) = 0; // 54
    virtual HRESULT IsLocal(ULONG capsuleNo, LONG* result) = 0; // 55
    virtual HRESULT IsReserved(ULONG capsuleNo, LONG* result) = 0; // 56
};

namespace Discaro::Vidhaven {

// The size of the catalogue's path buffer.
inline constexpr ULONG PATH_BUFFER = 260;
// The largest block one read call moves.
inline constexpr ULONG MAX_READ = 4u << 20;

// Declares both interfaces for calls between processes; clients and the
// store call it once before their first object.
VIDHAVEN_API void DeclareVidhavenRemote();

} // namespace Discaro::Vidhaven
