// The decoder filter: its settings and pages, the input types and buffer
// sizes it takes, the output types it offers and accepts, quality control,
// and a whole stream through nodratn2.ax in a graph against libavcodec.
#include "nodratn2/MpegVideoDecoder.h"
#include "nodratn2/testing/ConnectionType.h"
#include "nodratn2/testing/CoreHarness.h"
#include "nodratn2/testing/Oracles.h"
#include "SequenceHeaders.h"

#include "Base/testing/TempDir.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/FactoryTemplate.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Nodratn2 {
namespace {

// A filter object of our own, held by one reference.
struct Filter {
    HRESULT hr = S_OK;
    CMpegVideoDecoder* f = new CMpegVideoDecoder(nullptr, &hr);
    Filter()
    {
        // The filter is held through its inner unknown, and this reference is the one the
        // destructor gives back.
        f->NonDelegatingUnknown()->AddRef();
        // The returned pin is not kept; the call is made only for its effect on the filter.
        f->GetPin(0);
    }
    // The filter is never deleted directly. A copy of this struct would release the same reference
    // twice, so use it in place.
    ~Filter() { f->NonDelegatingUnknown()->Release(); }
    CMpegVideoDecoder* operator->() const { return f; }
};

// The defaults describe 4:2:0 chroma at main level, so a test names these two only when it wants
// them refused.
std::vector<std::uint8_t> SequenceHeader(int width, int height, int vbv, bool constrained, bool extension,
                                         int chroma = 1, int level = 8)
{
    Header h;
    h.width = width, h.height = height, h.vbv = vbv, h.constrained = constrained, h.extension = extension;
    h.chroma = chroma, h.level = level;
    // In units of 400 bit/s this is 8 Mbit/s, well away from the all-ones value that means a
    // variable rate.
    h.bitRate = 20000;
    return h.Bytes();
}

// The flag picks the kind of format block only. The caller must pass a header whose extension
// agrees with it.
CMediaType Mpeg2Type(const std::vector<std::uint8_t>& header) { return Nodratn2Test::MpegConnectionType(header, true); }
CMediaType Mpeg1Type(const std::vector<std::uint8_t>& header) { return Nodratn2Test::MpegConnectionType(header, false); }

TEST(Nodratn2FilterDecoder, SettingsPagesAndInterfaces)
{
    Filter filter;
    LONG v = -5;
    struct Default {
        LONG id, value;
    } const defaults[] = {{1007, 0}, {1008, 0},  {1009, 0}, {1010, 0}, {1011, 1}, {1012, 64}, {1013, 32},
                          {1014, 24}, {1015, 32}, {1016, 8}, {1017, 1}, {1018, 3}, {1025, 1}, {1028, 0},
                          {1029, 0}};
    for (const Default& d : defaults) {
        EXPECT_EQ(filter->GetValue(d.id, &v), S_OK);
        EXPECT_EQ(v, d.value) << d.id;
    }
    // An unknown id still returns S_OK but leaves the caller's variable alone; the -5 put here
    // would show any write.
    v = -5;
    EXPECT_EQ(filter->GetValue(1030, &v), S_OK);
    EXPECT_EQ(v, -5);
    // 1026 reports whether MMX is present, which depends on the machine, so it is read here and
    // not listed among the defaults.
    EXPECT_EQ(filter->GetValue(1026, &v), S_OK);
    const LONG mmx = v;
    // Writing the opposite value reports success but has no effect: the read that follows gives
    // the old value.
    EXPECT_EQ(filter->SetValue(1026, 1 - mmx), S_OK);
    filter->GetValue(1026, &v);
    EXPECT_EQ(v, mmx);
    // The filter stores what it is given; checking ranges is left to callers such as the property
    // page.
    EXPECT_EQ(filter->SetValue(1012, 300), S_OK); // no range check here
    filter->GetValue(1012, &v);
    EXPECT_EQ(v, 300);

    CAUUID pages{};
    EXPECT_EQ(filter->GetPages(nullptr), E_POINTER);
    ASSERT_EQ(filter->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 2u);
    EXPECT_EQ(pages.pElems[0], CLSID_MpegPropertiesPage);
    EXPECT_EQ(pages.pElems[1], CLSID_PostPropertiesPage);
    // The filter allocates the array of page ids and the caller frees it.
    CoTaskMemFree(pages.pElems);

    LONG rate = 9;
    filter->SetRateScaling(1);
    filter->GetRateScaling(&rate);
    EXPECT_EQ(rate, 1);
    for (REFIID iid : {IID_IDecoderSettings, IID_ISpecifyPropertyPages, IID_IRateScaling, IID_IBaseFilter}) {
        void* p = nullptr;
        EXPECT_EQ(filter->NonDelegatingQueryInterface(iid, &p), S_OK);
        // Each successful query adds a reference. Without this release the filter would outlive
        // its holder.
        if (p) static_cast<IUnknown*>(p)->Release();
    }
}

TEST(Nodratn2FilterDecoder, InputTypesAndBufferSizes)
{
    Filter filter;
    LONG mmx = 0;
    filter->GetValue(1026, &mmx);
    // The type checks below expect S_OK, which this test asks for only where MMX is present.
    if (!mmx) GTEST_SKIP() << "no MMX";
    struct Case {
        const char* name;
        CMediaType type;
        HRESULT hr;
        std::uint32_t capacity; // 0: not checked
    };
    // A stream type with a subtype but no format block, so there is no sequence header to read a
    // size from.
    CMediaType stream(&MEDIATYPE_Stream);
    stream.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    CMediaType audio = Mpeg2Type(SequenceHeader(720, 480, 112, false, true));
    // Only the major type is wrong; the format block is the one accepted in the first case.
    audio.SetType(&MEDIATYPE_Audio);
    Case cases[] = {
        {"main profile at main level", Mpeg2Type(SequenceHeader(720, 480, 112, false, true)), S_OK, 458752},
        {"constrained, largest VBV", Mpeg1Type(SequenceHeader(352, 240, 1023, true, false)), S_OK, 131072},
        {"4:2:2", Mpeg2Type(SequenceHeader(720, 480, 112, false, true, 2)), E_INVALIDARG, 0},
        {"high level", Mpeg2Type(SequenceHeader(720, 480, 112, false, true, 1, 4)), E_INVALIDARG, 0},
        {"audio major type", audio, E_INVALIDARG, 0},
        {"stream without a format block", stream, S_OK, 0},
    };
    // One filter checks all the types in turn and keeps the capacity from the last header taken,
    // so the capacity must be read straight after its own check.
    for (Case& c : cases) {
        EXPECT_EQ(filter->CheckInputType(&c.type), c.hr) << c.name;
        if (c.capacity) {
            EXPECT_EQ(filter->InputBufferCapacity(), c.capacity) << c.name;
        }
    }
    // The filter above may still hold a capacity from an earlier case. A new one shows the default
    // used when no header is given.
    Filter fresh;
    EXPECT_EQ(fresh->CheckInputType(&stream), S_OK);
    EXPECT_EQ(fresh->InputBufferCapacity(), kDefaultInputBuffer);
}

TEST(Nodratn2FilterDecoder, OutputTypesOfferedAndTaken)
{
    Filter filter;
    CMediaType in = Mpeg2Type(SequenceHeader(720, 480, 112, false, true));
    // The offered types take their width and height from the input type, so this check must come
    // before GetMediaType.
    ASSERT_EQ(filter->CheckInputType(&in), S_OK);
    // The row number is the index passed to GetMediaType. Every type is offered, but Y41P, UYVY
    // and RGB8 are then refused by CheckTransform.
    struct Offer {
        const GUID* subtype;
        WORD bits;
        HRESULT taken;
    } const offers[] = {
        {&MEDIASUBTYPE_Y41P, 12, VFW_E_TYPE_NOT_ACCEPTED},  {&MEDIASUBTYPE_YUY2, 16, S_OK},
        {&MEDIASUBTYPE_UYVY, 16, VFW_E_TYPE_NOT_ACCEPTED},  {&MEDIASUBTYPE_RGB24, 24, S_OK},
        {&MEDIASUBTYPE_RGB565, 16, S_OK},                   {&MEDIASUBTYPE_RGB555, 16, S_OK},
        {&MEDIASUBTYPE_RGB8, 8, VFW_E_TYPE_NOT_ACCEPTED},   {&MEDIASUBTYPE_RGB32, 32, S_OK},
    };
    CMediaType mt;
    EXPECT_EQ(filter->GetMediaType(-1, &mt), E_INVALIDARG);
    // Eight types have indices 0 to 7, so 8 ends the list with a success code, while a negative
    // index is an error.
    EXPECT_EQ(filter->GetMediaType(8, &mt), VFW_S_NO_MORE_ITEMS);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(filter->GetMediaType(i, &mt), S_OK) << i;
        EXPECT_EQ(mt.subtype, *offers[i].subtype) << i;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
        EXPECT_EQ(vih->bmiHeader.biBitCount, offers[i].bits) << i;
        EXPECT_EQ(vih->bmiHeader.biWidth, 720);
        EXPECT_EQ(vih->bmiHeader.biHeight, 480);
        // For RGB24 the stride is 720 * 3 = 2160 bytes, and 480 rows give 1,036,800.
        EXPECT_EQ(vih->bmiHeader.biSizeImage, static_cast<DWORD>(OutputStride(offers[i].bits, 720) * 480)) << i;
        EXPECT_EQ(mt.GetSampleSize(), vih->bmiHeader.biSizeImage);
        EXPECT_EQ(filter->CheckTransform(&in, &mt), offers[i].taken) << i;
        if (offers[i].taken == S_OK) {
            // Edits the type in place. The next pass calls GetMediaType again, which puts back the
            // full offered format.
            auto* w = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
            w->bmiHeader.biHeight = -480; // top-down
            EXPECT_EQ(filter->CheckTransform(&in, &mt), S_OK) << i;
            // The height may change sign but not size: 482 is neither 480 nor -480.
            w->bmiHeader.biHeight = 482;
            EXPECT_EQ(filter->CheckTransform(&in, &mt), VFW_E_TYPE_NOT_ACCEPTED) << i;
            // The height is put back first, so the half-width target rectangle is the only fault,
            // and it gives E_FAIL instead of the usual refusal.
            w->bmiHeader.biHeight = 480;
            w->rcTarget = RECT{0, 0, 360, 480};
            EXPECT_EQ(filter->CheckTransform(&in, &mt), E_FAIL) << i;
        }
    }
    // YUY2 needs whole macroblock columns.
    Filter narrow;
    // 712 is 44 macroblocks of 16 and a half one. YUY2 is refused at this width, while RGB32 at
    // index 7 is taken.
    CMediaType odd = Mpeg2Type(SequenceHeader(712, 480, 112, false, true));
    ASSERT_EQ(narrow->CheckInputType(&odd), S_OK);
    ASSERT_EQ(narrow->GetMediaType(1, &mt), S_OK);
    EXPECT_EQ(narrow->CheckTransform(&odd, &mt), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(narrow->GetMediaType(7, &mt), S_OK);
    EXPECT_EQ(narrow->CheckTransform(&odd, &mt), S_OK);

    // The output format index follows the type set on the output.
    ASSERT_EQ(filter->GetMediaType(4, &mt), S_OK);
    // The negative height selects the top-down RGB565 index, 6 instead of 5. The stride stays
    // positive at 720 * 2 = 1440.
    reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biHeight = -480;
    filter->SetMediaType(PINDIR_OUTPUT, &mt);
    EXPECT_EQ(filter->Record().outputFormat, 6);
    EXPECT_EQ(filter->Record().outputStride, 1440);
}

using namespace FilterTesting;

TEST(Nodratn2FilterDecoder, StreamThroughTheModuleMatchesLibavcodec)
{
    TestSupport::TempDir dir;
    const std::string in = dir / "in.m2v";
    const std::string command =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=30000/1001 -frames:v 40 -c:v mpeg2video "
        "-b:v 3M -maxrate 3M -bufsize 1835k -g 12 -bf 2 -f mpeg2video '" + in + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto bytes = Nodratn2Test::ReadFile(in);
    PushSourceConfig config;
    config.mediaType = Mpeg2Type(Nodratn2Test::LeadingSequenceHeader(bytes));
    config.file = in;
    // The frame size is the length of the file, so a single source frame holds the whole stream.
    config.frameBytes = static_cast<LONG>(bytes.size());
    config.keepShortLastFrame = true;
    config.frameDuration = 333667;

    Graph graph;
    Ptr<IBaseFilter> source, decoder, sink;
    ASSERT_EQ(CreatePushSource(config, &source), S_OK);
    ASSERT_EQ(CreateFromModule(DISCARO_NODRATN2_MODULE, CLSID_MpegVideoDecoder, &decoder), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    graph.graph->AddFilter(source, u"Source");
    graph.graph->AddFilter(decoder, u"Tervane MPEG Video Decoder");
    graph.graph->AddFilter(sink, u"Sink");
    // The input side is connected first because the decoder's output types are built from its
    // input type.
    ASSERT_EQ(graph.Connect(source, u"Output", decoder, u"XForm In"), S_OK);
    // Y41P is offered first but refused, so YUY2 is the first type the decoder can agree on.
    ASSERT_EQ(graph.Connect(decoder, u"XForm Out", sink, u"Input"), S_OK);
    Query<IFileSinkFilter>(sink, IID_IFileSinkFilter)
        ->SetFileName(Discaro::Text::Utf8ToUtf16(dir / "out.yuy2").c_str(), nullptr);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    graph.control->Stop();

    const SinkCounters c = CountersOf(sink);
    // With B pictures a decoder holds each reference picture back until the next one arrives. A
    // count of 40 shows that the last one is sent out at the end of the stream.
    EXPECT_EQ(c.samples, 40);
    EXPECT_EQ(c.firstStart, 0);
    // The fortieth picture starts 39 durations after zero, at 13,013,013 units of 100 ns.
    EXPECT_EQ(c.lastStart, 39 * 333667);
    EXPECT_TRUE(c.timesIncreasing);
    const auto out = Nodratn2Test::ReadFile(dir / "out.yuy2");
    constexpr int kW = 352, kH = 288;
    // YUY2 takes two bytes a pixel, so a picture is 202,752 bytes and the file 8,110,080. Rows of
    // 704 bytes need no padding.
    ASSERT_EQ(out.size(), std::size_t(40) * kW * kH * 2);
    const auto peer = Nodratn2Test::DecodeWithLibavcodec(in, kW, kH);
    ASSERT_EQ(peer.pictures.size(), 40u);
    for (std::size_t k = 0; k < 40; ++k) {
        // YUY2's luma bytes against the peer's luma plane.
        std::vector<std::uint8_t> luma(kW * kH);
        // Luma sits in the even bytes of YUY2, so pixel i of picture k is 2 * i bytes past that
        // picture's start.
        for (int i = 0; i < kW * kH; ++i) luma[i] = out[k * kW * kH * 2 + 2 * i];
        // Decoders may round the inverse transform differently, so equality is not asked for. 50
        // dB allows a mean squared error of about 0.65.
        EXPECT_GE(Nodratn2Test::LumaPsnr(luma, peer.pictures[k], kW, kH), 50.0) << k;
    }
}

} // namespace
} // namespace Nodratn2

