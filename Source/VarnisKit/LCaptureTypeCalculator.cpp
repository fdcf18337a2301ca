/*
 * Decides how a tape is captured by comparing the megabytes a recording of the given length needs
 * with the free space in the capture and work folders. The DV entry point splits four ways, by
 * capture kind and by whether both folders share a drive; the tape-format one splits by drive
 * only. Each path works out its need, asks the folders for their room, and either returns a
 * capture type or adds shortage records to the caller's list and returns CAPTURE_TYPE_NO_SPACE. No
 * state is kept between calls.
 */
#include "LCaptureTypeCalculator.h"

#include "LMovieFormat.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

namespace {

// Figures are megabytes unless named otherwise.
constexpr std::uint64_t BATCH_CAPTURE_RESERVE = 1100;
constexpr std::uint64_t LONG_RECORDING_WORK_NEED = 9626;
constexpr std::uint64_t LONG_RECORDING_EXTRA_NEED = 3841;
// Equals LONG_RECORDING_EXTRA_NEED plus BATCH_CAPTURE_RESERVE (3841 + 1100), so a change to either
// belongs here too.
constexpr std::uint64_t LONG_RECORDING_BATCH_NEED = 4941;
// In kilobytes because it is added before the last division by 1024; it comes to about 1390 MB.
constexpr std::uint64_t WORK_RESERVE_KB = 1424000;
constexpr std::uint64_t MPEG_AUDIO_AND_MUX_BITS = 1920000;
constexpr std::uint32_t SHORTEST_BATCH_RECORDING_MS = 450000;
// 48 minutes. The comparisons use <, so a recording of exactly this length takes the
// long-recording figures.
constexpr std::uint32_t LONG_RECORDING_MS = 2880000;

// Tape format: sizes in bits per second of recording, and a 100 MB reserve.
constexpr std::uint64_t TPX_SAME_DRIVE_BITS = 22436000;
constexpr std::uint64_t TPX_CAPTURE_BITS = 12900000;
constexpr std::uint64_t TPX_MATERIAL_BITS = 9156000;
constexpr std::uint64_t TPX_MATERIAL_EXTRA_BITS = 3048000000ull;
constexpr std::uint64_t TPX_WORK_BITS = 9540000;
constexpr std::uint64_t TPX_RESERVE_BITS = 838860800;

// The DV capture file at 3.6 MB per second.
std::uint64_t dvCaptureSize(std::uint32_t ms)
{
    // Widened before multiplying, as 32 bits would overflow beyond about 20 minutes. One hour
    // gives 3600000 * 3600 / 1000000 = 12960.
    return static_cast<std::uint64_t>(ms) * 3600 / 1000000;
}

// Bits to megabytes, rounding up twice, kept to 32 bits.
std::uint32_t bitsToMegabytes(std::uint64_t bits)
{
    using Discaro::Dvd::DivRoundUp;
    return static_cast<std::uint32_t>(DivRoundUp<std::uint64_t>(DivRoundUp<std::uint64_t>(bits, 8), 1048576));
}

} // namespace

ILCaptureFolders::~ILCaptureFolders() = default;

CAPTURE_TYPE LCaptureTypeCalculator::GetCaptureType(std::uint32_t ms, ILCaptureFolders& folders,
                                                    LHardDiskCapacityList& list)
{
    const bool sameDrive = folders.AreOnSameDrive();
    if (folders.ShouldUseMpegCapture()) {
        return sameDrive ? getMpegCaptureTypeWhenSameDrive(ms, folders, list)
                         : getMpegCaptureTypeWhenDifferentDrive(ms, folders, list);
    }
    return sameDrive ? getCaptureTypeWhenSameDrive(ms, folders, list)
                     : getCaptureTypeWhenDifferentDrive(ms, folders, list);
}

// Work room is checked first, since direct and batch capture both depend on it; only then does the
// capture folder decide between the two.
CAPTURE_TYPE LCaptureTypeCalculator::getCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                      LHardDiskCapacityList& list)
{
    const std::uint64_t length = ms;
    // For 30 minutes this is (4291200 + 1424000) / 1024 = 5581 MB; from 48 minutes on the fixed
    // figure applies.
    const std::uint64_t workNeed =
        ms < LONG_RECORDING_MS ? (length * 9536 * 2 / 8 / 1000 + WORK_RESERVE_KB) / 1024 : LONG_RECORDING_WORK_NEED;

    if (folders.GetWorkFolderFreeSpace() > workNeed) {
        const std::uint64_t captureFree = folders.GetCaptureFolderFreeSpace();
        if (captureFree > dvCaptureSize(ms)) {
            return CAPTURE_TYPE_DIRECT;
        }
        if (captureFree > BATCH_CAPTURE_RESERVE) {
            return CAPTURE_TYPE_BATCH;
        }
        setCaptureFolderCapacityError(list, folders.GetCaptureFolderPath(), BATCH_CAPTURE_RESERVE);
        return CAPTURE_TYPE_NO_SPACE;
    }
    setWorkFolderCapacityError(list, folders.GetWorkFolderPath(), workNeed);
    // The capture folder is looked at even though the answer is settled, so that one call can
    // report both shortages.
    if (folders.GetCaptureFolderFreeSpace() < BATCH_CAPTURE_RESERVE) {
        setCaptureFolderCapacityError(list, folders.GetCaptureFolderPath(), BATCH_CAPTURE_RESERVE);
    }
    return CAPTURE_TYPE_NO_SPACE;
}

