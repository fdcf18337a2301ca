// DV audio through libdv, held byte for byte against ffmpeg's reading of the
// same files, and the frame-size rule of the header block.
#include "MediaGraph/CodecBackEnds.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace Discaro::Media;

namespace {

// One row per recording. frameBytes is both the stride through the file and the size DvFrameBytes
// must report for every frame. counts is a set of allowed values, not required ones, so a short
// recording that lacks one of them still passes.
struct DvCase {
    const char* file;
    std::size_t frameBytes;
    std::set<int> counts; // the sample counts the locked pattern uses
};

TEST(DvAudioDecoder, EqualsFfmpegByteForByte)
{
    const DvCase table[] = {
        {"ntsc.dv", DV_FRAME_BYTES_525, {1600, 1601, 1602}},
        {"pal.dv", DV_FRAME_BYTES_625, {1920}},
    };
    for (const auto& row : table) {
        const std::string path = MediaTest::Media::Get().Path(row.file);
        ASSERT_FALSE(path.empty()) << row.file;
        const std::string dv = MediaTest::ReadAll(path);
        // With a remainder, the last step of the loop below would hand the decoder a frame that
        // runs past the end of the string.
        ASSERT_EQ(dv.size() % row.frameBytes, 0u) << row.file;
        auto decoder = DvAudioDecoder::Create();
        ASSERT_TRUE(decoder);
        // One vector takes the samples of the whole file. The size check after the loop holds only
        // if Decode appends to it instead of replacing what is there.
        std::vector<std::int16_t> pcm;
        std::set<int> seen;
        for (std::size_t at = 0; at < dv.size(); at += row.frameBytes) {
            const auto* frame = reinterpret_cast<const std::uint8_t*>(dv.data() + at);
            ASSERT_EQ(DvFrameBytes(frame, row.frameBytes), row.frameBytes);
            DvAudioInfo info;
            ASSERT_TRUE(decoder->Decode(frame, row.frameBytes, info, pcm)) << row.file << " at " << at;
            EXPECT_EQ(info.sampleRate, 48000);
            EXPECT_EQ(info.channels, 2);
            EXPECT_EQ(info.quantization, 16);
            seen.insert(info.samples);
        }
        // At 48000 Hz a 30000/1001 picture lasts 1601.6 samples, so the count has to vary from
        // frame to frame; at 25 pictures a second it is 48000 / 25 = 1920 every time.
        for (int count : seen)
            EXPECT_TRUE(row.counts.count(count)) << row.file << ": " << count << " samples in a frame";
        // Raw s16le on standard output carries no header, so the captured bytes can be laid
        // directly against the vector's memory.
        const std::string theirs =
            MediaTest::Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le -");
        // Two bytes per sample. This has to stop the test on a mismatch, because memcmp below
        // reads theirs.size() bytes from both sides.
        ASSERT_EQ(pcm.size() * 2, theirs.size()) << row.file;
        EXPECT_EQ(std::memcmp(pcm.data(), theirs.data(), theirs.size()), 0) << row.file;
    }
}

TEST(DvAudioDecoder, RefusesWhatIsNotOneWholeFrame)
{
    const std::string dv = MediaTest::ReadAll(MediaTest::Media::Get().Path("ntsc.dv"));
    ASSERT_GE(dv.size(), DV_FRAME_BYTES_525);
    const auto* frame = reinterpret_cast<const std::uint8_t*>(dv.data());
    auto decoder = DvAudioDecoder::Create();
    ASSERT_TRUE(decoder);
    std::vector<std::int16_t> pcm;
    DvAudioInfo info;
    // The bytes are those of a good frame, so the length alone, one byte short, must cause the
    // refusal.
    EXPECT_FALSE(decoder->Decode(frame, DV_FRAME_BYTES_525 - 1, info, pcm));
    EXPECT_FALSE(decoder->Decode(frame + 80, DV_FRAME_BYTES_525, info, pcm)); // starts mid-frame
    EXPECT_FALSE(decoder->Decode(nullptr, 0, info, pcm));
    std::vector<std::uint8_t> zeros(DV_FRAME_BYTES_525, 0);
    EXPECT_FALSE(decoder->Decode(zeros.data(), zeros.size(), info, pcm)); // no audio packs
    // The same vector went through all the refused calls, so this also shows that a refusal leaves
    // no samples behind.
    EXPECT_TRUE(pcm.empty());
}

TEST(DvAudioDecoder, DamagedAudioBlocksNeverCrash)
{
    // Audio blocks sit at block 6 + 16k of every 150-block sequence; their
    // packs (bytes 3..7) steer where libdv writes. Damage there, and anywhere.
    for (const char* file : {"pal.dv", "ntsc.dv"}) {
        const std::string dv = MediaTest::ReadAll(MediaTest::Media::Get().Path(file));
        const std::size_t bytes = DvFrameBytes(reinterpret_cast<const std::uint8_t*>(dv.data()), dv.size());
        ASSERT_NE(bytes, 0u);
        // The intact frame is kept, and each round damages a fresh copy, so hits do not pile up
        // from round to round.
        const std::vector<std::uint8_t> frame(dv.begin(), dv.begin() + bytes);
        auto decoder = DvAudioDecoder::Create();
        ASSERT_TRUE(decoder);
        // A fixed seed makes the damage the same on every run, so a failing round can be
        // reproduced.
        std::uint32_t seed = 12345;
        // The product wraps in 32 unsigned bits, which is well defined. Callers shift the low bits
        // away because in this kind of generator they repeat after very short cycles.
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int round = 0; round < 400; ++round) {
            std::vector<std::uint8_t> damaged = frame;
            // The top byte modulo 40 gives 0 to 39, so a round makes 1 to 40 hits; a top byte of
            // 255 gives 1 + 15 = 16.
            const int hits = 1 + static_cast<int>(next() >> 24) % 40;
            for (int k = 0; k < hits; ++k) {
                std::size_t at;
                if (round % 2) {
                    // A sequence is 150 blocks of 80 bytes, 12000 in all, so the quotient is the
                    // number of sequences in this system's frame.
                    const std::size_t seq = (next() >> 8) % (bytes / 12000);
                    const std::size_t block = 6 + 16 * ((next() >> 8) % 9);
                    // Sequence 1, block 22, pack byte 3 gives 12000 + 1760 + 3 = 13763. The
                    // highest block is 6 + 16 * 8 = 134, which stays inside the sequence.
                    at = seq * 12000 + block * 80 + 3 + (next() >> 8) % 5;
                } else {
                    // Starting at 80 leaves the first block whole, so the frame still names its
                    // system and the damage gets past the header check.
                    at = 80 + (next() >> 8) % (bytes - 80);
                }
                damaged[at] = static_cast<std::uint8_t>(next() >> 16);
            }
            std::vector<std::int16_t> pcm;
            DvAudioInfo info;
            // Refusing a damaged frame is a valid outcome. Only an accepted one is held to the
            // limits, and since pcm is new each round its size counts this frame alone, two
            // channels per sample.
            if (decoder->Decode(damaged.data(), damaged.size(), info, pcm)) {
                EXPECT_EQ(pcm.size(), 2u * info.samples);
                EXPECT_LE(info.samples, bytes == DV_FRAME_BYTES_625 ? DV_MAX_SAMPLES_625 : DV_MAX_SAMPLES_525);
            }
        }
    }
}

TEST(DvFrameBytes, HeaderBlockGivesTheSystem)
{
    // The first two rows differ only in the top bit of the fourth byte, 0x3F against 0xBF, and
    // that moves the answer from the 525 to the 625 size. The later rows each change one other
    // byte of the first row and must give 0.
    struct Row {
        std::uint8_t bytes[4];
        std::size_t expected;
    } table[] = {
        {{0x1F, 0x07, 0x00, 0x3F}, DV_FRAME_BYTES_525},
        {{0x1F, 0x07, 0x00, 0xBF}, DV_FRAME_BYTES_625},
        {{0x3F, 0x07, 0x00, 0x3F}, 0}, // subcode block, not a header
        {{0x1F, 0x17, 0x00, 0x3F}, 0}, // sequence 1
        {{0x1F, 0x07, 0x01, 0x3F}, 0}, // block 1
    };
    for (const auto& row : table) EXPECT_EQ(DvFrameBytes(row.bytes, 4), row.expected);
    // These are the first row's good bytes, but the fourth, which tells the systems apart, lies
    // outside the given length.
    EXPECT_EQ(DvFrameBytes(table[0].bytes, 3), 0u);
}

} // namespace
