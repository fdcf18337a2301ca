// The Tapex device object's graphs over a simulated deck: the capture graph
// over a camcorder transport stream of three recordings (a file per
// recording, together the tape's packets less the DITs, with the writer's
// events as device events), the scene scan, files written back to tape and
// captured again, the decode property and the property page over the
// device; the receive settings checked on the caller's thread.
#include <atomic>
#include <functional>

#include "Events/WinThread.h"

#include "MediaGraph/PropertyPage.h"
#include "TessaroGraphFixture.h"

using namespace TessaroGraphTesting;

namespace {

// Polling on and the deck known, then played up to atn and stopped there.
void PollThenStopAt(IBasicDeviceControl& control, EventWindow& window, SimTapeDeck& deck, std::uint32_t atn)
{
    ASSERT_EQ(control.SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindDeck, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, 0, 5000, 0, true), 0);
    ASSERT_EQ(control.DoCommand(Capvault::kCommandPlay), S_OK);
    for (int i = 0; i < 500 && deck.HeadAtn() < atn; ++i) Sleep(10);
    ASSERT_EQ(control.DoCommand(Capvault::kCommandStop), S_OK);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 5000));
}

// A scan with the parameter: each scene's first and last picture, of the
// size given, in the tape's order, every one before the completion (or,
// from: the scenes' pairs from some scene on).
void ScanAndCheck(IMediaInformation& media, EventWindow& window, DWORD parameter,
                  const std::vector<ULONG_PTR>& sceneOrder, int width, int height, bool whole = true)
{
    const std::size_t from = window.Events().size();
    ASSERT_EQ(media.ScanTape(parameter), S_OK);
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
    std::vector<ULONG_PTR> scenes, expected;
    for (const RecordedEvent& e : pictures) scenes.push_back(e.scene);
    for (ULONG_PTR s : sceneOrder) expected.insert(expected.end(), {s, s});
    std::string seen;
    for (std::size_t k = from; k < events.size(); ++k)
        seen += " " + std::to_string(events[k].code) + ":" + std::to_string(events[k].value) + ":" +
            std::to_string(events[k].scene);
    if (whole) {
        ASSERT_EQ(scenes, expected) << "events:" << seen;
    } else {
        ASSERT_GE(scenes.size(), 2u) << "events:" << seen;
        ASSERT_LE(scenes.size(), expected.size()) << "events:" << seen;
        ASSERT_TRUE(std::equal(scenes.begin(), scenes.end(), expected.end() - std::ptrdiff_t(scenes.size())))
            << "events:" << seen;
    }
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const auto& dib = pictures[k].picture;
        ASSERT_GE(dib.size(), 40u) << k;
        std::int32_t header[3];
        std::memcpy(header, dib.data(), sizeof header);
        EXPECT_EQ(header[1], width) << k;
        EXPECT_EQ(std::abs(header[2]), height) << k;
        EXPECT_GE(dib.size(), 40u + std::size_t(width) * std::size_t(height) * 3) << k;
    }
    // The scene moves: its first and last pictures differ.
    for (std::size_t k = 0; k < pictures.size(); k += 2) EXPECT_NE(pictures[k].picture, pictures[k + 1].picture) << k;
}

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
    // At about twice play speed: a scan shows the tape at its fastest.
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

    // Start inside the second recording: the scan rewinds first.
    ASSERT_NO_FATAL_FAILURE(
        PollThenStopAt(*control.Get(), window, *m_deck, m_ditAtns.at(0) + AtnPerFrame(StreamKind::Ts525)));
    ASSERT_NO_FATAL_FAILURE(ScanAndCheck(*media.Get(), window, 0x201, {7, 8, 9}, 180, 120)); // quarter size
}

// Pictures larger than the nominal size (a 960 x 720 stream at half size:
// 480 x 360, two thirds more than the nominal buffer) are taken whole into
// buffers of the size the decoder asks for. A decoder slowed down (by a
// sanitizer, beside other tests) was seen to tell no start of the first
// scene: the pairs are checked from some scene on.
TEST_F(TessaroGraphTest, AScanOfPicturesLargerThanTheNominalSizeTakesThemWhole)
{
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10, 7, 2.0, 960, 720), Recording(25, 8, 2.0, 960, 720)}, 8.0));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);
    ASSERT_NO_FATAL_FAILURE(PollThenStopAt(*control.Get(), window, *m_deck, 10 * AtnPerFrame(StreamKind::Ts525)));
    ASSERT_NO_FATAL_FAILURE(ScanAndCheck(*media.Get(), window, 0x101, {7, 8}, 480, 360, false)); // half size
}

