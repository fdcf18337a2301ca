// The audio back ends: framing of arbitrary input amounts, byte order of PCM,
// and decodes held against ffmpeg's own.
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace Discaro::Media;

namespace {

// Interleaved stereo with a different sawtooth on each side, so swapped channels would show. Left
// climbs by 97 a sample within -4000..3999, right by 13 within -1500..1499. Nothing is random, so
// equal lengths give equal input.
std::vector<std::int16_t> Tone(std::size_t samplesPerChannel)
{
    std::vector<std::int16_t> pcm(samplesPerChannel * 2);
    for (std::size_t i = 0; i < samplesPerChannel; ++i) {
        pcm[2 * i] = static_cast<std::int16_t>((i * 97) % 8000 - 4000);
        pcm[2 * i + 1] = static_cast<std::int16_t>((i * 13) % 3000 - 1500);
    }
    return pcm;
}

// Joins the payloads in order. Packet boundaries and timestamps are lost, so a comparison of two
// results covers the encoded bytes alone.
std::string Bytes(const std::vector<PacketPtr>& packets)
{
    std::string out;
    for (const auto& p : packets) out.append(reinterpret_cast<const char*>(p->data), p->size);
    return out;
}

// Feeds stereo input in pieces of the given sizes, counted in samples per channel, and puts
// whatever is left when the list runs out into one last call. An empty list therefore encodes
// everything at once. With 10000 samples and pieces adding up to 6850, the last call gets 3150.
std::string EncodeInChunks(AudioCodec codec, const std::vector<std::int16_t>& pcm,
                           std::initializer_list<std::size_t> chunks)
{
    std::string error;
    auto encoder = AudioEncoder::Create({codec, 48000, 2, 0}, &error);
    EXPECT_TRUE(encoder) << error;
    if (!encoder) return {};
    std::vector<PacketPtr> packets;
    std::size_t at = 0;
    const std::size_t total = pcm.size() / 2;
    auto next = chunks.begin();
    while (at < total) {
        std::size_t n = next == chunks.end() ? total - at : std::min(*next++, total - at);
        EXPECT_TRUE(encoder->Encode(pcm.data() + 2 * at, n, packets, &error)) << error;
        at += n;
    }
    // Input that does not fill a frame is still inside the encoder here; without the flush the end
    // of the sound would be missing.
    EXPECT_TRUE(encoder->Flush(packets, &error)) << error;
    return Bytes(packets);
}

TEST(AudioEncoder, OutputDoesNotDependOnHowInputIsCut)
{
    const auto pcm = Tone(10000);
    for (AudioCodec codec : {AudioCodec::Ac3, AudioCodec::Mp2, AudioCodec::PcmS16be}) {
        const std::string whole = EncodeInChunks(codec, pcm, {});
        ASSERT_FALSE(whole.empty());
        // The sizes sit around the frame lengths: 1151 and 1153 are one off MP2's 1152, and 1536
        // is AC-3's. The first three add up to 1159, so the third call completes an MP2 frame and
        // leaves 7 samples over.
        EXPECT_EQ(EncodeInChunks(codec, pcm, {1, 7, 1151, 1153, 1536, 2, 3000}), whole)
            << "codec " << static_cast<int>(codec);
    }
}

// AC-3 encoded in runs on several encoders comes out as one encoder makes
// it, whatever the runs' length and however the input is cut. The sound
// changes sharply (silence, full-scale bursts, noise, tones that come and go)
// so that the bit allocation's search starts far from where it ends, and the
// run lengths put run boundaries on every kind of frame.
TEST(AudioEncoder, Ac3InRunsIsByteForByteOneEncoders)
{
    constexpr std::size_t FRAME = 1536, FRAMES = 160;
    std::vector<std::int16_t> pcm(FRAME * FRAMES * 2);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < FRAME * FRAMES; ++i) {
        // A section lasts 3840 samples, two and a half frames, so every other change falls in the
        // middle of a frame. The six sections repeat every 15 frames.
        const std::size_t part = i / (FRAME * 5 / 2) % 6;
        // Unsigned arithmetic wraps, which gives the same sequence on each run. The upper 16 bits
        // are used because the low bits of such a generator repeat quickly.
        noise = noise * 1664525 + 1013904223;
        const int white = static_cast<int>(noise >> 16) - 32768;
        int left = 0, right = 0;
        switch (part) {
        case 0: break; // silence
        case 1: left = right = (i / 37) % 2 ? 32767 : -32768; break;
        case 2: left = white; right = white / 64; break;
        case 3: left = static_cast<int>((i * 97) % 8000) - 4000; right = -left; break;
        case 4: left = white / 8; right = static_cast<int>((i * 13) % 3000) - 1500; break;
        // Left is a click of 4 samples every 480, that is every 10 ms at 48 kHz.
        case 5: left = (i % 480) < 4 ? 30000 : 0; right = white / 2; break;
        }
        pcm[2 * i] = static_cast<std::int16_t>(left);
        pcm[2 * i + 1] = static_cast<std::int16_t>(right);
    }
    std::string error;
    auto encode = [&](int threads, int runFrames, std::size_t chunk) {
        AudioEncoderConfig config{AudioCodec::Ac3, 48000, 2, 192000};
        config.threads = threads;
        config.runFrames = runFrames;
        auto encoder = AudioEncoder::Create(config, &error);
        EXPECT_TRUE(encoder) << error;
        if (!encoder) return std::string();
        std::vector<PacketPtr> packets;
        // 100 samples more than the frames: the padded last frame comes after the runs.
        const std::size_t total = FRAME * FRAMES - FRAME + 100;
        for (std::size_t at = 0; at < total; at += chunk)
            EXPECT_TRUE(encoder->Encode(pcm.data() + 2 * at, std::min(chunk, total - at), packets, &error)) << error;
        EXPECT_TRUE(encoder->Flush(packets, &error)) << error;
        return Bytes(packets);
    };
    // The reference: one thread, and a run length of 256 that is more than the 160 frames there
    // are.
    const std::string one = encode(1, 256, 4000);
    // The input is 159 full frames and 100 samples, which padding makes 160 frames, so 122880
    // bytes.
    ASSERT_EQ(one.size(), FRAMES * 768u); // 192 kbit/s: 768 bytes a frame
    // Run lengths of 3, 4, 7 and 50 frames put the boundaries in different places. Chunks go from
    // 999 samples, which fit no frame, to 245760, which is more than the whole input and so makes
    // a single call.
    const struct {
        int threads, runFrames;
        std::size_t chunk;
    } cases[] = {{4, 3, 4000},  {3, 4, 1536},    {4, 7, 100000},
                 {2, 256, 999}, {8, 50, 245760}, {4, AudioEncoderConfig{}.runFrames, 6144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, runs of " << c.runFrames);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte strings on a
        // mismatch.
        EXPECT_TRUE(encode(c.threads, c.runFrames, c.chunk) == one);
    }
}

TEST(AudioEncoder, PcmKeepsEverySampleInItsByteOrder)
{
    const auto pcm = Tone(1000);
    const std::string le = EncodeInChunks(AudioCodec::PcmS16le, pcm, {333});
    const std::string be = EncodeInChunks(AudioCodec::PcmS16be, pcm, {333});
    ASSERT_EQ(le.size(), pcm.size() * 2);
    ASSERT_EQ(be.size(), pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // The unsigned value makes the mask and shift plain byte picks for negative samples too.
        // The first sample, -4000, is 0xF060: 60 F0 in little-endian order, F0 60 in big-endian.
        const auto v = static_cast<std::uint16_t>(pcm[i]);
        ASSERT_EQ(static_cast<std::uint8_t>(le[2 * i]), v & 0xFF) << i;
        ASSERT_EQ(static_cast<std::uint8_t>(be[2 * i]), v >> 8) << i;
        ASSERT_EQ(static_cast<std::uint8_t>(be[2 * i + 1]), v & 0xFF) << i;
    }
}

TEST(AudioEncoder, LastPartialFrameIsPaddedNotLost)
{
    // 1152 + 100 samples of MP2 make two frames of 1152.
    const std::string mp2 = EncodeInChunks(AudioCodec::Mp2, Tone(1252), {});
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "a.mp2", mp2);
    // With -count_frames ffprobe decodes the stream and counts the frames that come out, so the
    // padded one has to be decodable as well.
    const std::string frames = MediaTest::Trim(
        MediaTest::Capture("ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of "
                           "default=nw=1:nk=1 '" +
                           (dir / "a.mp2") + "'"));
    EXPECT_EQ(frames, "2");
}

