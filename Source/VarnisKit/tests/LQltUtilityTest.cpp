/*
 * Checks how LQltUtility maps a media object's numeric kind, stream type and audio type to format
 * values, and which aspect ratio it reports. Two fakes stand for a plain media object and one that
 * also offers the MPEG interface. They report different ratios, 4:3 and 16:9, so the result
 * reveals which interface was asked.
 */
#include <gtest/gtest.h>

#include "VarnisKit/LQltUtility.h"

using namespace Varnis;

namespace {

struct FakeMedia : IQltMediaObject {
    std::uint32_t kind = 0;
    std::uint32_t GetMediaKind() override { return kind; }
    std::uint32_t GetAspectNum() override { return 4; }
    std::uint32_t GetAspectDen() override { return 3; }
    // Not read by LQltUtility.
    std::uint32_t AddRef() override { return 1; }
    // Frees nothing, since the tests keep these objects on the stack.
    std::uint32_t Release() override { return 1; }
    std::uint32_t GetBitRate() override { return 0; }
    std::uint32_t GetAudioFlag() override { return 0; }
    IQltVideoStream* GetVideoStream(std::uint32_t) override { return nullptr; }
    std::uint32_t GetTimeScale() override { return 0; }
    std::uint32_t GetFrameLength() override { return 0; }
    std::uint32_t GetFrameCount() override { return 0; }
    std::uint32_t GetVideoSystem() override { return 0; }
    std::uint32_t GetWidth() override { return 0; }
    std::uint32_t GetHeight() override { return 0; }
    std::uint32_t GetRegulationFlag() override { return 0; }
    std::uint32_t GetFramePicture(std::uint32_t, BITMAPINFOHEADER*, std::uint8_t*, std::uint32_t*,
                                  std::uint32_t*) override
    {
        return QLT_E_NOT_PREPARED;
    }
    std::uint32_t GetAudioSamplingRate() override { return 0; }
    std::uint32_t GetAudioBitRate() override { return 0; }
};

// Kind stays 0 by default, so a test must set it to 1 before the MPEG stream values count.
struct FakeMpegMedia : FakeMedia, IQltMpegMediaObject {
    std::uint32_t streamType = 0;
    std::uint32_t audioType = 0;
    std::uint32_t GetStreamType() override { return streamType; }
    std::uint32_t GetAudioType() override { return audioType; }
    // Differs on purpose from the 4:3 of FakeMedia.
    std::uint32_t GetMpegAspectNum() override { return 16; }
    std::uint32_t GetMpegAspectDen() override { return 9; }
    bool GetRecordingDate(std::tm*) override { return false; }
    bool IsDvdVideo() override { return true; }
};

} // namespace

TEST(LQltUtility, KindsOfOtherMedia)
{
    const struct {
        std::uint32_t kind;
        LVideoFormat video;
        LAudioFormat audio;
    } cases[] = {
        {2, VIDEO_FORMAT_KIND2, AUDIO_FORMAT_KIND2},
        {3, VIDEO_FORMAT_KIND3, AUDIO_FORMAT_KIND3},
        {4, VIDEO_FORMAT_KIND4, AUDIO_FORMAT_KIND4},
        {0, VIDEO_FORMAT_UNKNOWN, AUDIO_FORMAT_UNKNOWN},
        {5, VIDEO_FORMAT_UNKNOWN, AUDIO_FORMAT_UNKNOWN},
        {1, VIDEO_FORMAT_UNKNOWN, AUDIO_FORMAT_UNKNOWN}, // claims MPEG but is not one
    };
    for (const auto& c : cases) {
        FakeMedia media;
        media.kind = c.kind;
        EXPECT_EQ(c.video, LQltUtility::GetVideoFormat(&media)) << c.kind;
        EXPECT_EQ(c.audio, LQltUtility::GetAudioFormat(&media)) << c.kind;
        // The plain ratio is expected even for kinds whose formats are unknown.
        EXPECT_EQ(4u, LQltUtility::GetAspectNum(&media));
        EXPECT_EQ(3u, LQltUtility::GetAspectDen(&media));
    }
}

TEST(LQltUtility, MpegStreams)
{
    const struct {
        // Audio type matters only for stream type 1 in these rows, where 5 turns MPEG audio into
        // AC3; with type 0 it changes nothing. Type 2 alone takes its ratio from the MPEG
        // interface, and type 3 is unknown although the kind is 1.
        std::uint32_t streamType, audioType;
        LVideoFormat video;
        LAudioFormat audio;
        std::uint32_t num, den;
    } cases[] = {
        {0, 0, VIDEO_FORMAT_MPEG1, AUDIO_FORMAT_MPEG_TYPE0, 4, 3},
        {0, 5, VIDEO_FORMAT_MPEG1, AUDIO_FORMAT_MPEG_TYPE0, 4, 3},
        {1, 0, VIDEO_FORMAT_MPEG2_PS, AUDIO_FORMAT_MPEG_TYPE1, 4, 3},
        {1, 5, VIDEO_FORMAT_MPEG2_PS, AUDIO_FORMAT_AC3, 4, 3},
        {2, 5, VIDEO_FORMAT_MPEG2_TYPE2, AUDIO_FORMAT_MPEG_TYPE2, 16, 9},
        {3, 0, VIDEO_FORMAT_UNKNOWN, AUDIO_FORMAT_UNKNOWN, 4, 3},
    };
    for (const auto& c : cases) {
        FakeMpegMedia media;
        media.kind = 1;
        media.streamType = c.streamType;
        media.audioType = c.audioType;
        // Passed as the base interface, so the utility has to find the MPEG interface from the
        // object itself, as it fails to do for the plain fake that claims kind 1.
        IQltMediaObject* object = &media;
        EXPECT_EQ(c.video, LQltUtility::GetVideoFormat(object)) << c.streamType;
        EXPECT_EQ(c.audio, LQltUtility::GetAudioFormat(object)) << c.streamType << "/" << c.audioType;
        EXPECT_EQ(c.num, LQltUtility::GetAspectNum(object)) << c.streamType;
        EXPECT_EQ(c.den, LQltUtility::GetAspectDen(object)) << c.streamType;
    }
}
