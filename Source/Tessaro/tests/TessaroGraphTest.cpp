// The Tapex device object's capture graph over a simulated deck playing a
// camcorder transport stream of three recordings: a file per recording,
// together the tape's packets less the DITs, with the writer's events as
// device events; the receive settings checked on the caller's thread.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/testing/EventWindow.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Events/Clock.h"
#include "MediaGraph/PropertyPage.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsStreamMaker.h"

using Discaro::Com::Ptr;
using namespace Discaro::TapeDriver;

namespace {

HRESULT Register(const char* path)
{
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    return call ? call() : E_FAIL;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TessaroGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(Register(CAPTURE_FRAMEWORK_MODULE), S_OK);
        ASSERT_EQ(Register(REXIL_MODULE), S_OK);
        ASSERT_EQ(Register(TESSARO_MODULE), S_OK);
    }
    // On the virtual clock the simulated tape waits for its frames to be
    // taken, as a driver's buffers would: a loaded machine drops nothing.
    void SetUp() override { Discaro::Events::Clock::UseVirtual(1000); }
    void TearDown() override
    {
        if (m_deck) TapeBus::Instance().Unplug(m_deck);
        m_deck.reset();
        Discaro::Events::Clock::UseReal();
    }

    // A 525-line deck holding the recordings (in whole frame periods) and
    // two seconds of blank tape after them; at 25 Mbit/s, or played through
    // in about playSeconds. A blank tape is as long and holds nothing.
    void PlugDeck(const std::vector<TsMaker::Segment>& recordings, double playSeconds = 0, bool blank = false)
    {
        m_made = TsMaker::MakeStream(recordings);
        auto tape = std::make_shared<SimTapeCassette>();
        tape->kind = StreamKind::Ts525;
        const auto rate = playSeconds > 0 ? static_cast<std::uint32_t>(m_made.bytes.size() * 8 / playSeconds) : 0;
        tape->frameBytes = m_frameBytes = StreamFrameBytes(tape->kind, rate);
        const std::size_t frames = m_made.bytes.size() / tape->frameBytes;
        m_media.assign(m_made.bytes.begin(), m_made.bytes.begin() + frames * tape->frameBytes);
        tape->media = m_dir / "tape.media";
        std::ofstream(tape->media, std::ios::binary).write(m_media.data(), std::streamsize(m_media.size()));
        const std::uint32_t apf = AtnPerFrame(tape->kind);
        for (std::size_t dit : m_made.ditPackets)
            m_ditAtns.push_back(static_cast<std::uint32_t>(dit * 188 / tape->frameBytes * apf));
        const auto end = static_cast<std::uint32_t>(frames * apf);
        if (blank) {
            tape->stretches.push_back({0, end + 60 * apf, false, 0});
        } else {
            tape->stretches.push_back({0, end, true, 0});
            tape->stretches.push_back({end, end + 60 * apf, false, 0});
        }
        DeviceIdentity id;
        id.kind = DeviceKind::Deck;
        id.model = "Sim TS Deck";
        id.eui64 = 0x0080450000000D01ull;
        id.system = StreamKind::Ts525;
        id.opcr0Rate = 12500000;
        id.unitModelText = "QKR-TPXDECK";
        SimTapeTiming timing;
        timing.commandLatencyMs = 100;
        // The scan's fastest forward play at play speed shows every frame.
        timing.shuttleFast = 1.0;
        m_deck = std::make_shared<SimTapeDeck>(id, timing);
        m_deck->Insert(tape);
        TapeBus::Instance().Plug(m_deck);
    }

