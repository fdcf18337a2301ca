/*
 * Translates a media object's numeric kind, and for kind 1 its stream type, into the suite's
 * format codes, and picks where the picture aspect is read from. MPEG details are reached by a
 * cast to the MPEG interface, so an object that reports kind 1 but lacks that interface ends as
 * unknown. The aspect getters ignore the kind and go by the cast alone.
 */
#include "LQltUtility.h"

namespace Varnis {

namespace {
constexpr std::uint32_t KIND_MPEG = 1;
constexpr std::uint32_t AUDIO_TYPE_AC3 = 5;

// Gives null for a null or non-MPEG object, so the result must be tested before use.
IQltMpegMediaObject* asMpeg(IQltMediaObject* media)
{
    return dynamic_cast<IQltMpegMediaObject*>(media);
}
} // namespace

LVideoFormat LQltUtility::GetVideoFormat(IQltMediaObject* media)
{
    if (media == nullptr) {
        return VIDEO_FORMAT_UNKNOWN;
    }
    switch (media->GetMediaKind()) {
    case KIND_MPEG: {
        IQltMpegMediaObject* mpeg = asMpeg(media);
        return mpeg != nullptr ? getMpegVideoFormat(mpeg) : VIDEO_FORMAT_UNKNOWN;
    }
    case 2: return VIDEO_FORMAT_KIND2;
    case 3: return VIDEO_FORMAT_KIND3;
    case 4: return VIDEO_FORMAT_KIND4;
    default: return VIDEO_FORMAT_UNKNOWN;
    }
}

// Uses its argument untested; callers pass only a pointer that survived the cast.
LVideoFormat LQltUtility::getMpegVideoFormat(IQltMpegMediaObject* mpeg)
{
    switch (mpeg->GetStreamType()) {
    case 0: return VIDEO_FORMAT_MPEG1;
    case 1: return VIDEO_FORMAT_MPEG2_PS;
    case 2: return VIDEO_FORMAT_MPEG2_TYPE2;
    default: return VIDEO_FORMAT_UNKNOWN;
    }
}

LAudioFormat LQltUtility::GetAudioFormat(IQltMediaObject* media)
{
    if (media == nullptr) {
        return AUDIO_FORMAT_UNKNOWN;
    }
    switch (media->GetMediaKind()) {
    case KIND_MPEG: {
        IQltMpegMediaObject* mpeg = asMpeg(media);
        if (mpeg == nullptr) {
            return AUDIO_FORMAT_UNKNOWN;
        }
        switch (mpeg->GetStreamType()) {
        case 0: return AUDIO_FORMAT_MPEG_TYPE0;
        // Audio type matters for stream type 1 alone: audio type 5 gives AC3 here, but under
        // stream type 2 it still gives AUDIO_FORMAT_MPEG_TYPE2.
        case 1: return mpeg->GetAudioType() == AUDIO_TYPE_AC3 ? AUDIO_FORMAT_AC3 : AUDIO_FORMAT_MPEG_TYPE1;
        case 2: return AUDIO_FORMAT_MPEG_TYPE2;
        default: return AUDIO_FORMAT_UNKNOWN;
        }
    }
    case 2: return AUDIO_FORMAT_KIND2;
    case 3: return AUDIO_FORMAT_KIND3;
    case 4: return AUDIO_FORMAT_KIND4;
    default: return AUDIO_FORMAT_UNKNOWN;
    }
}

std::uint32_t LQltUtility::GetAspectNum(IQltMediaObject* media)
{
    if (media == nullptr) {
        return 0;
    }
    IQltMpegMediaObject* mpeg = asMpeg(media);
    if (mpeg != nullptr && getMpegVideoFormat(mpeg) == VIDEO_FORMAT_MPEG2_TYPE2) {
        return mpeg->GetMpegAspectNum();
    }
    return media->GetAspectNum();
}

// Branches as GetAspectNum does, so both halves of the ratio come from one source. Null gives 0,
// which must not be used as a divisor.
std::uint32_t LQltUtility::GetAspectDen(IQltMediaObject* media)
{
    if (media == nullptr) {
        return 0;
    }
    IQltMpegMediaObject* mpeg = asMpeg(media);
    if (mpeg != nullptr && getMpegVideoFormat(mpeg) == VIDEO_FORMAT_MPEG2_TYPE2) {
        return mpeg->GetMpegAspectDen();
    }
    return media->GetAspectDen();
}

} // namespace Varnis