// Both folders share one volume, so the capture folder's free space stands for both and at most
// one record is added.
CAPTURE_TYPE LCaptureTypeCalculator::getCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                 LHardDiskCapacityList& list)
{
    const std::uint64_t length = ms;
    if (ms < SHORTEST_BATCH_RECORDING_MS) {
        // Too short to be worth capturing in parts.
        const std::uint64_t need = (length * 9536 / 8192 * 2 + WORK_RESERVE_KB) / 1024;
        if (folders.GetCaptureFolderFreeSpace() > need) {
            return CAPTURE_TYPE_DIRECT;
        }
        setSameDriveCapacityError(list, folders.GetCaptureFolderPath(), need);
        return CAPTURE_TYPE_NO_SPACE;
    }
    std::uint64_t directNeed = 0;
    std::uint64_t batchNeed = 0;
    if (ms < LONG_RECORDING_MS) {
        // Thirty minutes needs 6328 + 2095 = 8423 MB for direct capture and 2145 + 1100 = 3245 MB
        // for batch, so 5000 MB free leads to batch.
        directNeed = length * 3600 / 1024000 + length * 9536 / 8 / 1024 / 1000;
        batchNeed = length * 9536 / 8 / 1000 / 1000 + BATCH_CAPTURE_RESERVE;
    } else {
        directNeed = dvCaptureSize(ms) + LONG_RECORDING_EXTRA_NEED;
        batchNeed = LONG_RECORDING_BATCH_NEED;
    }
    const std::uint64_t free = folders.GetCaptureFolderFreeSpace();
    // Direct has to be tried first: its need is the larger one, so the batch test would otherwise
    // catch volumes with room for the whole file.
    if (free > directNeed) {
        return CAPTURE_TYPE_DIRECT;
    }
    if (free > batchNeed) {
        return CAPTURE_TYPE_BATCH;
    }
    // The batch figure is reported because it is the smaller of the two needs; anything above it
    // would allow a capture.
    setSameDriveCapacityError(list, folders.GetCaptureFolderPath(), batchNeed);
    return CAPTURE_TYPE_NO_SPACE;
}

namespace {

struct MpegNeeds {
    std::uint64_t work;
    std::uint64_t capture;
};

MpegNeeds mpegNeeds(std::uint32_t ms, std::uint64_t videoBitrate)
{
    // A started second counts whole, so 1 ms is taken as one second. Widening first keeps the +
    // 999 from wrapping.
    const std::uint64_t seconds = (static_cast<std::uint64_t>(ms) + 999) / 1000;
    // One hour at 7620000 bits per second: work is (7541015 + 1424000) / 1024 = 8754 MB, with the
    // video counted twice, and capture is 3270 MB.
    return {((2 * videoBitrate + MPEG_AUDIO_AND_MUX_BITS) * seconds / 8 / 1024 + WORK_RESERVE_KB) / 1024,
            videoBitrate * seconds / 8 / 1024 / 1024};
}

} // namespace

CAPTURE_TYPE LCaptureTypeCalculator::getMpegCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                     LHardDiskCapacityList& list)
{
    const MpegNeeds need = mpegNeeds(ms, getAdequateVideoBitrate(ms));
    // Free space equal to the need is enough here, whereas the DV methods above ask for more than
    // the need. Only the work figure, the larger of the two, is tested.
    if (folders.GetCaptureFolderFreeSpace() >= need.work) {
        return CAPTURE_TYPE_MPEG;
    }
    setSameDriveCapacityError(list, folders.GetCaptureFolderPath(), need.work);
    return CAPTURE_TYPE_NO_SPACE;
}

CAPTURE_TYPE LCaptureTypeCalculator::getMpegCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                          LHardDiskCapacityList& list)
{
    const MpegNeeds need = mpegNeeds(ms, getAdequateVideoBitrate(ms));
    if (folders.GetWorkFolderFreeSpace() >= need.work) {
        if (folders.GetCaptureFolderFreeSpace() >= need.capture) {
            return CAPTURE_TYPE_MPEG;
        }
        setCaptureFolderCapacityError(list, folders.GetCaptureFolderPath(), need.capture);
        return CAPTURE_TYPE_NO_SPACE;
    }
    setWorkFolderCapacityError(list, folders.GetWorkFolderPath(), need.work);
    if (folders.GetCaptureFolderFreeSpace() < need.capture) {
        setCaptureFolderCapacityError(list, folders.GetCaptureFolderPath(), need.capture);
    }
    return CAPTURE_TYPE_NO_SPACE;
}

