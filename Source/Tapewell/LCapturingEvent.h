#pragma once
// One event of a capture, as the capture package's event sources deliver it
// to their listeners: a file started or completed, an error, the end of an
// automatic capture, tape information, progress, a batch piece captured,
// dropped frames. An exported value class: callers in other modules build,
// copy and destroy it through the package's exports.
#include <cstdint>

#include "TapewellExport.h"
#include "Utility/LString.h"

namespace Varnis {

enum _LTapewellEvent : std::int32_t {
    TAPEWELL_EVENT_FILE_STARTED = 0,
    TAPEWELL_EVENT_FILE_CAPTURED = 1,
    TAPEWELL_EVENT_ERROR = 2,
    TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE = 3,
    TAPEWELL_EVENT_TAPE_INFORMATION = 4,
    TAPEWELL_EVENT_PROGRESS = 5,
    TAPEWELL_EVENT_BATCH_PIECE_CAPTURED = 6,
    TAPEWELL_EVENT_FRAMES_DROPPED = 7,
};

enum _LTapewellError : std::int32_t {
    TAPEWELL_ERROR_FAILURE = 0,
    TAPEWELL_ERROR_OTHER_VIDEO_SYSTEM = 1,
    TAPEWELL_ERROR_TRANSPORT_LEFT_PLAY = 2,
    TAPEWELL_ERROR_DATE_WENT_BACK = 3,
    TAPEWELL_ERROR_COPY_PROTECTED = 4,
    TAPEWELL_ERROR_FILE_EXISTS = 5,
    TAPEWELL_ERROR_DISK_FULL = 6,
    TAPEWELL_ERROR_DEVICE_REMOVED = 7,
    TAPEWELL_ERROR_SUSPENDING = 8,
};

class TAPEWELL_API LCapturingEvent {
public:
    enum CAPTURING_COMPLETE_CAUSE : std::int32_t {
        CAPTURING_COMPLETE_NORMAL = 0,
        CAPTURING_COMPLETE_EARLY = 1,
        CAPTURING_COMPLETE_ABORTED = 2,
    };

    // Any kind; every field but the kind reset.
    explicit LCapturingEvent(const _LTapewellEvent& kind);
    // Kind 1: a completed file.
    LCapturingEvent(const LString& file, const long& recordingDate, bool forceDividing);
    // Kind 2.
    explicit LCapturingEvent(const _LTapewellError& error);
    // Kind 4 after a tape scan (the last argument is not kept).
    LCapturingEvent(std::uint32_t recordTime, std::uint32_t segments, bool);
    // Kind 5.
    LCapturingEvent(std::uint32_t position, std::uint32_t total);
    // Kind 4 after a cassette-memory read (the last argument is not kept).
    LCapturingEvent(std::uint32_t recordTime, bool cleaningTape, bool blankTape, bool);
    LCapturingEvent(const LCapturingEvent& other);
    LCapturingEvent& operator=(const LCapturingEvent& other);
    ~LCapturingEvent();

    _LTapewellEvent GetEventID() const;
    const LString& GetCapturedFilename() const;
    std::uint32_t GetRecordTime() const;
    const _LTapewellError& GetCapturingError() const;
    std::uint32_t GetNumOfBatchCapturing() const;
    // position × 100 / total in 32-bit arithmetic, at most 99; 0 without a
    // total.
    std::uint32_t GetProgress() const;
    bool IsForceDividing() const;
    bool IsCleaningTape() const;
    bool IsBlankTape() const;
    CAPTURING_COMPLETE_CAUSE GetCapturingCompleteCause() const;
    std::uint32_t GetDoroppedFrames() const;
    // mktime of the recording date of the file's first frame.
    long GetRecordingDate() const;

    void SetCapturingCompleteCause(CAPTURING_COMPLETE_CAUSE cause);
    void SetDoroppedFrames(std::uint32_t count);

private:
    void init();

    LString m_file;
    _LTapewellEvent m_kind;
    _LTapewellError m_error;
    std::uint32_t m_recordTime;
    std::uint32_t m_batchCapturings;
    std::uint32_t m_position;
    std::uint32_t m_total;
    bool m_forceDividing;
    bool m_cleaningTape;
    bool m_blankTape;
    CAPTURING_COMPLETE_CAUSE m_completeCause;
    std::uint32_t m_droppedFrames;
    long m_recordingDate;
};

} // namespace Varnis
