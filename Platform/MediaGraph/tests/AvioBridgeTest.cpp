// The libavformat bridge: what it reads through our reader agrees with
// ffprobe reading the file itself, and bad input ends in an error, never a
// crash or a hang.
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
}

using namespace Discaro::Media;

namespace {

struct FileCase {
    const char* file;
    const char* formats;
};

const FileCase kFiles[] = {
    {"ntsc.dv", DV_FORMATS},       {"type2.avi", AVI_FORMATS}, {"program.mpg", MPEG2_FORMATS},
    {"system.mpg", MPEG1_FORMATS}, {"tone.wav", WAVE_FORMATS}, {"tone.mp3", MPEG1_FORMATS},
};

// Packets per stream, read to the end; the last result of ReadPacket in *end.
std::vector<int> CountPackets(Demuxer& demuxer, int* end = nullptr)
{
    std::vector<int> counts(demuxer.StreamCount(), 0);
    PacketPtr packet = AllocPacket();
    int r;
    while ((r = demuxer.ReadPacket(packet.get())) == 1) {
        if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(counts.size()))
            ++counts[packet->stream_index];
        av_packet_unref(packet.get());
    }
    if (end) *end = r;
    return counts;
}

TEST(Demuxer, PacketCountsEqualFfprobes)
{
    for (const auto& row : kFiles) {
        const std::string path = MediaTest::Media::Get().Path(row.file);
        ASSERT_FALSE(path.empty()) << row.file;
        auto source = FileByteSource::Open(path);
        ASSERT_TRUE(source);
        std::string error;
        auto demuxer = Demuxer::Open(*source, row.formats, &error);
        ASSERT_TRUE(demuxer) << row.file << ": " << error;
        EXPECT_GT(demuxer->Duration(), 5000000) << row.file; // about one second
        int end = 1;
        std::ostringstream ours;
        for (int n : CountPackets(*demuxer, &end)) ours << n << "\n";
        EXPECT_EQ(end, 0) << row.file;
        const std::string theirs = MediaTest::Capture(
            "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of default=nw=1:nk=1 '" + path +
            "'");
        EXPECT_EQ(ours.str(), theirs) << row.file;
    }
}

// What libavformat read while it learnt a stream's streams is read again,
// not lost: every packet of a program stream (one longer than what is
// learnt from, and one shorter) and of a transport stream comes out, in
// ffprobe's order, with ffprobe's bytes.
TEST(Demuxer, EveryPacketComesOutAfterTheStreamsAreLearnt)
{
    for (const char* file : {"long.mpg", "ac3.mpg", "long.ts"}) {
        const std::string path = MediaTest::Media::Get().Path(file);
        ASSERT_FALSE(path.empty()) << file;
        auto source = FileByteSource::Open(path);
        ASSERT_TRUE(source);
        auto demuxer = Demuxer::Open(*source, MPEG2_FORMATS);
        ASSERT_TRUE(demuxer) << file;
        std::ostringstream ours;
        PacketPtr packet = AllocPacket();
        while (demuxer->ReadPacket(packet.get()) == 1) {
            const std::uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, packet->data,
                                             static_cast<std::size_t>(packet->size)) ^ UINT32_MAX;
            ours << packet->stream_index << "," << packet->size << ",CRC32:" << std::hex << std::setw(8)
                 << std::setfill('0') << crc << std::dec << "\n";
            av_packet_unref(packet.get());
        }
        std::string theirs = MediaTest::Capture("ffprobe -v error -show_data_hash CRC32 -show_entries "
                                                "packet=stream_index,size,data_hash -of csv=p=0 '" +
                                                path + "'");
        // A packet with side data has the (empty) section of its side data
        // printed between its fields.
        for (std::size_t at; (at = theirs.find(",\n,")) != std::string::npos;) theirs.replace(at, 3, ",");
        EXPECT_GT(theirs.size(), 1000u) << file;
        EXPECT_EQ(ours.str(), theirs) << file;
    }
}

TEST(Demuxer, OnlyTheNamedFormatsAreProbed)
{
    auto source = FileByteSource::Open(MediaTest::Media::Get().Path("tone.wav"));
    ASSERT_TRUE(source);
    EXPECT_FALSE(Demuxer::Open(*source, AVI_FORMATS));
    EXPECT_FALSE(Demuxer::Open(*source, ""));
    EXPECT_FALSE(Demuxer::Open(*source, nullptr));
    EXPECT_TRUE(Demuxer::Open(*source, WAVE_FORMATS));
}