void LCaptureTypeCalculator::setCaptureFolderCapacityError(LHardDiskCapacityList& list, const LString& folder,
                                                           std::uint64_t megabytes)
{
    const LHardDiskCapacity record{folder, megabytes, SHORTAGE_CAPTURE_FOLDER};
    list.AddHardDiskCapacity(record);
}

void LCaptureTypeCalculator::setWorkFolderCapacityError(LHardDiskCapacityList& list, const LString& folder,
                                                        std::uint64_t megabytes)
{
    const LHardDiskCapacity record{folder, megabytes, SHORTAGE_WORK_FOLDER};
    list.AddHardDiskCapacity(record);
}

void LCaptureTypeCalculator::setSameDriveCapacityError(LHardDiskCapacityList& list, const LString& folder,
                                                       std::uint64_t megabytes)
{
    // The path is the capture folder's; the shortage kind marks the figure as one for the volume
    // both folders share.
    const LHardDiskCapacity record{folder, megabytes, SHORTAGE_SAME_DRIVE};
    list.AddHardDiskCapacity(record);
}

// Whole seconds, rounded down, choose the rate, while mpegNeeds rounds up: 3771999 ms takes the
// rate for 3771 seconds but is sized as 3772.
std::uint32_t LCaptureTypeCalculator::getAdequateVideoBitrate(std::uint32_t ms)
{
    // The video rate of the adequate movie format; the audio kind, the one
    // part of it that reads a setting, plays no part here.
    return LAdequateMovieFormatCalculator::getAdequateVideoBitrate(static_cast<int>(ms / 1000));
}

CAPTURE_TYPE LTpxCaptureTypeCalculator::GetCaptureType(std::uint32_t ms, ILCaptureFolders& folders,
                                                       LHardDiskCapacityList& list)
{
    return folders.AreOnSameDrive() ? getTpxCaptureTypeWhenSameDrive(ms, folders, list)
                                    : getTpxCaptureTypeWhenDifferentDrive(ms, folders, list);
}

CAPTURE_TYPE LTpxCaptureTypeCalculator::getTpxCaptureTypeWhenSameDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                       LHardDiskCapacityList& list)
{
    const std::uint32_t seconds = (ms + 999u) / 1000u;
    // One hour is 3600 * 22436000 + 838860800 bits, or 10201057600 bytes, which rounds up to 9729
    // MB. The 64-bit constants widen the product.
    const std::uint32_t need = bitsToMegabytes(seconds * TPX_SAME_DRIVE_BITS + TPX_RESERVE_BITS);
    if (folders.GetCaptureFolderFreeSpace() > need) {
        return CAPTURE_TYPE_DIRECT;
    }
    LCaptureTypeCalculator::setSameDriveCapacityError(list, folders.GetCaptureFolderPath(), need);
    return CAPTURE_TYPE_NO_SPACE;
}

// Neither check returns early, so the list can receive two records, the capture folder's first.
CAPTURE_TYPE LTpxCaptureTypeCalculator::getTpxCaptureTypeWhenDifferentDrive(std::uint32_t ms, ILCaptureFolders& folders,
                                                                            LHardDiskCapacityList& list)
{
    const std::uint32_t seconds = (ms + 999u) / 1000u;
    const std::uint32_t captureNeed = bitsToMegabytes(seconds * TPX_CAPTURE_BITS + TPX_RESERVE_BITS);
    if (folders.GetCaptureFolderFreeSpace() < captureNeed) {
        LCaptureTypeCalculator::setCaptureFolderCapacityError(list, folders.GetCaptureFolderPath(), captureNeed);
    }
    // For one hour the materials are 4293 MB, or 4356 MB as stored on the DVD, and the work part
    // adds 4195 MB: 8551 MB in all.
    const std::uint32_t workNeed =
        LDvdMaterialsStorageCalcurator::CalcurateMaterialsStorageOnDvd(
            bitsToMegabytes(seconds * TPX_MATERIAL_BITS + TPX_MATERIAL_EXTRA_BITS), seconds) +
        bitsToMegabytes(seconds * TPX_WORK_BITS + TPX_RESERVE_BITS);
    if (folders.GetWorkFolderFreeSpace() < workNeed) {
        LCaptureTypeCalculator::setWorkFolderCapacityError(list, folders.GetWorkFolderPath(), workNeed);
    }
    // Records the list held before count as well.
    return list.GetListCount() != 0 ? CAPTURE_TYPE_NO_SPACE : CAPTURE_TYPE_DIRECT;
}

} // namespace Varnis
