// The DV camcorder plug-in over simulated camcorders: registration in the
// test's stores, enumeration and monikers, device properties, the device
// object's polling and events, its exclusive hold across processes and the
// AV/C lock between processes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/CapvaultInterfaces.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Capvault/testing/AvcLog.h"
#include "Capvault/testing/EventWindow.h"
#include "Registry/Registry.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

using Discaro::Com::Ptr;
using namespace Discaro::TapeDriver;
using Discaro::Registry::Hive;
using Discaro::Registry::Store;

namespace {

// Drives the DV plug-in through its COM interfaces while simulated decks sit on the process-wide
// TapeBus. Suite setup loads the framework and plug-in modules and registers them for the current
// user. A test then plugs decks, finds their monikers by display name, binds one to a device and
// works it through its control interface, with events arriving at a window. Bus and registration
// outlive a single test, so decks are unplugged at teardown and a test that unregisters the
// plug-in registers it again. The tests with a second process fork before they bind anything, and
// use pipes to agree on when each side is ready.
HRESULT RegisterModule(const char* path, const char* entry = "DllRegisterServer")
{
    // The handle is not closed, so the module's code stays loaded for the objects created from it
    // later.
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    // A module that does not load and an entry that is not found both end in E_FAIL, so callers
    // need only compare with S_OK.
    return call ? call() : E_FAIL;
}

constexpr char16_t kDeviceProperties[] = u"Software\\Tervane\\Capvault\\MSDV Plugin\\Device Property";

class DovettaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Chosen before either module registers, because the tests look for the resulting keys in
        // the current user's hive.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(RegisterModule(CAPTURE_FRAMEWORK_MODULE), S_OK);
        ASSERT_EQ(RegisterModule(DOVETTA_MODULE), S_OK);
    }

    void TearDown() override
    {
        // The bus is one instance for the whole process. A deck left on it would turn up in the
        // next test's enumeration, and the case that expects E_FAIL from an empty bus would break.
        for (auto& d : m_decks) TapeBus::Instance().Unplug(d);
    }

    // A tape of recorded frames (a sparse media file) and blank after them.
    std::shared_ptr<SimTapeCassette> Tape(StreamKind kind = StreamKind::Dv625, std::uint32_t frames = 300)
    {
        const std::uint32_t bytes = StreamFrameBytes(kind, 0), apf = AtnPerFrame(kind);
        // Named by process too: the cross-process cases fork after the
        // folder is made, and both halves make their tapes in it.
        const auto media =
            m_dir / ("tape" + std::to_string(::getpid()) + "-" + std::to_string(m_tapes++) + ".media");
        { std::ofstream(media, std::ios::binary); }
        // resize_file works only on an existing file, hence the empty one made just before.
        // Growing it gives zero bytes for every frame without writing them.
        std::filesystem::resize_file(media, std::uint64_t(frames) * bytes);
        SimTapeCassette tape;
        tape.kind = kind;
        tape.frameBytes = bytes;
        tape.media = media;
        // Positions are counted in ATNs, not frames. At the 12 ATNs a frame that the polling test
        // uses for Dv625, 300 frames put the start of the blank stretch at 3600.
        tape.stretches.push_back({0, frames * apf, true, 0});
        tape.stretches.push_back({frames * apf, 2 * frames * apf, false, 0});
        std::string error;
        const auto index = media + ".index";
        // The tape is saved and loaded back, so the deck plays what LoadTape returns. A failure is
        // recorded with its text, and a failed load hands the caller a null tape.
        EXPECT_TRUE(SaveTape(tape, index, &error)) << error;
        auto loaded = LoadTape(index, &error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    std::shared_ptr<SimTapeDeck> Plug(DeviceKind kind, StreamKind system, std::uint64_t eui, SimTapeTiming timing = {})
    {
        DeviceIdentity id;
        id.kind = kind;
        // The low byte of the EUI-64 in decimal: an id ending in AB44 gives 0x44, so "Sim Model
        // 68". The property test expects this very text as a description.
        id.model = "Sim Model " + std::to_string(eui & 0xFF);
        id.eui64 = eui;
        id.system = system;
        // Set whatever the caller passed in; the other timing fields, such as avcAnswerMs, keep
        // the caller's values.
        timing.commandLatencyMs = 100;
        auto deck = std::make_shared<SimTapeDeck>(id, timing);
        // The cassette goes in before the deck joins the bus, so the plug-in meets a deck that is
        // already loaded.
        deck->Insert(Tape(system));
        TapeBus::Instance().Plug(deck);
        m_decks.push_back(deck);
        return deck;
    }

    // Gives a null list when the plug-in cannot be created or has nothing to enumerate. The result
    // is written only if the plug-in was created, so a caller should give its variable a starting
    // value that the test can tell apart.
    static Ptr<IEnumMoniker> Enumerate(HRESULT* result = nullptr)
    {
        Ptr<IDeviceEnum> plugin;
        EXPECT_EQ(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum,
                                   plugin.OutVoid()),
                  S_OK);
        Ptr<IEnumMoniker> list;
        if (!plugin) return list;
        const HRESULT hr = plugin->CreateEnumrator(list.Out());
        if (result) *result = hr;
        return list;
    }

    // The plug-in's moniker of a deck.
    static Ptr<IMoniker> MonikerOf(const SimTapeDeck& deck)
    {
        // The display name is the only link between a simulated deck and its moniker, so decks
        // used together need different names.
        const std::u16string wanted = u"DVPlugin.DVDeviceMoniker:" + DeviceDisplayName(deck);
        Ptr<IEnumMoniker> list = Enumerate();
        Ptr<IMoniker> m;
        // Each call walks a new enumeration, so a deck plugged a moment ago can be found; without
        // a match the result is null.
        while (list && list->Next(1, m.Out(), nullptr) == S_OK)
            if (Discaro::Com::DisplayNameOf(m.Get()) == wanted) return m;
        return {};
    }

    static HRESULT Bind(const SimTapeDeck& deck, Ptr<IBasicDevice>& device)
    {
        Ptr<IMoniker> m = MonikerOf(deck);
        // A deck that was not found gives E_UNEXPECTED, apart from the E_FAIL of a refused bind.
        // The tests of the exclusive hold rely on that difference.
        if (!m) return E_UNEXPECTED;
        return m->BindToObject(nullptr, nullptr, IID_IBasicDevice, device.OutVoid());
    }

    TestSupport::TempDir m_dir;
    // Part of each media file's name, so a second tape in the same test does not overwrite the
    // first.
    int m_tapes = 0;
    // Every deck made by Plug, kept so that TearDown can take it off the bus.
    std::vector<std::shared_ptr<SimTapeDeck>> m_decks;
};

