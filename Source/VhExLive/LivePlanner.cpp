/*
 * Picks the first of the three qualities that the client offers and whose rate fits the movie
 * format, then lowers the format's bit rate to match.
 */
#include "Utility/LVidhaven.h"
#include "VhExLive.h"

int PlanLiveRecording(int& quality, Varnis::LMovieFormat& format, int minutes, ILiveRecordingSpecs& client)
{
    if (!Varnis::LVidhaven::IsSettledArea()) return -9000;
    // Ten seconds more than asked, so the movie format leaves room for the
    // recording's start and end.
    const auto duration = static_cast<std::uint32_t>((minutes * 60 + 10) * 1000);
    Varnis::LAdequateMovieFormatCalculator::GetAdequateMovieFormat(duration, format);
    const std::uint32_t audio = format.compressedAudio == 1 ? 384000u : 1536000u;
    const std::uint32_t needed = format.bitRate + audio;
    for (int q = 0; q < 3; ++q) {
        quality = q;
        int rate = 0;
        if (client.QueryRecordingSpec(q, &rate, nullptr, nullptr) != 2) continue;
        // A rate above the need is skipped. With 6000000 video and 384000 audio, 8000000 is passed
        // over and 6000000 is taken, leaving 5616000 for video.
        if (needed < static_cast<std::uint32_t>(rate)) continue;
        const int result = client.CheckExLiveRecording(q, minutes);
        format.bitRate = static_cast<std::uint32_t>(rate) - audio;
        return result;
    }
    return -9999;
}
