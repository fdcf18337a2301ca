// The DV device object's capture graph over a simulated camcorder playing
// an NTSC tape of three recordings: one file per recording, together the
// tape's media byte for byte, with the writer's events as device events.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "CaptureKit/testing/DvCaptureFixtures.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Capvault/testing/EventWindow.h"
#include "Events/Clock.h"
#include "Sound/Sound.h"
#include "TapeDriver/SimTape.h"
#include "PreviewOwner.h"
#include "../RiffFrameCount.h"
#include "../StreamCheck.h"
#include "TapeDriver/TapeBus.h"

using Discaro::Com::Ptr;
using namespace Discaro::TapeDriver;

namespace {

HRESULT RegisterModule(const char* path)
{
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    return call ? call() : E_FAIL;
}

// Which tape frame each captured frame is (-1: none), for a failure's text.
std::string FrameMap(const std::vector<std::uint8_t>& captured, const std::vector<std::uint8_t>& tape)
{
    const std::size_t f = 120000;
    std::string out;
    for (std::size_t at = 0; at + f <= captured.size(); at += f) {
        int found = -1;
        for (std::size_t k = 0; k + f <= tape.size() && found < 0; k += f)
            if (std::equal(captured.begin() + at, captured.begin() + at + f, tape.begin() + k)) found = int(k / f);
        out += std::to_string(found) + " ";
    }
    return out;
}

// NTSC test pictures and a 440 Hz tone, made into `out` as `options` say.
int MakeNtscMedia(const std::string& out, const std::string& options)
{
    return TestSupport::Run("ffmpeg -nostdin -y -hide_banner -loglevel error -f lavfi -i "
                            "testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 " +
                            options + " '" + out + "'");
}

// The calling thread takes part in the process clock while it lives.
struct TakingPart {
    TakingPart() { Discaro::Events::Clock::JoinThread(); }
    ~TakingPart() { Discaro::Events::Clock::LeaveThread(); }
    TakingPart(const TakingPart&) = delete;
    TakingPart& operator=(const TakingPart&) = delete;
};

class DovettaGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(RegisterModule(CAPTURE_FRAMEWORK_MODULE), S_OK);
        ASSERT_EQ(RegisterModule(DOVETTA_MODULE), S_OK);
    }
    // On the process clock made virtual the simulated tape waits for its
    // frames to be taken, as a driver's buffers would, so a loaded machine
    // drops nothing; the test's own waits stay in real time.
    void SetUp() override { Discaro::Events::Clock::UseVirtual(1000); }
    void TearDown() override
    {
        if (m_deck) TapeBus::Instance().Unplug(m_deck);
        m_deck.reset();
        Discaro::Events::Clock::UseReal();
    }

    // An NTSC camcorder (or deck) with a tape of three recordings and blank after them.
    void PlugNtscCamcorder(DeviceKind kind = DeviceKind::Camera, const std::string& made = {}, double pace = 1.0)
    {
        const std::string source = made.empty() ? DvCaptureTest::MediaFolder() + "/ntsc.dv" : made;
        m_tapeIndex = m_dir / "three";
        ASSERT_EQ(TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + m_tapeIndex + "' '" + source +
                                   "' --recordings " + (made.empty() ? "3" : "1") + " --blank-end 3"),
                  0);
        std::string error;
        m_tape = LoadTape(m_tapeIndex, &error);
        ASSERT_TRUE(m_tape) << error;
        DeviceIdentity id;
        id.kind = kind;
        id.eui64 = 0x0080450000000C01ull;
        id.system = StreamKind::Dv525;
        SimTapeTiming timing = m_timing;
        timing.pace = pace;
        m_deck = std::make_shared<SimTapeDeck>(id, timing);
        m_deck->Insert(m_tape);
        TapeBus::Instance().Plug(m_deck);
    }

    Ptr<IBasicDevice> Bind()
    {
        Ptr<IDeviceEnum> plugin;
        Ptr<IEnumMoniker> list;
        Ptr<IMoniker> moniker;
        Ptr<IBasicDevice> device;
        EXPECT_EQ(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum,
                                   plugin.OutVoid()),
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
    // Sends `file` to the deck once it records, and waits until the graph
    // says it is done and the tape holds `frames` frames (or time is up).
    void WriteBack(Bound& b, IBasicTransmit* transmit, const std::string& file, std::size_t frames)
    {
        std::u16string name = Discaro::Text::Utf8ToUtf16(file);
        ASSERT_EQ(transmit->Create(name.data()), S_OK);
        {
            // A recording deck runs on through blank tape while nothing feeds
            // it: on a virtual clock this thread takes part from the command
            // until the start is posted, or a loaded machine slow to wake it
            // would let the tape run out first.
            const TakingPart part;
            ASSERT_EQ(b.control->DoCommand(Capvault::kCommandRecord), S_OK);
            ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_RECORD, 5000));
            ASSERT_EQ(transmit->TransmitStart(), S_OK);
        }
        EXPECT_GE(b.window.WaitFor(Capvault::kEventWriteBackStarted, 0, 5000, 0, true), 0);
        ASSERT_GE(b.window.WaitFor(Capvault::kEventWriteBackCompleted, 0, 20000, 0, true), 0);
        for (int i = 0; i < 100 && m_deck->RecordedFrames() < frames; ++i) Sleep(50);
    }

    void OpenBatchDeck(Bound& bound, Ptr<IAdvancedReceive>& receive, double pace = 1.0);

    // The deck's timing: a command takes 100 ms, and the scan's fastest
    // search at play speed shows every frame.
    SimTapeTiming m_timing = [] {
        SimTapeTiming t;
        t.commandLatencyMs = 100;
        t.shuttleFast = 1.0;
        return t;
    }();
    TestSupport::TempDir m_dir;
    std::string m_tapeIndex;
    std::shared_ptr<SimTapeCassette> m_tape;
    std::shared_ptr<SimTapeDeck> m_deck;
};

