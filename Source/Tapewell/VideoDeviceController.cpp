/*
 * Sends tape transport commands to the plug-in's IBasicDeviceControl and turns the numbers read
 * back from it into the program's own ids. Each command goes through DoCommand and hands its
 * HRESULT to the caller unchanged, while the state readers report no failure and fall back on a
 * default. The constructor obtains the interface or throws, so the other methods use it without a
 * null check. The translation table is borrowed: only its pointer is kept, so the array must
 * outlive the controller.
 */
#include "VideoDeviceController.h"

#include "Capvault/CapvaultCodes.h"
#include "Utility/Exceptions.h"

// The index is the transport item's value, so the order of the entries matters. Values 3 to 15
// come out two lower (9 gives kStateFastForward, 7), but 16 gives kStateReversePlay, 15, because
// there is no id 14.
const int kTransportStateTable[17] = {
    kStateUnknown, // not yet known
    kStateUnknown, // no usable medium
    kStateUnknown, // another mode
    kStatePlay,
    kStatePause,
    kStateStop,
    kStateRecord,
    kStateRecordPause,
    kStateRewind,
    kStateFastForward,
    kStatePlayFastestForward,
    kStatePlaySlowestForward,
    kStatePlayFastestReverse,
    kStatePlaySlowestReverse,
    kStateStepForward,
    kStateStepReverse,
    kStateReversePlay,
};

VideoDeviceController::VideoDeviceController(IUnknown* device, const int* transportTable, std::size_t tableSize)
    : m_control(nullptr), m_table(transportTable), m_tableSize(tableSize)
{
    if (!device || FAILED(device->QueryInterface(IID_IBasicDeviceControl, reinterpret_cast<void**>(&m_control))) ||
        !m_control)
        throw Varnis::InstantiationException("VideoDeviceController::VideoDeviceController");
}

VideoDeviceController::~VideoDeviceController()
{
    if (m_control) m_control->Release();
}

HRESULT VideoDeviceController::Play()
{
    return m_control->DoCommand(Capvault::kCommandPlay);
}
HRESULT VideoDeviceController::Pause()
{
    return m_control->DoCommand(Capvault::kCommandPause);
}
HRESULT VideoDeviceController::Stop()
{
    return m_control->DoCommand(Capvault::kCommandStop);
}
HRESULT VideoDeviceController::Rewind()
{
    return m_control->DoCommand(Capvault::kCommandRewind);
}
HRESULT VideoDeviceController::FastForward()
{
    return m_control->DoCommand(Capvault::kCommandFastForward);
}
HRESULT VideoDeviceController::PlayFastestForward()
{
    return m_control->DoCommand(Capvault::kCommandPlayFastestForward);
}
HRESULT VideoDeviceController::PlaySlowestForward()
{
    return m_control->DoCommand(Capvault::kCommandPlaySlowestForward);
}
HRESULT VideoDeviceController::PlayFastestReverse()
{
    return m_control->DoCommand(Capvault::kCommandPlayFastestReverse);
}
HRESULT VideoDeviceController::PlaySlowestReverse()
{
    return m_control->DoCommand(Capvault::kCommandPlaySlowestReverse);
}
HRESULT VideoDeviceController::StepForward()
{
    return m_control->DoCommand(Capvault::kCommandStepForward);
}
HRESULT VideoDeviceController::StepReverse()
{
    return m_control->DoCommand(Capvault::kCommandStepReverse);
}

int VideoDeviceController::GetTransportState()
{
    // Starting from "another mode" makes a failed read come out as unknown.
    DWORD value = Capvault::kTransportOther;
    m_control->GetState(Capvault::kItemTransport, &value);
    // With the 17-entry table, 16 is the last value translated; 17 or more gives kStateUnknown
    // instead of reading past the end.
    return value < m_tableSize ? m_table[value] : kStateUnknown;
}

int VideoDeviceController::GetMediumState()
{
    DWORD value = 0;
    m_control->GetState(Capvault::kItemMedium, &value);
    switch (value) {
    case Capvault::kMediumNone: return 2;
    // Both kinds of cassette give 1, so a caller cannot learn here whether the tape is
    // write-protected.
    case Capvault::kMediumProtected:
    case Capvault::kMediumRecordable: return 1;
    default: return 0;
    }
}

int VideoDeviceController::GetDeviceKind()
{
    DWORD value = 0;
    m_control->GetState(Capvault::kItemDeviceKind, &value);
    switch (value) {
    case Capvault::kKindDeck: return 1;
    case Capvault::kKindUnit3838: return 2;
    default: return 0;
    }
}

DWORD VideoDeviceController::GetAtn()
{
    DWORD value = 0;
    // A failed read also gives 0, so callers cannot tell it from a true position 0.
    if (FAILED(m_control->GetState(Capvault::kItemAtn, &value))) return 0;
    return value;
}

void VideoDeviceController::GetTimecode(Varnis::LTimecode& timecode)
{
    TIMECODE record{};
    // The record is used only on success; otherwise the caller's object is reset rather than left
    // with an earlier reading.
    if (SUCCEEDED(m_control->GetTimecode(&record)))
        timecode.SetTimecode(record);
    else
        timecode.Reset();
}