TEST(AudioEncoder, RefusesWhatItCannotOpen)
{
    EXPECT_FALSE(AudioEncoder::Create({AudioCodec::Ac3, 0, 2, 0}));
    EXPECT_FALSE(AudioEncoder::Create({AudioCodec::Ac3, 48000, 0, 0}));
    EXPECT_FALSE(AudioEncoder::Create({AudioCodec::Ac3, 22050, 2, 0})); // AC-3 has no such rate
}

// Demuxes the first audio stream with the bridge and decodes it with the back end.
std::vector<std::int16_t> DecodeFirstAudio(const std::string& path, const char* formats, int* rate = nullptr)
{
    std::vector<std::int16_t> out;
    // Declared before the demuxer that reads through it, so that it is destroyed after it.
    auto source = FileByteSource::Open(path);
    EXPECT_TRUE(source);
    if (!source) return out;
    std::string error;
    auto demuxer = Demuxer::Open(*source, formats, &error);
    EXPECT_TRUE(demuxer) << error;
    if (!demuxer) return out;
    // The result is a negative error code when there is no audio stream, so it has to be checked
    // before it serves as an index.
    int index = av_find_best_stream(demuxer->Context(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    EXPECT_GE(index, 0);
    if (index < 0) return out;
    auto decoder = AudioDecoder::Create(demuxer->Stream(index)->codecpar, &error);
    EXPECT_TRUE(decoder) << error;
    if (!decoder) return out;
    PacketPtr packet = AllocPacket();
    while (demuxer->ReadPacket(packet.get()) == 1) {
        if (packet->stream_index == index) {
            EXPECT_TRUE(decoder->Decode(packet.get(), out, &error)) << error;
        }
        av_packet_unref(packet.get());
    }
    // A null packet drains the decoder. Samples it still holds come out here, and without them the
    // length could fall short of ffmpeg's.
    EXPECT_TRUE(decoder->Decode(nullptr, out, &error)) << error;
    if (rate) *rate = decoder->SampleRate();
    return out;
}

TEST(AudioDecoder, MatchesFfmpegWithinOneStep)
{
    struct Row {
        const char* file;
        const char* formats;
    } table[] = {{"tone.mp3", MPEG1_FORMATS},
                 {"system.mpg", MPEG1_FORMATS},
                 {"program.mpg", MPEG2_FORMATS},
                 {"tone.wav", WAVE_FORMATS}};
    for (const auto& row : table) {
        const std::string path = MediaTest::Media::Get().Path(row.file);
        ASSERT_FALSE(path.empty()) << row.file;
        const auto ours = DecodeFirstAudio(path, row.formats);
        const std::string theirs =
            MediaTest::Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le -");
        // Ours counts 16-bit values and theirs counts bytes. The lengths have to agree before the
        // loop below, which reads theirs at offsets taken from ours.
        ASSERT_EQ(ours.size() * 2, theirs.size()) << row.file;
        // Keeping just the largest difference gives one failure per file instead of one per
        // sample.
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            std::int16_t v;
            // Copied out because a char buffer may not be read as 16-bit values directly.
            std::memcpy(&v, theirs.data() + 2 * i, 2);
            worst = std::max(worst, std::abs(ours[i] - v));
        }
        EXPECT_LE(worst, 1) << row.file;
    }
}

// AC-3 whose channel count changes midway (stereo, 5.1, stereo again) comes
// out at the count asked for, every sample kept and the tone in its place;
// asked for nothing, each frame keeps its own count.
TEST(AudioDecoder, MixesEveryFrameToTheChannelsAskedFor)
{
    constexpr std::size_t FRAME = 1536, FRAMES_EACH = 4;
    std::string error;
    std::vector<PacketPtr> packets;
    // Each part has its own encoder, flushed before the next begins, so the joined packets form
    // one stream whose channel count changes between packets.
    for (int channels : {2, 6, 2}) {
        auto encoder = AudioEncoder::Create({AudioCodec::Ac3, 48000, channels, 0}, &error);
        ASSERT_TRUE(encoder) << error;
        // A 375 Hz square wave (64 samples high, 64 low) on every channel.
        std::vector<std::int16_t> pcm(FRAME * FRAMES_EACH * channels);
        // Dividing by the channel count turns the interleaved index into a sample number, so all
        // channels switch at the same moment.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / channels) % 128 < 64 ? 4000 : -4000;
        ASSERT_TRUE(encoder->Encode(pcm.data(), FRAME * FRAMES_EACH, packets, &error)) << error;
        ASSERT_TRUE(encoder->Flush(packets, &error)) << error;
    }
    // No demuxer supplies parameters here, so they are filled in by hand. They announce two
    // channels, which the middle part contradicts on purpose.
    AVCodecParameters* p = avcodec_parameters_alloc();
    ASSERT_TRUE(p);
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_AC3;
    p->sample_rate = 48000;
    av_channel_layout_default(&p->ch_layout, 2);
    for (int asked : {2, 0}) {
        SCOPED_TRACE(asked);
        auto decoder = AudioDecoder::Create(p, &error);
        ASSERT_TRUE(decoder) << error;
        decoder->SetOutputChannels(asked);
        std::vector<std::int16_t> out;
        std::size_t expected = 0;
        for (const auto& packet : packets) {
            const std::size_t before = out.size();
            ASSERT_TRUE(decoder->Decode(packet.get(), out, &error)) << error;
            // Channels() is read after the decode, so it describes the frame that just came out. A
            // packet that yields output counts as one frame: 3072 values in stereo, 9216 in 5.1
            // when no count was asked for.
            if (out.size() > before) expected += FRAME * static_cast<std::size_t>(decoder->Channels());
        }
        // Draining must add nothing, as the expected total is already complete.
        ASSERT_TRUE(decoder->Decode(nullptr, out, &error)) << error;
        EXPECT_EQ(expected, out.size());
        if (asked != 2) continue;
        EXPECT_EQ(packets.size() * FRAME * 2, out.size());
        // The left channel swings from high to low twice per period in each
        // part (the quiet of the encoders' padding left out).
        int crossings = 0, side = 0;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            // Values within 1000 of zero belong to neither side, so padding and small ripples do
            // not count as swings.
            const int now = out[i] > 1000 ? 1 : out[i] < -1000 ? -1 : 0;
            if (now == 0) continue;
            // While side is still 0 no level has been seen yet, so the first one is not a
            // crossing.
            crossings += side != 0 && now != side;
            side = now;
        }
        // Three parts of 4 * 1536 samples with a change every 64 make 288; the tenth allowed
        // covers the edges between parts, where mixing and padding disturb the wave.
        EXPECT_NEAR(3.0 * FRAMES_EACH * FRAME / 64, crossings, 3.0 * FRAMES_EACH * FRAME / 64 * 0.1);
    }
    avcodec_parameters_free(&p);
}

} // namespace

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