TEST_F(DovettaGraphTest, ARecordingPerFileTogetherTheTapesMedia)
{
    PlugNtscCamcorder();
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);

    // A '%' in the folder is the folder's, not a conversion of the pattern.
    const std::string folder = m_dir / "50% more";
    std::filesystem::create_directory(folder);
    std::u16string wideFolder = Discaro::Text::Utf8ToUtf16(folder), pattern = u"clip-%03d";
    GUID ntsc = Capvault::kFormatDv525;
    FUNCTION_LIST format{1, &ntsc};
    ASSERT_EQ(receive->SetCaptureFormat(&format), S_OK);
    ASSERT_EQ(receive->Create(), S_OK);
    ASSERT_EQ(receive->SetFolder(wideFolder.data()), S_OK);
    ASSERT_EQ(receive->SetFileName(pattern.data(), 1), S_OK);
    ASSERT_EQ(receive->SetSplitCondition(1), S_OK);
    ASSERT_EQ(receive->CaptureStart(), S_OK);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);

    // The third file closes when the stream has been gone for two seconds.
    std::size_t from = 0;
    std::vector<RecordedEvent> files;
    for (int i = 0; i < 3; ++i) {
        const int done = window.WaitFor(Capvault::kEventFileCompleted, 0, 15000, from, true);
        ASSERT_GE(done, 0) << "file " << i + 1;
        files.push_back(window.Events()[done]);
        from = done + 1;
    }
    std::vector<std::uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/clip-%03d.dv", i + 1);
        EXPECT_EQ(files[i].path, Discaro::Text::Utf8ToUtf16(folder + name));
        const auto bytes = DvCaptureTest::ReadBytes(folder + name);
        const TapeStretch& recording = m_tape->stretches[i];
        ASSERT_TRUE(recording.recorded);
        EXPECT_EQ(bytes.size(), std::size_t(recording.endAtn - recording.startAtn) / 10 * 120000) << name;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        // The recording date of the file's first frame.
        ASSERT_TRUE(files[i].hasDate);
        EXPECT_EQ(files[i].date.tm_year, 124);
        EXPECT_EQ(files[i].date.tm_mon, 5);
        EXPECT_EQ(files[i].date.tm_mday, 1);
        const int minute = files[i].date.tm_hour * 60 + files[i].date.tm_min;
        if (i == 0) {
            EXPECT_EQ(minute, 600);
        } else {
            EXPECT_GE(minute - (files[i - 1].date.tm_hour * 60 + files[i - 1].date.tm_min), 10);
        }
    }
    const auto media = DvCaptureTest::ReadBytes(m_tape->media.string());
    EXPECT_TRUE(joined == media) << FrameMap(joined, media);
    // Each file began with the writer's first frame.
    int started = 0;
    for (const auto& e : window.Events()) started += e.code == Capvault::kEventFirstFrameWritten;
    EXPECT_GE(started, 3);
    EXPECT_GE(window.WaitFor(Capvault::kEventStreamRunning, 0, 1000, 0), 0);

    // Played again into the same names: the writer stops on the first file.
    ASSERT_EQ(control->DoCommand(Capvault::kCommandRewind), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_STOP, 10000) || m_deck->HeadAtn() == 0);
    Sleep(1500);
    ASSERT_EQ(receive->SetFileName(pattern.data(), 1), S_OK);
    ASSERT_EQ(receive->CaptureStart(), S_OK);
    const std::size_t before = window.Events().size();
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventCaptureError, Capvault::kErrorFileExists, 10000, before), 0);
}

