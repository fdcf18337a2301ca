// The stream parser on hand-made packets and on camcorder-like streams made
// around ffmpeg's elementary streams.
#include "ParserFixtures.h"

#include "Demuxa/SplitterFilter.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsBuild.h"
#include "TsReaders/testing/TsStreamMaker.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TsBuild;

namespace {

// The PIDs that the PMT announces and the packets below carry.
constexpr unsigned kVideo = 0x1011, kAudio = 0x1100;

// Builds a small stream packet by packet. The constructor writes PAT and PMT first, since the
// parser needs them to know the two elementary PIDs; each later call appends one packet.
struct Mini {
    Bytes bytes;
    // One continuity counter for each possible 13-bit PID. It counts on without limit, and the
    // packet builders get its low four bits.
    unsigned cc[8192] = {};
    explicit Mini(unsigned patEntries = 2, const Bytes& descriptors = {})
    {
        std::vector<Program> programs;
        // Entry i is program i + 1 with its PMT on PID 0x100 + 0x100 * i. Only the PMT on 0x100 is
        // ever written; further entries just lengthen the PAT. The default of 2 is the smallest
        // count that the parser acts on.
        for (unsigned i = 0; i < patEntries; ++i) programs.push_back({i + 1, 0x100 + 0x100 * i});
        Add(Plain(0, true, cc[0]++, PatBytes(programs)));
        // Stream types 2 and 3 are MPEG-2 video and MPEG-1 audio.
        Add(Plain(0x100, true, cc[0x100]++, PmtBytes(1, kVideo, descriptors, {{2, kVideo}, {3, kAudio}})));
    }
    void Add(const Bytes& b) { Append(bytes, b); }
    void VideoStart(long long pts, std::uint8_t id = 0xE0, bool sequence = true)
    {
        // Without a sequence header the data opens with a picture start code, from which the
        // parser cannot learn the video format.
        Bytes data = sequence ? SequenceHeader(720, 480) : Bytes{0, 0, 1, 0, 0x11, 0x22};
        // A PES header with a PTS takes 9 + 5 bytes, so 170 bytes of data fill the 184-byte
        // payload exactly.
        data.resize(170, 0x5A);
        Add(Plain(kVideo, true, cc[kVideo]++ & 15, PesStart(id, pts, data)));
    }
    void VideoMore(std::uint8_t fill) { Add(Plain(kVideo, false, cc[kVideo]++ & 15, Bytes(184, fill))); }
    void Audio(long long pts, std::uint8_t id = 0xC0)
    {
        Bytes frame{0xFF, 0xFC, 0xC4, 0x0C};
        frame.resize(100, 0x33);
        // The PES length counts what follows its own field: 3 header bytes, 5 more for a PTS, and
        // the frame. With a PTS that is 100 + 8 = 108.
        const unsigned length = static_cast<unsigned>(frame.size() + (pts >= 0 ? 8 : 3));
        // The frame does not fill a packet, so the rest has to be stuffing that never reaches the
        // pin.
        Add(MakeStuffed(kAudio, true, cc[kAudio]++ & 15, PesStart(id, pts, frame, length)));
    }
};

// The site stands before the parser because the parser's initializer takes its address, and so
// that it is destroyed after the parser.
struct Parser {
    FakeSite site;
    CTSStreamParser parser{&site};
    explicit Parser(std::uint32_t flags = 0x0002)
    {
        // The formats must be in place before Init, which builds the configured pins from them.
        parser.SetVideoInfo(CMPEG2TSSplitterFilter::DefaultVideoInfo());
        parser.SetAudioHeader(CMPEG2TSSplitterFilter::kDefaultAudioHeader);
        parser.SetNotifyFlags(flags);
    }
    // Pins from the configured formats, as with a pushing upstream.
    void Configured()
    {
        // A null reader means there is nothing to scan, so Init goes straight to the configured
        // formats. Reset then readies the parser for data.
        EXPECT_EQ(parser.Init(nullptr), S_OK);
        parser.Reset();
    }
};

TEST(StreamParser, ConfiguredPinsAreVideoAndAudioForE0AndC0)
{
    Parser p;
    p.Configured();
    ASSERT_EQ(p.site.sinks.size(), 2u);
    EXPECT_EQ(p.site.sinks[0]->name, u"Video");
    EXPECT_EQ(p.site.sinks[1]->name, u"Audio");
    const CMediaType& video = p.site.sinks[0]->types.at(0);
    EXPECT_EQ(video.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(video.formattype, FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(video.Format());
    EXPECT_EQ(info->hdr.rcSource.right, 720);
    EXPECT_EQ(info->hdr.dwPictAspectRatioX, 4u);
    EXPECT_EQ(info->hdr.dwPictAspectRatioY, 3u);
    // One frame is 1001/30000 s, in units of 100 ns and rounded up from 333666.67.
    EXPECT_EQ(info->hdr.AvgTimePerFrame, 333667);
    // Twelve fixed bytes and one 64-byte matrix make 76; the sequence extension adds 10.
    EXPECT_EQ(info->cbSequenceHeader, 76u + 10u) << "the default non-intra matrix is loaded";
    // 132 bytes is MPEG2VIDEOINFO up to its sequence header array; the 86 header bytes follow
    // directly.
    EXPECT_EQ(video.FormatLength(), 132u + 86u);
    EXPECT_EQ(info->dwProfile, 4u);
    EXPECT_EQ(info->dwLevel, 8u);
    const CMediaType& audio = p.site.sinks[1]->types.at(0);
    ASSERT_EQ(audio.FormatLength(), sizeof(MPEG1WAVEFORMAT));
    const auto* wave = reinterpret_cast<const MPEG1WAVEFORMAT*>(audio.Format());
    EXPECT_EQ(wave->wfx.wFormatTag, WAVE_FORMAT_MPEG);
    EXPECT_EQ(wave->wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(wave->dwHeadBitrate, 256000u);
    // The size of a Layer II frame: 144 * 256000 / 48000 = 768 bytes.
    EXPECT_EQ(wave->wfx.nBlockAlign, 768);
    EXPECT_EQ(wave->fwHeadLayer, ACM_MPEG_LAYER2);
    EXPECT_EQ(wave->fwHeadFlags, 0x02 | 0x04 | 0x10) << "copyright, original, MPEG-1; CRC present";
    // The part of MPEG1WAVEFORMAT that lies beyond the plain WAVEFORMATEX: 40 - 18 bytes.
    EXPECT_EQ(wave->wfx.cbSize, 22);
}

TEST(StreamParser, FirstStampsAndAcquisition)
{
    {
        // Video first: 0.5005 s ahead of the stream time.
        Parser p;
        p.Configured();
        Mini m;
        m.VideoStart(-1, 0xE0, false); // no sequence header: not acquired
        m.VideoMore(0x01);
        m.Audio(-1); // no PTS: not acquired
        m.VideoStart(900000);
        m.VideoMore(0x02);
        m.Audio(903000);
        Feed(p.parser, m.bytes, m.bytes.size());
        FakeSink* video = p.site.Pin(u"Video");
        FakeSink* audio = p.site.Pin(u"Audio");
        // One sample for each packet since the sequence header; the two earlier video packets left
        // nothing behind.
        ASSERT_EQ(video->samples.size(), 2u);
        // The lead is 45045 ticks of the 90 kHz clock, or 0.5005 s.
        EXPECT_EQ(video->samples[0].start, 5005000);
        EXPECT_EQ(video->bytes.size(), 170u + 184u);
        // The fill byte is that of the second continuation packet, so the 0x01 packet before
        // acquisition was really dropped.
        EXPECT_EQ(video->bytes[170], 0x02);
        ASSERT_EQ(audio->samples.size(), 1u);
        // Both pins share one time base: the audio PTS is 3000 ticks later, so its stamp is 48045
        // ticks, or 5338333.
        EXPECT_EQ(audio->samples[0].start, (903000 - 900000 + 45045) * 10000000LL / 90000);
    }
    {
        // Audio first: stamped 0.
        Parser p;
        p.Configured();
        Mini m;
        m.Audio(500000);
        m.VideoStart(509000);
        Feed(p.parser, m.bytes, m.bytes.size());
        EXPECT_EQ(p.site.Pin(u"Audio")->samples.at(0).start, 0);
        // The video keeps its distance from the audio that set the base: 9000 ticks are 0.1 s, or
        // 1000000.
        EXPECT_EQ(p.site.Pin(u"Video")->samples.at(0).start, 9000 * 10000000LL / 90000);
    }
}

TEST(StreamParser, ClockWrapsAndJumpsReanchor)
{
    Parser p;
    p.Configured();
    Mini m;
    // A PTS has 33 bits, and this one lies 3000 ticks below the wrap. The second PTS is still 840
    // short of it; the third has wrapped to 1320.
    const long long top = (1LL << 33) - 3000;
    m.Audio(top);
    m.Audio(top + 2160 - (1LL << 33) + (1LL << 33)); // still below the wrap
    m.Audio((top + 4320) - (1LL << 33)); // wrapped
    Feed(p.parser, m.bytes, m.bytes.size());
    FakeSink* audio = p.site.Pin(u"Audio");
    ASSERT_EQ(audio->samples.size(), 3u);
    EXPECT_EQ(audio->samples[1].start, 2160 * 10000000LL / 90000);
    // Counted from the first PTS across the wrap: 4320 ticks are 480000 units of 100 ns.
    EXPECT_EQ(audio->samples[2].start, 4320 * 10000000LL / 90000) << "a wrap goes on rising";

    // A jump of more than a second in the PTS puts the sample at the stream time.
    Mini jump(2);
    jump.Audio(10000000);
    // Set before the feed, because the parser asks for the stream time while it parses the jump.
    p.site.now = 123456789;
    // Skips the first two packets, 2 * 188 = 376 bytes: the parser already knows PAT and PMT, and
    // only the audio packet matters here.
    Feed(p.parser, Bytes(jump.bytes.begin() + 376, jump.bytes.end()), 188);
    // The time passes through whole 90 kHz ticks and loses its fraction: 123456789 becomes 1111111
    // ticks, which is 123456777 on the way back.
    EXPECT_EQ(audio->samples.back().start, 123456789LL * 90000 / 10000000 * 10000000 / 90000);
}

TEST(StreamParser, OnlyAPatOfTwoOrMoreEntriesOpensTheElementaryStreams)
{
    for (unsigned entries : {1u, 2u, 3u}) {
        Parser p;
        p.Configured();
        Mini m(entries);
        m.VideoStart(900000);
        m.Audio(900000);
        Feed(p.parser, m.bytes, m.bytes.size());
        // With a single entry the pins exist, yet both must stay empty although the packets
        // themselves are the same.
        const bool read = entries >= 2;
        EXPECT_EQ(!p.site.Pin(u"Video")->samples.empty(), read) << entries;
        EXPECT_EQ(!p.site.Pin(u"Audio")->samples.empty(), read) << entries;
    }
}

TEST(StreamParser, AnotherStreamIdTakesTheDefaultPin)
{
    Parser p;
    p.Configured();
    Mini m;
    m.VideoStart(900000, 0xE2);
    m.VideoMore(7);
    m.VideoStart(903003, 0xE0);
    Feed(p.parser, m.bytes, m.bytes.size());
    FakeSink* video = p.site.Pin(u"Video");
    // The start and the continuation of the 0xE2 PES make the two samples.
    EXPECT_EQ(video->samples.size(), 2u) << "the 0xE0 PES after the move has no pin";
}

TEST(StreamParser, PacketsSplitAcrossBuffersAnd192BytePacketsAreAllRead)
{
    const std::string videoEs = EsFixtures::Video(720, 480, "4:3", 1.0);
    const std::string audioEs = EsFixtures::Audio(48000, 2, 1.0);
    ASSERT_FALSE(videoEs.empty());
    ASSERT_FALSE(audioEs.empty());
    TsMaker::Segment segment;
    segment.videoEs = videoEs;
    segment.audioEs = audioEs;
    for (bool wide : {false, true}) {
        TsMaker::Options options;
        options.packet192 = wide;
        const TsMaker::Made made = TsMaker::MakeStream({segment}, options);
        // The sizes put packet borders in different places. 65536 is 348 packets of 188 and 112
        // bytes over; 100 is less than a packet, so none arrives whole; 1321 shifts the border by
        // 5 bytes with each piece.
        for (std::size_t piece : {std::size_t(65536), std::size_t(100), std::size_t(188 * 7 + 5)}) {
            Parser p;
            p.Configured();
            Feed(p.parser, made.bytes, piece);
            const auto& v = p.site.Pin(u"Video")->bytes;
            const auto& a = p.site.Pin(u"Audio")->bytes;
            // The output must be byte for byte what the maker put in, so a packet lost or doubled
            // at a piece border shows up here.
            EXPECT_TRUE(v == made.video[0]) << wide << " " << piece << " " << v.size() << " " << made.video[0].size();
            EXPECT_TRUE(a == made.audio[0]) << wide << " " << piece << " " << a.size() << " " << made.audio[0].size();
        }
    }
}

TEST(StreamParser, DitsRaiseTheTabledEvents)
{
    const std::string ntsc = EsFixtures::Video(720, 480, "4:3", 1.0);
    const std::string small = EsFixtures::Video(352, 240, "16:9", 1.0);
    const std::string stereo = EsFixtures::Audio(48000, 2, 1.0);
    const std::string mono = EsFixtures::Audio(48000, 1, 1.0);
    // The third argument is the flag byte of the recording information; -1 leaves the registration
    // out, as the second case needs.
    auto seg = [](const std::string& v, const std::string& a, int tspx, bool broadcast) {
        TsMaker::Segment s;
        s.videoEs = v;
        s.audioEs = a;
        s.tspxFlags = tspx;
        s.broadcast = broadcast;
        return s;
    };
    struct Case {
        const char* what;
        std::vector<TsMaker::Segment> segments;
        std::uint32_t flags;
        // In order: each change of segment begins with 0. Changes in the flag byte (4, 5, 6) come
        // before the re-acquisition, 1; size, audio mode and aspect (8, 7, 11) come after it. The
        // last case, with all flags off, shows that 1 is raised regardless.
        std::vector<LONG_PTR> subCodes; // after the first discovery
    };
    const Case cases[] = {
        {"unchanged: DIT and re-acquisition only",
         {seg(ntsc, stereo, 0x00, false), seg(ntsc, stereo, 0x00, false), seg(ntsc, stereo, 0x00, false)},
         0x1FFE,
         {0, 1, 0, 1}},
        {"registration appears", {seg(ntsc, stereo, -1, false), seg(ntsc, stereo, 0x00, false)}, 0x1FFE, {0, 3, 1}},
        {"PAL, LP and pause",
         {seg(ntsc, stereo, 0x00, false), seg(ntsc, stereo, 0xE1, false)},
         0x1FFE,
         {0, 4, 5, 6, 1}},
        {"broadcast, size, audio mode and aspect",
         {seg(ntsc, stereo, 0x00, false), seg(small, mono, 0x00, true)},
         0x1FFE,
         {0, 9, 1, 8, 7, 11}},
        {"gated off", {seg(ntsc, stereo, 0x00, false), seg(small, mono, 0xE1, true)}, 0x0000, {1}},
    };
    for (const Case& c : cases) {
        const TsMaker::Made made = TsMaker::MakeStream(c.segments);
        Parser p(c.flags);
        p.Configured();
        Feed(p.parser, made.bytes, 65536);
        std::vector<LONG_PTR> codes = p.site.SubCodes();
        EXPECT_EQ(codes, c.subCodes) << c.what;
    }
    // The parameters of the change events.
    const TsMaker::Made made = TsMaker::MakeStream({seg(ntsc, stereo, 0x00, false), seg(small, mono, 0xE1, false)});
    Parser p(0x1FFE);
    p.Configured();
    Feed(p.parser, made.bytes, 65536);
    // 0xE1 splits into 0x80 (PAL), 0x60 (play mode) and 0x01 (LP), which arrive as the second
    // parameters of 4, 6 and 5. The 3 of the last event is the aspect code for 16:9.
    std::vector<FakeSite::Event> want = {{EC_SPLITTER_NOTIFY, 0, 0}, {EC_SPLITTER_NOTIFY, 4, 0x80},
                                         {EC_SPLITTER_NOTIFY, 5, 1}, {EC_SPLITTER_NOTIFY, 6, 0x60},
                                         {EC_SPLITTER_NOTIFY, 1, 0}, {EC_SPLITTER_NOTIFY, 8, 0},
                                         {EC_SPLITTER_NOTIFY, 7, 0}, {EC_SPLITTER_NOTIFY, 11, 3}};
    EXPECT_EQ(p.site.events, want);
    SplitterStreamInfo info;
    p.parser.GetStreamInfo(&info);
    EXPECT_EQ(info.pal, 1);
    EXPECT_EQ(info.lp, 1);
    // The field holds the play mode shifted down: 0x60 becomes 6.
    EXPECT_EQ(info.playMode, 6);
    EXPECT_EQ(info.selfEncoded, 1);
}

// A sequence header in a 150-byte buffer, with the extension after it.
Bytes Header(std::uint8_t aspectRate, std::uint8_t byte11, bool intraLast = false)
{
    Bytes b = SequenceHeader(720, 480);
    b.resize(12);
    // Byte 7 holds the aspect code in its high four bits and the frame rate code in its low four:
    // 0x24 is aspect 2, 4:3, with rate 4, 29.97.
    b[7] = aspectRate;
    // Replaces only the low three bits, so the fields that share this byte survive. Bit 1
    // announces an intra matrix; without one, bit 0 announces a non-intra matrix.
    b[11] = static_cast<std::uint8_t>((b[11] & 0xF8) | byte11);
    // 12 bytes without a matrix, 76 with one and 140 with both; the extension makes that 22, 86 or
    // 150.
    std::size_t length = 12;
    if (byte11 & 2)
        length = intraLast ? 140 : 76;
    else if (byte11 & 1)
        length = 76;
    b.resize(length, 0x10);
    // The matrices are not byte-aligned: with an intra matrix present, the non-intra flag moves 64
    // bytes on and becomes bit 0 of byte 75.
    if (byte11 & 2) b[75] = intraLast ? 0x11 : 0x10;
    // Must stand directly behind the last header byte, since the parser looks for it at the length
    // the flags give. Its 0x14 and 0x82 hold profile 4 and level 8.
    const Bytes ext{0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    b.insert(b.end(), ext.begin(), ext.end());
    b.resize(150, 0);
    return b;
}

TEST(StreamParser, VideoHeaderFieldsAndRefusals)
{
    struct Case {
        Bytes header;
        HRESULT hr;
        std::uint32_t length;
        std::int32_t yPels;
        REFERENCE_TIME frame;
    };
    const HRESULT bad = static_cast<HRESULT>(0x80040240L);
    Bytes noMarker = Header(0x24, 0);
    // Bit 0x20 of byte 10 is the marker bit right after the 18-bit bit rate; the standard wants it
    // set.
    noMarker[10] &= ~0x20;
    Bytes noExtension = Header(0x24, 0);
    // Byte 15 is the fourth byte of the extension's start code; 0xB2 turns the extension into user
    // data.
    noExtension[15] = 0xB2;
    const Case cases[] = {
        {Header(0x24, 0), S_OK, 22, 53031, 333667},
        {Header(0x84, 1), S_OK, 86, 73819, 333667},
        {Header(0xC3, 2), S_OK, 86, 88582, 400000},
        {Header(0x29, 2, true), S_OK, 150, 53031, 417083}, // rate 9 loses bit 3
        {Header(0x2F, 0), S_OK, 22, 53031, 166833}, // 15 becomes 7
        {Header(0x04, 0), bad, 0, 0, 0},
        {Header(0x20, 0), bad, 0, 0, 0},
        {Header(0x28, 0), bad, 0, 0, 0}, // 8 keeps its bit: 60 fps
        {noMarker, bad, 0, 0, 0},
        {noExtension, bad, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakeSite site;
        CTSStreamParser parser(&site);
        const HRESULT hr = parser.ParseVideoHeader(c.header.data(), static_cast<std::uint32_t>(c.header.size()));
        // Rate code 8 is accepted with 10000000 / 60 = 166666, the fraction cut off, so this
        // header is checked here and not against its row.
        if (c.header[7] == 0x28) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(parser.VideoFormat().frameDuration, 166666);
            continue;
        }
        EXPECT_EQ(hr, c.hr) << std::hex << int(c.header[7]);
        if (c.hr != S_OK) continue;
        EXPECT_EQ(parser.VideoFormat().headerLength, c.length);
        EXPECT_EQ(parser.VideoFormat().yPelsPerMeter, c.yPels);
        // The rows marked as masked follow from the code that is left: 9 becomes 1, 24000/1001
        // fps, hence 417083; 15 becomes 7, 60000/1001 fps, hence 166833.
        EXPECT_EQ(parser.VideoFormat().frameDuration, c.frame);
        EXPECT_EQ(parser.VideoFormat().width, 720u);
    }
    // Too short a buffer.
    FakeSite site;
    CTSStreamParser parser(&site);
    const Bytes good = Header(0x24, 0);
    // The header itself takes 22 bytes, but the parser asks for the full 150 that the longest one
    // can need.
    EXPECT_EQ(parser.ParseVideoHeader(good.data(), 149), bad);
}

TEST(StreamParser, ACorruptHeaderAfterAGoodOneChangesNothing)
{
    FakeSite site;
    CTSStreamParser parser(&site);
    const Bytes good = Header(0x24, 1);
    ASSERT_EQ(parser.ParseVideoHeader(good.data(), 150), S_OK);
    const VideoFormatRecord before = parser.VideoFormat();
    // Everything before the missing extension differs from the good header, so a field stored too
    // early would show in the comparison.
    Bytes corrupt = Header(0x33, 0);
    corrupt[4] = 0x16; // another width
    corrupt[15] = 0x00; // and no extension
    EXPECT_NE(parser.ParseVideoHeader(corrupt.data(), 150), S_OK);
    EXPECT_EQ(std::memcmp(&parser.VideoFormat(), &before, sizeof before), 0);
    // The one notice is from the good header; a refused one must not announce a change.
    EXPECT_EQ(site.infoChanges, 1);
}

TEST(StreamParser, ConfiguredVideoInfoRoundTrips)
{
    FakeSite site;
    CTSStreamParser parser(&site);
    SplitterVideoInfo in = CMPEG2TSSplitterFilter::DefaultVideoInfo();
    in.loadIntra = 1;
    for (int i = 0; i < 64; ++i) in.intraMatrix[i] = static_cast<std::uint8_t>(8 + i);
    // The header has 12 bits for each size, up to 4095. 5000 is 1 * 4096 + 904, and its upper part
    // goes into the extension; 4200 splits the same way.
    in.width = 5000; // needs the size extension
    in.height = 4200;
    // The rate is kept in units of 400 bit/s: 300000 units exceed the 18-bit limit of 262143.
    in.bitRate = 120000000; // needs the bit-rate extension
    in.aspect = 3;
    in.frameRateCode = 3;
    ASSERT_EQ(parser.SetVideoInfo(in), S_OK);
    SplitterVideoInfo out{};
    parser.GetVideoInfo(&out);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    // The default already loads the non-intra matrix, so with the intra one the header reaches its
    // full length: 12 + 64 + 64 + 10.
    EXPECT_EQ(parser.VideoFormat().headerLength, 150u);
}

// Reads a byte vector in the chunks the pre-scan asks for.
struct VectorReader final : ISplitterReader {
    // Only a reference, so the vector must outlive the reader.
    const Bytes& bytes;
    std::size_t at = 0;
    int reads = 0;
    explicit VectorReader(const Bytes& b) : bytes(b) { }
    HRESULT Read(BYTE* buffer, LONG length) override
    {
        ++reads;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        // A short read still delivers its bytes but reports S_FALSE, which tells the parser that
        // the stream has ended.
        return n == static_cast<std::size_t>(length) ? S_OK : S_FALSE;
    }
};

TEST(StreamParser, PreScanOfAPulledStream)
{
    const std::string videoEs = EsFixtures::Video(720, 480, "4:3", 4.0);
    const std::string audioEs = EsFixtures::Audio(48000, 2, 4.0);
    TsMaker::Segment segment;
    segment.videoEs = videoEs;
    segment.audioEs = audioEs;
    const TsMaker::Made made = TsMaker::MakeStream({segment});
    // The stream must fill the first chunk, or the scan would end as in the short case below.
    ASSERT_GT(made.bytes.size(), 262144u);
    {
        Parser p;
        VectorReader reader(made.bytes);
        EXPECT_EQ(p.parser.Init(&reader), S_OK);
        ASSERT_EQ(p.site.sinks.size(), 2u);
        EXPECT_EQ(reader.reads, 1) << "discovery ends the scan";
    }
    {
        // Shorter than one chunk: the first read ends Init with S_FALSE, no pins.
        Parser p;
        const Bytes shortStream(made.bytes.begin(), made.bytes.begin() + 100000);
        VectorReader reader(shortStream);
        EXPECT_EQ(p.parser.Init(&reader), S_FALSE);
        EXPECT_TRUE(p.site.sinks.empty());
    }
    {
        // 40 chunks of nothing but null packets: refused.
        Parser p;
        Bytes nothing;
        // 1395 packets are 262260 bytes, slightly more than 262144, so 41 times that outlasts
        // forty chunks. If the data ran out first, the end of the stream would stop the scan and
        // not its limit.
        for (int i = 0; i < 41 * 1395; ++i) Append(nothing, Plain(0x1FFF, false, 0, {}));
        VectorReader reader(nothing);
        EXPECT_EQ(p.parser.Init(&reader), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_EQ(reader.reads, 40);
    }
    {
        // Flag 0x0001 with no reader: no pins until a stop after discovery.
        Parser p(0x0003);
        EXPECT_EQ(p.parser.Init(nullptr), S_OK);
        EXPECT_TRUE(p.site.sinks.empty());
        p.parser.Reset();
        Feed(p.parser, made.bytes, 65536);
        // Discovery alone must not make pins here, although the whole stream has been read.
        EXPECT_TRUE(p.site.sinks.empty());
        EXPECT_EQ(p.parser.OnStop(), S_OK);
        ASSERT_EQ(p.site.sinks.size(), 2u);
        // Discovery raised 1, and 2 followed it by the end of the stop that made the pins.
        EXPECT_EQ(p.site.SubCodes(), (std::vector<LONG_PTR>{1, 2}));
    }
}

} // namespace
