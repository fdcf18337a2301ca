#pragma once
// How the automatic mode captures a tape, given the recording's length and
// the room in the capture and work folders. When room is short the list is
// given one record per folder that lacks it.
#include <cstdint>

#include "Utility/LHardDiskCapacityList.h"
#include "Utility/LString.h"
#include "VarnisKitExport.h"

namespace Varnis {

enum CAPTURE_TYPE : std::int32_t {
    CAPTURE_TYPE_DIRECT = 0, // the whole recording into one file in the capture folder
    CAPTURE_TYPE_BATCH = 1, // in parts; the capture folder needs only a fixed reserve
    CAPTURE_TYPE_MPEG = 2, // the camcorder's stream captured as MPEG
    CAPTURE_TYPE_NO_SPACE = 3, // the list holds the shortages
};

// What a capture plan asks about the two folders. The settings' folders are
// the ones used by the calculators' plain GetCaptureType.
class VARNISKIT_API ILCaptureFolders {
public:
    virtual bool ShouldUseMpegCapture() = 0;
    // Whether both folders lie on one volume.
    virtual bool AreOnSameDrive() = 0;
    virtual LString GetCaptureFolderPath() = 0;
    virtual LString GetWorkFolderPath() = 0;
    // Free megabytes (1,048,576 bytes, a started one counted whole).
    virtual std::uint64_t GetCaptureFolderFreeSpace() = 0;
    virtual std::uint64_t GetWorkFolderFreeSpace() = 0;
    virtual ~ILCaptureFolders();
};

// For DV camcorders.
class VARNISKIT_API LCaptureTypeCalculator {
public:
    // The settings' capture and work folders; SystemApiErrorException when a
    // folder's volume cannot be queried.
    static CAPTURE_TYPE GetCaptureType(std::uint32_t ms, LHardDiskCapacityList& list);
    static CAPTURE_TYPE GetCaptureType(std::uint32_t ms, ILCaptureFolders& folders, LHardDiskCapacityList& list);

    LCaptureTypeCalculator& operator=(const LCaptureTypeCalculator&) = default;

private:
    friend class LTpxCaptureTypeCalculator;

    static CAPTURE_TYPE getCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                    LHardDiskCapacityList& list);
    static CAPTURE_TYPE getCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                         LHardDiskCapacityList& list);
    static CAPTURE_TYPE getMpegCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                        LHardDiskCapacityList& list);
    static CAPTURE_TYPE getMpegCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                             LHardDiskCapacityList& list);
    static void setCaptureFolderCapacityError(LHardDiskCapacityList& list, const LString& folder,
                                              std::uint64_t megabytes);
    static void setWorkFolderCapacityError(LHardDiskCapacityList& list, const LString& folder, std::uint64_t megabytes);
    static void setSameDriveCapacityError(LHardDiskCapacityList& list, const LString& folder, std::uint64_t megabytes);
    static std::uint32_t getAdequateVideoBitrate(std::uint32_t ms);
};

// For camcorders of the Tapex MPEG-2 tape format: 0 or 3 only.
class VARNISKIT_API LTpxCaptureTypeCalculator {
public:
    static CAPTURE_TYPE GetCaptureType(std::uint32_t ms, LHardDiskCapacityList& list);
    static CAPTURE_TYPE GetCaptureType(std::uint32_t ms, ILCaptureFolders& folders, LHardDiskCapacityList& list);

    LTpxCaptureTypeCalculator& operator=(const LTpxCaptureTypeCalculator&) = default;

private:
    static CAPTURE_TYPE getTpxCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                       LHardDiskCapacityList& list);
    static CAPTURE_TYPE getTpxCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                            LHardDiskCapacityList& list);
};

} // namespace Varnis