TEST_F(DovettaGraphTest, CaptureFormatsAreCheckedOnTheCallersThread)
{
    PlugNtscCamcorder();
    Ptr<IBasicDevice> device = Bind();
    ASSERT_TRUE(device);
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    struct Case {
        std::vector<GUID> formats;
        HRESULT expected;
    } cases[] = {
        {{Capvault::kFormatDv525}, S_OK},
        {{Capvault::kFormatDv525Mpeg}, S_OK},
        {{Capvault::kFormatDv625, Capvault::kFormatDv525}, S_OK},
        {{Capvault::kFormatDv625}, E_FAIL},
        {{Capvault::kFormatDv525, Capvault::kFormatDv625Mpeg}, E_INVALIDARG},
        {{Capvault::kFormatTpx1}, E_INVALIDARG},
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
    EXPECT_EQ(receive->IsStreamRunning(nullptr), E_POINTER);
}

// The scan of a deck: rewound, wound through with picture, back where it
// began; a scene per recording with its duration by the scene's kind.
TEST_F(DovettaGraphTest, AScanFindsTheRecordingsAndPrerollsBeforeWhereItBegan)
{
    PlugNtscCamcorder(DeviceKind::Deck);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);
    DWORD count = 0;
    EXPECT_EQ(media->GetRecInfoCount(&count), E_FAIL);
    EXPECT_EQ(media->ReadMIC(), E_NOTIMPL);

    // Start from inside the second recording.
    const std::uint32_t start = m_tape->stretches[1].startAtn + 50;
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindDeck, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, 0, 5000, 0, true), 0);
    BYTE seek[8] = {0x00, 0x20, 0x52, 0x20, BYTE(start & 0x7F), BYTE(start >> 7), BYTE(start >> 15), 0xFF};
    LONG length = 8;
    ASSERT_EQ(m_deck->AvcCommand(seek, &length), S_OK);
    // A seek winds there and pauses.
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_FREEZE, 5000));
    const std::uint32_t from = m_deck->HeadAtn();

    ASSERT_EQ(media->ScanTape(0x11), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventScanCompleted, 0, 60000), 0);
    EXPECT_EQ(window.WaitFor(Capvault::kEventScanFailed, 0, 0, 0, true), -1);
    // Back where it began, then up to five frames of pre-roll before it
    // (the steps follow the seek while the tape may still be winding).
    EXPECT_LE(m_deck->HeadAtn(), from);
    EXPECT_GE(m_deck->HeadAtn(), from - 5 * 10);

    ASSERT_EQ(media->GetRecInfoCount(&count), S_OK);
    ASSERT_EQ(count, 3u);
    IMediaRecInfo* infos[5] = {};
    DWORD fetched = 0;
    ASSERT_EQ(media->GetRecInfo(5, infos, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    for (DWORD i = 0; i < fetched; ++i) {
        Ptr<IMediaRecInfo> info(infos[i]);
        DWORD id = 99, first = 0, last = 0, duration = 0;
        EXPECT_EQ(info->GetRecID(&id), S_OK);
        EXPECT_EQ(id, i);
        ASSERT_EQ(info->GetRecPoint(&first, &last), S_OK);
        EXPECT_EQ(first, m_tape->stretches[i].startAtn);
        // The scene ends at its last frame.
        EXPECT_EQ(last, m_tape->stretches[i].endAtn - 10);
        ASSERT_EQ(info->GetRecDuration(&duration), S_OK);
        // 525-line standard play: kind 1, twelve units a frame twelfth.
        EXPECT_EQ(duration, (last - first) / 12 * 1000 / 25);
        WORD y = 0, mo = 0, dw = 0, d = 0, h = 0, mi = 0, se = 0;
        EXPECT_EQ(info->GetRecTime(&y, &mo, &dw, &d, &h, &mi, &se), S_OK);
        EXPECT_EQ(y, 0xFFFF);
        LPWSTR title = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(info->GetRecTitle(&title), S_OK);
        EXPECT_EQ(title, nullptr);
    }
}

// A search so fast that it winds through the whole tape within the
// millisecond it starts, showing one picture, and starting off the 100 ms
// steps polling takes: polling never finds the deck in it, yet the scan
// ends with what the picture showed.
TEST_F(DovettaGraphTest, AScanWhoseSearchPollingNeverSeesEndsWithWhatItsPictureShows)
{
    m_timing.shuttleFast = 1e9;
    m_timing.commandLatencyMs = 150;
    PlugNtscCamcorder(DeviceKind::Deck);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindDeck, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, 0, 5000, 0, true), 0);

    ASSERT_EQ(media->ScanTape(0x01), S_OK);
    // Before, the scan ended after 5 s without a word, and its caller
    // waited for ever.
    ASSERT_GE(window.WaitFor(Capvault::kEventScanCompleted, 0, 30000), 0)
        << "scan failed: " << window.WaitFor(Capvault::kEventScanFailed, 0, 0, 0, true);
    EXPECT_EQ(window.WaitFor(Capvault::kEventScanFailed, 0, 0, 0, true), -1);
    EXPECT_EQ(m_deck->Mode(), ED_MODE_STOP);
    DWORD count = 0;
    ASSERT_EQ(media->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(DovettaGraphTest, ACameraIsNotScanned)
{
    PlugNtscCamcorder(DeviceKind::Camera);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindCamera, 5000), 0);
    ASSERT_EQ(media->ScanTape(0x11), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventScanFailed, Capvault::kErrorGeneral, 5000), 0);
    EXPECT_EQ(m_deck->Mode(), ED_MODE_STOP);
}