// Two files sent back onto a blank tape in record are recorded in order and
// captured again unchanged; a list that cannot be read to its end is an
// early end.
TEST_F(TessaroGraphTest, FilesWrittenBackAreRecordedAndCapturedAgain)
{
    TakePartInClock();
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

    // Captured again as one file (without a preview, which would take the
    // real-time capture's time): the two files' packets less the DIT.
    Ptr<IBasicPreview> preview;
    ASSERT_EQ(device->QueryInterface(IID_IBasicPreview, preview.OutVoid()), S_OK);
    ASSERT_EQ(preview->SetVisible(3), S_OK);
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

// A write-back's connection, start, end and stop hold the device lock, then
// the graph lock, the order every other use keeps: another thread asking
// the device all the while for the tape's position (the command worker reads
// it under the device lock) and for the decode property (the graph lock, on
// the asking thread) is answered throughout, and the write-back starts
// and completes.
TEST_F(TessaroGraphTest, AWriteBackRunsWhileAnotherThreadAsksTheDevice)
{
    TakePartInClock();
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10, -1, 1.5)}, 1.5, true));
    const std::string file = m_dir / "back.ts";
    std::ofstream(file, std::ios::binary).write(m_media.data(), std::streamsize(m_media.size()));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicTransmit> transmit;
    ASSERT_EQ(device->QueryInterface(IID_IBasicTransmit, transmit.OutVoid()), S_OK);
    Ptr<IM2TSPluginOriginal> original;
    ASSERT_EQ(device->QueryInterface(IID_IM2TSPluginOriginal, original.OutVoid()), S_OK);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandRecord), S_OK);
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_RECORD, 5000));

    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::atomic<DWORD> slowest{0};
    // Made taking part in the clock, the asker asks from the start, and
    // time stands still while it runs: how long it waited for an answer
    // is the device's time, not its own turn on a loaded machine.
    std::function<void()> ask = [&] {
        while (!stop) {
            const DWORD start = GetTickCount();
            DWORD atn = 0, value = 0;
            control->GetState(Capvault::kItemAtn, &atn);
            original->GetVideoDecodeProperty(&value);
            const DWORD took = GetTickCount() - start;
            if (took > slowest) slowest = took;
            ++answers;
        }
    };
    const HANDLE asker = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { return (*static_cast<std::function<void()>*>(p))(), 0; }, &ask, 0, nullptr);
    ASSERT_TRUE(asker);
    std::u16string name = Discaro::Text::Utf8ToUtf16(file);
    const std::size_t from = window.Events().size();
    const DWORD startAsked = GetTickCount();
    EXPECT_EQ(transmit->Create(name.data()), S_OK);
    EXPECT_EQ(transmit->TransmitStart(), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackStarted, 0, 5000, from, true), 0);
    const DWORD startedAfter = GetTickCount() - startAsked;
    const int answeredBefore = answers;
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackCompleted, 0, 20000, from), 0);
    // Started over: the running graph is destroyed and reported ended.
    EXPECT_EQ(transmit->Create(name.data()), S_OK);
    EXPECT_EQ(transmit->TransmitStart(), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackStarted, 0, 5000, window.Events().size(), true), 0);
    const std::size_t again = window.Events().size();
    EXPECT_EQ(transmit->Create(name.data()), S_OK);
    EXPECT_GE(window.WaitFor(Capvault::kEventWriteBackError, Capvault::kErrorGeneral, 5000, again), 0);
    stop = true;
    EXPECT_EQ(WaitForSingleObject(asker, 10000), WAIT_OBJECT_0);
    WaitForSingleObject(asker, INFINITE); // it uses this frame's objects
    CloseHandle(asker);
    EXPECT_LT(startedAfter, 3000u);
    EXPECT_GT(answers, answeredBefore);
    EXPECT_LT(slowest, 3000u) << answers << " answers";
    EXPECT_GE(m_deck->RecordedFrames(), m_media.size() / m_frameBytes);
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

    // A capture graph without a preview has no decoder to answer.
    Ptr<IBasicPreview> preview;
    ASSERT_EQ(device->QueryInterface(IID_IBasicPreview, preview.OutVoid()), S_OK);
    ASSERT_EQ(preview->SetVisible(3), S_OK);
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    ASSERT_EQ(receive->Create(), S_OK);
    HRESULT hr = S_OK;
    for (int i = 0; i < 100 && (hr = original->GetVideoDecodeProperty(&value)) == S_OK; ++i) Sleep(10);
    EXPECT_EQ(hr, E_FAIL);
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
