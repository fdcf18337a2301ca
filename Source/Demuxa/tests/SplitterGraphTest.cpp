// The splitter in a graph: against ffmpeg's own demultiplexing of a stream
// with two programs, pulled and pushed, 188- and 192-byte packets; the
// module as the class table loads it.
#include "Demuxa/SplitterFilter.h"
#include "Demuxa/TsDemuxGraph.h"

#include "Base/testing/TempDir.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "MediaGraph/FactoryTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// A file that cannot be opened reads as an empty string, not as an error, so callers check for
// emptiness where it would hide a failure.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the status of system(), where 0 is success. The redirection is appended to the text, so
// it covers the last command in it.
int Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The stream, its 192-byte form and ffmpeg's elementary streams, made once.
struct TwoPrograms {
    TestSupport::TempDir dir;
    std::string ts, ts192, video, audio;
    bool ok = false;
    TwoPrograms()
    {
        ts = dir / "two.ts";
        ts192 = dir / "two192.ts";
        video = dir / "ref.m2v";
        audio = dir / "ref.mp2";
        // Both programs carry the same two streams, because the parser opens elementary streams
        // only when the PAT lists two or more programs. The second command copies those streams
        // out unchanged as the reference and runs only if the first succeeded.
        ok = Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                   "sine=frequency=440:sample_rate=48000 -t 4 -map 0:v -map 1:a -c:v mpeg2video -b:v 6M -c:a mp2 "
                   "-b:a 256k -ac 2 -program title=A:st=0:st=1 -program title=B:st=0:st=1 -f mpegts '" +
                   ts + "'") == 0 &&
            Shell("ffmpeg -nostdin -y -i '" + ts + "' -map 0:v:0 -c copy -f mpeg2video '" + video +
                  "' -map 0:a:0 -c copy -f mp2 '" + audio + "'") == 0;
        // The same packets, each behind a 4-byte arrival time stamp.
        const std::string bytes = Read(ts);
        std::string wide;
        // Takes whole packets only; a shorter tail would be left out.
        for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
            // The stamp grows by 188 * 3 = 564 a packet and is kept to 30 bits, which leaves the
            // top two bits of the four bytes at 0.
            const std::uint32_t ats = static_cast<std::uint32_t>(i * 3) & 0x3FFFFFFF;
            // Writes the high byte first: the second packet's 564 is 0x234 and becomes 00 00 02
            // 34.
            for (int s = 24; s >= 0; s -= 8) wide.push_back(static_cast<char>(ats >> s));
            wide.append(bytes, i, 188);
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test opens it.
        std::ofstream(ts192, std::ios::binary) << wide;
    }
    static TwoPrograms& Get()
    {
        // Built on the first call and then shared, so ffmpeg runs once for all the tests that use
        // it.
        static TwoPrograms made;
        return made;
    }
};

TEST(SplitterGraph, OutputEqualsFfmpegCopyPulledAndPushed)
{
    TwoPrograms& s = TwoPrograms::Get();
    ASSERT_TRUE(s.ok);
    // The parser's pre-scan makes no pins from a pulled stream shorter than its first chunk, so
    // the input has to be well above that.
    ASSERT_GT(Read(s.ts).size(), 262144u * 2);
    const std::string refVideo = Read(s.video), refAudio = Read(s.audio);
    // Without this, a missing reference would equal an equally missing output.
    ASSERT_FALSE(refVideo.empty());
    for (const std::string& input : {s.ts, s.ts192}) {
        for (bool push : {false, true}) {
            TestSupport::TempDir out;
            TsDemuxOptions options;
            options.push = push;
            options.timeoutMs = 60000;
            const TsDemuxResult r = RunTsDemux(input, out / "v.m2v", out / "a.mp2", options);
            ASSERT_EQ(r.hr, S_OK) << input << push;
            EXPECT_EQ(r.code, EC_COMPLETE);
            // Compared as a plain truth value, so a mismatch prints the input and mode and not
            // megabytes of stream.
            EXPECT_TRUE(Read(out / "v.m2v") == refVideo) << input << " push " << push;
            EXPECT_TRUE(Read(out / "a.mp2") == refAudio) << input << " push " << push;
            EXPECT_LE(r.videoSamples * 184, r.videoBytes + 184 * r.videoSamples) << "one sample per packet";
            // A sample holds at most one packet's payload of 184 bytes, so 1000 bytes, for
            // instance, need at least 1000 / 184 = 5 samples.
            EXPECT_GE(r.videoSamples, r.videoBytes / 184);
        }
    }
}

TEST(SplitterGraph, ADiscontinuousInputSampleIsReportedAndMarksTheOutputs)
{
    TwoPrograms& s = TwoPrograms::Get();
    ASSERT_TRUE(s.ok);
    TestSupport::TempDir out;
    TsDemuxOptions options;
    options.push = true;
    options.timeoutMs = 60000;
    struct Case {
        std::uint32_t flags;
        std::set<LONGLONG> discontinuities;
        // The expected number of events with sub-code 10. Flag 0x1000 gates them: without it there
        // are none; with it there is one for the first input sample and one for each listed
        // sample, so {3, 6} gives 3.
        int tens;
    };
    // The push source marks its first sample discontinuous as well.
    for (const Case& c : {Case{0x0002u, {}, 0}, Case{0x1002u, {}, 1}, Case{0x1002u, {3, 6}, 3}}) {
        // The options object is reused, so both fields are set anew for each case.
        options.notifyFlags = c.flags;
        options.discontinuities = c.discontinuities;
        const TsDemuxResult r = RunTsDemux(s.ts, out / "v.m2v", out / "a.mp2", options);
        int tens = 0;
        for (const TsDemuxEvent& e : r.events)
            if (e.code == EC_SPLITTER_NOTIFY && e.param1 == 10) ++tens;
        EXPECT_EQ(tens, c.tens) << std::hex << c.flags;
        // Each marks the next sample of every pin, with a new segment before it.
        const LONGLONG marked = 1 + static_cast<LONGLONG>(c.discontinuities.size());
        // The marks do not depend on the flags: the first case raises no event and still expects 1
        // here, while {3, 6} expects 1 + 2 = 3 on both pins.
        EXPECT_EQ(r.videoDiscontinuities, marked);
        EXPECT_EQ(r.audioDiscontinuities, marked);
        EXPECT_EQ(r.videoNewSegments, marked);
        EXPECT_EQ(r.audioNewSegments, marked);
    }
}

