#pragma once
// The MPEG transcoder library of the disc-image batches: it re-encodes the
// video of an MPEG-2 program stream at a lower bit rate with the suite's
// DVD encoder settings, copies the audio streams as they are, and writes a
// DVD program stream. It works on a thread of its own; observers get an
// LRecodiaResult on that thread: status 0 started, 1 progress (percent),
// then exactly one of 2 finished, 3 aborted, 4 failed with a code. A
// failed or aborted transcode leaves no output file.
//
// No transcoding hardware is driven here: UsesHardware is false, and the
// process-wide hardware switches are only remembered.
#include <cstdint>

#include "Utility/LCommandResult.h"
#include "Utility/LString.h"

#define RECODIA_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

// Codes of a failed transcode (status 4).
enum : std::int32_t {
    RECODIA_BAD_SOURCE = 1, // not an MPEG-2 program stream of a DVD picture size, or undecodable
    RECODIA_SETUP_ERROR = 2, // out of memory, or a codec or the muxer could not be made
    RECODIA_READ_ERROR = 3,
    RECODIA_WRITE_ERROR = 4,
    RECODIA_DISK_FULL = 5,
};

class RECODIA_API LRecodiaResult : public LCommandResult {
public:
    enum : std::int32_t { STARTED = 0, PROGRESS = 1, FINISHED = 2, ABORTED = 3, FAILED = 4 };

    LRecodiaResult(std::int32_t status, std::int32_t value, std::int32_t code);
    ~LRecodiaResult() override;

    std::int32_t m_status;
    std::int32_t m_value;
    std::int32_t m_code;
};

class RECODIA_API ILRecodia {
public:
    ILRecodia() = default;
    ILRecodia(const ILRecodia&) = delete;
    ILRecodia& operator=(const ILRecodia&) = delete;
    // Aborts a transcode still running and waits for its end.
    virtual ~ILRecodia();

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // Must come before Transcode; the two values are accepted as they are.
    virtual bool Initialize(std::int32_t mode, std::int32_t quality) = 0;
    // Starts the one transcode of this object; false (nothing reported)
    // when it cannot start: not initialised, already started, an empty path
    // or a bit rate of 0.
    virtual bool Transcode(std::int32_t mode, const LString& input, const LString& output, std::uint32_t bitRate) = 0;
    virtual void Abort() = 0;
    virtual bool UsesHardware() = 0;
};

RECODIA_API void EnableHardwareTranscode();
RECODIA_API void DisableHardwareTranscode();
// What the switches last said (off at start).
RECODIA_API bool IsHardwareTranscodeEnabled();

// A new transcoder owned by the caller, or null.
RECODIA_API ILRecodia* CreateRecodia();

} // namespace Varnis
