#pragma once
// Turns transport requests into the plug-in's IBasicDeviceControl calls and
// translates its state items. Takes no lock: its callers serialise.
#include "Capvault/CapvaultInterfaces.h"
#include "LTimecode.h"

// State ids of the transport (VideoDeviceState::GetStateId, the manager's
// GetTransportState).
enum TransportStateId : int {
    kStateUnknown = 0,
    kStatePlay = 1,
    kStatePause = 2,
    kStateStop = 3,
    kStateRecord = 4,
    kStateRecordPause = 5,
    kStateRewind = 6,
    kStateFastForward = 7,
    kStatePlayFastestForward = 8,
    kStatePlaySlowestForward = 9,
    kStatePlayFastestReverse = 10,
    kStatePlaySlowestReverse = 11,
    kStateStepForward = 12,
    kStateStepReverse = 13,
    kStateReversePlay = 15,
};

class VideoDeviceController {
public:
    // Throws Varnis::InstantiationException when the device has no
    // IBasicDeviceControl. The table translates state item 1 values (index)
    // into state ids; values beyond it give 0.
    VideoDeviceController(IUnknown* device, const int* transportTable, std::size_t tableSize);
    ~VideoDeviceController();
    VideoDeviceController(const VideoDeviceController&) = delete;
    VideoDeviceController& operator=(const VideoDeviceController&) = delete;

    HRESULT Play();
    HRESULT Pause();
    HRESULT Stop();
    HRESULT Rewind();
    HRESULT FastForward();
    HRESULT PlayFastestForward();
    HRESULT PlaySlowestForward();
    HRESULT PlayFastestReverse();
    HRESULT PlaySlowestReverse();
    HRESULT StepForward();
    HRESULT StepReverse();

    int GetTransportState();
    // 0 unknown, 1 a cassette is in, 2 none.
    int GetMediumState();
    // 0 camcorder or not known, 1 tape deck, 2 the special unit.
    int GetDeviceKind();
    DWORD GetAtn();
    void GetTimecode(Varnis::LTimecode& timecode);

private:
    IBasicDeviceControl* m_control;
    const int* m_table;
    std::size_t m_tableSize;
};

// The translation of state item 1 that both tape families share: item
// values 3 to 16 to state ids, anything else 0.
extern const int kTransportStateTable[17];