namespace Nodratn2 {
namespace {

TEST(Nodratn2FilterDecoder, RegistersAndIsMadeByItsClassId)
{
    // The quotes keep a path with spaces as one argument to the shell.
    const std::string regsvr = std::string("'") + DISCARO_REGSVR + "' --user '" + DISCARO_NODRATN2_MODULE + "'";
    ASSERT_EQ(std::system(regsvr.c_str()), 0);
    FilterSetup setup;
    ASSERT_TRUE(ReadFilterSetup(CLSID_MpegVideoDecoder, Discaro::Registry::Hive::CurrentUser, &setup));
    // Merit 0 is below the level at which the graph builder tries a filter on its own, so
    // applications must add it by name or class id.
    EXPECT_EQ(setup.merit, 0u);
    std::vector<std::u16string> names;
    for (const FilterSetupPin& pin : setup.pins) names.push_back(pin.name);
    // Sorted so that the comparison does not depend on the order in which the pins are stored.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Input", u"Output"}));
    const auto threading = Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser)
                               .GetValue(u"Software\\Classes\\CLSID\\{94121B67-103F-4C7E-A22D-7332CD6E59BF}"
                                         u"\\InprocServer32",
                                         u"ThreadingModel");
    ASSERT_TRUE(threading);
    // The value is raw UTF-16 data. Exactly four characters are taken, which leaves out any
    // terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(threading->data.data()), 4), u"Both");

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    IDecoderSettings* settings = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IDecoderSettings, reinterpret_cast<void**>(&settings)), S_OK);
    // The default of 1007 is 0, so a stored 1 can only come from this call.
    settings->SetValue(1007, 1);
    settings->Release();
    // Both references must be gone before the registry is read, since the settings are written
    // when the filter is destroyed.
    filter->Release();
    for (const CLSID* page : {&CLSID_MpegPropertiesPage, &CLSID_PostPropertiesPage}) {
        IPropertyPage* p = nullptr;
        EXPECT_EQ(
            CoCreateInstance(*page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&p)),
            S_OK);
        if (p) p->Release();
    }
    // The settings go to the machine's key when the filter goes.
    const auto written = Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine)
                             .GetValue(u"Software\\Tervane\\Nodra", u"MPEGpostSwitch");
    ASSERT_TRUE(written);
    // Only the first byte is compared, which is the low byte of a little-endian value.
    EXPECT_EQ(written->data.at(0), 1);
    EXPECT_EQ(std::system((std::string("'") + DISCARO_REGSVR + "' -u --user '" + DISCARO_NODRATN2_MODULE + "'").c_str()),
              0);
    // After unregistering, the setup can no longer be read from the same hive.
    EXPECT_FALSE(ReadFilterSetup(CLSID_MpegVideoDecoder, Discaro::Registry::Hive::CurrentUser, &setup));
}

} // namespace
} // namespace Nodratn2