// ---------------------------------------------------------------- registration

TEST_F(DovettaTest, RegistrationResolvesProgIdsAndOffersTheFunctionsInOrder)
{
    const Store user(Hive::CurrentUser);
    for (auto [progId, clsid] : {std::pair{u"DVPlugin.DVDevicePlugin", CLSID_DVDevicePlugin},
                                 std::pair{u"DVPlugin.DVDeviceCategory", CLSID_DVDeviceCategory},
                                 std::pair{u"DVPlugin.DVDeviceMoniker", CLSID_DVDeviceMoniker},
                                 std::pair{u"DVPlugin.DVDevice", CLSID_DVDevice}}) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK);
        EXPECT_EQ(found, clsid);
        // Two levels are checked: the plain ProgID has a CurVer key, and the versioned one, such
        // as DVPlugin.DVDevice.2, has the CLSID key.
        EXPECT_TRUE(user.KeyExists(std::u16string(u"Software\\Classes\\") + progId + u"\\CurVer"));
        EXPECT_TRUE(user.KeyExists(std::u16string(u"Software\\Classes\\") + progId + u".2\\CLSID"));
    }

    // A category left from an older registration does not survive a new one.
    const GUID stale = Capvault::PluginId(0x0227CFD2);
    const std::u16string categories =
        u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_DVDevicePlugin) + u"\\Implemented Categories";
    // Planted by hand under the plug-in's class before registering again. The queries below that
    // name it must then fail to find the plug-in.
    ASSERT_TRUE(user.CreateKey(categories + u"\\" + Discaro::Com::GuidToString(stale)));
    ASSERT_EQ(RegisterModule(DOVETTA_MODULE), S_OK);

    Ptr<IPluginFinder> finder;
    ASSERT_EQ(CoCreateInstance(CLSID_PluginFinder, nullptr, CLSCTX_INPROC_SERVER, IID_IPluginFinder, finder.OutVoid()),
              S_OK);
    // A plug-in must offer all the functions asked for, not just one: Dv525 with Dv625 finds it,
    // Dv525 with the stale category does not.
    struct Query {
        std::vector<GUID> functions;
        bool findsPlugin;
    } queries[] = {
        {{Capvault::kFormatDv525}, true},
        {{Capvault::kFormatDv525, Capvault::kFormatDv625}, true},
        {{stale}, false},
        {{Capvault::kFormatDv525, stale}, false},
    };
    for (auto& q : queries) {
        CLASS_LIST classes{};
        ASSERT_EQ(finder->FindPlugins({DWORD(q.functions.size()), q.functions.data()}, &classes), S_OK);
        // Compared with exactly one, so a class listed twice would fail as well as one that is
        // absent.
        const bool found = std::count(classes.pClasses, classes.pClasses + classes.dwClasses, CLSID_DVDevicePlugin) == 1;
        EXPECT_EQ(found, q.findsPlugin) << q.functions.size();
        // The finder allocates the array and the caller frees it, once per query.
        CoTaskMemFree(classes.pClasses);
    }

    Ptr<IBasicPlugin> plugin;
    ASSERT_EQ(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicPlugin, plugin.OutVoid()),
              S_OK);
    FUNCTION_LIST functions{};
    ASSERT_EQ(plugin->GetFunctions(&functions), S_OK);
    // An ASSERT, because the loop below reads sixteen entries and must not run past a shorter
    // list.
    ASSERT_EQ(functions.dwFunctions, 16u);
    const std::uint32_t order[16] = {0x0227CF90, 0x0227CF92, 0x0227CF95, 0x0227CF96, 0x0227CF97, 0x0227CF98,
                                     0x0227CF99, 0x0227CFA0, 0x0227CFAA, 0x0227CFB0, 0x0227CFB4, 0x0227CFB5,
                                     0x0227CFB6, 0x0227CFB7, 0x0227CFC2, 0x0227CFC3};
    for (int i = 0; i < 16; ++i) {
        // The expected ids differ in Data1 only; the other fields come from PluginId. The position
        // counts too, so a reordered list fails.
        GUID expected = Capvault::PluginId(0);
        expected.Data1 = order[i];
        EXPECT_EQ(functions.pguidFunctions[i], expected) << i;
    }
    CoTaskMemFree(functions.pguidFunctions);

    // The fifth friendly name keeps its five leading bytes as they are.
    const auto fifth = user.GetValue(u"Software\\Tervane\\Capvault\\MSDV Plugin\\Friendly Names", u"FriendlyNameMSDV5");
    ASSERT_TRUE(fifth);
    const std::vector<std::uint8_t> lead(fifth->data.begin(), fifth->data.begin() + 7);
    EXPECT_EQ(lead, (std::vector<std::uint8_t>{0x56, 0xFA, 0x81, 0x65, 0x6F, ' ', 'y'}));

    // Unregistering leaves the shared upper keys.
    ASSERT_EQ(RegisterModule(DOVETTA_MODULE, "DllUnregisterServer"), S_OK);
    EXPECT_TRUE(user.KeyExists(u"Software\\Tervane\\Capvault"));
    EXPECT_FALSE(user.KeyExists(u"Software\\Tervane\\Capvault\\MSDV Plugin"));
    CLSID gone{};
    EXPECT_NE(CLSIDFromProgID(u"DVPlugin.DVDevicePlugin", &gone), S_OK);
    // The suite setup does not run again between tests, so the plug-in has to be put back here for
    // the tests that follow.
    ASSERT_EQ(RegisterModule(DOVETTA_MODULE), S_OK);
}