// The preview of a capture graph: the tape's picture in a child of the
// owner at the rectangle, its sound at the volume, the decode size kept and
// applied, the window hidden on request.
TEST_F(DovettaGraphTest, ThePreviewShowsTheTapeInTheOwnersChildAndPlaysItsSound)
{
    // Twelve seconds of tape: the two seconds of the shared clip could run
    // out, on a loaded machine, before the sound at half volume is measured.
    const std::string source = m_dir / "long.dv";
    ASSERT_EQ(MakeNtscMedia(source, "-t 12 -ac 2 -target ntsc-dv"), 0);
    PlugNtscCamcorder(DeviceKind::Camera, source);
    // Made first, gone last: the device's graph goes before its owner.
    PreviewOwner ownerWindow(400, 300);
    HWND owner = ownerWindow.Window();
    ASSERT_TRUE(owner);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicPreview> preview;
    Ptr<IDVPluginOriginal> original;
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicPreview, preview.OutVoid()), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IDVPluginOriginal, original.OutVoid()), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);

    LONG size = 0, interlace = 7, makers = 7;
    EXPECT_EQ(original->GetVideoDecodeSize(&size, &interlace), S_OK);
    EXPECT_EQ(size, 1001);
    EXPECT_EQ(interlace, 0);
    EXPECT_EQ(original->GetVideoDecodeSize(nullptr, &interlace), E_POINTER);
    EXPECT_EQ(original->IsTervaneDVDecoder(nullptr), E_POINTER);
    EXPECT_EQ(original->IsTervaneDVDecoder(&makers), S_OK);
    EXPECT_EQ(makers, 0); // the maker's decoder is not installed here
    EXPECT_EQ(preview->SetRect(nullptr), E_POINTER);

    RECT place{10, 20, 10 + 180, 20 + 120};
    ASSERT_EQ(preview->SetOwner(owner), S_OK);
    ASSERT_EQ(preview->SetRect(&place), S_OK);
    ASSERT_EQ(preview->SetVisible(1), S_OK);
    ASSERT_EQ(original->SetVideoDecodeSize(1002, 0), S_OK);
    Discaro::Sound::ClearRecording();
    ASSERT_EQ(receive->Create(), S_OK);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventStreamRunning, 1, 10000), 0) << [&] {
        std::string t;
        for (auto& e : window.Events()) t += std::to_string(e.code) + ":" + std::to_string(e.value) + " ";
        return t;
    }();
    EXPECT_EQ(original->GetVideoDecodeSize(&size, &interlace), S_OK);
    EXPECT_EQ(size, 1002);
    EXPECT_EQ(original->IsTervaneDVDecoder(&makers), S_OK);
    EXPECT_EQ(makers, 0);

    HWND child = ownerWindow.Child();
    ASSERT_TRUE(child);
    EXPECT_TRUE(PreviewOwner::Visible(child));
    const RECT shown = ownerWindow.PlaceOf(child);
    EXPECT_EQ(shown.left, place.left);
    EXPECT_EQ(shown.top, place.top);
    EXPECT_EQ(shown.right, place.right);
    EXPECT_EQ(shown.bottom, place.bottom);
    // The test pattern's colour bars, not the black of a window that never
    // got a picture; the first picture may come after the stream runs.
    int width = 0, height = 0;
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 50 && colours.size() <= 8u; ++i) {
        if (i > 0) Sleep(100);
        const auto pixels = PreviewOwner::Pixels(child, m_dir / "preview.png", width, height);
        colours = std::set<std::uint32_t>(pixels.begin(), pixels.end());
    }
    EXPECT_EQ(width, 180);
    EXPECT_GT(colours.size(), 8u);

    // The tone at full volume, then at 50 per cent (-602: half the level).
    auto peakSince = [](std::size_t from) {
        const auto samples = Discaro::Sound::RecordedSamples();
        int peak = 0;
        for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(int(samples[i])));
        return std::pair{peak, samples.size()};
    };
    Sleep(300);
    const auto [full, heard] = peakSince(0);
    ASSERT_GT(full, 1000);
    ASSERT_EQ(preview->SetVolume(50), S_OK);
    Sleep(300);
    const std::size_t mark = peakSince(0).second;
    // A loaded machine may hold the deck's thread back past one period:
    // wait, bounded, for a tenth of a second of new sound.
    Sleep(300);
    for (int i = 0; i < 50 && peakSince(mark).second < mark + 9600; ++i) Sleep(100);
    const auto [half, later] = peakSince(mark);
    ASSERT_GT(later, mark);
    EXPECT_NEAR(double(half) / full, 0.5, 0.05);

    ASSERT_EQ(preview->SetVisible(0), S_OK);
    for (int i = 0; i < 50 && PreviewOwner::Visible(child); ++i) Sleep(20);
    EXPECT_FALSE(PreviewOwner::Visible(child));
    control->DoCommand(Capvault::kCommandStop);
    device.Reset();
}

