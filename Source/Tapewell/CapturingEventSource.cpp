/*
 * Turns plain arguments into capture events and fires them at whichever source is passed in, so
 * the public and the internal source share one set of functions. Each event lives on the stack,
 * which is enough because the listeners have run by the time fireEvent returns. The source is the
 * only state involved.
 */
#include "CapturingEventSource.h"

using Varnis::LCapturingEvent;

CapturingEventSource::~CapturingEventSource() = default;

namespace Tapewell {

void FireCaptureStarted(CapturingEventSource& source)
{
    const LCapturingEvent event(Varnis::TAPEWELL_EVENT_FILE_STARTED);
    source.fireEvent(event);
}

void FireFileCaptured(CapturingEventSource& source, const Varnis::LString& path, const long& recordingDate,
                      bool forceDividing)
{
    const LCapturingEvent event(path, recordingDate, forceDividing);
    source.fireEvent(event);
}

void FireCaptureError(CapturingEventSource& source, std::int32_t error)
{
    // The enum type selects the error constructor; the bare integer would not name one.
    const auto code = static_cast<Varnis::_LTapewellError>(error);
    const LCapturingEvent event(code);
    source.fireEvent(event);
}

void FireCaptureComplete(CapturingEventSource& source, LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause)
{
    // The event is not const because the cause is added after construction; it must be set before
    // firing, when listeners read it.
    LCapturingEvent event(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE);
    event.SetCapturingCompleteCause(cause);
    source.fireEvent(event);
}

void FireScanEnd(CapturingEventSource& source, std::uint32_t recordedTime, std::uint32_t segments)
{
    // The argument list alone decides the event's kind: the trailing false separates a scan end
    // from the two-number progress event below.
    const LCapturingEvent event(recordedTime, segments, false);
    source.fireEvent(event);
}

void FireCassetteMemoryEnd(CapturingEventSource& source, std::uint32_t recordedTime, bool cleaningTape, bool blankTape)
{
    const LCapturingEvent event(recordedTime, cleaningTape, blankTape, false);
    source.fireEvent(event);
}

void FireProgress(CapturingEventSource& source, std::uint32_t done, std::uint32_t total)
{
    const LCapturingEvent event(done, total);
    source.fireEvent(event);
}

void FireBatchPieceEnd(CapturingEventSource& source, bool aborted)
{
    LCapturingEvent event(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED);
    // Only an abort sets a cause; a normal end keeps the one the constructor gave.
    if (aborted) event.SetCapturingCompleteCause(LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
    source.fireEvent(event);
}

void FireFramesDropped(CapturingEventSource& source, std::uint32_t count)
{
    LCapturingEvent event(Varnis::TAPEWELL_EVENT_FRAMES_DROPPED);
    event.SetDoroppedFrames(count);
    source.fireEvent(event);
}

void AddListener(CapturingEventSource& source, SKSafeEventListener<LCapturingEvent>* listener)
{
    source.addListener(listener);
}

void RemoveListener(CapturingEventSource& source, SKSafeEventListener<LCapturingEvent>* listener)
{
    source.removeListener(listener);
}

} // namespace Tapewell
