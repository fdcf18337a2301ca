// Whole titles: ffmpeg-made streams through the scheduler's stages
// (discaro-velmora) and then doit (discaro-bitgen), the VOB judged by
// outside readers: ffmpeg decodes it without a word, ffprobe finds every
// stream, libdvdread reads every navigation pack at its own sector, the
// streams copied out of the packets are the inputs (LPCM the WAVE samples),
// and dvdauthor takes the VOB as a title.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "ComposeFixture.h"

using namespace VobsmithTest;
using TestSupport::Capture;

namespace {

// A DTS stream of 1006-byte frames (754.5 kbit/s, what a DVD takes): the
// encoder's shorter frames, each padded with zeros after its data.
bool PadDtsFrames(const std::string& from, const std::string& to)
{
    const std::string d = TestSupport::ReadFile(from);
    std::string out;
    std::size_t i = 0;
    while (i + 8 <= d.size()) {
        if (d.compare(i, 4, std::string("\x7F\xFE\x80\x01", 4)) != 0) return false;
        const std::size_t size =
            (((static_cast<unsigned char>(d[i + 5]) & 3u) << 12) | (static_cast<unsigned char>(d[i + 6]) << 4) |
             (static_cast<unsigned char>(d[i + 7]) >> 4)) +
            1;
        if (size > 1006) return false;
        std::string frame = d.substr(i, size) + std::string(1006 - size, '\0');
        const unsigned fsize = 1005;
        frame[5] = static_cast<char>((frame[5] & 0xFC) | ((fsize >> 12) & 3));
        frame[6] = static_cast<char>((fsize >> 4) & 0xFF);
        frame[7] = static_cast<char>(((fsize & 0x0F) << 4) | (frame[7] & 0x0F));
        out += frame;
        i += size;
    }
    TestSupport::WriteFile(to, out);
    return !out.empty();
}

std::string Streams()
{
    return TestSupport::RunFixture("vobsmith-chain-streams", [](const std::string& d) {
        const std::string q = "'" + d;
        return TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1.9:sample_rate=48000 -ac 2 -c:a "
                                "pcm_s16le " +
                                q + "/w.wav'") == 0 &&
            TestSupport::Run("ffmpeg -v error -y -i " + q + "/w.wav' -c:a ac3 -b:a 192k " + q + "/a.ac3'") == 0 &&
            TestSupport::Run("twolame --quiet -p -b 192 " + q + "/w.wav' " + q + "/m.mpa'") == 0 &&
            TestSupport::Run("ffmpeg -v error -y -i " + q + "/w.wav' -c:a dca -strict -2 -b:a 640k " + q +
                             "/d640.dts'") == 0 &&
            PadDtsFrames(d + "/d640.dts", d + "/d.dts") &&
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 60 -c:v "
                             "mpeg2video -aspect 4:3 -b:v 5M -maxrate 7M -bufsize 1835k -g 15 -bf 0 -sc_threshold "
                             "1000000000 -f mpeg2video " +
                             q + "/ntsc.m2v'") == 0 &&
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 60 -c:v "
                             "mpeg2video -aspect 4:3 -b:v 4M -maxrate 7M -bufsize 1835k -g 12 -bf 0 -sc_threshold "
                             "1000000000 -f mpeg2video " +
                             q + "/pal.m2v'") == 0;
    });
}

// The payload of every stream of a program stream, by stream id (private
// stream 1 by its sub-stream id, + 0x100), the sub-stream header left out.
std::map<int, std::string> Payloads(const std::string& vob)
{
    std::map<int, std::string> out;
    for (std::size_t at = 0; at + 2048 <= vob.size(); at += 2048) {
        for (const Packet& p : Packets(vob.substr(at, 2048))) {
            if (p.streamId == 0xBF || p.streamId == 0xBE || p.streamId == 0xBB) continue;
            if (p.streamId != 0xBD) {
                out[p.streamId] += p.data;
                continue;
            }
            const int sub = static_cast<unsigned char>(p.data[0]);
            const std::size_t skip = sub >= 0xA0 && sub <= 0xA7 ? 7 : sub >= 0x80 && sub <= 0x8F ? 4 : 1;
            out[0x100 + sub] += p.data.substr(skip);
        }
    }
    return out;
}

// Where two byte strings first differ, for a readable failure.
std::string Mismatch(const std::string& want, const std::string& got)
{
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    if (i == want.size() && i == got.size()) return "";
    return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + ", first difference at " +
        std::to_string(i);
}

struct Title {
    const char* name;
    const char* video;
    const char* format;
    std::vector<std::string> audio;
    // The stream ids ffprobe shows beside 0x1e0, and how each payload
    // relates to its input: the input's name, "wav" for LPCM of w.wav.
    std::vector<std::pair<int, std::string>> streams;
};