    Ptr<IBasicDevice> Bind()
    {
        Ptr<IDeviceEnum> plugin;
        Ptr<IEnumMoniker> list;
        Ptr<IMoniker> moniker;
        Ptr<IBasicDevice> device;
        EXPECT_EQ(
            CoCreateInstance(CLSID_M2TSDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum, plugin.OutVoid()),
            S_OK);
        if (plugin && SUCCEEDED(plugin->CreateEnumrator(list.Out())) && list->Next(1, moniker.Out(), nullptr) == S_OK) {
            EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBasicDevice, device.OutVoid()), S_OK);
        }
        return device;
    }

    // A bound device, its control and a window registered for its events.
    struct Bound {
        Ptr<IBasicDevice> device;
        Ptr<IBasicDeviceControl> control;
        EventWindow window{Capvault::kDeviceEventMessage};
        DWORD cookie = 0;
    };
    void Open(Bound& b)
    {
        b.device = Bind();
        ASSERT_TRUE(b.device);
        ASSERT_EQ(b.device->QueryInterface(IID_IBasicDeviceControl, b.control.OutVoid()), S_OK);
        ASSERT_EQ(b.device->RegisterNotifyWindow(b.window.Window(), &b.cookie), S_OK);
    }

    // Back at the beginning, stopped (the deck stopped at the tape's end
    // before, so the stop alone says nothing).
    void Rewind(IBasicDeviceControl& control)
    {
        ASSERT_EQ(control.DoCommand(Capvault::kCommandRewind), S_OK);
        for (int i = 0; i < 200 && !(m_deck->HeadAtn() == 0 && m_deck->Mode() == ED_MODE_STOP); ++i) Sleep(50);
        ASSERT_EQ(m_deck->HeadAtn(), 0u);
        ASSERT_EQ(m_deck->Mode(), ED_MODE_STOP);
    }

    // The media's packets less the DITs, cut at each DIT.
    std::vector<std::string> Recordings() const
    {
        std::vector<std::string> out(1);
        std::size_t dit = 0;
        for (std::size_t at = 0; at + 188 <= m_media.size(); at += 188) {
            if (dit < m_made.ditPackets.size() && m_made.ditPackets[dit] * 188 == at) {
                ++dit;
                out.emplace_back();
                continue;
            }
            out.back().append(m_media, at, 188);
        }
        return out;
    }

    static TsMaker::Segment Recording(int minute, int scene = -1, double seconds = 3.0)
    {
        TsMaker::Segment s;
        s.scene = scene;
        // Long enough to be kept: the writer drops a file under 300000 bytes.
        s.videoEs = EsFixtures::Video(720, 480, "4:3", seconds);
        s.audioEs = EsFixtures::Audio(48000, 2, seconds);
        s.time = {2026, 12, 13, 0, 20, minute, 0};
        return s;
    }

    TestSupport::TempDir m_dir;
    TsMaker::Made m_made;
    std::string m_media;
    std::uint32_t m_frameBytes = 0;
    std::vector<std::uint32_t> m_ditAtns; // where each DIT lies
    std::shared_ptr<SimTapeDeck> m_deck;
};

TEST_F(TessaroGraphTest, ARecordingPerFileTogetherTheTapesPacketsLessTheDits)
{
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10), Recording(25), Recording(40)}));
    ASSERT_EQ(m_made.ditPackets.size(), 2u);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);

    // The folder belongs to a graph: set before one, it is lost.
    const std::string folder = m_dir / "50% more";
    std::filesystem::create_directory(folder);
    std::u16string wideFolder = Discaro::Text::Utf8ToUtf16(folder), pattern = u"take-%03d";
    ASSERT_EQ(receive->SetFolder(wideFolder.data()), S_OK);
    ASSERT_EQ(receive->Create(), S_OK);
    ASSERT_EQ(receive->SetFolder(wideFolder.data()), S_OK);
    ASSERT_EQ(receive->SetFileName(pattern.data(), 1), S_OK);
    ASSERT_EQ(receive->SetSplitCondition(0x0F), S_OK);
    ASSERT_EQ(receive->CaptureStart(), S_OK);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);

    // The last file closes when the stream has stopped at the blank.
    const std::vector<std::string> recordings = Recordings();
    std::size_t from = 0;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const int done = window.WaitFor(Capvault::kEventFileCompleted, 0, 20000, from, true);
        ASSERT_GE(done, 0) << "file " << i + 1;
        const RecordedEvent e = window.Events()[done];
        from = done + 1;
        char name[32];
        std::snprintf(name, sizeof name, "/take-%03zu.tpx", i + 1);
        EXPECT_EQ(e.path, Discaro::Text::Utf8ToUtf16(folder + name));
        const std::string file = Read(folder + name);
        ASSERT_GT(file.size(), 564u) << name;
        EXPECT_TRUE(file.substr(564) == recordings[i]) << name << ": " << file.size() - 564 << " bytes of "
                                                       << recordings[i].size();
        ASSERT_TRUE(e.hasDate) << name;
        EXPECT_EQ(e.date.tm_min, 10 + 15 * int(i)) << name;
        const std::string streams = TestSupport::Capture(
            "ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 '" + folder + name + "' | sort");
        EXPECT_EQ(streams, "mp2\nmpeg2video\n") << name;
    }
    EXPECT_GE(window.WaitFor(Capvault::kEventFirstFrameWritten, 0, 1000, 0, true), 0);
    EXPECT_GE(window.WaitFor(Capvault::kEventStreamRunning, 1, 1000, 0), 0);
    EXPECT_GE(window.WaitFor(Capvault::kEventStreamRunning, 0, 5000, 0), 0);
    for (const RecordedEvent& e : window.Events()) {
        EXPECT_NE(e.code, Capvault::kEventFrameCount) << "nothing dropped";
        EXPECT_NE(e.code, Capvault::kEventCaptureError);
    }

    // Played again into the same names: the writer stops on the first file.
    ASSERT_NO_FATAL_FAILURE(Rewind(*control.Get()));
    ASSERT_EQ(receive->SetFileName(pattern.data(), 1), S_OK);
    ASSERT_EQ(receive->CaptureStart(), S_OK);
    const std::size_t before = window.Events().size();
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventCaptureError, Capvault::kErrorFileExists, 10000, before), 0);
}

