/*
 * Maps buttons to device commands through the current state's table row, and starts captures in
 * the order that state calls for. The context owns the controller, which sends commands and reads
 * the deck, and the receive object, which does the capturing. Since a command leaves the current
 * state alone, a second button pressed before RefreshTransportState runs is still looked up in the
 * old row.
 */
#include "DvTransport.h"

#include "Capvault/CapvaultCodes.h"

VideoReceive::~VideoReceive() = default;

// ---------------------------------------------------------------- states

void DvTableState::Send(VideoDeviceController& controller, int button)
{
    // The same button can mean different commands: fast forward (index 2) finds 7 in StopState but
    // 8 in PlayState. The index must stay within the row's 0 to 6.
    switch (m_row[static_cast<std::size_t>(button)]) {
    case Capvault::kCommandPlay: controller.Play(); break;
    case Capvault::kCommandPause: controller.Pause(); break;
    case Capvault::kCommandStop: controller.Stop(); break;
    case Capvault::kCommandRewind: controller.Rewind(); break;
    case Capvault::kCommandFastForward: controller.FastForward(); break;
    case Capvault::kCommandPlayFastestForward: controller.PlayFastestForward(); break;
    case Capvault::kCommandPlaySlowestForward: controller.PlaySlowestForward(); break;
    case Capvault::kCommandPlayFastestReverse: controller.PlayFastestReverse(); break;
    case Capvault::kCommandPlaySlowestReverse: controller.PlaySlowestReverse(); break;
    case Capvault::kCommandStepForward: controller.StepForward(); break;
    case Capvault::kCommandStepReverse: controller.StepReverse(); break;
    default: break; // this button does nothing here
    }
}

void DvTableState::Play(VideoDeviceController& controller)
{
    Send(controller, 0);
}
void DvTableState::Stop(VideoDeviceController& controller)
{
    Send(controller, 1);
}
void DvTableState::FastForward(VideoDeviceController& controller)
{
    Send(controller, 2);
}
void DvTableState::Rewind(VideoDeviceController& controller)
{
    Send(controller, 3);
}
void DvTableState::Pause(VideoDeviceController& controller)
{
    Send(controller, 4);
}
void DvTableState::StepForward(VideoDeviceController& controller)
{
    Send(controller, 5);
}
void DvTableState::StepReverse(VideoDeviceController& controller)
{
    Send(controller, 6);
}

bool DvTableState::StartCapture(bool automatic, bool dateStop, VideoDeviceController& controller,
                                VideoReceive* receive, bool streamRunning)
{
    if (!receive) return false;
    switch (m_start) {
    case Start::ReceiveThenPlay: {
        // The deck starts only once the writer waits for its frames.
        const bool started = receive->Start(automatic, dateStop);
        if (started) controller.Play();
        return started;
    }
    // The result is the receive object's alone: if it refuses, the play command has still been
    // sent, whereas ReceiveThenPlay leaves the deck untouched.
    case Start::PlayThenReceive: controller.Play(); return receive->Start(automatic, dateStop);
    case Start::Receive: return receive->Start(automatic, dateStop);
    case Start::OnlyWithStream:
        // A mode the plug-in does not name: capture what arrives, but without
        // the automatic split, which relies on a known transport.
        return streamRunning && receive->Start(false, dateStop);
    case Start::ManualOnly: return !automatic && receive->Start(false, dateStop);
    case Start::Refuse: break;
    }
    return false;
}

void DvTableState::StopCapture(VideoReceive* receive)
{
    // Acts only in states that capture without sending play. The context's own StopCapture
    // bypasses this and goes straight to the receive object, so it works whatever mode the deck
    // has since entered.
    if (receive && m_start == Start::Receive) receive->StopCapture();
}

// ---------------------------------------------------------------- context

DvTransportContext::DvTransportContext(IBasicDevice* plugin, int is625) : m_current(&m_unknown)
{
    m_controller =
        std::make_unique<VideoDeviceController>(plugin, kTransportStateTable, std::size(kTransportStateTable));
    m_receive = std::make_unique<DvVideoDeviceReceive>(plugin, is625);
    // Needs the controller made above. Until here the current state is the unknown one; a deck
    // already playing when opened gets its proper row now.
    RefreshTransportState();
}

DvTransportContext::~DvTransportContext()
{
    // Destroys both while the states, flags and cassette still exist; left to member order, those
    // would go first, being declared later.
    m_receive.reset();
    m_controller.reset();
}

// Returns a reference to a member, so the pointer kept in m_current stays valid as long as the
// context.
VideoDeviceState& DvTransportContext::StateFor(int id)
{
    switch (id) {
    case kStatePlay: return m_play;
    case kStatePause: return m_pause;
    case kStateStop: return m_stop;
    case kStateRecord: return m_record;
    case kStateRecordPause: return m_recordPause;
    case kStateRewind: return m_rewind;
    case kStateFastForward: return m_fastForward;
    case kStatePlayFastestForward: return m_playFastestForward;
    case kStatePlaySlowestForward: return m_playSlowestForward;
    case kStatePlayFastestReverse: return m_playFastestReverse;
    case kStatePlaySlowestReverse: return m_playSlowestReverse;
    case kStateReversePlay: return m_playReverse;
    default: return m_unknown; // step modes and values the table does not know
    }
}

void DvTransportContext::RefreshTransportState()
{
    m_current = &StateFor(m_controller->GetTransportState());
}

void DvTransportContext::RefreshMediumState()
{
    // GetMediumState returns this stored value without asking the device, so it is as old as the
    // last refresh.
    m_cassette.SetCassetteState(m_controller->GetMediumState());
}

void DvTransportContext::RefreshDeviceKind()
{
    m_deviceKind = m_controller->GetDeviceKind();
}

bool DvTransportContext::StartCapture(bool automatic, bool dateStop)
{
    // Capturing from before the start is asked for: the plug-in may refuse
    // the start at once (a full disk), and its error, which is heard only
    // while capturing, can come on its own thread before the start returns.
    m_automatic = automatic;
    m_capturing = true;
    if (Current().StartCapture(automatic, dateStop, *m_controller, m_receive.get(), m_streamRunning.load()))
        return true;
    // A refused start takes both flags back, so IsCapturing does not report a capture that never
    // began.
    m_capturing = false;
    m_automatic = false;
    return false;
}

void DvTransportContext::StopCapture()
{
    // The flags fall only after the stop returns, so an error raised while stopping still counts
    // as one during capture.
    m_receive->StopCapture();
    m_capturing = false;
    m_automatic = false;
}

void DvTransportContext::ReadTimecode(Varnis::LTimecode& timecode)
{
    // The device kind is 0 until RefreshDeviceKind has run, so a deck's time code also reads as
    // none before that.
    m_controller->GetTimecode(timecode);
    // Only a deck's time code is shown; a camcorder's reads as none.
    if (m_deviceKind.load() != 1) timecode.Reset();
}

bool DvTransportContext::StartBatchMode(bool dateStop)
{
    m_automatic = true;
    return m_receive->StartBatchMode(dateStop);
}

void DvTransportContext::AbortBatchPiece()
{
    // Lowered before the abort, unlike in StopCapture: anything that asks IsAutomatic while the
    // piece is being aborted already gets false.
    m_automatic = false;
    m_receive->AbortBatchPiece();
}
