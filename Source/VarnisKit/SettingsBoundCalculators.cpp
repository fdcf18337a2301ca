// The calculators' questions that the settings answer: the capture and work
// folders, the automatic mode's MPEG-capture choice, and the room on their
// volumes.
#include "LCaptureTypeCalculator.h"
#include "Utility/LFolder.h"
#include "LMovieFormat.h"
#include "Utility/LUnique.h"
#include "FileSystem/VolumeQuery.h"

namespace Varnis {

namespace {

// Inclusive, in whole seconds: 3298 still allows PCM, 3299 does not.
constexpr int LAST_SECOND_WITH_PCM = 3298;

// The settings' folders, copied once at the start of a plan. "Same drive"
// means one volume.
class SettingsCaptureFolders : public ILCaptureFolders {
public:
    // Both folders are held by value, so the volume comparison, the paths and the free-space
    // answers of one plan all concern the same pair even if the settings change meanwhile.
    SettingsCaptureFolders()
        : m_work(LUnique::GetInstance()->GetWorkFolder()), m_capture(LUnique::GetInstance()->GetCaptureFolder())
    { }

    // Unlike the folders, this choice is not copied; it is read from the settings at each call.
    bool ShouldUseMpegCapture() override { return LUnique::GetInstance()->ShouldUseMpegCaptureWhenAutomaticMode(); }
    bool AreOnSameDrive() override
    {
        return Discaro::FileSystem::CurrentVolumeQuery().IsSameVolume(Utf16ToUtf8(m_capture.GetPath().str()),
                                                                      Utf16ToUtf8(m_work.GetPath().str()));
    }
    LString GetCaptureFolderPath() override { return m_capture.GetPath(); }
    LString GetWorkFolderPath() override { return m_work.GetPath(); }
    std::uint64_t GetCaptureFolderFreeSpace() override { return m_capture.GetFreeDiskSpace(); }
    std::uint64_t GetWorkFolderFreeSpace() override { return m_work.GetFreeDiskSpace(); }

private:
    const LFolder m_work;
    const LFolder m_capture;
};

} // namespace

// Supplies the settings' folders to the overload that does the planning through ILCaptureFolders.
// The folders object lives only for this call.
CAPTURE_TYPE LCaptureTypeCalculator::GetCaptureType(std::uint32_t ms, LHardDiskCapacityList& list)
{
    SettingsCaptureFolders folders;
    return GetCaptureType(ms, folders, list);
}

CAPTURE_TYPE LTpxCaptureTypeCalculator::GetCaptureType(std::uint32_t ms, LHardDiskCapacityList& list)
{
    SettingsCaptureFolders folders;
    return GetCaptureType(ms, folders, list);
}

void LAdequateMovieFormatCalculator::GetAdequateMovieFormat(std::uint32_t ms, LMovieFormat& format)
{
    // Cut down to whole seconds, so 3298999 ms counts as 3298 and still passes the PCM limit
    // below. The largest 32-bit length gives 4294967, which fits an int.
    const int seconds = static_cast<int>(ms / 1000);
    format.bitRate = getAdequateVideoBitrate(seconds);
    // Short enough for PCM audio, unless the capture is MPEG anyway.
    if (seconds <= LAST_SECOND_WITH_PCM) {
        format.compressedAudio = LUnique::GetInstance()->ShouldUseMpegCaptureWhenAutomaticMode() ? 1 : 0;
    } else {
        format.compressedAudio = 1;
    }
}

// Checks the folder the caller passes, where the two checks below take theirs from the settings.
// The need is stored in required whatever the answer, so a caller can report it after a refusal.
bool LAnalogHardDiskCapacityChecker::CanCreateDvdWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format,
                                                                const LFolder& folder, std::uint64_t& required)
{
    required = calculateAnalogDvdWorkingDiskSpace(ms, format);
    // Strictly more is needed: free space equal to required is refused.
    return folder.GetFreeDiskSpace() > required;
}

// Measures the capture folder against the total size of the movie itself, not against the DVD
// working space used by the other two checks.
bool LAnalogHardDiskCapacityChecker::CanCreateCaptureFileWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format,
                                                                        std::uint64_t& required)
{
    required = calculateMovieTotalSize(ms, format);
    const LFolder capture(LUnique::GetInstance()->GetCaptureFolder());
    return capture.GetFreeDiskSpace() > required;
}

// Uses the same need as CanCreateDvdWhenAnalogMode, but always against the work folder from the
// settings.
bool LAnalogHardDiskCapacityChecker::CanCreateWorkFileWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format,
                                                                     std::uint64_t& required)
{
    required = calculateAnalogDvdWorkingDiskSpace(ms, format);
    const LFolder work(LUnique::GetInstance()->GetWorkFolder());
    return work.GetFreeDiskSpace() > required;
}

} // namespace Varnis