// ---------------------------------------------------------------- enumeration

TEST_F(DovettaTest, TwoCamcordersAndADeckGiveTwoMonikers)
{
    // Starts as S_OK so that the E_FAIL below must have come from the plug-in. An empty bus gives
    // no enumerator at all, not an empty one.
    HRESULT none = S_OK;
    EXPECT_FALSE(Enumerate(&none));
    EXPECT_EQ(none, E_FAIL);

    auto first = Plug(DeviceKind::Camera, StreamKind::Dv625, 0x0080450000000001ull);
    auto second = Plug(DeviceKind::Camera, StreamKind::Dv525, 0x0080450000000002ull);
    auto ts = Plug(DeviceKind::Deck, StreamKind::Ts625, 0x0080450000000003ull);

    Ptr<IEnumMoniker> list = Enumerate();
    ASSERT_TRUE(list);
    IMoniker* got[3] = {};
    ULONG fetched = 99;
    // Three are asked for and two exist: the call returns S_FALSE but still hands over both and
    // sets the count. The 99 beforehand shows that the count is really written.
    EXPECT_EQ(list->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<std::u16string> names;
    for (ULONG i = 0; i < fetched; ++i) {
        names.push_back(Discaro::Com::DisplayNameOf(got[i]));
        // Next filled raw pointers and handed over a reference with each, so they are released by
        // hand.
        got[i]->Release();
    }
    // The order of enumeration is left open. Since only the received names are sorted, the
    // expected list must already be in ascending order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"DVPlugin.DVDeviceMoniker:" + DeviceDisplayName(*first),
                                                  u"DVPlugin.DVDeviceMoniker:" + DeviceDisplayName(*second)}));
    EXPECT_EQ(list->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(list->Reset(), S_OK);
    EXPECT_EQ(list->Skip(0), S_OK);
    // Skipping more than the two that remain gives S_FALSE, while skipping none just before gave
    // S_OK.
    EXPECT_EQ(list->Skip(3), S_FALSE);

    Ptr<IBasicPlugin> plugin;
    ASSERT_EQ(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicPlugin, plugin.OutVoid()),
              S_OK);
    // These are plain device names without the moniker prefix. The deck is turned down for its
    // transport stream, not for being a deck: a later test binds a Dv525 deck.
    std::u16string dv = DeviceDisplayName(*first), other = DeviceDisplayName(*ts);
    EXPECT_EQ(plugin->IsYourDisplayName(dv.data()), S_OK);
    EXPECT_EQ(plugin->IsYourDisplayName(other.data()), E_FAIL);

    // Equal names differ in the letters A to Z only.
    Ptr<IMoniker> mine = MonikerOf(*first);
    ASSERT_TRUE(mine);
    std::u16string upper = Discaro::Com::DisplayNameOf(mine.Get());
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    Discaro::Com::MonikerSpec spec;
    spec.displayName = upper;
    Ptr<IMoniker> shouting;
    // This moniker comes from the common Com library and not from the plug-in, yet the two must
    // compare equal by name.
    ASSERT_EQ(Discaro::Com::CreateMoniker(spec, shouting.Out()), S_OK);
    EXPECT_EQ(mine->IsEqual(shouting.Get()), S_OK);
    EXPECT_EQ(mine->IsEqual(MonikerOf(*second).Get()), S_FALSE);

    // The running object table tells monikers apart by the name and its null.
    Ptr<IROTData> data;
    ASSERT_EQ(mine->QueryInterface(IID_IROTData, data.OutVoid()), S_OK);
    // Two bytes for each UTF-16 unit and for the closing null: a name of 30 units needs 62 bytes.
    // A buffer one byte shorter must be refused.
    const ULONG bytes = ULONG((Discaro::Com::DisplayNameOf(mine.Get()).size() + 1) * 2);
    std::vector<BYTE> buffer(bytes);
    ULONG used = 0;
    EXPECT_EQ(data->GetComparisonData(buffer.data(), bytes - 1, &used), E_OUTOFMEMORY);
    EXPECT_EQ(data->GetComparisonData(buffer.data(), bytes, &used), S_OK);
    EXPECT_EQ(used, bytes);
}