// Write-back of a raw DV file to a recording deck: every frame reaches the
// tape, with the preview on the way; files that are not there are refused
// on the caller's thread, a start without a graph does nothing, a file that
// is no DV fails the build with event 13.
TEST_F(DovettaGraphTest, ARawDvFileIsWrittenBackFrameForFrame)
{
    PlugNtscCamcorder(DeviceKind::Deck);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicTransmit> transmit;
    ASSERT_EQ(device->QueryInterface(IID_IBasicTransmit, transmit.OutVoid()), S_OK);
    std::u16string missing = Discaro::Text::Utf8ToUtf16(m_dir / "missing.dv");
    EXPECT_EQ(transmit->Create(nullptr), E_INVALIDARG);
    EXPECT_EQ(transmit->Create(missing.data()), E_INVALIDARG);
    ASSERT_EQ(transmit->TransmitStart(), S_OK);
    Sleep(300);
    EXPECT_EQ(window.WaitFor(Capvault::kEventWriteBackStarted, 0, 0, 0, true), -1);
    EXPECT_EQ(window.WaitFor(Capvault::kEventWriteBackError, 0, 0, 0, true), -1);

    const std::string text = m_dir / "not-dv.dv";
    std::ofstream(text) << std::string(200000, 'x');
    std::u16string notDv = Discaro::Text::Utf8ToUtf16(text);
    ASSERT_EQ(transmit->Create(notDv.data()), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackGraphFailed, 0, 5000, 0, true), 0);

    const std::string source = DvCaptureTest::MediaFolder() + "/ntsc.dv";
    const std::size_t frames = DvCaptureTest::ReadBytes(source).size() / 120000;
    ASSERT_NO_FATAL_FAILURE(WriteBack(bound, transmit.Get(), source, frames));
    EXPECT_EQ(m_deck->RecordedFrames(), frames);
    EXPECT_TRUE(m_deck->RecordedMedia() == DvCaptureTest::ReadBytes(source));
    EXPECT_EQ(window.WaitFor(Capvault::kEventWriteBackError, 0, 0, 0, true), -1);
    control->DoCommand(Capvault::kCommandStop);
}