TEST(Resampler, ConvertsFormatsExactlyAndRatesByTheirRatio)
{
    // Planar float to interleaved 16-bit: a format change only, sample for sample.
    auto toS16 = Resampler::Create(48000, 2, AV_SAMPLE_FMT_FLTP, 48000, 2, AV_SAMPLE_FMT_S16);
    ASSERT_TRUE(toS16);
    const float left[4] = {0.0f, 0.5f, -0.5f, 1.0f};
    const float right[4] = {0.25f, -1.0f, 0.0f, -0.25f};
    // Planar input takes one pointer per channel; the packed input further down needs just one in
    // all.
    const std::uint8_t* planes[2] = {reinterpret_cast<const std::uint8_t*>(left),
                                     reinterpret_cast<const std::uint8_t*>(right)};
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(toS16->Convert(planes, 4, out));
    // 4 samples * 2 channels * 2 bytes.
    ASSERT_EQ(out.size(), 16u);
    std::int16_t s[8];
    std::memcpy(s, out.data(), sizeof s);
    // Left and right alternate, scaled by 32768: 0.25 gives 8192 and -1.0 gives -32768. 1.0 would
    // give 32768, which does not fit, and is clipped to 32767.
    const std::int16_t expected[8] = {0, 8192, 16384, -32768, -16384, 0, 32767, -8192};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], expected[i]) << i;
    // 48 kHz to 44.1 kHz: one second in, one second out, once drained.
    auto down = Resampler::Create(48000, 2, AV_SAMPLE_FMT_S16, 44100, 2, AV_SAMPLE_FMT_S16);
    ASSERT_TRUE(down);
    std::vector<std::int16_t> second(48000 * 2, 1000);
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(second.data())};
    out.clear();
    ASSERT_TRUE(down->Convert(in, 48000, out));
    // Null input drains the resampler, whose filter holds back the last samples until it is told
    // that no more will come.
    ASSERT_TRUE(down->Convert(nullptr, 0, out));
    // A stereo 16-bit sample takes 4 bytes. The 64 samples of leeway allow for the filter's edges.
    EXPECT_NEAR(static_cast<double>(out.size() / 4), 44100.0, 64.0);
    EXPECT_FALSE(Resampler::Create(0, 2, AV_SAMPLE_FMT_S16, 44100, 2, AV_SAMPLE_FMT_S16));
    EXPECT_FALSE(Resampler::Create(48000, 2, AV_SAMPLE_FMT_S16, 44100, 2,
                                   AV_SAMPLE_FMT_S16P)); // planar output with two channels
}

} // namespace