// ---------------------------------------------------------------- properties

TEST_F(DovettaTest, TheFirstReadWritesTheDefaultsToTheUserHive)
{
    const Store machine(Hive::LocalMachine), user(Hive::CurrentUser);
    // The device registry and the built-in unit's id, as the system keeps them.
    ASSERT_TRUE(machine.CreateKey(u"Enum\\AVC\\Other"));
    // The key name is the EUI-64 with its bytes in reverse order: 00 80 45 00 00 00 00 22 becomes
    // 22 00 00 00 00 45 80 00. That is the first case's camcorder, which therefore gets the
    // registered description.
    ASSERT_TRUE(machine.CreateKey(u"Enum\\AVC\\Sony\\2200000000458000"));
    const char desc[] = "Registered Camcorder";
    ASSERT_TRUE(machine.SetValue(u"Enum\\AVC\\Sony\\2200000000458000", u"DeviceDesc", Discaro::Registry::REG_SZ, desc,
                                 sizeof desc));
    // The two halves of an EUI-64 in hex with a colon between them, here those of
    // 0x00DCA00000000033 in the second case.
    const char unit[] = "00DCA000:00000033";
    ASSERT_TRUE(machine.SetValue(u"SOFTWARE\\Tervane\\Korb\\VxD", u"1394ID", Discaro::Registry::REG_SZ, unit,
                                 sizeof unit));

    // One case for each source of the description: the device registry, the built-in unit's id,
    // and the model name when neither matches. The third id shares its upper half with the
    // built-in unit, so the whole id has to be compared.
    struct Case {
        std::uint64_t eui;
        const char16_t* euiText;
        const char16_t* description;
    } cases[] = {
        {0x0080450000000022ull, u"0080450000000022", u"Registered Camcorder"},
        {0x00DCA00000000033ull, u"00dca00000000033", u"Tervane DV Capture Unit"},
        {0x00DCA0000000AB44ull, u"00dca0000000ab44", u"Sim Model 68"},
    };
    for (const Case& c : cases) {
        auto deck = Plug(DeviceKind::Camera, StreamKind::Dv625, c.eui);
        Ptr<IMoniker> m = MonikerOf(*deck);
        ASSERT_TRUE(m);
        Ptr<IDevicePropertyBag> bag;
        ASSERT_EQ(m->QueryInterface(IID_IDevicePropertyBag, bag.OutVoid()), S_OK);
        std::u16string registryName = DeviceDisplayName(*deck);
        // A backslash would split the name into nested registry keys, so the plug-in's key has a
        // slash in its place.
        std::replace(registryName.begin(), registryName.end(), u'\\', u'/');
        const std::u16string deviceKey = std::u16string(kDeviceProperties) + u"\\" + registryName;
        // Making the moniker and asking for its bag must not write anything yet; the key appears
        // with the first Read, and in the user hive only.
        EXPECT_FALSE(user.KeyExists(deviceKey));

        LPWSTR value = nullptr;
        std::u16string name = u"EUI-64";
        ASSERT_EQ(bag->Read(name.data(), &value), S_OK);
        EXPECT_EQ(std::u16string(value), c.euiText);
        CoTaskMemFree(value);
        EXPECT_TRUE(user.KeyExists(deviceKey));
        EXPECT_FALSE(machine.KeyExists(deviceKey));
        name = u"Device Description";
        ASSERT_EQ(bag->Read(name.data(), &value), S_OK);
        EXPECT_EQ(std::u16string(value), c.description);
        CoTaskMemFree(value);

        // Letters outside ASCII show that a written value comes back unharmed.
        std::u16string written = u"Kassette \u00e9t\u00e9", prop = u"Label";
        ASSERT_EQ(bag->Write(prop.data(), written.data()), S_OK);
        ASSERT_EQ(bag->Read(prop.data(), &value), S_OK);
        EXPECT_EQ(std::u16string(value), written);
        CoTaskMemFree(value);
        name = u"Never Written";
        EXPECT_EQ(bag->Read(name.data(), &value), E_FAIL);
        // A missing output pointer is reported as such even though the property does not exist
        // either.
        EXPECT_EQ(bag->Read(name.data(), nullptr), E_POINTER);
    }
}