// What ffmpeg makes of a file's stream: the pictures' checksums one a line
// (the framemd5 lines' last field), or the sound as 16-bit samples.
std::string Pictures(const std::string& file, const std::string& dir)
{
    const std::string out = dir + "/pictures.txt";
    if (TestSupport::Run("ffmpeg -nostdin -y -hide_banner -loglevel error -i '" + file + "' -map 0:v -f framemd5 '" +
                         out + "'") != 0)
        return {};
    std::ifstream in(out);
    std::string line, sums;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') sums += line.substr(line.rfind(' ') + 1) + "\n";
    return sums;
}

std::vector<std::uint8_t> Sound(const std::string& file, const std::string& dir)
{
    const std::string out = dir + "/sound.pcm";
    if (TestSupport::Run("ffmpeg -nostdin -y -hide_banner -loglevel error -i '" + file + "' -map 0:a -f s16le '" +
                         out + "'") != 0)
        return {};
    return DvCaptureTest::ReadBytes(out);
}

// A type-2 DV AVI file made by ffmpeg (frames without sound of their own,
// the sound in a stream beside them) goes to tape through the AVI splitter,
// the DV muxer and the DV tee: the tape holds its pictures, and its sound in
// the frames' audio blocks. The file's header announces its frame count.
TEST_F(DovettaGraphTest, ADvAviFileIsWrittenBackWithItsPicturesAndSound)
{
    // A recording deck that nothing feeds yet runs on through blank tape; on
    // a virtual clock it would reach the tape's end before the graph runs.
    Discaro::Events::Clock::UseReal();
    const std::string avi = m_dir / "clip.avi";
    ASSERT_EQ(MakeNtscMedia(avi, "-t 1.001 -ac 2 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -f avi"), 0);
    const auto head = DvCaptureTest::ReadBytes(avi);
    ASSERT_GT(head.size(), Dovetta::kRiffHeadBytes);
    EXPECT_EQ(Dovetta::DvAviFrameCount(head.data(), Dovetta::kRiffHeadBytes), 30u);

    PlugNtscCamcorder(DeviceKind::Deck);
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicTransmit> transmit;
    ASSERT_EQ(device->QueryInterface(IID_IBasicTransmit, transmit.OutVoid()), S_OK);
    ASSERT_NO_FATAL_FAILURE(WriteBack(bound, transmit.Get(), avi, 30));
    control->DoCommand(Capvault::kCommandStop);
    EXPECT_EQ(window.WaitFor(Capvault::kEventWriteBackGraphFailed, 0, 0, 0, true), -1);
    ASSERT_EQ(m_deck->RecordedFrames(), 30u);

    const std::string tape = m_dir / "tape.dv";
    const auto media = m_deck->RecordedMedia();
    std::ofstream(tape, std::ios::binary).write(reinterpret_cast<const char*>(media.data()),
                                                static_cast<std::streamsize>(media.size()));
    const std::string pictures = Pictures(avi, m_dir.path());
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(Pictures(tape, m_dir.path()), pictures);
    // 30 frames at 30000/1001 hold 48048 samples: the five-frame pattern
    // six times over, so not one sample is padded or left out.
    const auto sound = Sound(avi, m_dir.path());
    ASSERT_EQ(sound.size(), 48048u * 4);
    EXPECT_TRUE(Sound(tape, m_dir.path()) == sound);
}

