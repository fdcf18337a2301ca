// The pack scheduler: structure lines and their intervals, the interval
// exchange before an interleaved block, stream limits, buffer overflow, the
// stop key; the GOP pads and header arithmetic of the buffer model; and the
// pack builders' byte counts on hand-made queues. Whole VOBs are judged by
// pstd-check, the program-stream decoder model written apart from the
// scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/SchedulerInternal.h"
#include "Velmora/VobStageRunner.h"

using namespace Velmora;
using namespace Velmora::Sched;
using VelmoraTest::StageHarness;

namespace {

// What a stage returns when it refuses its input. The tests pair it with the printed text, since
// the code alone does not tell which refusal occurred.
constexpr HRESULT REPORTED = static_cast<HRESULT>(0x8004FFE0);
constexpr HRESULT STOPPED = static_cast<HRESULT>(0xC0A00001);

// Eight lower-case digits with leading zeros, the form of every time stamp in the AUI files
// written below: 3003 becomes 00000bbb.
std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// Runs a command through the shell and returns all it printed. A nonzero status is appended as
// pclose gives it, so on Linux an exit status of 1 reads as "exit 256". If the pipe cannot be
// opened the result is empty, and a caller that looks for a success text then fails.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) out += "\nexit " + std::to_string(status);
    return out;
}

// One GOP of a hand-made video list. fifth and sixth go unchanged into columns five and six of the
// GOP line, and head is that line's size in bytes. The judge takes these bytes as a unit of their
// own, due at the DTS of the first picture.
struct Gop {
    int fifth;
    int sixth;
    std::vector<std::pair<int, int>> pictures; // type, size in decoding order
    int head = 30;
};

// A closed GOP of I and P pictures: each is presented one period after it
// is decoded.
Gop Pictures(int fifth, int sixth, int count, int iSize, int pSize)
{
    Gop g{fifth, sixth, {}};
    g.pictures.push_back({1, iSize});
    for (int i = 1; i < count; ++i) g.pictures.push_back({2, pSize});
    return g;
}

// Writes the forward AUI text. The clock runs on across GOPs, and a GOP line does not advance it,
// so that line shares both stamps with its first picture. With the defaults the first picture is
// stamped 00010000 00010bbb and the second 00010bbb 00011776.
std::string VideoAui(const std::vector<Gop>& gops, std::uint32_t start = 0x10000, std::uint32_t period = 3003)
{
    std::string s;
    std::uint32_t dts = start;
    for (const Gop& g : gops) {
        s += "0 " + Hex(dts) + " " + Hex(dts + period) + " " + std::to_string(g.head) + " " + std::to_string(g.fifth) +
            " " + std::to_string(g.sixth) + "\n";
        for (const auto& [type, size] : g.pictures) {
            s +=
                std::to_string(type) + " " + Hex(dts) + " " + Hex(dts + period) + " " + std::to_string(size) + " 0 0\n";
            dts += period;
        }
    }
    // The end line carries the time at which a next picture would be decoded. The judge skips it
    // because its kind is negative.
    s += "-1 " + Hex(dts) + " " + Hex(dts + period) + "        0\n";
    return s;
}

// Audio frames of one size, one period apart.
std::string AudioAui(int count, int size, std::uint32_t start = 0x10000, std::uint32_t period = 2880)
{
    // Stamps are computed from the index: with the defaults, frame 0 has DTS 0x10000 and PTS
    // 0x10000 + 2880, and 2880 ticks of 90 kHz are 32 ms. Unlike the video list, this one has no
    // end line.
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "3 " + Hex(start + i * period) + " " + Hex(start + (i + 1) * period) + " " + std::to_string(size) + "\n";
    return s;
}

// Turns a list back to front by whole lines, because the scheduler works from the end of a VOB to
// its start. The text is taken as lines that each end in a newline, and the result keeps that
// form. Applying it twice gives the text back, which is why it serves both to make the .RR inputs
// and to undo the .RR outputs.
std::string Reverse(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it + "\n";
    return out;
}

// A stream beside the video, sub-pictures (type 6) included. type is the number used in imux.list,
// and aui is the whole forward text of its list, not a path.
struct AudioStream {
    int type;
    int number;
    std::string aui;
};

// One VOB folder as rev_aui leaves it, with the forward files for the judge.
void WriteVob(StageHarness& h, int vob, const std::string& video, const std::vector<AudioStream>& audio = {})
{
    // Two lists describe the same streams: imux.list names the reversed files for the scheduler,
    // and aui.list names the forward ones for the judge. Video has to come first in imux.list, so
    // its line is set before the loop adds the others.
    const std::string v = "VOB" + std::to_string(vob) + "/";
    std::string imux = " 0  0   AUI/Video.0.aui.RR\n";
    std::string list = " 0  0 AUI/Video.0.aui\n";
    h.Write(v + "AUI/Video.0.aui", video);
    h.Write(v + "AUI/Video.0.aui.RR", Reverse(video));
    for (const AudioStream& a : audio) {
        // The name only has to agree between the file and the two lists. Types without a case of
        // their own, such as the refused type 4, are filed as AudioM.
        const char* name = a.type == 2 ? "AC3"
            : a.type == 3              ? "DTS"
            : a.type == 5              ? "LPCM"
            : a.type == 6              ? "SubP"
                                       : "AudioM";
        const std::string file = std::string("AUI/") + name + "." + std::to_string(a.number) + ".aui";
        h.Write(v + file, a.aui);
        h.Write(v + file + ".RR", Reverse(a.aui));
        imux += std::to_string(a.type) + " " + std::to_string(a.number) + "   " + file + ".RR\n";
        // MPEG audio is listed for the judge as 11, the part number its packet lines carry in
        // pack.info. The judge keys streams by part and number, so with a plain 1 the payloads and
        // the units would land in two different streams and neither would add up.
        list += std::to_string(a.type == 1 ? 11 : a.type) + " " + std::to_string(a.number) + " " + file + "\n";
    }
    h.Write(v + "imux.list", imux);
    h.Write(v + "aui.list", list);
    // The first range and the only cell start begin at 00010000, the default start of both AUI
    // builders. A test that moves the start of its lists has to rewrite these two files as well.
    std::string gap = "00010000 00100000\n";
    for (int i = 0; i < 16; ++i) gap += "00000000 00000000\n";
    h.Write(v + "AUI/gap.info", gap);
    h.Write(v + "AUI/cell.sptm", "00010000\n");
}