// ---------------------------------------------------------------- device object

TEST_F(DovettaTest, PollingReportsTransportMediumAndPlugEventsToTheWindow)
{
    auto deck = Plug(DeviceKind::Camera, StreamKind::Dv625, 0x0080450000000055ull);
    Ptr<IBasicDevice> device;
    ASSERT_EQ(Bind(*deck, device), S_OK);
    Ptr<IBasicDeviceControl> control;
    ASSERT_EQ(device->QueryInterface(IID_IBasicDeviceControl, control.OutVoid()), S_OK);
    // Any value other than 0 would do: before polling starts, the call must succeed and overwrite
    // it with 0.
    DWORD state = 77;
    EXPECT_EQ(control->GetState(Capvault::kItemTransport, &state), S_OK);
    EXPECT_EQ(state, 0u);

    EventWindow window(Capvault::kDeviceEventMessage);
    DWORD cookie = 0;
    ASSERT_EQ(device->RegisterNotifyWindow(window.Window(), &cookie), S_OK);
    // The answer to an unknown command is the bare value 50. It is not negative, so SUCCEEDED
    // would accept it; callers have to compare with S_OK, as the tests do.
    EXPECT_EQ(control->DoCommand(0), HRESULT(50));
    EXPECT_EQ(control->DoCommand(15), HRESULT(50));
    // Switched on after the window is registered, so that the first reports of medium, device kind
    // and transport reach it.
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, Capvault::kMediumRecordable, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, Capvault::kKindCamera, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventTransportChanged, Capvault::kTransportStop, 5000), 0);

    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    const int playing = window.WaitFor(Capvault::kEventTransportChanged, Capvault::kTransportPlay, 5000);
    ASSERT_GE(playing, 0);
    EXPECT_EQ(window.Events()[playing].cookie, cookie);
    // Gives the tape time to move past the 100 ms command latency; the test needs a head position
    // above zero.
    Sleep(400);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandStop), S_OK);
    // Starting from the play event matters: polling already reported a stop at the beginning, and
    // a search of the whole list would find that one.
    const int stopped = window.WaitFor(Capvault::kEventTransportChanged, Capvault::kTransportStop, 5000, playing);
    ASSERT_GT(stopped, playing);

    // Stopped inside the recording: the time code is that of the frame
    // under the head, the ATN the head's.
    const std::uint32_t atn = deck->HeadAtn();
    ASSERT_GT(atn, 0u);
    TIMECODE tc{};
    HRESULT read = E_FAIL;
    // Tries up to 50 times, 100 ms apart, so about five seconds, until a time code can be read.
    for (int i = 0; i < 50 && (read = control->GetTimecode(&tc)) != S_OK; ++i) Sleep(100);
    ASSERT_EQ(read, S_OK);
    Sleep(300); // a read of the stopped head
    ASSERT_EQ(control->GetTimecode(&tc), S_OK);
    // Dv625 has 12 ATNs a frame and the division drops the rest. With the head at 127 the frame is
    // 10, and the ATN reported below is 120, the first of that frame.
    EXPECT_EQ(tc.dwFrames, TimecodeOfFrame(atn / 12, StreamKind::Dv625));
    EXPECT_EQ(tc.wFrameRate, 0);
    ASSERT_EQ(control->GetState(Capvault::kItemAtn, &state), S_OK);
    EXPECT_EQ(state, atn / 12 * 12);
    EXPECT_EQ(control->GetTimecode(nullptr), E_POINTER);

    // The cassette pulled: the medium first, then the transport.
    const std::size_t before = window.Events().size();
    deck->Eject();
    const int medium = window.WaitFor(Capvault::kEventMediumChanged, Capvault::kMediumNone, 5000, before);
    ASSERT_GE(medium, 0);
    // Both searches begin at the same place, so comparing the two indexes proves the order of the
    // events.
    const int transport = window.WaitFor(Capvault::kEventTransportChanged, Capvault::kTransportNoMedium, 5000, before);
    EXPECT_GT(transport, medium);
    EXPECT_EQ(control->GetTimecode(&tc), E_FAIL);
    EXPECT_EQ(control->GetState(Capvault::kItemAtn, &state), E_FAIL);
    Sleep(1200); // a whole poll cycle: no more transport events while it stays out
    for (std::size_t i = transport + 1; i < window.Events().size(); ++i)
        EXPECT_NE(window.Events()[i].code, DWORD(Capvault::kEventTransportChanged));

    // Unplugged and plugged in again.
    deck->Unplug();
    // The deck and the bus are told separately, both here and when the deck comes back.
    TapeBus::Instance().Unplug(deck);
    const int closed = window.WaitFor(Capvault::kEventClosed, 0, 5000, before);
    ASSERT_GE(closed, 0);
    // A reopen queued together with a close is merged away: plugged in
    // again once the removal has been taken.
    Sleep(500);
    deck->Replug();
    TapeBus::Instance().Plug(deck);
    EXPECT_GT(window.WaitFor(Capvault::kEventOpenedAgain, 0, 5000, before), closed);
    deck->Insert(Tape());
    // Searched from the close event on, because a recordable medium was already reported at the
    // start of the test.
    EXPECT_GE(window.WaitFor(Capvault::kEventMediumChanged, Capvault::kMediumRecordable, 5000, closed), 0);

    // Unregistered: nothing more arrives.
    ASSERT_EQ(device->UnregisterNotify(cookie), S_OK);
    // Lets messages already under way arrive before they are counted; otherwise a late one would
    // look like a new event.
    Sleep(300);
    const std::size_t last = window.Events().size();
    deck->Eject();
    Sleep(1200);
    EXPECT_EQ(window.Events().size(), last);
}