// Without DIT splitting the whole tape is one file, named with the capture
// files' extension unless the name has one.
TEST_F(TessaroGraphTest, FileNamesGainTheExtensionUnlessTheyHaveOne)
{
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10), Recording(25)}));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    std::string whole;
    for (const std::string& r : Recordings()) whole += r;

    std::u16string folder = Discaro::Text::Utf8ToUtf16(m_dir.path());
    struct Case {
        std::u16string name;
        const char* file;
    } cases[] = {{u"clip", "clip.tpx"}, {u"clip.", "clip..tpx"}, {u"clip.ts", "clip.ts"}};
    for (Case& c : cases) {
        ASSERT_EQ(receive->Create(), S_OK);
        ASSERT_EQ(receive->SetFolder(folder.data()), S_OK);
        ASSERT_EQ(receive->SetFileName(c.name.data(), 0), S_OK);
        ASSERT_EQ(receive->SetSplitCondition(0), S_OK);
        ASSERT_EQ(receive->CaptureStart(), S_OK);
        const std::size_t from = window.Events().size();
        ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
        const int done = window.WaitFor(Capvault::kEventFileCompleted, 0, 20000, from, true);
        ASSERT_GE(done, 0) << c.file;
        const std::string path = m_dir / c.file;
        EXPECT_EQ(window.Events()[done].path, Discaro::Text::Utf8ToUtf16(path));
        EXPECT_TRUE(Read(path).substr(564) == whole) << c.file;
        ASSERT_NO_FATAL_FAILURE(Rewind(*control.Get()));
    }
}

// The scan rewinds, plays the tape at its fastest and gives each scene's
// first picture when the scene begins and its last when the next begins or
// the tape ends, then the completion.
TEST_F(TessaroGraphTest, AScanGivesTheFirstAndLastPictureOfEachScene)
{
    // The decoder's threads wait outside the clock's waits: virtual time
    // would stand still. A scan loses nothing it needs to a late frame.
    Discaro::Events::Clock::UseReal();
    // At about twice real time: the decoder keeps up with the deck, which
    // on the real clock misses the frames not taken when due.
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10, 7), Recording(25, 8), Recording(40, 9)}, 4.5));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);

    // Before polling the device's kind is not known: refused twice over.
    ASSERT_EQ(media->ScanTape(0x201), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventScanFailed, 0, 5000), 0);
    EXPECT_GE(window.WaitFor(Capvault::kEventScanFailed, Capvault::kErrorGeneral, 5000), 0);

    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindDeck, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, 0, 5000, 0, true), 0);
    // Start inside the second recording: the scan rewinds first.
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    const std::uint32_t second = m_ditAtns.at(0) + AtnPerFrame(StreamKind::Ts525);
    for (int i = 0; i < 500 && m_deck->HeadAtn() < second; ++i) Sleep(10);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandStop), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_STOP, 5000));
    const std::size_t from = window.Events().size();
    ASSERT_EQ(media->ScanTape(0x201), S_OK); // quarter size, rewound first
    ASSERT_GE(window.WaitFor(Capvault::kEventScanCompleted, 0, 60000, from), 0);
    std::vector<RecordedEvent> pictures;
    bool completed = false;
    const std::vector<RecordedEvent> events = window.Events();
    for (std::size_t k = from; k < events.size(); ++k) {
        const RecordedEvent& e = events[k];
        if (e.code == Capvault::kEventScanThumbnail) {
            EXPECT_FALSE(completed) << "a picture after the completion";
            pictures.push_back(e);
        }
        completed = completed || e.code == Capvault::kEventScanCompleted;
        EXPECT_NE(e.code, Capvault::kEventScanFailed);
    }
    std::vector<ULONG_PTR> scenes;
    for (const RecordedEvent& e : pictures) scenes.push_back(e.scene);
    ASSERT_EQ(scenes, (std::vector<ULONG_PTR>{7, 7, 8, 8, 9, 9}));
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const auto& dib = pictures[k].picture;
        ASSERT_GE(dib.size(), 40u) << k;
        std::int32_t header[3];
        std::memcpy(header, dib.data(), sizeof header);
        EXPECT_EQ(header[1], 180) << k;
        EXPECT_EQ(std::abs(header[2]), 120) << k;
    }
    // The scene moves: its first and last pictures differ.
    for (std::size_t k = 0; k < pictures.size(); k += 2) EXPECT_NE(pictures[k].picture, pictures[k + 1].picture) << k;
}

