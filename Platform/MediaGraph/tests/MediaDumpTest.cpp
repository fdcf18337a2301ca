// The system filters end to end, through discaro-mediadump's graph: what each
// pin writes is held against ffmpeg reading the same file, byte for byte where
// no decoding happens, within one step where MPEG audio is decoded; sample
// counts against ffprobe's packet counts. Damaged files end in an error,
// never a crash or a hang.
#include "MediaGraph/MediaDump.h"
#include "MediaFixtures.h"

#include "Com/Com.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Sends whole files and made-up streams through the system filters and judges what comes out. For
// real files DumpMedia writes one file for each pin, PinOfKind picks one by its name, and Capture
// runs a command that supplies the bytes or packet count to compare with. Input the test media
// lacks is made here: damaged copies by cutting and overwriting, a type-1 AVI by TypeOneAvi, and
// single formats by a push source in a graph built by hand. Those graphs use raw COM pointers,
// each released by the test.
enum class Compare { Exact, WithinOneStep };

// A null stream leaves out the packet count, and an empty decoding adds no options.
struct PinCheck {
    const char* kind; // "video" or "audio": the pin whose file ends so
    const char* ffmpeg; // arguments that make ffmpeg write the same stream to stdout
    const char* decoding; // ffmpeg's decoder options, before the input
    Compare compare;
    const char* stream; // ffprobe's stream selector for the packet count
};

struct FileCase {
    const char* file;
    std::vector<PinCheck> pins;
};

// Looks for a name part such as "-audio." and returns the first match, or null if there is none.
// The pointer leads into r, so the result must outlive it.
const DumpedPin* PinOfKind(const DumpResult& r, const char* kind)
{
    for (const DumpedPin& p : r.pins)
        if (p.file.find(std::string("-") + kind + ".") != std::string::npos) return &p;
    return nullptr;
}

// The count stays text, trimmed of the newline, and is compared as text. The path stands in single
// quotes in the command, so it must not contain one.
std::string PacketCount(const std::string& path, const char* stream)
{
    return MediaTest::Trim(MediaTest::Capture("ffprobe -v error -count_packets -select_streams " + std::string(stream) +
                                              " -show_entries stream=nb_read_packets -of default=nw=1:nk=1 '" + path +
                                              "'"));
}