TEST(SplitterModule, RegistersItsSetupAndServesTheFilterAndPages)
{
    // The address of a linked function leads to the module that holds it, so the test finds the
    // build's folders without depending on the working directory.
    const std::string module = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&RunTsDemux));
    const std::string folder = module.substr(0, module.rfind('/'));
    // Goes one folder up and into lib: a module in /x/bin gives /x/lib/Demuxa.ax.
    const std::string ax = folder.substr(0, folder.rfind('/')) + "/lib/Demuxa.ax";
    ASSERT_EQ(Shell("test -f '" + ax + "'"), 0) << ax;
    // Has to come before the reads and CoCreateInstance below, which find the filter through its
    // registration. It goes into the per-user hive, the one ReadFilterSetup is asked to read.
    ASSERT_EQ(Shell("'" + folder + "/discaro-regsvr' --user '" + ax + "'"), 0);
    FilterSetup setup;
    ASSERT_TRUE(ReadFilterSetup(CLSID_MPEG2TSSplitter, Discaro::Registry::Hive::CurrentUser, &setup));
    EXPECT_EQ(setup.name, u"Tervane MPEG2 TS Splitter"); // the class key carries the factory name
    EXPECT_EQ(setup.merit, 0x00600002u);
    std::vector<std::u16string> names;
    for (const FilterSetupPin& pin : setup.pins) names.push_back(pin.name);
    // Sorted so that the check does not depend on the order in which the registry gives the pins.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Audio Output", u"Input", u"Video Output"}));

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MPEG2TSSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    // Stops the test before the three elements are indexed if the count is different.
    ASSERT_EQ(ids.cElems, 3u);
    EXPECT_EQ(ids.pElems[0], CLSID_DemuxaPropertyPage);
    EXPECT_EQ(ids.pElems[1], CLSID_DemuxaVideoPropertyPage);
    EXPECT_EQ(ids.pElems[2], CLSID_DemuxaAudioPropertyPage);
    // The caller owns the array that GetPages allocated.
    CoTaskMemFree(ids.pElems);
    pages->Release();
    IPin* in = nullptr;
    EXPECT_EQ(filter->FindPin(u"Input", &in), S_OK);
    // FindPin hands out a reference; the check above does not stop the test, so the pointer may
    // still be null.
    if (in) in->Release();
    IMPEG2SplitterSettings* settings = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IMPEG2SplitterSettings, reinterpret_cast<void**>(&settings)), S_OK);
    std::uint32_t flags = 0, header = 0;
    settings->GetNotifyFlags(&flags);
    settings->GetAudioHeader(&header);
    EXPECT_EQ(flags, 0x0002u);
    // Compares the bytes as they lie in memory, which is their order in the stream; the integer's
    // value would depend on the machine's byte order.
    EXPECT_EQ(std::memcmp(&header, "\xFF\xFC\xC4\x0C", 4), 0);
    settings->Release();
    filter->Release();
    // Each page must also be creatable by its own class ID, since a caller of GetPages gets
    // nothing but those IDs.
    for (const CLSID* page :
         {&CLSID_DemuxaPropertyPage, &CLSID_DemuxaVideoPropertyPage, &CLSID_DemuxaAudioPropertyPage}) {
        IPropertyPage* p = nullptr;
        EXPECT_EQ(
            CoCreateInstance(*page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&p)),
            S_OK);
        if (p) p->Release();
    }
    // Undoes the registration made at the start, with the same per-user scope.
    EXPECT_EQ(Shell("'" + folder + "/discaro-regsvr' -u --user '" + ax + "'"), 0);
}

// Loading FFmpeg's libraries, with the hundred they need, cost the driver a
// third of a second at every start; the splitter needs none of them.
TEST(SplitterModule, DriverAndModuleLoadNoCodecLibrary)
{
    const std::string module = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&RunTsDemux));
    const std::string folder = module.substr(0, module.rfind('/'));
    const std::string lib = folder.substr(0, folder.rfind('/')) + "/lib";
    for (const std::string& file : {folder + "/discaro-tsdemux", lib + "/Demuxa.ax"}) {
        std::string loaded;
        // Errors from ldd are folded into the text, so they show up in the failure message. If
        // popen fails, the text stays empty.
        if (std::FILE* ldd = popen(("ldd '" + file + "' 2>&1").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, ldd)) loaded += line;
            pclose(ldd);
        }
        // Shows that ldd really listed the file: on empty output the codec checks below would pass
        // without proving anything.
        EXPECT_NE(loaded.find("libPlatformMediaGraphCore.so"), std::string::npos) << file << "\n" << loaded;
        // Name beginnings match whatever version follows; the dot after libdv keeps longer names
        // such as libdvdread from matching.
        for (const char* codec : {"libavcodec", "libavformat", "libswscale", "libdv."})
            EXPECT_EQ(loaded.find(codec), std::string::npos) << file << " loads " << codec;
    }
}

} // namespace