// Two files sent back onto a blank tape in record are recorded in order and
// captured again unchanged; a list that cannot be read to its end is an
// early end.
TEST_F(TessaroGraphTest, FilesWrittenBackAreRecordedAndCapturedAgain)
{
    // The reader sends at its own pace, outside the clock's waits.
    Discaro::Events::Clock::UseReal();
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10), Recording(25)}, 2.0, true));
    ASSERT_EQ(m_made.ditPackets.size(), 1u);
    // The tape's two recordings as two files, the second from its DIT on.
    const std::size_t cut = m_made.ditPackets[0] * 188;
    const std::string first = m_dir / "first.ts", second = m_dir / "second.ts";
    std::ofstream(first, std::ios::binary).write(m_media.data(), std::streamsize(cut));
    std::ofstream(second, std::ios::binary).write(m_media.data() + cut, std::streamsize(m_media.size() - cut));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IAdvancedTransmit> transmit;
    ASSERT_EQ(device->QueryInterface(IID_IAdvancedTransmit, transmit.OutVoid()), S_OK);
    EXPECT_EQ(transmit->Create(nullptr), E_INVALIDARG);

    ASSERT_EQ(control->DoCommand(Capvault::kCommandRecord), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_RECORD, 5000));
    std::u16string a = Discaro::Text::Utf8ToUtf16(first), b = Discaro::Text::Utf8ToUtf16(second);
    ASSERT_EQ(transmit->CreateAdvancedTransmit(), S_OK);
    ASSERT_EQ(transmit->TransmitStart(), S_OK); // no file yet: nothing starts
    ASSERT_EQ(transmit->AddTransmitFile(a.data(), 2, 0, 0), S_OK); // no such type: not listed
    ASSERT_EQ(transmit->AddTransmitFile(a.data(), 0, 0, 0), S_OK);
    ASSERT_EQ(transmit->AddTransmitFile(b.data(), 1, 0, 0), S_OK);
    ASSERT_EQ(transmit->SetBlank(0, 100), S_OK);
    ASSERT_EQ(transmit->TransmitStart(), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventWriteBackCompleted, 0, 20000), 0);
    int started = 0;
    for (const RecordedEvent& e : window.Events()) {
        started += e.code == Capvault::kEventWriteBackStarted;
        EXPECT_NE(e.code, Capvault::kEventWriteBackError);
        EXPECT_NE(e.code, Capvault::kEventWriteBackGraphFailed);
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(m_deck->RecordedFrames(), m_media.size() / m_frameBytes);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandStop), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_STOP, 5000));
    ASSERT_NO_FATAL_FAILURE(Rewind(*control.Get()));

    // Captured again as one file: the two files' packets less the DIT.
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    std::u16string folder = Discaro::Text::Utf8ToUtf16(m_dir.path()), name = u"again";
    ASSERT_EQ(receive->Create(), S_OK);
    ASSERT_EQ(receive->SetFolder(folder.data()), S_OK);
    ASSERT_EQ(receive->SetFileName(name.data(), 0), S_OK);
    ASSERT_EQ(receive->SetSplitCondition(0), S_OK);
    ASSERT_EQ(receive->CaptureStart(), S_OK);
    std::size_t from = window.Events().size();
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventFileCompleted, 0, 20000, from, true), 0);
    std::string whole;
    for (const std::string& r : Recordings()) whole += r;
    const std::string again = Read(m_dir / "again.tpx");
    ASSERT_GT(again.size(), 564u);
    EXPECT_TRUE(again.substr(564) == whole) << again.size() - 564 << " bytes of " << whole.size();

    // The last file shrinks after it was listed (once the start shows the
    // list taken, while the first file is sent twice over at the tape's
    // pace): the list ends early.
    ASSERT_NO_FATAL_FAILURE(Rewind(*control.Get()));
    ASSERT_EQ(control->DoCommand(Capvault::kCommandRecord), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_RECORD, 5000));
    from = window.Events().size();
    ASSERT_EQ(transmit->Create(a.data()), S_OK);
    ASSERT_EQ(transmit->AddTransmitFile(a.data(), 0, 0, 0), S_OK);
    ASSERT_EQ(transmit->AddTransmitFile(b.data(), 0, 0, 0), S_OK);
    ASSERT_EQ(transmit->TransmitStart(), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventWriteBackStarted, 0, 5000, from, true), 0);
    std::filesystem::resize_file(second, 188 * 10);
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackError, Capvault::kErrorGeneral, 20000, from), 0);
    EXPECT_LT(window.WaitFor(Capvault::kEventWriteBackCompleted, 0, 0, from), 0);
}