// The line has to begin with "0 0 " for the judge too: it looks for MPEG1 only in such a line when
// it picks the video buffer size.
void WriteGlobals(StageHarness& h, const char* video = "0 0 NTSC MPEG2\n")
{
    h.Write("INFO/es.globals", video);
}

// One pack line with its SCR in 27 MHz ticks, base times 300 plus extension, so that differences
// compare directly with the pack intervals 43885 and 55296.
struct Pack {
    std::int64_t scr;
    int type;
};

std::vector<Pack> Packs(const StageHarness& h, const std::string& file)
{
    std::vector<Pack> packs;
    for (const std::string& line : h.Lines(file)) {
        unsigned base = 0, ext = 0;
        int type = 0;
        // Lines that begin with a blank are the packet lines of an MPEG audio pack and stand for
        // no pack of their own. The end line of type -1 is left out too, so the size of the result
        // is the VOB's pack count.
        if (line.size() > 0 && line[0] != ' ' && std::sscanf(line.c_str(), "%x %x %d", &base, &ext, &type) == 3 &&
            type != -1)
            packs.push_back(Pack{static_cast<std::int64_t>(base) * 300 + ext, type});
    }
    return packs;
}

// The VOBs in the order they were scheduled, taken from the progress prints. Two characters after
// the '#' are kept, so a one-digit number comes with the blank that follows it, as in "3 ".
std::vector<std::string> Scheduled(const StageHarness& h)
{
    std::vector<std::string> vobs;
    for (const std::string& p : h.call.prints)
        if (p.find("scheduling VOB#") != std::string::npos) vobs.push_back(p.substr(p.find('#') + 1, 2));
    return vobs;
}

// Callers look for " 0 failures" with the leading blank, because "10 failures" would otherwise
// match as well. A folder in which the judge finds no VOB prints another text and so does not pass
// either.
std::string Judge(const StageHarness& h)
{
    return Shell(std::string(DISCARO_PSTD_CHECK) + " '" + h.Folder() + "' 2>&1");
}

// Forward pack lists for the judge, as rev_pi makes them.
void Forward(StageHarness& h, int vobs)
{
    // vobs is the highest VOB number, not how many there are. Numbers without a reversed pack list
    // are passed over, so a test can use VOBs 3 and 4 alone, or leave one of them unscheduled.
    for (int v = 1; v <= vobs; ++v) {
        const std::string d = "VOB" + std::to_string(v) + "/";
        if (h.Exists(d + "pack.info.RR")) h.Write(d + "pack.info", Reverse(h.Read(d + "pack.info.RR")));
    }
}

