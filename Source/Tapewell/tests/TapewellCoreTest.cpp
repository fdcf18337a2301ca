// The capture package's core: capture events and time codes, the event
// source, the controller on a fake device, the cassette, the device base and
// its plug-in lookup on a fake finder, the message window, the waitable
// timer on the virtual clock and the event object.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "CapturingEventSource.h"
#include "Capvault/testing/FakeCapvault.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "Events/WinThread.h"
#include "LTimecode.h"
#include "TapewellAutoEvent.h"
#include "TapewellMessageReceiver.h"
#include "TapewellWaitableTimer.h"
#include "Utility/Exceptions.h"
#include "VideoCassette.h"
#include "VideoDevice.h"
#include "VideoDeviceController.h"
#include "VirtualTime.h"

using Varnis::LCapturingEvent;
using Varnis::LString;

namespace {

// Gives the text as a std::u16string, so that EXPECT_EQ compares it by value with the u"" literals
// below.
std::u16string Text(const LString& s)
{
    return s.GetString();
}

// Builds a time code whose rate and fraction words hold arbitrary non-zero values. A conversion
// that read them would give a different text from the one with zeros there, which the time code
// test also tries.
TIMECODE Word(DWORD frames)
{
    return TIMECODE{0x1234, 0x5678, frames};
}

// Collects what it hears.
struct Listener : SKSafeEventListener<LCapturingEvent> {
    // Events are stored as copies, so a test can look at them after the firing call has returned
    // and its event is gone.
    std::vector<LCapturingEvent> heard;
    // Optional hook, run inside the delivery after the event has been stored. It lets a test
    // change the source's listener list while an event is still on its way.
    std::function<void(const LCapturingEvent&)> also;
    void update(const LCapturingEvent& event) override
    {
        heard.push_back(event);
        if (also) also(event);
    }
};

} // namespace

// ---------------------------------------------------------------- events and time codes

