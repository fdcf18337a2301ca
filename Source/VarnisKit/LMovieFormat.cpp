/*
 * Maps a recording's length to a video bit rate, and a length and format to the disc space the
 * movie and its working files take, and converts between milliseconds and 100-ns media time. The
 * functions are stateless; the working-space figure builds on the movie size and the DVD storage
 * figure.
 */
#include "LMovieFormat.h"

#include "Utility/Exceptions.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

namespace {
using Discaro::Dvd::COMPRESSED_AUDIO_BITRATE;
using Discaro::Dvd::LPCM_STEREO_BITRATE;
// Beyond the high rate the rate slides with the length until it reaches the
// low rate.
constexpr int LAST_SECOND_AT_HIGH_RATE = 3771;
constexpr int LAST_SECOND_OF_SLIDING_RATE = 7449;
} // namespace

std::uint32_t LAdequateMovieFormatCalculator::getAdequateVideoBitrate(int seconds)
{
    if (seconds <= LAST_SECOND_AT_HIGH_RATE) {
        return MPEG_VIDEO_BITRATE_8M;
    }
    if (seconds <= LAST_SECOND_OF_SLIDING_RATE) {
        // The rate falls so that rate times length stays near 28800000 kbit: 5400 seconds gives
        // 5333 and so 5279000 bits per second. The first test keeps zero and negative lengths away
        // from this division.
        const std::uint32_t kbits = 28800000u / static_cast<std::uint32_t>(seconds);
        return kbits * 1000u - 54000u;
    }
    return MPEG_VIDEO_BITRATE_4M;
}

void LTpxAdequateMovieFormatCalculator::GetAdequateMovieFormat(std::uint32_t ms, LMovieFormat& format)
{
    // The limits are 65 and 90 minutes, each still belonging to the higher rate.
    if (ms <= 3900000u) {
        format.bitRate = 8000000;
    } else if (ms <= 5400000u) {
        format.bitRate = 6000000;
    } else {
        format.bitRate = 4000000;
    }
    format.compressedAudio = 1;
}

std::uint64_t LAnalogHardDiskCapacityChecker::calculateMovieTotalSize(std::uint32_t ms, const LMovieFormat& format)
{
    // The movie is counted in units of 1,000,000 bytes: bits / 8 / 10^6.
    constexpr std::uint64_t BITS_PER_UNIT = 8000000000ull;
    const std::uint32_t rate =
        format.bitRate + (format.compressedAudio == 1 ? COMPRESSED_AUDIO_BITRATE : LPCM_STEREO_BITRATE);
    // Bits per second times milliseconds, hence the extra 1000 in the divisor. One hour at 8000000
    // plus 384000 gives 3772.8, rounded up to 3773.
    const std::uint64_t bits = static_cast<std::uint64_t>(rate) * ms;
    return Discaro::Dvd::DivRoundUp(bits, BITS_PER_UNIT);
}

std::uint64_t LAnalogHardDiskCapacityChecker::calculateAnalogDvdWorkingDiskSpace(std::uint32_t ms,
                                                                                 const LMovieFormat& format)
{
    const std::uint64_t total = calculateMovieTotalSize(ms, format);
    // With that total of 3773, this is 7546 + 3830 + 400 = 11776.
    return 2 * total +
        LDvdMaterialsStorageCalcurator::CalcurateMaterialsStorageOnDvd(static_cast<std::uint32_t>(total), ms / 1000) +
        400;
}

std::uint32_t LDvdMaterialsStorageCalcurator::CalcurateMaterialsStorageOnDvd(std::uint32_t megabytes,
                                                                             std::uint32_t seconds)
{
    // Adds 23/2048 of the size, 4 KB per second and 1, so even empty materials take 1. For 4293
    // and 3600 seconds: 4293 + 48 + 14 + 1 = 4356.
    return megabytes + ((megabytes * 23u) >> 11) + ((seconds * 4u) >> 10) + 1u;
}

std::int64_t LTimeFormatMediaTimeConverter::ConvertMilliToMediaTime(std::uint32_t ms)
{
    return static_cast<std::int64_t>(ms) * TEN_THOUSAND;
}

std::uint32_t LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(std::int64_t mediaTime)
{
    return static_cast<std::uint32_t>(mediaTime / TEN_THOUSAND);
}

std::uint32_t LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(std::int64_t mediaTime, std::int64_t unit)
{
    if (unit == 0) {
        throw IllegalArgumentException("LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli");
    }
    // Wide enough that the extreme times (and a unit of -1) neither trap nor
    // overflow; the answer is the low 32 bits as for every other time.
    using Wide = __int128;
    const Wide snapped = (static_cast<Wide>(mediaTime) / unit) * unit;
    // For a time of 1000000 and a unit of 333667, snapping gives 667334, which rounds up to 67 ms.
    return static_cast<std::uint32_t>((snapped + (TEN_THOUSAND - 1)) / TEN_THOUSAND);
}

} // namespace Varnis
