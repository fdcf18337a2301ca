/*
 * Builds and reads the value that tells listeners about one step of a capture. Each constructor
 * except the copy one fixes the kind in its initializer list, calls init() to give the other plain
 * fields defaults, and then stores its own arguments. The getters do not check the kind, so a
 * reader asks GetEventID first and then reads the fields that go with it. The completion cause and
 * the dropped-frame count are no constructor's arguments; they are set on the event afterwards.
 */
#include "LCapturingEvent.h"

namespace Varnis {

LCapturingEvent::LCapturingEvent(const _LTapewellEvent& kind) : m_kind(kind)
{
    init();
}

LCapturingEvent::LCapturingEvent(const LString& file, const long& recordingDate, bool forceDividing)
    : m_file(file), m_kind(TAPEWELL_EVENT_FILE_CAPTURED)
{
    init();
    m_recordingDate = recordingDate;
    m_forceDividing = forceDividing;
}

LCapturingEvent::LCapturingEvent(const _LTapewellError& error) : m_kind(TAPEWELL_EVENT_ERROR)
{
    init();
    m_error = error;
}

// The unnamed bool only selects the overload: without it the signature would equal that of the
// progress constructor below, which also takes two 32-bit numbers.
LCapturingEvent::LCapturingEvent(std::uint32_t recordTime, std::uint32_t segments, bool)
    : m_kind(TAPEWELL_EVENT_TAPE_INFORMATION)
{
    init();
    m_recordTime = recordTime;
    m_batchCapturings = segments;
}

LCapturingEvent::LCapturingEvent(std::uint32_t position, std::uint32_t total) : m_kind(TAPEWELL_EVENT_PROGRESS)
{
    init();
    m_position = position;
    m_total = total;
}

LCapturingEvent::LCapturingEvent(std::uint32_t recordTime, bool cleaningTape, bool blankTape, bool)
    : m_kind(TAPEWELL_EVENT_TAPE_INFORMATION)
{
    init();
    m_recordTime = recordTime;
    m_cleaningTape = cleaningTape;
    m_blankTape = blankTape;
}

LCapturingEvent::LCapturingEvent(const LCapturingEvent& other) = default;
LCapturingEvent& LCapturingEvent::operator=(const LCapturingEvent& other) = default;
LCapturingEvent::~LCapturingEvent() = default;

// Has to run before a constructor stores its arguments, because it overwrites those fields. It
// leaves m_kind and m_file alone, which the initializer lists have already set.
void LCapturingEvent::init()
{
    m_error = TAPEWELL_ERROR_FAILURE;
    m_recordTime = 0;
    m_batchCapturings = 0;
    m_position = 0;
    m_total = 1;
    m_forceDividing = false;
    m_cleaningTape = false;
    m_blankTape = false;
    m_completeCause = CAPTURING_COMPLETE_NORMAL;
    m_droppedFrames = 0;
    m_recordingDate = 0;
}

_LTapewellEvent LCapturingEvent::GetEventID() const
{
    return m_kind;
}

const LString& LCapturingEvent::GetCapturedFilename() const
{
    return m_file;
}

std::uint32_t LCapturingEvent::GetRecordTime() const
{
    return m_recordTime;
}

const _LTapewellError& LCapturingEvent::GetCapturingError() const
{
    return m_error;
}

std::uint32_t LCapturingEvent::GetNumOfBatchCapturing() const
{
    return m_batchCapturings;
}

std::uint32_t LCapturingEvent::GetProgress() const
{
    if (m_total == 0) return 0;
    const std::uint32_t percent = m_position * 100u / m_total;
    // Position 50 of 200 gives 25, while 200 of 200 gives 100 and is reported as 99, so progress
    // alone never shows the end.
    return percent > 99 ? 99 : percent;
}

bool LCapturingEvent::IsForceDividing() const
{
    return m_forceDividing;
}

bool LCapturingEvent::IsCleaningTape() const
{
    return m_cleaningTape;
}

bool LCapturingEvent::IsBlankTape() const
{
    return m_blankTape;
}

LCapturingEvent::CAPTURING_COMPLETE_CAUSE LCapturingEvent::GetCapturingCompleteCause() const
{
    return m_completeCause;
}

std::uint32_t LCapturingEvent::GetDoroppedFrames() const
{
    return m_droppedFrames;
}

long LCapturingEvent::GetRecordingDate() const
{
    return m_recordingDate;
}

void LCapturingEvent::SetCapturingCompleteCause(CAPTURING_COMPLETE_CAUSE cause)
{
    m_completeCause = cause;
}

void LCapturingEvent::SetDoroppedFrames(std::uint32_t count)
{
    m_droppedFrames = count;
}

} // namespace Varnis