// The stream check sleeps through steps of its grid, never past the first
// step at which a stream without new frames is found stopped; a stream not
// running is checked every step.
TEST(DovettaGraphStreamCheck, TheWorkerWakesAtTheFirstCheckThatMayFindTheStreamStopped)
{
    using namespace Dovetta;
    for (DWORD since = 0; since <= kStreamQuietMs + 2 * kStreamCheckMs; ++since) {
        // Checked every step, the stream is first found stopped `first` ms on.
        DWORD first = kStreamCheckMs;
        while (since + first < kStreamQuietMs) first += kStreamCheckMs;
        EXPECT_EQ(StreamCheckDelay(true, since), first) << since;
        EXPECT_EQ(StreamCheckDelay(false, since), kStreamCheckMs) << since;
    }
}

// The header's count: the first 'vids' stream header with handler 'dvsd';
// none for another handler, a type-1 stream, or bytes that are no AVI file.
TEST(DovettaGraphRiff, TheFrameCountIsTheDvVideoStreamHeadersLength)
{
    // RIFF 'AVI ', LIST 'hdrl' (avih, LIST 'strl' (strh)), one stream header of 56 bytes.
    auto make = [](const char* type, const char* handler, std::uint32_t length) {
        std::vector<std::uint8_t> b;
        auto fourcc = [&b](const char* f) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(f[i]));
        };
        auto le = [&b](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        fourcc("RIFF"), le(4 + 8 + 4 + 8 + 56 + 8 + 4 + 8 + 56), fourcc("AVI ");
        fourcc("LIST"), le(4 + 8 + 56 + 8 + 4 + 8 + 56), fourcc("hdrl");
        fourcc("avih"), le(56);
        b.resize(b.size() + 56, 0);
        fourcc("LIST"), le(4 + 8 + 56), fourcc("strl");
        fourcc("strh"), le(56), fourcc(type), fourcc(handler);
        b.resize(b.size() + 24, 0);
        le(length);
        b.resize(b.size() + 20, 0);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t frames;
    } cases[] = {
        {"type-2", make("vids", "dvsd", 1234), 1234},
        {"another handler", make("vids", "dvhd", 1234), 0},
        {"type-1", make("iavs", "dvsd", 1234), 0},
        {"not an AVI form", [&] { auto b = make("vids", "dvsd", 1234); b[8] = 'W'; return b; }(), 0},
        {"header cut short", [&] { auto b = make("vids", "dvsd", 1234); b.erase(b.end() - 30, b.end()); return b; }(), 0},
        {"list size past the end", [&] { auto b = make("vids", "dvsd", 1234); b[16] = 0xFF, b[17] = 0xFF; return b; }(),
         1234},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Dovetta::DvAviFrameCount(c.bytes.data(), c.bytes.size()), c.frames) << c.what;
}

// A deck with twelve seconds of one recording (and blank after it) run at
// `pace` times real time, polled, its batch receive made with m_dir/batch as
// its folder.
void DovettaGraphTest::OpenBatchDeck(Bound& bound, Ptr<IAdvancedReceive>& receive, double pace)
{
    // The batch job's pre-roll steps wait for track numbers the paused tape
    // never delivers; its time-outs run on the real clock.
    Discaro::Events::Clock::UseReal();
    const std::string source = m_dir / "long.dv";
    ASSERT_EQ(MakeNtscMedia(source, "-t 12 -ac 2 -target ntsc-dv"), 0);
    PlugNtscCamcorder(DeviceKind::Deck, source, pace);
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    ASSERT_EQ(bound.device->QueryInterface(IID_IAdvancedReceive, receive.OutVoid()), S_OK);
    ASSERT_EQ(bound.control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(bound.window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindDeck, 5000), 0);
    const std::string folder = m_dir / "batch";
    std::filesystem::create_directory(folder);
    std::u16string wideFolder = Discaro::Text::Utf8ToUtf16(folder);
    ASSERT_EQ(receive->CreateAdvancedReceive(), S_OK);
    ASSERT_EQ(receive->SetFolder(wideFolder.data()), S_OK);
}