// Checks which VOBs each bracket form schedules. Of the angle block {[ 3 4 ]} only VOB 3 is
// planned, and its pack count is written for both. VOB 3 has twice the GOPs of VOB 4, so a count
// worked out from VOB 4's own pictures would show up as different.
TEST(VelmoraSch, StructureLinesScheduleTheirVobs)
{
    struct Case {
        const char* line;
        std::vector<std::string> scheduled;
        bool sameCounts; // both lines carry the first VOB's count
    };
    const Case cases[] = {
        {"{ 3 4 };", {"3 ", "4 "}, false},
        {"{[ 3 4 ]};", {"3 "}, true},
        {"{( 3 4 )};", {"3 ", "4 "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StageHarness h;
        WriteGlobals(h);
        WriteVob(h, 3, VideoAui({Pictures(1, 1, 6, 9000, 3000), Pictures(1, 0, 6, 9000, 3000)}));
        WriteVob(h, 4, VideoAui({Pictures(1, 1, 6, 9000, 3000)}));
        h.Write("vob_struct.info.RR", std::string(c.line) + "\n");
        ASSERT_EQ(S_OK, h.Run("Scheduling", &sch)) << h.LastPrint();
        EXPECT_EQ(c.scheduled, Scheduled(h));
        EXPECT_TRUE(h.Printed("in ILVB"));
        const auto counts = h.Lines("packinfo.list.RR");
        ASSERT_EQ(2u, counts.size());
        const auto three = Packs(h, "VOB3/pack.info.RR");
        // packinfo.list.RR runs backwards like the other .RR files, so VOB 3 is the last line,
        // counts[1], and VOB 4 is counts[0].
        EXPECT_EQ(std::to_string(three.size()), c.sameCounts ? counts[0] : counts[1]);
        EXPECT_EQ(std::to_string(three.size()), counts[1]);
        // Jumps to the next unit aside, packs are 55296 ticks apart.
        for (std::size_t i = 1; i < three.size(); ++i) ASSERT_GE(three[i - 1].scr - three[i].scr, 55296) << i;
        Forward(h, 4);
        EXPECT_NE(std::string::npos, Judge(h).find(" 0 failures")) << Judge(h);
    }
}

// Each text breaks the grammar in another way: a parenthesis outside braces, a bracket never
// opened, an empty line, a brace never closed, and a stray word. The last case starts with a good
// line, which shows that the reported number counts lines of the reversed file from 1.
TEST(VelmoraSch, SyntaxErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {{"( 1 );\n", "1"}, {"1 ];\n", "1"}, {"\n", "1"}, {"{ 1 ;\n", "1"}, {"1;\n2 x;\n", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StageHarness h;
        WriteGlobals(h);
        WriteVob(h, 1, VideoAui({Pictures(1, 1, 3, 9000, 3000)}));
        WriteVob(h, 2, VideoAui({Pictures(1, 1, 3, 9000, 3000)}));
        h.Write("vob_struct.info.RR", c.text);
        EXPECT_EQ(REPORTED, h.Run("Scheduling", &sch));
        EXPECT_TRUE(h.Printed(std::string("syntax error at vob_struct.info.RR; line") + c.line)) << h.LastPrint();
    }
}

// The end of a VOB that an interleaved block follows goes at the block's
// 8 Mbit/s interval, from the navigation pack of the VOBU that holds the
// point 1.5015 s before the video's end.
TEST(VelmoraSch, IntervalChangesAtTheVobuHoldingTheExchangeTime)
{
    // The file is reversed, so VOB 1 plays before the block { 2 3 } that stands above it. With
    // "1;" the structure ends at VOB 1 and it keeps its own interval throughout. With "1" it runs
    // on into the block, and its end has to change to the block's interval.
    for (bool semicolon : {false, true}) {
        SCOPED_TRACE(semicolon);
        StageHarness h;
        WriteGlobals(h);
        std::vector<Gop> gops;
        for (int i = 0; i < 5; ++i) gops.push_back(Pictures(1, i == 0 ? 1 : 0, 15, 20000, 6000));
        const std::string video = VideoAui(gops);
        WriteVob(h, 1, video);
        WriteVob(h, 2, VideoAui({Pictures(1, 1, 15, 20000, 6000)}));
        WriteVob(h, 3, VideoAui({Pictures(1, 1, 15, 20000, 6000)}));
        h.Write("vob_struct.info.RR", std::string("{ 2 3 };\n") + (semicolon ? "1;\n" : "1\n"));
        ASSERT_EQ(S_OK, h.Run("Scheduling", &sch)) << h.LastPrint();
        Forward(h, 3);
        EXPECT_NE(std::string::npos, Judge(h).find(" 0 failures")) << Judge(h);
        std::vector<Pack> forward = Packs(h, "VOB1/pack.info");
        const std::string log = h.Read("VOB1/MUX/mux.log");
        if (semicolon) {
            EXPECT_NE(std::string::npos, log.find("mux wait-time: 0,  SCR Interval: 43885(43885)"));
            // Steps may exceed the interval where the SCR jumps ahead to the next unit, so only
            // the lower bound is tested. A step of exactly 55296 would mean that the block's
            // interval was used in a VOB that must not take it.
            for (std::size_t i = 1; i < forward.size(); ++i) {
                ASSERT_GE(forward[i].scr - forward[i - 1].scr, 43885);
                ASSERT_NE(55296, forward[i].scr - forward[i - 1].scr);
            }
            continue;
        }
        EXPECT_NE(std::string::npos, log.find("SCR Interval: 43885(55296)"));
        // Video ends at 0x10000 + 75 periods, presented one period later: the
        // exchange time, 45 periods before, is the third GOP's first PTS.
        const std::uint32_t gopPts = 0x10000 + 31 * 3003;
        EXPECT_NE(std::string::npos, log.find("SCR_interval exchanged right before PTS:" + Hex(gopPts))) << log;
        // Counts the packs before the wanted navigation pack, by the same rule as Packs, so that
        // navi is an index into forward. The file is read again because Packs does not keep the
        // PTS. If the pack is not found, navi ends at the number of packs and the assertion after
        // the loop fails.
        std::size_t navi = 0;
        for (const std::string& line : h.Lines("VOB1/pack.info")) {
            unsigned base = 0, ext = 0, pts = 0;
            int type = 0, cell = 0, fifth = 0;
            if (std::sscanf(line.c_str(), "%x %x %d %d %d %x", &base, &ext, &type, &cell, &fifth, &pts) == 6 &&
                type == 10 && pts == gopPts)
                break;
            if (line[0] != ' ' && line.find(" -1") == std::string::npos) ++navi;
        }
        ASSERT_LT(navi, forward.size());
        EXPECT_EQ(10, forward[navi].type);
        // Steps are the interval, or more where the SCR jumped to the next
        // unit: 43885 up to that navigation pack, 55296 from it on.
        int own = 0;
        for (std::size_t i = 1; i < forward.size(); ++i) {
            const std::int64_t step = forward[i].scr - forward[i - 1].scr;
            // Step i leads from pack i - 1 to pack i, so the step that arrives at the navigation
            // pack still belongs to the old interval.
            if (i <= navi) {
                ASSERT_GE(step, 43885) << i;
                ASSERT_NE(55296, step) << i;
                own += step == 43885;
            } else {
                ASSERT_GE(step, 55296) << i << " of " << navi;
            }
        }
        // Bounds alone would also hold if every step were a jump; at least one step of exactly
        // 43885 proves that the VOB's own interval was in use before the exchange.
        EXPECT_GT(own, 0);
    }
}

TEST(VelmoraSch, StreamListLimits)
{
    struct Case {
        std::vector<AudioStream> streams;
        const char* text;
    };
    std::vector<AudioStream> nine;
    // Stream numbers wrap at 8, so the ninth entry repeats number 0 and rewrites the same file. It
    // is the count of AC-3 lines in imux.list that goes over the limit, not a number out of range.
    for (int i = 0; i < 9; ++i) nine.push_back({2, i % 8, AudioAui(3, 768)});
    const Case cases[] = {
        {nine, "Too many AC-3 audio  streams."},
        {{{4, 0, AudioAui(3, 768)}}, "Too many SDDS audio  streams."},
    };
    for (const Case& c : cases) {
        StageHarness h;
        WriteGlobals(h);
        WriteVob(h, 1, VideoAui({Pictures(1, 1, 3, 9000, 3000)}), c.streams);
        h.Write("vob_struct.info.RR", "1;\n");
        EXPECT_EQ(REPORTED, h.Run("Scheduling", &sch));
        EXPECT_TRUE(h.Printed(c.text)) << h.LastPrint();
    }
    StageHarness h;
    WriteGlobals(h);
    WriteVob(h, 1, VideoAui({Pictures(1, 1, 3, 9000, 3000)}));
    // Replaces the list with one that puts audio before video. The audio file it names is never
    // written, so the refusal has to come from the order of the list.
    h.Write("VOB1/imux.list", " 1  0   AUI/AudioM.0.aui.RR\n 0  0   AUI/Video.0.aui.RR\n");
    h.Write("vob_struct.info.RR", "1;\n");
    EXPECT_EQ(REPORTED, h.Run("Scheduling", &sch));
    EXPECT_TRUE(h.Printed("Video must be assigned first in imux.list")) << h.LastPrint();
}

// The pictures are chosen around the two buffer sizes: 50000 bytes fit the 237568 of MPEG-2 but
// not the 47104 of MPEG-1, and 240000 exceed even the larger one. On overflow the log must name
// the video stream, ES[ 0, 0], and also show the state of the navigation stream, ES[10, 0].
TEST(VelmoraSch, VideoBufferSizeFollowsTheMpegVersion)
{
    struct Case {
        const char* globals;
        int picture;
        bool overflows;
    };
    const Case cases[] = {
        {"0 0 NTSC MPEG2\n", 50000, false},
        {"0 0 NTSC MPEG1\n", 50000, true},
        {"0 0 PAL MPEG2\n", 240000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.globals);
        StageHarness h;
        WriteGlobals(h, c.globals);
        WriteVob(h, 1, VideoAui({Pictures(1, 1, 4, c.picture, 3000)}, 0x10000, 3600));
        h.Write("vob_struct.info.RR", "1;\n");
        const HRESULT hr = h.Run("Scheduling", &sch);
        if (!c.overflows) {
            EXPECT_EQ(S_OK, hr) << h.LastPrint();
            continue;
        }
        EXPECT_EQ(REPORTED, hr);
        EXPECT_TRUE(h.Printed("buffer overflow"));
        const std::string log = h.Read("VOB1/MUX/mux.log");
        EXPECT_NE(std::string::npos, log.find("ES[ 0, 0]: buffer overflow")) << log;
        EXPECT_NE(std::string::npos, log.find("ES[10, 0]:"));
    }
}

// A call object that lets the given number of stop queries pass and raises the flag on the next
// one. The flag then stays set for later queries.
class StopAfter : public RecordingMirelCall {
public:
    explicit StopAfter(int queries) : left_(queries) { }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        // The count drops before the test: with 1, the first query leaves 0 and passes, and the
        // second leaves -1 and sets the flag that the base class hands out.
        if (--left_ < 0) stopFlag = VARIANT_TRUE;
        return RecordingMirelCall::get_Stop(flag);
    }

private:
    int left_;
};

TEST(VelmoraSch, StopKeyEndsTheVobInItsLog)
{
    // The stop is asked at the start and then every few hundred packs: the
    // second query comes in the middle of this VOB of about 400 packs.
    StopAfter call(1); // outlives the object that holds it
    StageHarness h;
    WriteGlobals(h);
    std::vector<Gop> gops;
    // Each GOP holds 20000 + 14 * 6000 = 104000 bytes, so eight make 832000, or about 411 packs at
    // 2025 bytes of video each. A much shorter VOB could end before the second query is made.
    for (int i = 0; i < 8; ++i) gops.push_back(Pictures(1, i == 0 ? 1 : 0, 15, 20000, 6000));
    WriteVob(h, 1, VideoAui(gops));
    h.Write("vob_struct.info.RR", "1;\n");
    // Widens the path character by character, which holds for ASCII folder names. RunMethod is
    // called directly so that the stage asks this call object and not the harness's own.
    const std::u16string path(h.Folder().begin(), h.Folder().end());
    Discaro::Com::Bstr b(path);
    EXPECT_EQ(STOPPED, RunMethod(h.state_, &call, "Scheduling", &sch, b.Get()));
    EXPECT_NE(std::string::npos, h.Read("VOB1/MUX/mux.log").find("Press Stop key and the end of muxliplex"));
}

// All streams run side by side for about two seconds: 60 * 3003 = 180180 ticks of video, 62 * 2880
// = 178560 of AC-3, 1200 * 150 = 180000 of L.PCM and 83 * 2160 = 179280 of MPEG audio. The judge
// then checks every buffer and unit of the combined plan. If a count or period is changed, the
// others should still cover a similar span.
TEST(VelmoraSch, AudioStreamsPassTheDecoderModel)
{
    StageHarness h;
    h.Write("INFO/es.globals", "0 0 NTSC MPEG2\n5 0 0 0 1 0 0 0\n");
    std::vector<Gop> gops;
    for (int i = 0; i < 4; ++i) gops.push_back(Pictures(1, i == 0 ? 1 : 0, 15, 30000, 9000));
    // 60 periods of video, 2 s: AC-3 frames of 32 ms, PCM frames of 1/600 s.
    WriteVob(h, 1, VideoAui(gops),
             {{2, 0, AudioAui(62, 768, 0x10000, 2880)},
              {5, 0, AudioAui(1200, 320, 0x10000, 150)},
              {1, 1, AudioAui(83, 576, 0x10000, 2160)}});
    h.Write("vob_struct.info.RR", "1;\n");
    ASSERT_EQ(S_OK, h.Run("Scheduling", &sch)) << h.LastPrint();
    Forward(h, 1);
    const std::string judged = Judge(h);
    EXPECT_NE(std::string::npos, judged.find(" 0 failures")) << judged;
    const auto packs = Packs(h, "VOB1/pack.info");
    ASSERT_FALSE(packs.empty());
    EXPECT_EQ(10, packs.front().type);
    // The all-done navigation pack starts the VOB with extension 0.
    EXPECT_EQ(0, packs.front().scr % 300);
}

// Buffer model arithmetic ---------------------------------------------------------------

TEST(VelmoraSchModel, PrivateHeaderNeedAndTailStuffing)
{
    // The types live in the shared state, so they are reset before references to them are taken.
    ResetStreamTypes(false);
    const StreamType& ac3 = S().types[2];
    const StreamType& sub = S().types[6];
    struct Case {
        const StreamType* type;
        bool first;
        int size;
        int need;
        int tail;
    };
    // A stamped AC-3 pack holds 2048 - 14 - 9 - 5 - 4 = 2016 bytes, or 2013 with the 3-byte
    // extension of a first pack. One byte more needs a second private header, 8 bytes in all, and
    // leaves 2021 - 1 = 2020 bytes to stuff in the unstamped pack. Sub-pictures have a 1-byte
    // header: 2019 bytes in the stamped pack and 2024 in each later one, so 100 bytes leave 1919,
    // and 2019 + 2025 leave 2023 in the third pack.
    const Case cases[] = {
        {&ac3, false, 2016, 4, 0},           {&ac3, false, 2017, 8, 2020}, {&ac3, true, 2013, 4, 0},
        {&ac3, true, 2014, 8, 2020},         {&sub, false, 100, 1, 1919},  {&sub, false, 2019 + 2024, 3, 0},
        {&sub, false, 2019 + 2025, 3, 2023}, {&sub, true, 2016, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.need, PrivateHeaderNeed(*c.type, c.first, c.size));
        EXPECT_EQ(c.tail, TailStuffing(*c.type, c.first, c.size));
    }
}

// A pack that carries a PTS and a DTS holds 2015 bytes of video, one without holds 2025. A run of
// 1000 with a GOP header of 30 leaves 985, or 982 with the 3-byte extension; 2001 with a header of
// 15 spill one byte and leave 2024. Where 3000 drops its pad, 985 bytes lie in the second pack.
// The next run of 1500 starts there and brings stamps, so 1030 fit, 470 go on, and the pad is 2025
// - 470 = 1555.
TEST(VelmoraSchModel, GopPadsPutRunsOnPackBoundaries)
{
    struct Case {
        int size, sixth;
        std::vector<GopRun> runs; // count, total, last size
        std::vector<int> pads;
    };
    const Case cases[] = {
        {30, 0, {{1, 1000, 1000}}, {985}},
        {30, 1, {{1, 1000, 1000}}, {982}},
        {15, 0, {{3, 2000, 500}}, {0}},
        {15, 0, {{3, 2001, 500}}, {2024}},
        {0, 0, {{2, 4040, 2000}}, {0}},
        // A last picture too large for the pad's pack drops the pad: the next
        // run begins in that pack.
        {0, 0, {{2, 1000, 600}, {1, 500, 500}}, {1015, 1515}},
        {0, 0, {{2, 3000, 2500}, {1, 1500, 1500}}, {0, 1555}},
        {0, 0, {{2, 1000, 200}, {1, 100, 100}}, {1015, 1915}},
    };
    for (const Case& c : cases) {
        GopPlan plan;
        plan.size = c.size;
        plan.sixth = c.sixth;
        plan.runs = c.runs;
        PlanGopPads(plan);
        std::vector<int> pads;
        for (const GopRun& r : plan.runs) pads.push_back(r.pad);
        EXPECT_EQ(c.pads, pads) << c.size << " " << c.runs.size();
    }
}

// Pack builders on hand-made queues ---------------------------------------------------------

struct BuilderRun {
    // lines is the pack.info.RR text as the builder wrote it, last line of the VOB first; hr tells
    // whether the builder reported an error.
    std::string lines;
    HRESULT hr = S_OK;
};

// Fills one queue record for the builders. The tests use kind 0 for a GOP line, 1 and 2 for
// pictures, 3 for an audio or sub-picture unit, and 9 for a stuffing pad.
ScanRecord Unit(int kind, std::uint32_t dts, std::uint32_t pts, int size, int fifth = 0, int sixth = 0, int gap = 0)
{
    ScanRecord r;
    r.kind = kind;
    r.decoding = dts;
    r.presentation = pts;
    r.size = size;
    r.fifth = fifth;
    r.sixth = sixth;
    r.gapFlag = gap;
    return r;
}

// Runs one builder on a single stream inside the harness, with the shared state set up just for
// this call. Units are queued last in playback first, as the scheduler works backwards: the first
// entry is the one at the end of the pack. The SCR is fixed at 0x20000, which is why each expected
// pack line begins with "00020000 000".
BuilderRun RunBuilder(int type, int kind, const std::vector<ScanRecord>& units, bool ended,
                      const std::function<void(Elm&)>& build, Elm* out = nullptr)
{
    StageHarness h;
    BuilderRun result;
    result.hr = h.RunBody([&] {
        State& s = S();
        ResetStreamTypes(false);
        s.verbose = false;
        s.packInfo = File(std::fopen(h.Path("pack.info.RR").c_str(), "w"));
        s.muxLog = File(std::fopen(h.Path("mux.log").c_str(), "w"));
        s.scr = Clk{0x20000, 0};
        s.elms.clear();
        auto e = std::make_unique<Elm>();
        e->type = type;
        e->kind = kind;
        e->ended = ended;
        e->lpcmFrameBits = 32;
        e->lpcmSpare = 2;
        for (const ScanRecord& r : units) {
            // The second value is the number of bytes still to be packed, at first the whole unit.
            // Pads add nothing to queued, because they are stuffing and not stream bytes. owed
            // collects the private headers the units will need, one for each queued entry here.
            e->queue.push_back(QueuedAu{r, r.size});
            if (r.kind != 9) e->queued += r.size;
            if (type == 2 || type == 3 || type == 5) e->owed += S().types[type].privh;
            if (type == 6) e->owed += 1;
        }
        Elm& elm = *e;
        s.elms.push_back(std::move(e));
        build(elm);
        // The state owns the stream and is cleared below, so what the test wants to inspect is
        // copied out first.
        if (out) {
            out->queued = elm.queued;
            out->state = elm.state;
            out->queue = elm.queue;
        }
        // The log has to be closed before the text is read back after the body; otherwise lines
        // may still sit in the stdio buffer.
        s.packInfo.reset();
        s.muxLog.reset();
        s.elms.clear();
    });
    result.lines = h.Read("pack.info.RR");
    return result;
}

// 2048 - 14 - 9 = 2025 bytes are left for stamps, stuffing and payload. A picture of 2020 has no
// room for its 10 stamp bytes, so 2015 are taken, 10 are stuffed, and the 5 with the picture's
// start wait for the pack that plays before. A picture of 100 with a GOP header of 30, stamps and
// extension leaves 2025 - 143 = 1882; without the extension it is 1885. naviPending is the GOP
// line's fifth value.
TEST(VelmoraSchBuilders, VideoPacks)
{
    struct Case {
        const char* name;
        std::vector<ScanRecord> units;
        std::string line;
        int naviPending;
        int leftInQueue;
    };
    const Case cases[] = {
        {"picture start 2016..2025 bytes from the end leaves 1..10 bytes",
         {Unit(1, 0x1000, 0x2000, 2020)},
         "00020000 000   0  0   10\n",
         0,
         5},
        {"2015 bytes and the stamps fill a pack",
         {Unit(1, 0x1000, 0x2000, 2015)},
         "00020000 000   0  0    0 00002000 00001000\n",
         0,
         0},
        {"the first GOP line carries the buffer extension",
         {Unit(1, 0x1000, 0x2000, 100), Unit(0, 0x1000, 0x2000, 30, 1, 1)},
         "00020000 000   0  0 1882 00002000 00001000\n",
         1,
         0},
        {"a later GOP line does not",
         {Unit(1, 0x1000, 0x2000, 100), Unit(0, 0x1000, 0x2000, 30, 3, 0)},
         "00020000 000   0  0 1885 00002000 00001000\n",
         3,
         0},
        {"a pad is stuffing",
         {Unit(2, 0x1000, 0x2000, 1000), Unit(9, 0x1000, 0x2000, 1025)},
         "00020000 000   0  0 1025\n",
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pending = -1;
        Elm left;
        const BuilderRun r = RunBuilder(
            0, 0, c.units, false, [&](Elm& e) { pending = BuildVideoPack(e).naviPending; }, &left);
        ASSERT_EQ(S_OK, r.hr);
        EXPECT_EQ(c.line, r.lines);
        EXPECT_EQ(c.naviPending, pending);
        EXPECT_EQ(c.leftInQueue, left.queued);
    }
}

// In the first case 2016 bytes fit: two whole frames of 768 and the last 480 bytes of the earliest
// one, leaving 288. The PTS is 0x2000 because that frame is the first to start in the pack. A
// first pack of 500 bytes also carries the extension, hence 2013 - 500 = 1513.
TEST(VelmoraSchBuilders, AudioPacks)
{
    struct Case {
        const char* name;
        int type;
        std::vector<ScanRecord> units;
        bool ended;
        std::string lines;
        int left;
    };
    // DTS keeps the second 1500 bytes, as only 516 remain. At a gap the next 500 bytes stay queued
    // though they would fit. For MPEG audio the packet line stands above its pack line, whose
    // fifth value is the number of packets, and the 1520 bytes left over go to a padding packet.
    // L.PCM has room for 2048 - 14 - 9 - 5 - 7 = 2013 bytes; it takes 2008, which is 251 pairs of
    // 4-byte frames, stuffs 5 and leaves 1192.
    const Case cases[] = {
        {"AC-3 frame continuing earlier takes the extension's 3 bytes",
         2,
         {Unit(3, 0x3000, 0x3000, 768), Unit(3, 0x2000, 0x2000, 768), Unit(3, 0x1000, 0x1000, 768)},
         false,
         "00020000 000   2  0    0 00002000\n",
         288},
        {"the stream's first pack carries the extension",
         2,
         {Unit(3, 0x3000, 0x3000, 500)},
         true,
         "00020000 000   2  0 1513 00003000\n",
         0},
        {"a DTS frame is never split",
         3,
         {Unit(3, 0x3000, 0x3000, 1500), Unit(3, 0x2000, 0x2000, 1500)},
         false,
         "00020000 000   3  0  516 00003000\n",
         1500},
        {"a unit at a gap ends its pack",
         2,
         {Unit(3, 0x3000, 0x3000, 500, 0, 0, 1), Unit(3, 0x2000, 0x2000, 500)},
         false,
         "00020000 000   2  0 1516 00003000\n",
         500},
        {"MPEG audio stuffing of 8 or more is a padding packet",
         1,
         {Unit(3, 0x3000, 0x3000, 500)},
         false,
         "                 11    0  500 00003000\n00020000 000   1  0    1\n",
         0},
        {"L.PCM leaves the bytes of half a frame pair",
         5,
         {Unit(3, 0x3000, 0x3000, 1600), Unit(3, 0x2000, 0x2000, 1600)},
         false,
         "00020000 000   5  0    5 00003000\n",
         1192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Elm left;
        const BuilderRun r = RunBuilder(
            c.type, c.type, c.units, c.ended, [](Elm& e) { BuildAudioPack(e); }, &left);
        ASSERT_EQ(S_OK, r.hr);
        EXPECT_EQ(c.lines, r.lines);
        EXPECT_EQ(c.left, left.queued);
    }
}

TEST(VelmoraSchBuilders, SubpictureStartEndsThePack)
{
    Elm left;
    // Tail stuffing made at loading: the unit's start fits the stamped room.
    const BuilderRun r = RunBuilder(
        6, 6, {Unit(9, 0x1000, 0x1000, 1919), Unit(3, 0x1000, 0x1000, 100, 0, 2)}, false,
        [](Elm& e) { BuildSubpicturePack(e); }, &left);
    ASSERT_EQ(S_OK, r.hr);
    EXPECT_EQ("00020000 000   6  0 1919 00001000\n", r.lines);
    EXPECT_EQ(1, left.state); // tied to a VOBU: blocked until its navigation pack
    // A pad closes the pack of the unit behind it in the queue. With no such unit there is nothing
    // to start in the pack, and the builder reports an error.
    const BuilderRun alone =
        RunBuilder(6, 6, {Unit(9, 0x1000, 0x1000, 1919)}, false, [](Elm& e) { BuildSubpicturePack(e); });
    EXPECT_EQ(REPORTED, alone.hr);
}

// Two streams share one pack: 14 bytes of pack header, then 14 + 600 for the base and 14 + 300 for
// the extension, 942 in all. The remaining 1106 bytes become a padding packet, which gets no line
// of its own; the 2 in the pack line counts only the audio packets. Read forwards, the base packet
// (11) comes before the extension (12).
TEST(VelmoraSchBuilders, SplitMpegAudioPacksBaseBeforeExtension)
{
    StageHarness h;
    std::string lines;
    const HRESULT hr = h.RunBody([&] {
        State& s = S();
        ResetStreamTypes(false);
        s.packInfo = File(std::fopen(h.Path("pack.info.RR").c_str(), "w"));
        s.muxLog = File(std::fopen(h.Path("mux.log").c_str(), "w"));
        s.scr = Clk{0x20000, 0};
        Elm a, b;
        a.type = b.type = 1;
        a.kind = 11;
        b.kind = 12;
        // The builder is handed both streams, and each also points at the other, as a base and its
        // extension are tied together.
        a.partner = &b;
        b.partner = &a;
        a.queue.push_back(QueuedAu{Unit(3, 0x3000, 0x3000, 600), 600});
        b.queue.push_back(QueuedAu{Unit(3, 0x3000, 0x3000, 300), 300});
        a.queued = 600;
        b.queued = 300;
        BuildSplitAudioPack(a, b);
        EXPECT_TRUE(a.queue.empty());
        EXPECT_TRUE(b.queue.empty());
        s.packInfo.reset();
        s.muxLog.reset();
    });
    ASSERT_EQ(S_OK, hr);
    // Backwards: the extension's frame first, then the base frame in the
    // room left; the rest becomes a padding packet.
    EXPECT_EQ("                 12    0  300 00003000\n                 11    0  600 00003000\n"
              "00020000 000   1  0    2\n",
              h.Read("pack.info.RR"));
}

} // namespace

// Interleave ------------------------------------------------------------------------------

namespace {

// One interleaved unit: its VOB, and its first sector and length, one sector for each pack.
struct IlvLine {
    int vob;
    long start, size;
};

std::vector<IlvLine> Interleaved(const StageHarness& h)
{
    std::vector<IlvLine> lines;
    for (const std::string& l : h.Lines("interleave.info")) {
        IlvLine x{};
        if (std::sscanf(l.c_str(), "%d %ld %ld", &x.vob, &x.start, &x.size) == 3) lines.push_back(x);
    }
    return lines;
}

// Schedules VOBs with one structure for the scheduler and another for the
// interleave stage.
HRESULT ScheduleAndInterleave(StageHarness& h, int vobs, const std::string& scheduled, const std::string& laid,
                              int gops, int secondCellOfVob2 = 0)
{
    // Runs the three stages in the order they depend on: the scheduler writes the reversed pack
    // lists, rev_pi turns them forward, and interleave lays them out. The result is that of the
    // last stage. The first two are checked with EXPECT, because an ASSERT cannot be used in a
    // function that returns a value.
    h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS " + std::to_string(vobs) + "\n");
    WriteGlobals(h);
    for (int v = 1; v <= vobs; ++v) {
        std::vector<Gop> g;
        // The first GOP always gets a sixth value of 1, so the default secondCellOfVob2 of 0
        // changes nothing. Any later index puts a 2 on that GOP of VOB 2 alone and makes its cells
        // differ from VOB 1's.
        for (int i = 0; i < gops; ++i)
            g.push_back(
                Pictures(1, i == 0 ? 1 : (v == 2 && i == secondCellOfVob2 ? 2 : 0), 15, 40000 + 1000 * v, 12000));
        WriteVob(h, v, VideoAui(g));
    }
    h.Write("vob_struct.info.RR", Reverse(scheduled));
    h.Write("vob_struct.info", scheduled);
    EXPECT_EQ(S_OK, h.Run("Scheduling", &sch)) << h.LastPrint();
    EXPECT_EQ(S_OK, h.Run("RevPi", &rev_pi)) << h.LastPrint();
    // The structure is swapped only after scheduling, so a test can lay out VOBs under rules they
    // were not scheduled for.
    h.Write("vob_struct.info", laid);
    return h.Run("InterLeave", &interleave);
}

// packinfo.list has one line for each VOB in playback order, and VOB numbers start at 1.
long PackCount(const StageHarness& h, int vob)
{
    return std::stol(h.Lines("packinfo.list").at(static_cast<std::size_t>(vob - 1)));
}

} // namespace

// Without a block, each VOB is one unit that starts where the one before ended.
TEST(VelmoraInterleave, ContiguousVobsFollowEachOther)
{
    StageHarness h;
    ASSERT_EQ(S_OK, ScheduleAndInterleave(h, 2, "1\n2;\n", "1\n2;\n", 2)) << h.LastPrint();
    const auto lines = Interleaved(h);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0, lines[0].start);
    EXPECT_EQ(PackCount(h, 1), lines[0].size);
    EXPECT_EQ(lines[0].size, lines[1].start);
    EXPECT_EQ(PackCount(h, 2), lines[1].size);
}

TEST(VelmoraInterleave, TwoVobBlockAlternatesUnitsOfWholeVobus)
{
    StageHarness h;
    ASSERT_EQ(S_OK, ScheduleAndInterleave(h, 2, "{ 1 2 };\n", "{ 1 2 };\n", 8)) << h.LastPrint();
    const auto lines = Interleaved(h);
    ASSERT_GE(lines.size(), 2u);
    long next = 0;
    long totals[3] = {0, 0, 0};
    // Sectors of each VOB's navigation packs, counted from the start of that VOB. Index 0 stays
    // unused so that VOB numbers index directly.
    std::vector<std::vector<std::int64_t>> navis(3);
    for (int v = 1; v <= 2; ++v) {
        long sector = 0;
        // Packet lines and the end line are no sectors. A navigation pack's sector is noted before
        // the count moves on, so the first one is 0.
        for (const std::string& l : h.Lines("VOB" + std::to_string(v) + "/pack.info")) {
            if (l.empty() || l[0] == ' ') continue;
            int type = 0;
            unsigned a = 0, b = 0;
            std::sscanf(l.c_str(), "%x %x %d", &a, &b, &type);
            if (type == 10) navis[static_cast<std::size_t>(v)].push_back(sector);
            if (type != -1) ++sector;
        }
    }
    // offset holds how many sectors of each VOB have been laid out so far. It turns a unit's place
    // in the interleaved block back into a range inside its own VOB, where the navigation packs
    // are known.
    long offset[3] = {0, 0, 0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const IlvLine& l = lines[i];
        EXPECT_EQ(next, l.start) << i;
        next = l.start + l.size;
        if (i > 0) {
            EXPECT_NE(lines[i - 1].vob, l.vob) << i;
        }
        // Guards the three-element arrays below, which are indexed by the VOB number read from the
        // file.
        ASSERT_TRUE(l.vob == 1 || l.vob == 2);
        totals[l.vob] += l.size;
        // Whole VOBUs, at least two of them.
        const auto& starts = navis[static_cast<std::size_t>(l.vob)];
        int vobus = 0;
        // Counts the navigation packs in the unit's range, which is the number of VOBUs it holds.
        // The next check makes sure that the range also begins at one of them, so no VOBU is cut.
        for (std::int64_t s : starts) vobus += s >= offset[l.vob] && s < offset[l.vob] + l.size;
        EXPECT_NE(starts.end(), std::find(starts.begin(), starts.end(), offset[l.vob])) << i;
        EXPECT_GE(vobus, 2) << i;
        offset[l.vob] += l.size;
    }
    EXPECT_EQ(PackCount(h, 1), totals[1]);
    EXPECT_EQ(PackCount(h, 2), totals[2]);
    EXPECT_TRUE(h.Exists("interleave.info.1.RR"));
}

TEST(VelmoraInterleave, BlocksTheRulesRefuse)
{
    {
        // Packs 43885 ticks apart peak at 10080 kbit/s: beyond any jump.
        StageHarness h;
        EXPECT_EQ(REPORTED, ScheduleAndInterleave(h, 2, "1\n2;\n", "{ 1 2 };\n", 4));
        EXPECT_TRUE(h.Printed("seamless jump not allowed")) << h.LastPrint();
    }
    {
        // No VOB folder is written: eleven VOBs in one block have to be refused from the structure
        // line alone.
        StageHarness h;
        h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 11\n");
        h.Write("vob_struct.info", "{ 1 2 3 4 5 6 7 8 9 10 11 };\n");
        EXPECT_EQ(REPORTED, h.Run("InterLeave", &interleave));
        EXPECT_TRUE(h.Printed("Too many number of VOBS in the interleaved block")) << h.LastPrint();
    }
}

TEST(VelmoraInterleave, SeamlessAnglesShareTheirUnitsVobuForVobu)
{
    StageHarness h;
    // Scheduled as a plain block and laid out as angles, since an angle structure would make the
    // scheduler plan only the first VOB and leave the second without packs.
    ASSERT_EQ(S_OK, ScheduleAndInterleave(h, 2, "{ 1 2 };\n", "{[ 1 2 ]};\n", 8)) << h.LastPrint();
    const auto lines = Interleaved(h);
    ASSERT_GE(lines.size(), 4u);
    ASSERT_EQ(0u, lines.size() % 2);
    long next = 0;
    long totals[3] = {0, 0, 0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(next, lines[i].start);
        next = lines[i].start + lines[i].size;
        // Stricter than for a plain block: units come in pairs, always VOB 1 and then VOB 2.
        EXPECT_EQ(i % 2 == 0 ? 1 : 2, lines[i].vob) << i;
        totals[lines[i].vob] += lines[i].size;
    }
    EXPECT_EQ(PackCount(h, 1), totals[1]);
    EXPECT_EQ(PackCount(h, 2), totals[2]);
    // Angles whose cells differ are refused before any unit is cut.
    StageHarness other;
    // Index 4 gives the fifth GOP of VOB 2 another sixth value than in VOB 1, so the two angles no
    // longer change cells together.
    EXPECT_EQ(REPORTED, ScheduleAndInterleave(other, 2, "{ 1 2 };\n", "{[ 1 2 ]};\n", 8, 4));
    EXPECT_TRUE(other.Printed("different CELL numbers between")) << other.LastPrint();
}

// Each case starts from a folder that schedules well and spoils one input, so the expected text
// can only come from that change.
TEST(VelmoraSch, InputsTheSchedulerRefuses)
{
    struct Case {
        const char* name;
        std::function<void(StageHarness&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"more cell starts than a VOB holds",
         [](StageHarness& h) {
             std::string starts;
             for (int i = 0; i < 256; ++i) starts += Hex(0x10000 + 3003u * i) + "\n";
             h.Write("VOB1/AUI/cell.sptm", starts);
         },
         "Too many cells"},
        {"a GOP that does not open with an I picture",
         [](StageHarness& h) {
             Gop g = Pictures(1, 1, 4, 9000, 3000);
             g.pictures[0].first = 2;
             WriteVob(h, 1, VideoAui({g}));
         },
         "can't read a video GOP"},
        {"an unknown video formula", [](StageHarness& h) { h.Write("INFO/es.globals", "0 0 SECAM MPEG2\n"); },
         "unknown the video formula: SECAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageHarness h;
        WriteGlobals(h);
        WriteVob(h, 1, VideoAui({Pictures(1, 1, 4, 9000, 3000)}));
        h.Write("vob_struct.info.RR", "1;\n");
        // Has to come after the good files are written, because the cases work by overwriting
        // them.
        c.spoil(h);
        EXPECT_EQ(REPORTED, h.Run("Scheduling", &sch));
        EXPECT_TRUE(h.Printed(c.text)) << h.LastPrint();
    }
}