TEST(Demuxer, PlaylistCannotOpenOtherFiles)
{
    // A concat script naming a local file: with its format not allowed, and
    // no protocol allowed, nothing but our reader is ever read.
    TestSupport::TempDir dir;
    const std::string wav = MediaTest::Media::Get().Path("tone.wav");
    const std::string script = "ffconcat version 1.0\nfile '" + wav + "'\n";
    MemoryByteSource source(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
    EXPECT_FALSE(Demuxer::Open(source, "concat,wav"));
}

TEST(Demuxer, TruncatedAndRandomInputEndsWithAnError)
{
    for (const auto& row : kFiles) {
        const std::string bytes = MediaTest::ReadAll(MediaTest::Media::Get().Path(row.file));
        ASSERT_FALSE(bytes.empty());
        std::vector<std::string> inputs;
        for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(100), bytes.size() / 3,
                                bytes.size() / 2 + 7, bytes.size() - 1})
            inputs.push_back(bytes.substr(0, cut));
        // The file with stretches overwritten, and pure noise of its length.
        std::uint32_t seed = 99;
        std::string damaged = bytes, noise(bytes.size() / 4, '\0');
        for (std::size_t i = 0; i < damaged.size(); i += 997) {
            seed = seed * 1664525u + 1013904223u;
            for (std::size_t k = 0; k < 64 && i + k < damaged.size(); ++k)
                damaged[i + k] = static_cast<char>(seed >> (k % 24));
        }
        for (auto& c : noise) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        inputs.push_back(damaged);
        inputs.push_back(noise);
        for (const auto& input : inputs) {
            MemoryByteSource source(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            auto demuxer = Demuxer::Open(source, row.formats);
            if (!demuxer) continue; // refused at the door: an error, as wanted
            int end = 1;
            CountPackets(*demuxer, &end);
            EXPECT_LE(end, 0) << row.file << " cut at " << input.size();
        }
    }
}

// A reader that takes its time, so that an abort arrives mid-read.
class SlowSource final : public ByteSource {
public:
    explicit SlowSource(std::string bytes)
        : bytes_(std::move(bytes)), inner_(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size())
    { }
    std::int64_t Length() override { return inner_.Length(); }
    int Read(std::int64_t position, std::uint8_t* buffer, int size) override
    {
        ++reads_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return inner_.Read(position, buffer, std::min(size, 4096));
    }
    int Reads() const { return reads_; }

private:
    std::string bytes_;
    MemoryByteSource inner_;
    std::atomic<int> reads_{0};
};

TEST(Demuxer, AbortFromAnotherThreadEndsTheRead)
{
    SlowSource source(MediaTest::ReadAll(MediaTest::Media::Get().Path("program.mpg")));
    auto demuxer = Demuxer::Open(source, MPEG2_FORMATS);
    ASSERT_TRUE(demuxer);
    // The abort comes once the packets' read has begun, whatever the pace.
    const int opened = source.Reads();
    std::thread stopper([&] {
        for (int i = 0; i < 2000 && source.Reads() <= opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        demuxer->Abort();
    });
    int end = 1;
    CountPackets(*demuxer, &end); // reading it all would take seconds
    stopper.join();
    EXPECT_LT(end, 0);
    PacketPtr packet = AllocPacket();
    EXPECT_LT(demuxer->ReadPacket(packet.get()), 0);
}

TEST(Demuxer, SeekLandsAtOrBeforeThePosition)
{
    auto source = FileByteSource::Open(MediaTest::Media::Get().Path("program.mpg"));
    ASSERT_TRUE(source);
    auto demuxer = Demuxer::Open(*source, MPEG2_FORMATS);
    ASSERT_TRUE(demuxer);
    const int video = av_find_best_stream(demuxer->Context(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    ASSERT_TRUE(demuxer->Seek(6000000));
    PacketPtr packet = AllocPacket();
    std::int64_t first = AV_NOPTS_VALUE;
    while (first == AV_NOPTS_VALUE && demuxer->ReadPacket(packet.get()) == 1) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
            const AVStream* s = demuxer->Stream(video);
            first = StreamTimeTo100ns(s, packet->pts - (s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time));
        }
        av_packet_unref(packet.get());
    }
    ASSERT_NE(first, AV_NOPTS_VALUE);
    EXPECT_GT(first, 1000000);
    EXPECT_LE(first, 6000000 + 1000000);
    EXPECT_FALSE(demuxer->Seek(-1));
}

} // namespace

namespace {

// A 5 KB WAV whose LIST/INFO entry announces 1.8 GB: FFmpeg's reader takes
// (and clears) a block of the announced size before reading it.
std::string InfoBombWav()
{
    auto le32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto le16 = [](std::string& s, std::uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    std::string fmt;
    le16(fmt, 1);     // PCM
    le16(fmt, 1);     // mono
    le32(fmt, 8000);  // samples a second
    le32(fmt, 16000); // bytes a second
    le16(fmt, 2);
    le16(fmt, 16);
    std::string body = "WAVE";
    body += "fmt ";
    le32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt;
    body += "LIST";
    le32(body, 0x70000000u);
    body += "INFO";
    body += "INAM";
    le32(body, 0x6C000000u);
    body += std::string(5400, 'x');
    std::string file = "RIFF";
    le32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

} // namespace

// One file cannot take the machine's memory: the reader fails (or reads on)
// without ever holding the announced block.
TEST(Demuxer, AnnouncedSizesDoNotTakeTheMachinesMemory)
{
    const std::string bytes = InfoBombWav();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        MemoryByteSource source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        auto demuxer = Demuxer::Open(source, WAVE_FORMATS);
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakKb = usage.ru_maxrss;
        (void)!::write(ends[1], &peakKb, sizeof peakKb);
        _exit(0);
    }
    ::close(ends[1]);
    long peakKb = -1;
    ASSERT_EQ(::read(ends[0], &peakKb, sizeof peakKb), static_cast<ssize_t>(sizeof peakKb));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_LT(peakKb, 512L * 1024) << "peak resident kilobytes";
}