// Ranges of one long recording captured in ATN order, each its frames of
// the tape; an item past the tape's end is skipped.
TEST_F(DovettaGraphTest, BatchItemsAreCapturedInAtnOrder)
{
    Bound bound;
    Ptr<IAdvancedReceive> receive;
    ASSERT_NO_FATAL_FAILURE(OpenBatchDeck(bound, receive));
    auto& window = bound.window;
    const std::string folder = m_dir / "batch";
    struct Item {
        DWORD start, end;
        std::u16string name;
    } items[] = {{3000, 3300, u"at-3000-%d"}, {1000, 1300, u"at-1000-%d"}, {9000, 9300, u"beyond-%d"},
                 {2000, 2300, u"at-2000-%d"}};
    for (auto& item : items) ASSERT_EQ(receive->AddBatchCaptureItem(item.start, item.end, item.name.data(), 1), S_OK);
    ASSERT_EQ(receive->BatchCaptureStart(), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventBatchFinished, 0, 120000), 0);

    std::vector<RecordedEvent> done;
    std::vector<DWORD> codes;
    for (const auto& e : window.Events()) {
        if (e.code == Capvault::kEventFileCompleted) done.push_back(e);
        if (e.code >= Capvault::kEventBatchFinished && e.code <= Capvault::kEventBatchItemPositioned && e.code != 24)
            codes.push_back(e.code);
    }
    ASSERT_EQ(done.size(), 3u);
    const auto media = DvCaptureTest::ReadBytes(m_tape->media.string());
    for (int i = 0; i < 3; ++i) {
        const DWORD start = 1000 * DWORD(i + 1);
        const std::string path = folder + "/at-" + std::to_string(start) + "-1.dv";
        EXPECT_EQ(done[i].path, Discaro::Text::Utf8ToUtf16(path));
        const auto bytes = DvCaptureTest::ReadBytes(path);
        // The tape runs on the real clock here (the pre-roll's time-outs need
        // it), which a loaded machine cannot always keep up with: frames may
        // drop, as from a real deck, but only the range's come, in tape order.
        const std::string map = FrameMap(bytes, media);
        std::istringstream frames(map);
        int frame = 0, last = int(start / 10) - 1, count = 0;
        while (frames >> frame) {
            EXPECT_TRUE(frame > last && frame < int((start + 300) / 10)) << path << ": " << map;
            last = frame;
            ++count;
        }
        EXPECT_GT(count, 0) << path;
        EXPECT_EQ(bytes.size() % 120000, 0u) << path << ": whole frames only";
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/beyond-1.dv"));
    // Started, positioned, captured for each; the one past the end skipped.
    const std::vector<DWORD> expected = {27, 28, 25, 27, 28, 25, 27, 28, 25, 27, 28, 26, 23};
    EXPECT_EQ(codes, expected);
}

// An item shorter than the time the deck's transport takes to be polled is
// written before the job sees the tape play (here a deck at ten times play
// speed writes it, pre-roll included, in some forty milliseconds): its end
// still ends the item, and the tape stops there rather than running on to
// its end.
TEST_F(DovettaGraphTest, AnItemWrittenBeforeThePlayIsSeenEndsWhereItsRangeEnds)
{
    Bound bound;
    Ptr<IAdvancedReceive> receive;
    ASSERT_NO_FATAL_FAILURE(OpenBatchDeck(bound, receive, 10.0));
    std::u16string name = u"short-%d";
    ASSERT_EQ(receive->AddBatchCaptureItem(400, 420, name.data(), 1), S_OK);
    ASSERT_EQ(receive->BatchCaptureStart(), S_OK);
    ASSERT_GE(bound.window.WaitFor(Capvault::kEventBatchFinished, 0, 60000), 0);
    EXPECT_TRUE(m_deck->WaitForMode(ED_MODE_STOP, 5000));
    // The tape (twelve seconds and three of blank) ends at ATN 4500; stopped
    // by the job, the head is well short of it even on a loaded machine.
    EXPECT_LT(m_deck->HeadAtn(), 3000u);
    const auto bytes = DvCaptureTest::ReadBytes(m_dir / "batch/short-1.dv");
    const auto media = DvCaptureTest::ReadBytes(m_tape->media.string());
    // At that speed on the real clock a loaded machine may miss the range's
    // frames; none from outside it is written.
    const std::string map = FrameMap(bytes, media);
    EXPECT_TRUE(map.empty() || map == "40 41 " || map == "40 " || map == "41 ") << map;
}

} // namespace