TEST_F(DovettaTest, WithPollingOffNothingIsAskedInTheBackground)
{
    SimTapeTiming timing;
    auto deck = Plug(DeviceKind::Deck, StreamKind::Dv525, 0x0080450000000066ull, timing);
    const auto log = m_dir / "avc.log";
    // Set before binding, so a command sent by the bind itself would show up in the log as well.
    deck->SetAvcLog(log);
    Ptr<IBasicDevice> device;
    ASSERT_EQ(Bind(*deck, device), S_OK);
    Ptr<IBasicDeviceControl> control;
    ASSERT_EQ(device->QueryInterface(IID_IBasicDeviceControl, control.OutVoid()), S_OK);
    Sleep(600);
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    DWORD kind = 0;
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    // The sleep sits in the loop's step, so the state is asked for at most 50 times at 100 ms
    // intervals and the loop ends once a kind is known.
    for (int i = 0; i < 50 && kind == 0; ++i, Sleep(100)) control->GetState(Capvault::kItemDeviceKind, &kind);
    EXPECT_EQ(kind, DWORD(Capvault::kKindDeck));
    ASSERT_EQ(control->SetStatusPolingEnable(0), S_OK);
    EXPECT_EQ(control->GetState(Capvault::kItemDeviceKind, &kind), S_OK);
    // Switching polling off also clears what it had learnt: the call still succeeds but reports 0
    // again.
    EXPECT_EQ(kind, 0u);
    // A command begun before polling stopped may still be written to the log, so the size is taken
    // after a pause.
    Sleep(300);
    const auto quiet = std::filesystem::file_size(log);
    Sleep(600);
    EXPECT_EQ(std::filesystem::file_size(log), quiet);
}

