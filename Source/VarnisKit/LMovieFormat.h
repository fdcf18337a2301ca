#pragma once
// Turning a recording length into the MPEG format to encode it with and into
// disc-space figures.
#include <cstdint>

#include "VarnisKitExport.h"

namespace Varnis {

class LFolder;

struct VARNISKIT_API LMovieFormat {
    std::uint32_t bitRate = 0; // video, bits per second
    std::uint32_t compressedAudio = 0; // 1: compressed audio (384 kbit/s); else linear PCM (1536 kbit/s)
};

class VARNISKIT_API LAdequateMovieFormatCalculator {
public:
    // The video bit rate and audio kind that fit a recording of ms on one DVD.
    static void GetAdequateMovieFormat(std::uint32_t ms, LMovieFormat& format);

    LAdequateMovieFormatCalculator& operator=(const LAdequateMovieFormatCalculator&) = default;

private:
    friend class LCaptureTypeCalculator;
    static constexpr std::uint32_t MPEG_VIDEO_BITRATE_8M = 7620000;
    static constexpr std::uint32_t MPEG_VIDEO_BITRATE_4M = 3670000;

    static std::uint32_t getAdequateVideoBitrate(int seconds);
};

class VARNISKIT_API LTpxAdequateMovieFormatCalculator {
public:
    static void GetAdequateMovieFormat(std::uint32_t ms, LMovieFormat& format);

    LTpxAdequateMovieFormatCalculator& operator=(const LTpxAdequateMovieFormatCalculator&) = default;
};

// Room checks of the automatic mode's analogue capture. Each writes the
// needed megabytes into required before it asks for the free space.
class VARNISKIT_API LAnalogHardDiskCapacityChecker {
public:
    static bool CanCreateDvdWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format, const LFolder& folder,
                                           std::uint64_t& required);
    static bool CanCreateCaptureFileWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format,
                                                   std::uint64_t& required);
    static bool CanCreateWorkFileWhenAnalogMode(std::uint32_t ms, const LMovieFormat& format, std::uint64_t& required);

    LAnalogHardDiskCapacityChecker& operator=(const LAnalogHardDiskCapacityChecker&) = default;

private:
    static std::uint64_t calculateMovieTotalSize(std::uint32_t ms, const LMovieFormat& format);
    static std::uint64_t calculateAnalogDvdWorkingDiskSpace(std::uint32_t ms, const LMovieFormat& format);
};

class VARNISKIT_API LDvdMaterialsStorageCalcurator {
public:
    // Megabytes that materials of the given size and length take on the DVD.
    static std::uint32_t CalcurateMaterialsStorageOnDvd(std::uint32_t megabytes, std::uint32_t seconds);

    LDvdMaterialsStorageCalcurator& operator=(const LDvdMaterialsStorageCalcurator&) = default;
};

class VARNISKIT_API LTimeFormatMediaTimeConverter {
public:
    static constexpr std::int64_t TEN_THOUSAND = 10000; // 100-ns units per millisecond

    static std::int64_t ConvertMilliToMediaTime(std::uint32_t ms);
    static std::uint32_t ConvertMediaTimeToMilli(std::int64_t mediaTime);
    // Snaps mediaTime down to a multiple of unit, then rounds up to whole ms.
    // Throws IllegalArgumentException for a unit of 0.
    static std::uint32_t ConvertMediaTimeToMilli(std::int64_t mediaTime, std::int64_t unit);

    LTimeFormatMediaTimeConverter& operator=(const LTimeFormatMediaTimeConverter&) = default;
};

} // namespace Varnis