TEST(VobsmithChain, TitlesThroughTheSchedulerAndTheBitGenerator)
{
    const std::string d = Streams();
    ASSERT_FALSE(d.empty());
    const Title titles[] = {
        {"ntsc", "ntsc.m2v", "NTSC", {"a.ac3", "w.wav"}, {{0x180, "a.ac3"}, {0x1A1, "wav"}}},
        {"pal", "pal.m2v", "PAL", {"m.mpa", "d.dts"}, {{0xC0, "m.mpa"}, {0x189, "d.dts"}}},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(t.name);
        TestSupport::TempDir dir;
        const std::string work = dir / "work";
        std::string fixture = std::string(DISCARO_VELMORA_TOOL) + " fixture '" + d + "/" + t.video + "'";
        for (const std::string& a : t.audio) fixture += " '" + d + "/" + a + "'";
        ASSERT_NE(std::string::npos, Capture(fixture + " '" + work + "'").find("gops ")) << fixture;
        for (const char* method : {"defCell", "PreProc", "max_br", "BuildUpAUI", "SetFlags", "RevAUI", "sch", "RevPi",
                                   "InterLeave", "MkVobui", "PciDsi", "CellInfo"}) {
            const std::string out = Capture(std::string(DISCARO_VELMORA_TOOL) + " run " + method + " '" + work + "'");
            ASSERT_NE(std::string::npos, out.find("result 00000000")) << method << "\n" << out;
        }
        std::filesystem::create_directories(dir / "dvd/VIDEO_TS");
        const std::string vobPath = dir / "dvd/VIDEO_TS/VTS_01_1.VOB";
        const std::string out =
            Capture(std::string(DISCARO_BITGEN_TOOL) + " '0,0,0,0,8,8,0," + work + ",0,0," + vobPath + "'");
        ASSERT_NE(std::string::npos, out.find("result 00000000")) << out;

        const std::string vob = TestSupport::ReadFile(vobPath);
        long packs = 0;
        std::sscanf(TestSupport::ReadFile(work + "/packinfo.list").c_str(), "%ld", &packs);
        ASSERT_EQ(static_cast<std::size_t>(packs) * 2048, vob.size());
        int navis = 0;
        for (std::size_t s = 0; s * 2048 < vob.size(); ++s) {
            const std::string pack = vob.substr(s * 2048, 2048);
            ASSERT_EQ(std::string("\x00\x00\x01\xBA", 4), pack.substr(0, 4)) << s;
            if (pack.compare(14, 4, std::string("\x00\x00\x01\xBB", 4)) != 0) continue;
            ++navis;
            std::string copy = pack;
            auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
            pci_t pci{};
            dsi_t dsi{};
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            navRead_PCI(&pci, bytes + 14 + 24 + 6 + 1);
            navRead_DSI(&dsi, bytes + 14 + 24 + 6 + 980 + 6 + 1);
            const std::string complaints =
                ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
            EXPECT_EQ("", complaints) << s;
            EXPECT_EQ(s, pci.pci_gi.nv_pck_lbn);
            EXPECT_EQ(s, dsi.dsi_gi.nv_pck_lbn);
        }
        EXPECT_EQ(static_cast<long>(navis * 560),
                  static_cast<long>(std::filesystem::file_size(work + "/VOB1/BITGEN/navi.dat")));

        const std::string ids = Capture("ffprobe -v error -show_entries stream=id -of csv=p=0 '" + vobPath + "'");
        EXPECT_NE(std::string::npos, ids.find("0x1e0"));
        for (const auto& [id, source] : t.streams) {
            char hex[16];
            // ffprobe names private-stream-1 streams by their sub-stream id,
            // the others by 0x100 + their stream id.
            std::snprintf(hex, sizeof hex, "0x%x", id >= 0x100 ? id & 0xFF : 0x100 + id);
            EXPECT_NE(std::string::npos, ids.find(hex)) << ids;
        }
        EXPECT_EQ("", TestSupport::DecodeComplaints(vobPath));

        std::map<int, std::string> payload = Payloads(vob);
        // A moving title asks for no sequence end code of its own: the video
        // is the clip byte for byte, its own end code included.
        EXPECT_EQ("", Mismatch(TestSupport::ReadFile(d + "/" + t.video), payload[0xE0])) << "video";
        for (const auto& [id, source] : t.streams) {
            const std::string& got = payload[id];
            ASSERT_FALSE(got.empty()) << id;
            if (source == "wav") {
                const std::string wav = TestSupport::ReadFile(d + "/w.wav");
                const std::size_t data = wav.find("data") + 8;
                std::string swapped = wav.substr(data, got.size());
                for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
                EXPECT_EQ("", Mismatch(swapped, got)) << id;
            } else {
                EXPECT_EQ("", Mismatch(TestSupport::ReadFile(d + "/" + source).substr(0, got.size()), got)) << id;
            }
        }

        EXPECT_EQ(0,
                  TestSupport::Run(std::string("VIDEO_FORMAT=") + t.format + " dvdauthor -o '" + dir.path() +
                                   "/authored' -t '" + vobPath + "'"));
    }
}

} // namespace