// Forks before this process makes any thread: the child binds the same
// camcorder (a deck of its own with the same identity) and holds it.
pid_t ForkHolder(std::uint64_t eui, int& readyFd)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    // Covers the parent and a failed fork alike; in the latter case -1 is returned and the
    // caller's ASSERT stops the test.
    if (child != 0) {
        // With the parent's copy of the write end closed, a child that dies early ends the
        // parent's read instead of leaving it blocked.
        close(ready[1]);
        readyFd = ready[0];
        return child;
    }
    close(ready[0]);
    DeviceIdentity id;
    id.kind = DeviceKind::Camera;
    id.eui64 = eui;
    auto deck = std::make_shared<SimTapeDeck>(id);
    TapeBus::Instance().Plug(deck);
    Ptr<IMoniker> moniker;
    {
        Ptr<IEnumMoniker> list;
        Ptr<IDeviceEnum> plugin;
        if (SUCCEEDED(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum,
                                       plugin.OutVoid())) &&
            SUCCEEDED(plugin->CreateEnumrator(list.Out())))
            list->Next(1, moniker.Out(), nullptr);
    }
    Ptr<IBasicDevice> device;
    // A failed bind is reported as 'n' rather than by silence, so the parent can tell it from a
    // child that died.
    const char held =
        moniker && SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBasicDevice, device.OutVoid())) ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(2);
    // Keeps the device bound until the parent kills this process. It must not return, or the child
    // would go on to run the parent's test.
    pause();
    _exit(0);
}

TEST_F(DovettaTest, ABoundCamcorderIsRefusedUntilItsHolderIsGone)
{
    const std::uint64_t eui = 0x0080450000000077ull;
    int ready = -1;
    const pid_t child = ForkHolder(eui, ready);
    ASSERT_GT(child, 0);
    char held = 0;
    ASSERT_EQ(read(ready, &held, 1), 1);
    close(ready);
    ASSERT_EQ(held, 'y');

    auto deck = Plug(DeviceKind::Camera, StreamKind::Dv625, eui);
    Ptr<IBasicDevice> device;
    EXPECT_EQ(Bind(*deck, device), E_FAIL);
    // SIGKILL gives the child no chance to release anything, so the hold has to end with the
    // process itself.
    kill(child, SIGKILL);
    // Waits until the child is really gone; binding straight after the signal could still meet its
    // hold.
    waitpid(child, nullptr, 0);
    ASSERT_EQ(Bind(*deck, device), S_OK);
    // Held by this process now: a second bind here is refused too.
    Ptr<IBasicDevice> again;
    EXPECT_EQ(Bind(*deck, again), E_FAIL);
    device.Reset();
    EXPECT_EQ(Bind(*deck, again), S_OK);
}

// Two processes poll their camcorders on one log; the bus takes a while for
// each answer, so commands that were not kept apart would overlap.
TEST_F(DovettaTest, AvcCommandsOfTwoProcessesNeverOverlap)
{
    const auto log = m_dir / "bus.log";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Different camcorders for the two processes, so the exclusive hold does not refuse either and
    // only the command lock is tested.
    const std::uint64_t eui = child == 0 ? 0x0080450000000088ull : 0x0080450000000099ull;
    SimTapeTiming timing;
    timing.avcAnswerMs = 40;
    auto deck = Plug(DeviceKind::Camera, StreamKind::Dv625, eui, timing);
    deck->SetAvcLog(log);
    Ptr<IBasicDevice> device;
    Ptr<IBasicDeviceControl> control;
    if (child == 0) {
        close(ready[0]);
        // The child reports by exit code, as test failures recorded in its copy of the framework
        // would not reach the parent.
        if (FAILED(Bind(*deck, device)) || FAILED(device->QueryInterface(IID_IBasicDeviceControl, control.OutVoid())))
            _exit(3);
        char go = 'g';
        if (write(ready[1], &go, 1) != 1) _exit(2);
        control->SetStatusPolingEnable(1);
        Sleep(3000);
        // Released by hand, because _exit runs no destructors for these locals.
        control.Reset();
        device.Reset();
        _exit(0);
    }
    close(ready[1]);
    ASSERT_EQ(Bind(*deck, device), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IBasicDeviceControl, control.OutVoid()), S_OK);
    char go = 0;
    // Blocks until the child has bound its device, so both processes poll during roughly the same
    // three seconds.
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    Sleep(3000);
    control.Reset();
    device.Reset();
    int status = 0;
    // The log is read only after the child has ended, when it can no longer be writing to it.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const AvcLogCheck check = CheckAvcLog(log);
    for (const auto& overlap : check.overlaps) ADD_FAILURE() << overlap;
    EXPECT_EQ(check.pids.size(), 2u);
    // Without a minimum of commands and two process ids, a nearly empty log would pass as free of
    // overlaps.
    EXPECT_GT(check.commands, 15);
}

} // namespace