// Returns the largest difference between 16-bit samples at the same place. It stops at the end of
// the shorter string, so callers must check the lengths first. The subtraction is done in int, so
// even -32768 against 32767 gives 65535 without overflow.
int WorstStep(const std::string& a, const std::string& b)
{
    int worst = 0;
    for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
        // memcpy, because the bytes of a string need not be aligned for a 16-bit read.
        std::int16_t x, y;
        std::memcpy(&x, a.data() + i, 2);
        std::memcpy(&y, b.data() + i, 2);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

TEST(MediaDump, EveryPinMatchesFfmpeg)
{
    // Video references use -c copy, so ffmpeg passes the packets on undecoded. Audio references
    // are raw 16-bit little-endian samples with no header, which can be compared byte by byte.
    const FileCase table[] = {
        {"ntsc.dv",
         {{"video", "-map 0:v -c copy -f dv", "", Compare::Exact, "v:0"},
          {"audio", "-map 0:a -f s16le", "", Compare::Exact, "v:0"}}},
        {"pal.dv",
         {{"video", "-map 0:v -c copy -f dv", "", Compare::Exact, "v:0"},
          {"audio", "-map 0:a -f s16le", "", Compare::Exact, "v:0"}}},
        {"type2.avi",
         {{"video", "-map 0:v -c copy -f rawvideo", "", Compare::Exact, "v:0"},
          {"audio", "-map 0:a -f s16le", "", Compare::Exact, "a:0"}}},
        {"program.mpg",
         {{"video", "-map 0:v -c copy -f mpeg2video", "", Compare::Exact, "v:0"},
          {"audio", "-map 0:a -f s16le", "", Compare::WithinOneStep, "a:0"}}},
        {"system.mpg",
         {{"video", "-map 0:v -c copy -f mpeg1video", "", Compare::Exact, "v:0"},
          {"audio", "-map 0:a -f s16le", "", Compare::WithinOneStep, "a:0"}}},
        {"tone.wav", {{"audio", "-map 0:a -f s16le", "", Compare::Exact, nullptr}}},
        // The Layer-3 decoder decodes every frame: the encoder delay that a
        // gapless player trims is a container hint it does not apply.
        {"tone.mp3", {{"audio", "-map 0:a -f s16le", "-flags2 +skip_manual", Compare::WithinOneStep, "a:0"}}},
    };
    for (const FileCase& row : table) {
        const std::string path = MediaTest::Media::Get().Path(row.file);
        ASSERT_FALSE(path.empty()) << row.file;
        TestSupport::TempDir out;
        const DumpResult r = DumpMedia(path, out.path(), 60000);
        ASSERT_EQ(r.hr, S_OK) << row.file;
        EXPECT_EQ(r.code, EC_COMPLETE) << row.file;
        // Checked both ways: a pin too many fails here, and a missing kind fails in the loop
        // below.
        EXPECT_EQ(r.pins.size(), row.pins.size()) << row.file;
        for (const PinCheck& check : row.pins) {
            const DumpedPin* pin = PinOfKind(r, check.kind);
            ASSERT_TRUE(pin) << row.file << " " << check.kind;
            const std::string ours = MediaTest::ReadAll(pin->file);
            const std::string theirs = MediaTest::Capture("ffmpeg -nostdin -v error " + std::string(check.decoding) +
                                                          " -i '" + path + "' " + check.ffmpeg + " -");
            // Ends the test on a mismatch, because WorstStep would ignore the longer side's tail.
            ASSERT_EQ(ours.size(), theirs.size()) << row.file << " " << check.kind;
            if (check.compare == Compare::Exact) {
                // Comparing inside EXPECT_TRUE keeps a failure message to the file and kind
                // instead of printing whole streams.
                EXPECT_TRUE(ours == theirs) << row.file << " " << check.kind;
            } else {
                EXPECT_LE(WorstStep(ours, theirs), 1) << row.file << " " << check.kind;
            }
            // DV rows count their audio against the video packets too, since each DV frame carries
            // its own audio and gives one audio sample. tone.wav has no selector and is not
            // counted.
            if (check.stream) {
                EXPECT_EQ(std::to_string(pin->samples), PacketCount(path, check.stream))
                    << row.file << " " << check.kind;
            }
        }
    }
}

TEST(MediaDump, DamagedFilesEndWithAnErrorNeverAHang)
{
    for (const char* file : {"ntsc.dv", "type2.avi", "program.mpg", "system.mpg", "tone.wav", "tone.mp3"}) {
        const std::string bytes = MediaTest::ReadAll(MediaTest::Media::Get().Path(file));
        ASSERT_FALSE(bytes.empty());
        const std::string ext = std::string(file).substr(std::string(file).rfind('.'));
        struct Variant {
            std::string name;
            std::string content;
            bool mayComplete; // a cut file can still be a valid, shorter one
        };
        // A fixed seed makes the damage the same in every run. The top byte of the state is used
        // because the low bits of such a generator repeat after short periods.
        std::uint32_t seed = 7;
        std::string noise(bytes.size() / 3, '\0'), stomped = bytes;
        for (auto& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        // Overwrites 200 bytes out of every 1499, about 13 percent, and leaves the first 64 bytes
        // alone so that the start of the file can still be recognised. The inner bound stops a
        // patch at the end of the file.
        for (std::size_t i = 64; i < stomped.size(); i += 1499)
            for (std::size_t k = 0; k < 200 && i + k < stomped.size(); ++k)
                stomped[i + k] = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        // Only the empty file and pure noise may not complete. The 7 extra bytes in "half" move
        // the cut off the even halfway point.
        const Variant variants[] = {
            {"empty", "", false},
            {"head", bytes.substr(0, 100), true},
            {"third", bytes.substr(0, bytes.size() / 3), true},
            {"half", bytes.substr(0, bytes.size() / 2 + 7), true},
            {"stomped", stomped, true},
            {"noise", noise, false},
        };
        for (const Variant& v : variants) {
            TestSupport::TempDir dir;
            const std::string path = TestSupport::WriteFile(dir / ("input" + ext), v.content);
            const DumpResult r = DumpMedia(path, dir.path(), 30000);
            // E_ABORT is what a wait gives when its time runs out, so it stands for a graph that
            // hung.
            ASSERT_NE(r.hr, E_ABORT) << file << " " << v.name << ": the graph did not end";
            // A file may also be refused before anything runs, and a failed hr passes as it is.
            // Once the graph has run, it must end with an abort or, where the variant allows, a
            // completion.
            if (SUCCEEDED(r.hr)) {
                EXPECT_TRUE(r.code == EC_ERRORABORT || (v.mayComplete && r.code == EC_COMPLETE))
                    << file << " " << v.name << " ended with " << r.code;
            }
        }
    }
}

} // namespace

#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"

namespace {

TEST(MpegAudioDecoder, DataTheCodecRefusesEndsTheStreamWithErrorAbort)
{
    // Frames that claim to be layer II audio but hold no frame header.
    MPEG1WAVEFORMAT mwf{};
    mwf.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    mwf.wfx.nChannels = 2;
    mwf.wfx.nSamplesPerSec = 48000;
    // cbSize counts only the bytes that follow the WAVEFORMATEX part, not the whole structure.
    mwf.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    mwf.fwHeadLayer = ACM_MPEG_LAYER2;
    PushSourceConfig config;
    config.mediaType.SetType(&MEDIATYPE_Audio);
    config.mediaType.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    config.mediaType.SetFormatType(&FORMAT_WaveFormatEx);
    config.mediaType.SetFormat(reinterpret_cast<const BYTE*>(&mwf), sizeof mwf);
    // A Layer II frame holds 1152 samples, which at 48000 Hz last 24 ms, or 240000 units. 576
    // bytes in that time make 192 kbit/s, so sizes and times are plausible and only the content is
    // wrong.
    config.frameBytes = 576;
    config.frameCount = 20;
    config.frameDuration = 240000;
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    IBaseFilter* source = nullptr;
    IBaseFilter* decoder = nullptr;
    IBaseFilter* sink = nullptr;
    ASSERT_EQ(CreatePushSource(config, &source), S_OK);
    ASSERT_EQ(CreateSystemFilter(CLSID_MpegAudioDecoder, &decoder), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    graph->AddFilter(source, u"Source");
    graph->AddFilter(decoder, u"MPEG Audio Decoder");
    graph->AddFilter(sink, u"Sink");
    // Joins two filters by pin name. FindPin returns counted pins, which are released once
    // ConnectDirect is done with them.
    auto connect = [&](IBaseFilter* a, const char16_t* out, IBaseFilter* b, const char16_t* in) {
        IPin* o = nullptr;
        IPin* i = nullptr;
        a->FindPin(out, &o);
        b->FindPin(in, &i);
        HRESULT hr = graph->ConnectDirect(o, i, nullptr);
        o->Release();
        i->Release();
        return hr;
    };
    ASSERT_EQ(connect(source, u"Output", decoder, u"In"), S_OK);
    ASSERT_EQ(connect(decoder, u"Out", sink, u"Input"), S_OK);
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // The wait itself succeeds even though the stream failed; the error shows only in the code.
    ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    control->Stop();
    ICountingSink* counting = nullptr;
    sink->QueryInterface(IID_ICountingSink, reinterpret_cast<void**>(&counting));
    SinkCounters c;
    counting->GetCounters(&c);
    // Nothing could be decoded, yet the sink must still be told that the stream is over, exactly
    // once.
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(c.endOfStreams, 1);
    counting->Release();
    control->Release();
    events->Release();
    graph->Release();
    source->Release();
    decoder->Release();
    sink->Release();
}

} // namespace

namespace {

// A type-1 DV AVI (one 'iavs' stream of whole frames) around a raw DV file;
// ffmpeg writes only type 2, so the test writes the RIFF itself.
void Le32(std::string& out, std::uint32_t v)
{
    // Lowest byte first, as RIFF requires: 0x10 becomes 10 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Chunks start on even offsets, so odd data gets a zero byte after it that the size does not
// count. Five bytes of data store a size of 5 and take 14 bytes in all. id must have at least four
// characters.
std::string Chunk(const char* id, const std::string& data)
{
    std::string out(id, 4);
    Le32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() & 1) out.push_back('\0');
    return out;
}
// The four-character list type is part of the chunk's data, so the size includes it.
std::string List(const char* type, const std::string& data)
{
    return Chunk("LIST", std::string(type, 4) + data);
}

// The division drops an incomplete last frame. At least one whole frame is needed, since the
// format is read from the first.
std::string TypeOneAvi(const std::string& dv, std::size_t frameBytes)
{
    const std::uint32_t frames = static_cast<std::uint32_t>(dv.size() / frameBytes);
    std::string avih;
    // These are the main header's fields in order. 33367 is the frame time in microseconds, 1001 /
    // 30000 of a second rounded, and 3600000 is 30 frames of 120000 bytes. The flag 0x10 says that
    // the file has an index.
    for (std::uint32_t v : {33367u, 3600000u, 0u, 0x10u, frames, 0u, 1u, static_cast<std::uint32_t>(frameBytes), 720u,
                            480u, 0u, 0u, 0u, 0u})
        Le32(avih, v);
    std::string strh = "iavsdvsd";
    // The rate is stored as a fraction, 30000 / 1001, or about 29.97 frames a second.
    for (std::uint32_t v :
         {0u, 0u, 0u, 1001u, 30000u, 0u, frames, static_cast<std::uint32_t>(frameBytes), 0xFFFFFFFFu, 0u, 0u})
        Le32(strh, v);
    Le32(strh, 720u << 16);
    Le32(strh, 480u);
    DVINFO info{};
    // The stream format is a DVINFO taken from the first frame, so the header describes the same
    // audio that the frames carry.
    DvInfoFromFrame(reinterpret_cast<const BYTE*>(dv.data()), frameBytes, &info);
    const std::string strf(reinterpret_cast<const char*>(&info), sizeof info);
    const std::string hdrl =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    std::string movi, idx1;
    for (std::uint32_t f = 0; f < frames; ++f) {
        idx1 += "00__";
        Le32(idx1, 0x10);
        // Offsets count from the "movi" type word, hence the 4. Each chunk adds 8 header bytes, so
        // with frames of 120000 bytes the first lies at 4 and the second at 120012. The entry must
        // be written before movi grows, or it would point past its own frame.
        Le32(idx1, static_cast<std::uint32_t>(4 + movi.size()));
        Le32(idx1, static_cast<std::uint32_t>(frameBytes));
        movi += Chunk("00__", dv.substr(f * frameBytes, frameBytes));
    }
    const std::string body = "AVI " + hdrl + List("movi", movi) + Chunk("idx1", idx1);
    std::string riff = "RIFF";
    // The RIFF size leaves out the first eight bytes, the tag and the size itself, but counts the
    // "AVI " type in body.
    Le32(riff, static_cast<std::uint32_t>(body.size()));
    return riff + body;
}

TEST(MediaDump, TypeOneAviGivesInterleavedDvThroughTheDvSplitter)
{
    const std::string dvPath = MediaTest::Media::Get().Path("ntsc.dv");
    const std::string dv = MediaTest::ReadAll(dvPath);
    ASSERT_FALSE(dv.empty());
    TestSupport::TempDir dir;
    // 120000 bytes is one whole 525-line DV frame, so each chunk holds exactly one.
    const std::string avi = TestSupport::WriteFile(dir / "type1.avi", TypeOneAvi(dv, 120000));
    const DumpResult r = DumpMedia(avi, dir.path(), 60000);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    const DumpedPin* video = PinOfKind(r, "video");
    const DumpedPin* audio = PinOfKind(r, "audio");
    ASSERT_TRUE(video && audio);
    // Splitting must give back the very frames that went in. The audio is compared with ffmpeg's
    // reading of the raw DV file, as both carry the same frames.
    EXPECT_TRUE(MediaTest::ReadAll(video->file) == dv);
    EXPECT_TRUE(MediaTest::ReadAll(audio->file) ==
                MediaTest::Capture("ffmpeg -nostdin -v error -i '" + dvPath + "' -map 0:a -f s16le -"));
    EXPECT_EQ(video->samples, static_cast<LONGLONG>(dv.size() / 120000));
}

} // namespace

namespace {

// The DV Splitter's pins follow the format's audio packs: one stereo pin for
// 16-bit audio, a second for the other pair of a 12-bit four-channel recording.
TEST(DvSplitter, AudioPinsFollowTheAudioPacksOfTheFormat)
{
    struct Row {
        const char* name;
        // PC4 is the top byte. In 0x11C00000 it is 0x11: bits 3 to 5 give SMP 2, for 32 kHz, and
        // bits 0 to 2 give QU 1, for 12-bit samples. 0x08 gives SMP 1, for 44.1 kHz.
        DWORD aauxSrc; // PC1..PC4 little-endian
        // All ones means that there is no second audio pack. The two 12-bit rows differ only in
        // this word, and only the one with a real pack gets a third output.
        DWORD aauxSrc1;
        // Counts outputs only: the video pin and one pin for each stereo pair.
        int pins;
        DWORD rate;
    } table[] = {
        {"16-bit 48 kHz", 0x00C00000u, 0xFFFFFFFFu, 2, 48000}, // PC4: SMP 0, QU 0
        {"12-bit 32 kHz, second pair", 0x11C00000u, 0x11C00000u, 3, 32000}, // PC4: SMP 2, QU 1
        {"12-bit 32 kHz, second pair silent", 0x11C00000u, 0xFFFFFFFFu, 2, 32000},
        {"16-bit 44.1 kHz", 0x08C00000u, 0xFFFFFFFFu, 2, 44100},
    };
    for (const Row& row : table) {
        DVINFO info{};
        info.dwDVAAuxSrc = row.aauxSrc;
        info.dwDVAAuxSrc1 = row.aauxSrc1;
        PushSourceConfig config;
        config.mediaType.SetType(&MEDIATYPE_Interleaved);
        config.mediaType.SetSubtype(&MEDIASUBTYPE_dvsd);
        config.mediaType.SetFormatType(&FORMAT_DvInfo);
        config.mediaType.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
        config.frameBytes = 120000;
        config.frameCount = 1;
        IGraphBuilder* graph = nullptr;
        CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        IBaseFilter* source = nullptr;
        IBaseFilter* dv = nullptr;
        ASSERT_EQ(CreatePushSource(config, &source), S_OK);
        ASSERT_EQ(CreateSystemFilter(CLSID_DVSplitter, &dv), S_OK);
        graph->AddFilter(source, u"Source");
        graph->AddFilter(dv, u"DV Splitter");
        IPin* out = nullptr;
        IPin* in = nullptr;
        source->FindPin(u"Output", &out);
        dv->FindPin(u"Input", &in);
        // The graph is never run. Connecting the input is enough for the splitter to read the
        // format and make its pins.
        ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK) << row.name;
        IEnumPins* pins = nullptr;
        dv->EnumPins(&pins);
        IPin* listed[8] = {};
        ULONG got = 0;
        pins->Next(8, listed, &got);
        pins->Release();
        // The extra one is the splitter's input pin, which EnumPins lists as well.
        EXPECT_EQ(static_cast<int>(got), 1 + row.pins) << row.name;
        for (ULONG i = 0; i < got; ++i) {
            IEnumMediaTypes* types = nullptr;
            AM_MEDIA_TYPE* first = nullptr;
            ULONG n = 0;
            // Only the first type of each pin is looked at, and pins whose first type is not audio
            // are passed over.
            if (SUCCEEDED(listed[i]->EnumMediaTypes(&types)) && types->Next(1, &first, &n) == S_OK) {
                if (first->majortype == MEDIATYPE_Audio) {
                    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(first->pbFormat);
                    EXPECT_EQ(wfx->nSamplesPerSec, row.rate) << row.name;
                    EXPECT_EQ(wfx->nChannels, 2) << row.name;
                }
                // Next gives the caller both the structure and its format block, and this frees
                // the two together. wfx points into that block, so it must not be used after this.
                DeleteMediaType(first);
            }
            if (types) types->Release();
            listed[i]->Release();
        }
        out->Release();
        in->Release();
        graph->Release();
        source->Release();
        dv->Release();
    }
}

} // namespace
