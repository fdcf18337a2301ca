#pragma once
// The two filters of a Tapex write-back graph, loaded by file name beside
// the plug-in: "multasync.ax" reads a list of transport-stream files as one
// stream on its output pin; "sph.ax" hands that stream on to the device's
// input pin and keeps the rates the device wants it sent at.
#include "Com/Guid.h"
#include "Com/Object.h"
#include "MediaGraph/Strmif.h"

inline constexpr CLSID CLSID_MultiFileReader = Discaro::Com::MakeGuid("9D095885-D589-4380-BAA9-7620A38B018F");
inline constexpr CLSID CLSID_SphFilter = Discaro::Com::MakeGuid("9DCE3112-0EAE-4024-9C12-C9AECDD8A8D7");
inline constexpr IID IID_IMultiFileList = Discaro::Com::MakeGuid("C9B16328-72F3-42A7-96FD-972BDF8319ED");
inline constexpr IID IID_ISphSettings = Discaro::Com::MakeGuid("CE523061-0CE3-11D5-A666-0090FE016A7C");

// The reader's list. A file is taken when it can be opened; it is read as
// its whole 188-byte packets (a partial last packet is left out). The flag
// 1 marks the file's first sample as a discontinuity (a new recording);
// 0 joins it to the file before. Every run reads the list from its start.
struct DISCARO_COM_INTERFACE IMultiFileList : IUnknown {
    virtual HRESULT AddFile(LPCWSTR name, DWORD flag) = 0;
    virtual HRESULT ClearFiles() = 0;
    virtual HRESULT GetFileCount(DWORD* count) = 0;
    // Bytes delivered in this run and bytes listed: equal once all was read.
    virtual HRESULT GetProgress(LONGLONG* delivered, LONGLONG* listed) = 0;
};

struct SphSettings {
    DWORD transmitRate; // bits a second on the bus
    DWORD streamRate; // bits a second of the stream
    DWORD reserved; // kept as written
};

struct DISCARO_COM_INTERFACE ISphSettings : IUnknown {
    virtual HRESULT GetSettings(SphSettings* settings) = 0;
    virtual HRESULT SetSettings(const SphSettings* settings) = 0;
};