TEST(TapewellCoreEvents, ProgressIsAPercentageIn32BitsBelowAHundred)
{
    // The percentage is position x 100 / total in whole numbers: 1 of 3 gives 100 / 3 = 33. A
    // total of 0 gives 0 instead of a division by zero, and results of 100 or more are held at 99,
    // so 100 of 100 still reads 99.
    struct Case {
        std::uint32_t position, total, percent;
    } cases[] = {
        {0, 1, 0},
        {5, 0, 0},
        {150, 100, 99},
        {99, 100, 99},
        {100, 100, 99},
        {1, 3, 33},
        // position x 100 wraps in 32 bits: 5,000,000,000 - 2^32 = 705,032,704.
        {50000000, 100000000, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LCapturingEvent(c.position, c.total).GetProgress(), c.percent) << c.position << "/" << c.total;
    EXPECT_EQ(LCapturingEvent(Varnis::TAPEWELL_EVENT_PROGRESS).GetProgress(), 0u) << "0 of 1";
}

TEST(TapewellCoreEvents, FireOperationsBuildTheirKinds)
{
    CapturingEventSource source;
    Listener listener;
    source.addListener(&listener);
    const LString path(u"/capture/Capture0101-001.dv");
    Tapewell::FireCaptureStarted(source);
    Tapewell::FireFileCaptured(source, path, 1700000000L, true);
    Tapewell::FireCaptureError(source, Varnis::TAPEWELL_ERROR_DISK_FULL);
    Tapewell::FireCaptureComplete(source, LCapturingEvent::CAPTURING_COMPLETE_EARLY);
    // The two numbers come back through different getters: 60000 as the record time and 3 as the
    // number of batch captures. Distinct values make a swap of the arguments show up.
    Tapewell::FireScanEnd(source, 60000, 3);
    // The flags differ on purpose: the first must arrive as the cleaning tape flag and the second
    // as the blank tape flag, which two equal values could not tell apart.
    Tapewell::FireCassetteMemoryEnd(source, 1000, true, false);
    Tapewell::FireProgress(source, 30, 60);
    // The flag says whether the piece was aborted: true must arrive as CAPTURING_COMPLETE_ABORTED,
    // false as CAPTURING_COMPLETE_NORMAL.
    Tapewell::FireBatchPieceEnd(source, true);
    Tapewell::FireBatchPieceEnd(source, false);
    Tapewell::FireFramesDropped(source, 12);
    // An ASSERT, because the checks below index the vector up to e[9]; going on with fewer events
    // would read past its end.
    ASSERT_EQ(listener.heard.size(), 10u);
    const auto& e = listener.heard;
    EXPECT_EQ(e[0].GetEventID(), Varnis::TAPEWELL_EVENT_FILE_STARTED);
    EXPECT_EQ(e[1].GetEventID(), Varnis::TAPEWELL_EVENT_FILE_CAPTURED);
    EXPECT_EQ(Text(e[1].GetCapturedFilename()), path.str());
    EXPECT_EQ(e[1].GetRecordingDate(), 1700000000L);
    EXPECT_TRUE(e[1].IsForceDividing());
    EXPECT_EQ(e[2].GetCapturingError(), Varnis::TAPEWELL_ERROR_DISK_FULL);
    EXPECT_EQ(e[3].GetEventID(), Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE);
    EXPECT_EQ(e[3].GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_EARLY);
    EXPECT_EQ(e[4].GetRecordTime(), 60000u);
    EXPECT_EQ(e[4].GetNumOfBatchCapturing(), 3u);
    EXPECT_FALSE(e[4].IsCleaningTape());
    EXPECT_EQ(e[5].GetEventID(), Varnis::TAPEWELL_EVENT_TAPE_INFORMATION);
    EXPECT_TRUE(e[5].IsCleaningTape());
    EXPECT_FALSE(e[5].IsBlankTape());
    EXPECT_EQ(e[5].GetNumOfBatchCapturing(), 0u);
    // 30 of 60 is 3000 / 60 = 50, so both numbers passed to FireProgress reach the event in the
    // right order.
    EXPECT_EQ(e[6].GetProgress(), 50u);
    EXPECT_EQ(e[7].GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
    EXPECT_EQ(e[8].GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_NORMAL);
    EXPECT_EQ(e[9].GetDoroppedFrames(), 12u);
    // A copy keeps every field.
    const LCapturingEvent copy(e[1]);
    EXPECT_EQ(Text(copy.GetCapturedFilename()), path.str());
    EXPECT_EQ(copy.GetRecordingDate(), e[1].GetRecordingDate());
    EXPECT_EQ(copy.IsForceDividing(), e[1].IsForceDividing());
    // The listener is declared after the source and so destroyed before it. Emptying the list
    // first leaves the source no pointer to a dead listener.
    source.removeAllListeners();
}

TEST(TapewellCoreEvents, TimecodeTextFromTheFrameWordAlone)
{
    // The word holds two decimal digits a byte: hours, minutes, seconds, frames. In the lowest
    // byte the top bit is the minus sign and the other seven are the frames, with 7F meaning that
    // no frames are shown. So C4 is a minus and 44, FF is a minus without frames, and 7F has
    // neither minus nor frames.
    struct Case {
        DWORD word;
        const char16_t* text;
    } cases[] = {
        {0x01023004, u" 01:02:30:04"}, {0x0102307F, u" 01:02:30"},    {0x010230C4, u"-01:02:30:44"},
        {0x010230FF, u"-01:02:30"},    {0x23595924, u" 23:59:59:24"}, {0x00000000, u" 00:00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(Varnis::LTimecode(Word(c.word)).GetTimecodeString()), c.text) << std::hex << c.word;
        // The rate and fraction words play no part.
        EXPECT_EQ(Text(Varnis::LTimecode(TIMECODE{0, 0, c.word}).GetTimecodeString()), c.text);
    }
    // Without a time code the text is dashes. A new object and one after Reset show the frames
    // place, while ResetNoFrameRate leaves it out.
    Varnis::LTimecode timecode;
    EXPECT_EQ(Text(timecode.GetTimecodeString()), u" --:--:--:--");
    timecode.ResetNoFrameRate();
    EXPECT_EQ(Text(timecode.GetTimecodeString()), u" --:--:--");
    timecode.SetTimecode(Word(0x01023004));
    // The copy is taken before the Reset and must keep its own time, so the two objects may not
    // share state.
    Varnis::LTimecode copy(timecode);
    timecode.Reset();
    EXPECT_EQ(Text(timecode.GetTimecodeString()), u" --:--:--:--");
    EXPECT_EQ(Text(copy.GetTimecodeString()), u" 01:02:30:04");
}

TEST(TapewellCoreEvents, RecordingDatesCrossFieldByField)
{
    // std::tm counts years from 1900 and months from 0. The fields are expected to cross as they
    // are, so the year word below is 126 and not a full year.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    const Capvault::RecordingDate36 d = Capvault::ToRecordingDate(t);
    // Looks at the structure as nine 32-bit words, 36 bytes together, to pin the order of the
    // fields and not just their values: seconds in word 0, the year in word 5, the daylight saving
    // flag in word 8. memcpy reads the bytes without an aliasing cast.
    std::int32_t words[9];
    std::memcpy(words, &d, sizeof words);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[5], 126);
    EXPECT_EQ(words[8], -1);
    // Both times stay non-const because mktime writes to its argument: it normalises the fields
    // and replaces a tm_isdst of -1 with what it finds for the local zone.
    std::tm back = Capvault::FromRecordingDate(d);
    // The event's date is mktime of the local time.
    std::tm copy = t;
    EXPECT_EQ(std::mktime(&back), std::mktime(&copy));
    // Pins the size at three pointers, so that a field added to the structure or a change of its
    // packing is noticed here.
    EXPECT_EQ(sizeof(Capvault::FileCompletedEvent), 3 * sizeof(void*));
}

// ---------------------------------------------------------------- event source

TEST(TapewellCoreSource, ListenersAddedTwiceHearTwiceAndChangesWaitForTheNextEvent)
{
    CapturingEventSource source;
    Listener a, b, late;
    source.addListener(&a);
    source.addListener(&a);
    // A null listener is ignored: the count below is 2, from the two entries for a.
    source.addListener(nullptr);
    EXPECT_EQ(source.countListeners(), 2);
    Tapewell::FireCaptureStarted(source);
    EXPECT_EQ(a.heard.size(), 2u);
    // Takes away one entry, not both, so a is still registered once and the next event raises its
    // count from 2 to 3.
    source.removeListener(&a);
    EXPECT_EQ(source.countListeners(), 1);
    // During a delivery: a listener added hears the next event, one removed
    // still hears this one.
    source.addListener(&b);
    // Runs while the second event is being delivered. a was registered before b, so b is taken off
    // the list before its turn and must still be called; late joins the list but must not hear
    // this event.
    a.also = [&](const LCapturingEvent&) {
        source.addListener(&late);
        source.removeListener(&b);
    };
    Tapewell::FireCaptureStarted(source);
    EXPECT_EQ(a.heard.size(), 3u);
    EXPECT_EQ(b.heard.size(), 1u);
    EXPECT_TRUE(late.heard.empty());
    // Without this the third event would run the hook again and register late a second time.
    a.also = nullptr;
    Tapewell::FireCaptureStarted(source);
    EXPECT_EQ(late.heard.size(), 1u);
    EXPECT_EQ(b.heard.size(), 1u);
    source.removeAllListeners();
}

namespace {

// The source's monitor, counted: how many threads sleep waiting to enter it.
class WatchedSource : public CapturingEventSource {
public:
    int Waiting() const { return waiters.load(); }
};

} // namespace

TEST(TapewellCoreSource, FiringWithoutListenersTakesNoLock)
{
    WatchedSource source;
    // Atomic because the threads spin on these flags: held says that the monitor is taken, release
    // lets the holder go, and fired says that the event came through.
    std::atomic<bool> held{false}, release{false}, fired{false};
    std::thread holder([&] {
        // Keeps the source's monitor until the lambda ends, which is after release has been set.
        SKSynchronized hold(&source);
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    std::thread firing([&] {
        Tapewell::FireCaptureStarted(source);
        fired = true;
    });
    // Either the event is through, or the firing thread sleeps at the
    // monitor the holder keeps: a fire that locks ends the wait too, as a
    // failure, instead of hanging the test.
    while (!fired && source.Waiting() == 0) std::this_thread::yield();
    // Must be read before release is set. Once the holder lets go, a fire that had been blocked on
    // the monitor would finish as well and look like one that took no lock.
    const bool firedWhileHeld = fired;
    release = true;
    holder.join();
    firing.join();
    // Checked after both joins, so the threads have ended whatever the outcome.
    EXPECT_TRUE(firedWhileHeld) << "the event waited for the monitor another thread held";
}

// ---------------------------------------------------------------- controller

TEST(TapewellCoreController, TranslatesTheStateItems)
{
    auto script = std::make_shared<Capvault::Fake::DeviceScript>();
    IUnknown* device = nullptr;
    ASSERT_EQ(Capvault::Fake::CreateDevice(script, IID_IUnknown, reinterpret_cast<void**>(&device)), S_OK);
    VideoDeviceController controller(device, kTransportStateTable, std::size(kTransportStateTable));
    // The controller holds a reference of its own, so the test can give up its pointer here and go
    // on using the controller.
    device->Release();
    // One raw value is fed to three state items at once, and each getter must translate it by its
    // own rule: 3 gives 1, 1 and 1, but 4 gives 2, 1 and 2. The transport result is not a fixed
    // offset either, as 14 gives 12 and 16 gives 15. Values without a translation, such as 17,
    // give 0.
    struct Case {
        HRESULT hr;
        DWORD value;
        int transport, medium, kind;
    } cases[] = {
        {E_FAIL, 9, 0, 0, 0}, // a failed read: item 1 stays 2, the others 0
        {S_OK, 0, 0, 0, 0},   {S_OK, 1, 0, 0, 0},   {S_OK, 2, 0, 2, 0},  {S_OK, 3, 1, 1, 1},
        {S_OK, 4, 2, 1, 2},   {S_OK, 5, 3, 0, 0},   {S_OK, 8, 6, 0, 0},  {S_OK, 9, 7, 0, 0},
        {S_OK, 14, 12, 0, 0}, {S_OK, 16, 15, 0, 0}, {S_OK, 17, 0, 0, 0},
    };
    for (const auto& c : cases) {
        script->states = {{1, {c.hr, c.value}}, {2, {c.hr, c.value}}, {3, {c.hr, c.value}}};
        EXPECT_EQ(controller.GetTransportState(), c.transport) << c.value;
        EXPECT_EQ(controller.GetMediumState(), c.medium) << c.value;
        EXPECT_EQ(controller.GetDeviceKind(), c.kind) << c.value;
    }
    // GetAtn passes the value of item 4 on untranslated. When the read fails it returns 0, even
    // though the script still supplies 291 with the error.
    script->states = {{4, {S_OK, 291}}};
    EXPECT_EQ(controller.GetAtn(), 291u);
    script->states = {{4, {E_FAIL, 291}}};
    EXPECT_EQ(controller.GetAtn(), 0u);
}

TEST(TapewellCoreController, SendsTheTransportCodesAndReadsTheTimecode)
{
    auto script = std::make_shared<Capvault::Fake::DeviceScript>();
    IUnknown* device = nullptr;
    ASSERT_EQ(Capvault::Fake::CreateDevice(script, IID_IUnknown, reinterpret_cast<void**>(&device)), S_OK);
    {
        // The inner scope destroys the controller before the object count is checked, so that what
        // remains is the test's own reference.
        VideoDeviceController controller(device, kTransportStateTable, std::size(kTransportStateTable));
        controller.Play();
        controller.Pause();
        controller.Stop();
        controller.Rewind();
        controller.FastForward();
        controller.PlayFastestForward();
        controller.PlaySlowestForward();
        controller.PlayFastestReverse();
        controller.PlaySlowestReverse();
        controller.StepForward();
        controller.StepReverse();
        // The commands are compared in the order of the calls. The codes run from 1 to 13, and
        // none of these methods sends 4 or 5.
        EXPECT_EQ(script->commands, (std::vector<DWORD>{1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13}));
        Varnis::LTimecode timecode;
        script->timecodeResult = S_OK;
        script->timecode = Word(0x01023004);
        controller.GetTimecode(timecode);
        EXPECT_EQ(Text(timecode.GetTimecodeString()), u" 01:02:30:04");
        // A failed read must clear the time code. The object still holds 01:02:30:04 from the read
        // before, and keeping it would show an old position as the present one.
        script->timecodeResult = E_FAIL;
        controller.GetTimecode(timecode);
        EXPECT_EQ(Text(timecode.GetTimecodeString()), u" --:--:--:--");
    }
    EXPECT_EQ(script->objects, 1) << "the controller gave its reference back";
    device->Release();
    EXPECT_EQ(script->objects, 0);
}

TEST(TapewellCoreController, RefusesADeviceWithoutControl)
{
    auto script = std::make_shared<Capvault::Fake::DeviceScript>();
    script->noControl = true;
    IUnknown* device = nullptr;
    ASSERT_EQ(Capvault::Fake::CreateDevice(script, IID_IUnknown, reinterpret_cast<void**>(&device)), S_OK);
    // A try block instead of EXPECT_THROW, because the text of the exception is checked too. It
    // names the constructor that refused the device.
    try {
        VideoDeviceController controller(device, kTransportStateTable, std::size(kTransportStateTable));
        ADD_FAILURE() << "built without IBasicDeviceControl";
    } catch (const Varnis::InstantiationException& e) {
        EXPECT_STREQ(e.what(), "VideoDeviceController::VideoDeviceController");
    }
    // The reference from CreateDevice is still the test's after the constructor has thrown, so it
    // is released here.
    device->Release();
}

TEST(TapewellCoreController, ACassetteStateChangeForgetsTheScan)
{
    VideoCassette cassette;
    cassette.SetScanResults(90000, {{0, 120, 1000, 0}, {240, 480, 2000, 0}});
    EXPECT_EQ(cassette.GetScanResults().size(), 2u);
    // Setting the state drops both parts of the scan, the list of pieces and the recorded duration
    // of 90000, since they describe the tape as it was before.
    cassette.SetCassetteState(1);
    EXPECT_TRUE(cassette.GetScanResults().empty());
    EXPECT_EQ(cassette.GetRecordedDuration(), 0u);
    // The duration can also be set without a scan, and doing so leaves the cassette state at 1.
    cassette.SetRecordedDuration(5);
    EXPECT_EQ(cassette.GetRecordedDuration(), 5u);
    EXPECT_EQ(cassette.GetCassetteState(), 1);
}

// ---------------------------------------------------------------- device base

namespace {

// Overrides just a few methods, so that the other calls the test makes run the code of VideoDevice
// itself.
class BareDevice : public VideoDevice {
public:
    bool Open(int, int, bool) override { return false; }
    void NotifyCaptureComplete(LCapturingEvent::CAPTURING_COMPLETE_CAUSE) override { }
    int GetVideoSystem() override { return 0; }
    int GetDeviceType() override { return 0; }
};

// The argument arrives as an untyped pointer to a 32-bit code. The value is copied out during the
// call, so nothing depends on how long the pointer stays good.
struct CodeObserver : SKObserver {
    std::vector<std::int32_t> codes;
    void update(SKObservable*, void* argument) override { codes.push_back(*static_cast<std::int32_t*>(argument)); }
};

} // namespace

TEST(TapewellCoreDevice, BaseSlotsAreSilentButTheScanResults)
{
    BareDevice device;
    EXPECT_EQ(device.GetTransportState(), 0);
    EXPECT_FALSE(device.ScanTape(true));
    EXPECT_FALSE(device.CaptureBatchPiece(0, 10, false));
    EXPECT_EQ(device.GetRecordedDuration(), 0u);
    // Unlike its neighbours, this getter has no neutral value to return without a cassette: it
    // throws, with the method's name as the text.
    try {
        device.GetScanResults();
        ADD_FAILURE() << "the base has no cassette";
    } catch (const Varnis::NullPointerException& e) {
        EXPECT_STREQ(e.what(), "GetScanResults");
    }
}

TEST(TapewellCoreDevice, ObserversAndListenersOfTheCommonFields)
{
    VideoDeviceCommon common;
    CodeObserver observer;
    Listener pub, internal;
    common.AddObserver(&observer);
    // Removing a null observer must leave the list as it is; the code 7 sent next still reaches
    // the observer.
    common.RemoveObserver(nullptr);
    common.observers.NotifyCode(7);
    EXPECT_EQ(observer.codes, std::vector<std::int32_t>{7});
    common.RemoveAllObservers();
    common.observers.NotifyCode(8);
    EXPECT_EQ(observer.codes.size(), 1u) << "nobody hears after RemoveAllObservers";
    // The flag chooses between two separate sources: true registers with internalEvents, false
    // with the public one. An event fired on internalEvents must therefore not reach pub. Removal
    // needs the same flag, or it would search the other list.
    common.AddCapturingEventListener(&pub, false);
    common.AddCapturingEventListener(&internal, true);
    Tapewell::FireCaptureStarted(common.internalEvents);
    EXPECT_TRUE(pub.heard.empty());
    EXPECT_EQ(internal.heard.size(), 1u);
    common.RemoveCapturingEventListener(&internal, true);
    common.RemoveCapturingEventListener(&pub, false);
    EXPECT_EQ(common.streamFlag, 2);
    EXPECT_EQ(common.wide, 2);
}

TEST(TapewellCoreDevice, CaptureFileNameFromTheLocalTime)
{
    LString name;
    // The numbers are joined with leading zeros, two digits for the first five and three for the
    // last: 12, 01, 09, 05, 07, 003. The "-%03d" at the end stays in the name unformatted, as a
    // place for a number to be filled in later.
    MakeCaptureFileName(name, 12, 1, 9, 5, 7, 3);
    EXPECT_EQ(Text(name), u"Capture1201090507003-%03d");
    MakeCaptureFileName(name, 2, 3, 14, 5, 9, 47);
    EXPECT_EQ(Text(name), u"Capture0203140509047-%03d");
    // Without numbers the name comes from the current time, so its length is checked and not its
    // digits: 7 letters, 10 digits, 3 digits and the 5 characters of "-%03d" make 25.
    MakeCaptureFileName(name);
    EXPECT_EQ(name.GetLength(), 25);
}

// ---------------------------------------------------------------- lookup

namespace {

constexpr CLSID kFirstPlugin = Capvault::PluginId(0x0227AA01);
constexpr CLSID kSecondPlugin = Capvault::PluginId(0x0227AA02);

// The scripts are shared between the test and the fakes, so a test can change a script at any
// point and read its counters afterwards. They stand before the plug-in classes because members
// are initialised in order of declaration and the classes take the scripts. The finder itself is
// left to the test, which allows a case without one.
struct World {
    std::shared_ptr<Capvault::Fake::FinderScript> finder = std::make_shared<Capvault::Fake::FinderScript>();
    std::shared_ptr<Capvault::Fake::PluginScript> first = std::make_shared<Capvault::Fake::PluginScript>();
    std::shared_ptr<Capvault::Fake::PluginScript> second = std::make_shared<Capvault::Fake::PluginScript>();
    Capvault::Fake::PluginClass firstClass{kFirstPlugin, first};
    Capvault::Fake::PluginClass secondClass{kSecondPlugin, second};
};

} // namespace

TEST(TapewellCoreLookup, TakesTheFirstMonikerOfTheFirstClassThatHasOne)
{
    World world;
    Capvault::Fake::Finder finder(world.finder);
    auto device = std::make_shared<Capvault::Fake::DeviceScript>();
    // Two devices in the second class and none in the first: the lookup has to go past the first
    // class and then take device0, not the later one.
    world.second->devices = {device, std::make_shared<Capvault::Fake::DeviceScript>()};
    world.finder->classes = {kFirstPlugin, kSecondPlugin};
    VideoDeviceFinder lookup(0);
    ASSERT_TRUE(lookup.Find());
    EXPECT_EQ(world.first->created, 1) << "the first class was asked and had no device";
    EXPECT_EQ(world.second->created, 1);
    // A capacity of 2, every slot filled, the DV formats in order.
    ASSERT_EQ(world.finder->asked.size(), 2u);
    EXPECT_EQ(world.finder->asked[0], Capvault::kFormatDv525);
    EXPECT_EQ(world.finder->asked[1], Capvault::kFormatDv625);
    EXPECT_EQ(Discaro::Com::DisplayNameOf(lookup.GetMoniker()), u"@fake:device0");
    // The second Find answers from the moniker it holds. The finder's count stays at 1, so no new
    // query was made.
    EXPECT_TRUE(lookup.Find()) << "a moniker held is kept";
    EXPECT_EQ(world.finder->created, 1);
    // The device binds from it.
    VideoDeviceCommon common;
    common.Bind(lookup.GetMoniker(), "DvVideoDevice::DvVideoDevice");
    EXPECT_EQ(device->objects, 1);
    // Bind left a reference in common.plugin, which the test gives back itself.
    common.plugin->Release();
}

TEST(TapewellCoreLookup, SkipsClassesThatFailAndAsksTapexFormats)
{
    World world;
    Capvault::Fake::Finder finder(world.finder);
    // The first class has a device to offer but fails to enumerate, so a successful lookup has to
    // come from the second class.
    world.first->enumResult = E_FAIL;
    world.first->devices = {std::make_shared<Capvault::Fake::DeviceScript>()};
    world.second->devices = {std::make_shared<Capvault::Fake::DeviceScript>()};
    // The leading id belongs to no class that World sets up, so creating it fails. The lookup must
    // go on to the next id and not give up.
    world.finder->classes = {Capvault::PluginId(0x0227AAFF), kFirstPlugin, kSecondPlugin};
    VideoDeviceFinder lookup(1);
    ASSERT_TRUE(lookup.Find());
    EXPECT_EQ(world.finder->asked, (std::vector<GUID>{Capvault::kFormatTpx1, Capvault::kFormatTpx2}));
    EXPECT_EQ(world.second->created, 1);
}

TEST(TapewellCoreLookup, FailsWithoutFinderClassOrType)
{
    World world;
    world.first->devices = {std::make_shared<Capvault::Fake::DeviceScript>()};
    {
        // No fake finder exists yet in this block. Find must return false without falling back on
        // the plug-in classes, though the first one has a device.
        VideoDeviceFinder lookup(0);
        EXPECT_FALSE(lookup.Find()) << "no finder";
        EXPECT_EQ(world.first->created, 0) << "no class touched";
    }
    Capvault::Fake::Finder finder(world.finder);
    world.finder->classes = {kFirstPlugin};
    // Finder, class and device are present now, so the type 2 alone makes the lookup fail, and it
    // does so before a plug-in is created.
    VideoDeviceFinder other(2);
    EXPECT_FALSE(other.Find());
    EXPECT_EQ(world.first->created, 0);
    // A failing query is told apart from an empty answer: it throws std::bad_alloc, while a finder
    // that works but lists no classes makes Find return false.
    world.finder->result = E_FAIL;
    VideoDeviceFinder failing(0);
    try {
        failing.Find();
        ADD_FAILURE() << "a failed query throws";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    world.finder->result = S_OK;
    world.finder->classes = {};
    VideoDeviceFinder none(0);
    EXPECT_FALSE(none.Find());
}

TEST(TapewellCoreLookup, PluginFunctionListsAreFull)
{
    // The list has a fixed capacity of 2. Two formats fill it, and a third must throw instead of
    // writing past the end, even though it repeats one already there.
    PluginFunction functions(2);
    functions.SetFunction(Capvault::kFormatDv525);
    functions.SetFunction(Capvault::kFormatDv625);
    EXPECT_EQ(functions.List().dwFunctions, 2u);
    try {
        functions.SetFunction(Capvault::kFormatDv525);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "PluginFunction::SetFunction");
    }
}

// ---------------------------------------------------------------- message window

namespace {

// Atomic because the window procedure writes these on the receiver's thread while the test reads
// them on its own.
std::atomic<DWORD> g_procThread{0};
std::atomic<int> g_procCalls{0};

// wParam carries the address of the sender's DWORDs, not a copy. That works because a send keeps
// the sender waiting until this returns; with a posted message the array could be gone by then.
// The result mixes both parameters, words[1] + lParam, to prove that they arrived: 29 + 3 = 32.
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == Tapewell::DeviceEventMessage()) {
        g_procThread = GetCurrentThreadId();
        ++g_procCalls;
        const auto* words = reinterpret_cast<const DWORD*>(wParam);
        return static_cast<LRESULT>(words[1] + lParam);
    }
    // Other messages need the default handling, among them those sent while the window is being
    // created, which would fail without it.
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TEST(TapewellCoreReceiver, OneWindowPerObjectAndClassName)
{
    // An id of 0 would be the same as WM_NULL, so CountingProc could not tell a device event from
    // an empty message.
    ASSERT_NE(Tapewell::DeviceEventMessage(), 0u);
    ASSERT_NE(Tapewell::ReceiverPrivateMessage(), 0u);
    ASSERT_NE(Tapewell::PluginEventMessage(), 0u);
    ASSERT_NE(Tapewell::PnPReceiverMessage(), 0u);
    {
        TapewellMessageReceiver receiver;
        // A refused Create leaves the receiver unused: the next call, with a procedure and the
        // same class name, succeeds.
        EXPECT_EQ(receiver.Create(nullptr, LString(u"TapewellTestClass")), nullptr);
        HWND window = receiver.Create(&CountingProc, LString(u"TapewellTestClass"));
        ASSERT_NE(window, nullptr);
        // The class name is a new one, so the refusal comes from the receiver already having its
        // window.
        EXPECT_EQ(receiver.Create(&CountingProc, LString(u"TapewellTestClass2")), nullptr) << "a second Create";
        TapewellMessageReceiver twin;
        // Here the object is fresh and the name is taken: the first receiver is still alive and
        // holds the class.
        EXPECT_EQ(twin.Create(&CountingProc, LString(u"TapewellTestClass")), nullptr) << "a second of one name";
        // A plug-in's send is handled on the receiver's own thread.
        DWORD words[2] = {1, 29};
        DWORD_PTR result = 0;
        // The time limit of 10 seconds turns a receiver thread that does not answer into a failed
        // test instead of a hang. The return value tells whether the send succeeded, and the
        // procedure's own answer comes back in result.
        ASSERT_NE(SendMessageTimeoutW(window, Tapewell::DeviceEventMessage(), reinterpret_cast<WPARAM>(words), 3,
                                      SMTO_NORMAL, 10000, &result),
                  0);
        EXPECT_EQ(result, 32u);
        EXPECT_NE(g_procThread.load(), GetCurrentThreadId());
        EXPECT_EQ(g_procCalls, 1);
    }
    // Both gone: the name is free again.
    TapewellMessageReceiver again;
    HWND window = again.Create(&CountingProc, LString(u"TapewellTestClass"));
    EXPECT_NE(window, nullptr);
}

TEST(TapewellCoreReceiver, DeviceEventsFromAFakePluginReachTheWindowThread)
{
    // The counter is shared with the test above, so it starts again from 0 here.
    g_procCalls = 0;
    TapewellMessageReceiver receiver;
    HWND window = receiver.Create(&CountingProc, LString(u"TapewellEventClass"));
    ASSERT_NE(window, nullptr);
    auto script = std::make_shared<Capvault::Fake::DeviceScript>();
    IBasicDevice* device = nullptr;
    ASSERT_EQ(Capvault::Fake::CreateDevice(script, IID_IBasicDevice, reinterpret_cast<void**>(&device)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(device->RegisterNotifyWindow(window, &cookie), S_OK);
    // The count is checked right after the call without waiting, so SendEvent must not return
    // before the window procedure has run.
    script->SendEvent(Capvault::kEventTransportChanged, 5);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_NE(g_procThread.load(), GetCurrentThreadId());
    // The cookie from the registration identifies the window to drop. The same event sent again
    // must leave the count at 1.
    device->UnregisterNotify(cookie);
    script->SendEvent(Capvault::kEventTransportChanged, 5);
    EXPECT_EQ(g_procCalls, 1) << "an unregistered window hears nothing";
    device->Release();
}

// ---------------------------------------------------------------- timer and event

namespace {

struct TickObserver : SKObserver {
    std::vector<std::uint32_t> elapsed;
    std::vector<DWORD> at;
    // How long the observer keeps the timer's thread in each notification, to imitate slow work; 0
    // returns at once.
    DWORD busyMs = 0;
    // A manual reset event, so it stays set after the third tick however late the test begins to
    // wait.
    HANDLE third = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~TickObserver() override { CloseHandle(third); }
    void update(SKObservable*, void* argument) override
    {
        elapsed.push_back(*static_cast<std::uint32_t*>(argument));
        at.push_back(GetTickCount());
        if (busyMs) Sleep(busyMs);
        // Set after both vectors have been extended, so a test woken by it finds three entries.
        if (elapsed.size() == 3) SetEvent(third);
    }
};

} // namespace

TEST(TapewellCoreTimer, TicksCountFromTheStartOnTheClock)
{
    // With 100 ms of work the first tick comes at 1000 and its notification ends at 1100, so the
    // second comes at 2100, ends at 2200, and the third comes at 3200. The figures are the time
    // since the start, not the number of ticks times the period.
    struct Case {
        DWORD busy;
        std::vector<std::uint32_t> elapsed;
    } cases[] = {
        {0, {1000, 2000, 3000}},
        // Each tick follows the end of the previous notification by a period.
        {100, {1000, 2100, 3200}},
    };
    for (const auto& c : cases) {
        VirtualTime virtualTime;
        TickObserver observer;
        observer.busyMs = c.busy;
        auto* timer = new TapewellWaitableTimer(1000, &observer);
        const DWORD start = GetTickCount();
        timer->Start();
        ASSERT_EQ(WaitForSingleObject(observer.third, 60000), WAIT_OBJECT_0);
        timer->Stop();
        ASSERT_GE(observer.elapsed.size(), 3u);
        // The timer runs on until Stop, so further ticks may have been recorded after the third;
        // the comparison needs the first three.
        observer.elapsed.resize(3);
        EXPECT_EQ(observer.elapsed, c.elapsed);
        // Checks the reported time against the clock itself: the first tick must arrive 1000 ms
        // after the start, not merely claim it.
        EXPECT_EQ(observer.at[0] - start, c.elapsed[0]);
    }
}

TEST(TapewellCoreTimer, RunsWithoutObserverAndStopsAtOnce)
{
    VirtualTime virtualTime;
    auto* timer = new TapewellWaitableTimer(1000, nullptr);
    timer->Start();
    // Passes the ticks at 1000 and 2000, which have nobody to notify, and ends halfway through the
    // third period. A Stop that waited for the next tick would move the clock on by 500 ms.
    Sleep(2500);
    const DWORD before = GetTickCount();
    timer->Stop();
    EXPECT_EQ(GetTickCount(), before) << "the stop ends the wait at once";
}

TEST(TapewellCoreTimer, AutoEventKeepsItsKindAndState)
{
    // The first flag chooses manual reset, the second the initial state. Waits with a time of 0
    // just test the event: the manual one stays set through both, while the first wait on the
    // automatic one uses up its signal and the second times out.
    TapewellAutoEvent manual(true, true);
    EXPECT_EQ(WaitForSingleObject(manual.m_hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.m_hEvent, 0), WAIT_OBJECT_0) << "manual reset stays set";
    TapewellAutoEvent automatic(false, true);
    EXPECT_EQ(WaitForSingleObject(automatic.m_hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic.m_hEvent, 0), WAIT_TIMEOUT);
}