namespace {

// ---------------------------------------------------------------- the outside framework

using CaptureFrameworkTest = DovettaTest;

// The alias shares the fixture but makes a suite with its own name, so googletest runs the suite
// setup, and with it the registration, again.
TEST_F(CaptureFrameworkTest, WindowsHearArrivalsAndRemovalsOfDevicesOfTheirFunctionsOnly)
{
    // The DV plug-in alone: a Tapex plug-in that another test program left
    // registered in these stores would own the transport-stream deck.
    Store(Hive::CurrentUser)
        .DeleteTree(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_M2TSDevicePlugin));
    Ptr<IDeviceEventManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_DeviceEventManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEventManager,
                               manager.OutVoid()),
              S_OK);
    EventWindow dv(Capvault::kPluginEventMessage), tapex(Capvault::kPluginEventMessage);
    DWORD dvCookie = 0, tapexCookie = 0;
    ASSERT_EQ(manager->RegisterWindow(dv.Window(), 1, &Capvault::kFunctionPluginEvents, &dvCookie), S_OK);
    // The second window asks for a function that neither simulated device here has, so it must
    // stay silent throughout.
    ASSERT_EQ(manager->RegisterWindow(tapex.Window(), 1, &Capvault::kFormatTpx1, &tapexCookie), S_OK);
    ASSERT_EQ(manager->Start(), S_OK);

    auto camera = Plug(DeviceKind::Camera, StreamKind::Dv625, 0x00804500000000A1ull);
    // Event 9 follows the plugging in and 12 the removal below; the cookie tells which
    // registration an event belongs to.
    const int arrived = dv.WaitFor(9, 0, 5000);
    ASSERT_GE(arrived, 0);
    EXPECT_EQ(dv.Events()[arrived].cookie, dvCookie);
    TapeBus::Instance().Unplug(camera);
    EXPECT_GT(dv.WaitFor(12, 0, 5000), arrived);

    // A transport-stream deck is no device of the DV plug-in's functions.
    auto deck = Plug(DeviceKind::Deck, StreamKind::Ts625, 0x00804500000000A2ull);
    // Silence cannot be waited for, so the test allows half a second and then checks that there
    // are still just the camera's two events.
    Sleep(500);
    EXPECT_EQ(dv.Events().size(), 2u);
    EXPECT_TRUE(tapex.Events().empty());

    // Stopped, or unregistered: nothing more.
    ASSERT_EQ(manager->Unregister(dvCookie), S_OK);
    // A cookie is good for one call; using it again is an error and not a quiet success.
    EXPECT_EQ(manager->Unregister(dvCookie), E_INVALIDARG);
    TapeBus::Instance().Plug(camera);
    Sleep(300);
    EXPECT_EQ(dv.Events().size(), 2u);
    ASSERT_EQ(manager->Stop(), S_OK);
}

TEST_F(CaptureFrameworkTest, TheCheckerKnowsDevicesByTheirRegisteredFriendlyNames)
{
    Ptr<IDeviceChecker> checker;
    ASSERT_EQ(CoCreateInstance(CLSID_DeviceChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceChecker,
                               checker.OutVoid()),
              S_OK);
    // Builds a moniker with a FriendlyName property or, for null, with an empty bag. No deck is
    // involved, so the checker has only the name to go by.
    auto bagged = [](const char16_t* friendly) {
        Discaro::Com::PropertyList values;
        if (friendly) values.emplace_back(u"FriendlyName", Discaro::Com::MakeBstr(friendly));
        Ptr<IPropertyBag> bag;
        Discaro::Com::CreatePropertyBag(values, bag.Out());
        // Frees the strings held by the list, after the bag has been made from it.
        for (auto& v : values) VariantClear(&v.second);
        Discaro::Com::MonikerSpec spec;
        spec.displayName = u"@device:test";
        spec.properties = bag;
        Ptr<IMoniker> m;
        Discaro::Com::CreateMoniker(spec, m.Out());
        return m;
    };
    // The name must match a registered one exactly, letter case included, and under the plug-in
    // named by the keyword. A keyword containing a backslash is an error, even where the path
    // would lead back to the right key.
    struct Case {
        const char16_t* friendly;
        const char16_t* keyword;
        HRESULT expected;
    } cases[] = {
        {u"Microsoft DV Camera and VCR", u"MSDV Plugin", S_OK},
        {u"Microsoft DV-Kamera und Videorekorder", u"MSDV Plugin", S_OK},
        {u"Microsoft DV 카메라와 VCR", u"MSDV Plugin", S_OK},
        {u"microsoft dv camera and vcr", u"MSDV Plugin", S_FALSE},
        {u"Microsoft AV/C Tape Subunit Device", u"MSDV Plugin", S_FALSE},
        {u"Microsoft DV Camera and VCR", u"MPEG2TS Plugin", S_FALSE},
        {nullptr, u"MSDV Plugin", S_FALSE},
        {u"Microsoft DV Camera and VCR", u"MSDV Plugin\\Friendly Names\\..", E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checker->IsPluginDevice(bagged(c.friendly).Get(), c.keyword), c.expected)
            << (c.friendly ? Discaro::Text::Utf16ToUtf8(c.friendly, U'?') : "(none)");
}

} // namespace