// The decode property is the device's own until a capture graph exists,
// whose decoder would answer; the device's page edits it.
TEST_F(TessaroGraphTest, TheDecodePropertyAndThePageOverTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10)}));
    Ptr<IBasicDevice> device = Bind();
    ASSERT_TRUE(device);
    Ptr<IM2TSPluginOriginal> original;
    ASSERT_EQ(device->QueryInterface(IID_IM2TSPluginOriginal, original.OutVoid()), S_OK);
    DWORD value = 0;
    EXPECT_EQ(original->GetVideoDecodeProperty(nullptr), E_POINTER);
    ASSERT_EQ(original->GetVideoDecodeProperty(&value), S_OK);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(original->SetVideoDecodeProperty(3), S_OK);
    for (int i = 0; i < 100 && original->GetVideoDecodeProperty(&value) == S_OK && value != 3; ++i) Sleep(10);
    EXPECT_EQ(value, 3u);

    Ptr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(device->QueryInterface(IID_ISpecifyPropertyPages, pages.OutVoid()), S_OK);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    Ptr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(ids.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.OutVoid()), S_OK);
    CoTaskMemFree(ids.pElems);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Video Settings");
    CoTaskMemFree(info.pszTitle);
    IUnknown* objects[] = {device.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const RECT where{0, 0, 562, 123};
    ASSERT_EQ(page->Activate(nullptr, &where, FALSE), S_OK);
    ASSERT_EQ(page->Apply(), S_OK); // the choice shown: the value read
    ASSERT_EQ(page->Deactivate(), S_OK);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);

    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    ASSERT_EQ(receive->Create(), S_OK);
    HRESULT hr = S_OK;
    for (int i = 0; i < 100 && (hr = original->GetVideoDecodeProperty(&value)) == S_OK; ++i) Sleep(10);
    EXPECT_EQ(hr, E_FAIL) << "a capture graph without a decoder has no answer";
}

TEST_F(TessaroGraphTest, ReceiveSettingsAreCheckedOnTheCallersThread)
{
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10)}));
    Ptr<IBasicDevice> device = Bind();
    ASSERT_TRUE(device);
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    struct Case {
        std::vector<GUID> formats;
        HRESULT expected;
    } cases[] = {
        {{Capvault::kFormatTpx1}, S_OK},
        {{Capvault::kFormatTpx2}, E_FAIL}, // the other system's
        {{Capvault::kFormatTpx2, Capvault::kFormatTpx1}, S_OK},
        {{Capvault::kFormatDv525}, E_FAIL},
        {{}, E_FAIL},
    };
    for (auto& c : cases) {
        FUNCTION_LIST list{DWORD(c.formats.size()), c.formats.data()};
        EXPECT_EQ(receive->SetCaptureFormat(&list), c.expected) << c.formats.size();
    }
    EXPECT_EQ(receive->SetCaptureFormat(nullptr), E_INVALIDARG);
    EXPECT_EQ(receive->SetFolder(nullptr), E_INVALIDARG);
    EXPECT_EQ(receive->SetFileName(nullptr, 1), E_INVALIDARG);
    LONG running = 7;
    EXPECT_EQ(receive->IsStreamRunning(&running), S_OK);
    EXPECT_EQ(running, 0);
}

} // namespace
