#pragma once
// What a host of the DV scan filter (Sweepo.ax) sees: the class id, the
// scan interface, the scene records it hands out and the event that ends
// a scan when the recording date goes back.
#include "MediaGraph/Strmif.h"

#include <cstdint>

inline constexpr CLSID CLSID_DvScanFilter = Discaro::Com::MakeGuid("9D20AB12-98AC-407A-AD26-BEC581A5FA2E");
inline constexpr IID IID_IDvScan = Discaro::Com::MakeGuid("5FBF5FA1-681B-4351-9860-A0F662671859");

// Sent once, both parameters 0, when a scan ends because the date went back.
#define EC_DVSCAN_EARLIER_DATE 0x80C9

// A scene: a range of absolute track numbers between recording breaks.
struct DvScene {
    std::uint32_t StartAtn;
    std::uint32_t EndAtn; // exclusive
    std::int32_t TrackFormat; // of the scene's last frame
};
static_assert(sizeof(DvScene) == 12);

struct DvSceneList {
    std::uint32_t Count; // in: room in Entries; out: number of scenes
    DvScene* Entries; // the caller's
};

struct DISCARO_COM_INTERFACE IDvScan : IUnknown {
    // The tick (ms) at which the last frame was analysed; 0 after a start.
    virtual HRESULT GetLastFrameTime(DWORD* time) = 0;
    // E_FAIL with Count set to the scenes there are when the room is short.
    virtual HRESULT GetScenes(DvSceneList* list) = 0;
    virtual HRESULT SetStopOnEarlierDate(BYTE on) = 0;
};
