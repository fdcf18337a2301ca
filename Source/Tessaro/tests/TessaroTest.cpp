// The Tapex camcorder plug-in over simulated decks: registration in the
// test's stores, the model check of the enumeration, device properties, the
// device object's cassette-memory identification, commands and events, and
// the AV/C lock shared with the DV plug-in across processes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Base/testing/TempDir.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/testing/AvcLog.h"
#include "Capvault/testing/EventWindow.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Events/Clock.h"
#include "Registry/Registry.h"
#include "Rexil/testing/CassetteMemory.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

using Discaro::Com::Ptr;
using namespace Discaro::TapeDriver;
using Discaro::Registry::Hive;
using Discaro::Registry::Store;
using namespace Rexil::Testing;

namespace {

// Loads a module and calls one of its exported entries that take no arguments. A module that does
// not load and an entry that is not found both give E_FAIL. The handle is never closed, so the
// module stays in the process and a second call for the same path uses the one already loaded.
HRESULT CallEntry(const char* path, const char* entry = "DllRegisterServer")
{
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    return call ? call() : E_FAIL;
}

constexpr char16_t kPluginKey[] = u"Software\\Tervane\\Capvault\\MPEG2TS Plugin";
// The value of E_PENDING: what the media calls answer while no cassette has been identified.
constexpr HRESULT kPending = static_cast<HRESULT>(0x8000000AL);

// The cassette most tests start from. Its two recordings cover the edge cases: the first has a
// full date and a flag bit (0x800000) set in its end point, the second lacks most of its date,
// where -1 marks a missing part, and has a title in another text encoding.
MemoryLayout Holiday()
{
    MemoryLayout layout;
    layout.tapeId = 0x00C0FFEE;
    layout.lastId = 2;
    layout.label = TextB("HOLIDAY");
    layout.recordings.push_back({1, 500, 0x800000 | 1500, 6, 8, 2, 17, 14, 30, TextB("BEACH")});
    layout.recordings.push_back({2, 1500, 2500, -1, -1, -1, 3, -1, -1, TextK({0x2422})});
    return layout;
}

// Gives each test simulated decks on the process-wide bus, and helpers that go from a deck through
// the plug-in's enumeration to its moniker, properties and device. The modules are registered once
// for the suite, so a test that unregisters one has to register it again.
class TessaroTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The target is chosen before any module's entry runs, so that their keys go to the user's
        // store, where the tests look for them.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(CallEntry(CAPTURE_FRAMEWORK_MODULE), S_OK);
        ASSERT_EQ(CallEntry(REXIL_MODULE), S_OK);
        ASSERT_EQ(CallEntry(TESSARO_MODULE), S_OK);
    }

    // The bus outlives the test, so a deck left on it would turn up in the next test's
    // enumeration; the check that no deck of the model is found depends on this.
    void TearDown() override
    {
        for (auto& d : m_decks) TapeBus::Instance().Unplug(d);
    }

    // Blank to ATN 500, then recorded frames; the memory as given.
    std::shared_ptr<SimTapeCassette> Tape(const MemoryLayout& memory)
    {
        const StreamKind kind = StreamKind::Ts525;
        const std::uint32_t bytes = StreamFrameBytes(kind, 0);
        // The counter keeps the tapes of one test apart. The process id does so for a forked
        // child, which inherits both the directory and the counter.
        const auto media = m_dir / ("tape" + std::to_string(::getpid()) + "-" + std::to_string(m_tapes++) + ".media");
        {
            // Only creates the file, because resize_file needs an existing one; the temporary
            // stream is closed again at the end of the statement.
            std::ofstream(media, std::ios::binary);
        }
        // 300 frames of zeros, enough for the recorded stretch from ATN 500 to 3500 at ten ATN a
        // frame. The product is formed in 64 bits.
        std::filesystem::resize_file(media, std::uint64_t(300) * bytes);
        auto tape = std::make_shared<SimTapeCassette>();
        tape->kind = kind;
        tape->frameBytes = bytes;
        tape->media = media;
        tape->stretches.push_back({0, 500, false, 0});
        tape->stretches.push_back({500, 3500, true, 0});
        const auto m = BuildCassetteMemory(memory);
        // The cassette's memory must be at least as long as the built image, as the copy has no
        // bound of its own.
        std::copy(m.begin(), m.end(), tape->memory.begin());
        return tape;
    }

    // Builds a deck, puts it on the bus and remembers it for TearDown. The defaults give a
    // transport-stream deck; a DV system gets no cassette.
    std::shared_ptr<SimTapeDeck> Plug(std::string unitModel, std::uint64_t eui, bool halves = true,
                                      StreamKind system = StreamKind::Ts525, SimTapeTiming timing = {})
    {
        DeviceIdentity id;
        id.kind = DeviceKind::Deck;
        // Named after the low byte of the EUI-64 in decimal: an id ending in 04 gives "Sim Deck
        // 4", one ending in 11 (hex) gives "Sim Deck 17".
        id.model = "Sim Deck " + std::to_string(eui & 0xFF);
        id.eui64 = eui;
        id.system = system;
        id.opcr0Rate = 12500000;
        id.unitModelText = std::move(unitModel);
        id.uniqueIdHalves = halves;
        // Overrides whatever latency the caller's timing holds; its other values are kept.
        timing.commandLatencyMs = 100;
        auto deck = std::make_shared<SimTapeDeck>(id, timing);
        // The cassette goes in before the deck is on the bus, so the deck is never seen there
        // empty.
        if (!IsDv(system)) deck->Insert(Tape(Holiday()));
        TapeBus::Instance().Plug(deck);
        m_decks.push_back(deck);
        return deck;
    }

    // Creates a new plug-in object for each call, so the list reflects the decks on the bus at
    // that time. The HRESULT of the enumeration goes to `result` if one is given; it stays
    // untouched when the plug-in itself cannot be created, and the returned list is then null.
    static Ptr<IEnumMoniker> Enumerate(HRESULT* result = nullptr)
    {
        Ptr<IDeviceEnum> plugin;
        EXPECT_EQ(
            CoCreateInstance(CLSID_M2TSDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum, plugin.OutVoid()),
            S_OK);
        Ptr<IEnumMoniker> list;
        if (!plugin) return list;
        const HRESULT hr = plugin->CreateEnumrator(list.Out());
        if (result) *result = hr;
        return list;
    }

    // Finds the deck's moniker by its full display name, the moniker's ProgID, a colon and the
    // deck's own name. The result is empty if the deck is not enumerated or there is no list.
    static Ptr<IMoniker> MonikerOf(const SimTapeDeck& deck)
    {
        const std::u16string wanted = u"M2TSPlugin.M2TSDeviceMoniker:" + DeviceDisplayName(deck);
        Ptr<IEnumMoniker> list = Enumerate();
        Ptr<IMoniker> m;
        while (list && list->Next(1, m.Out(), nullptr) == S_OK)
            if (Discaro::Com::DisplayNameOf(m.Get()) == wanted) return m;
        return {};
    }

    template <class I>
    static HRESULT Bind(const SimTapeDeck& deck, Ptr<I>& device, REFIID iid)
    {
        Ptr<IMoniker> m = MonikerOf(deck);
        if (!m) return E_UNEXPECTED;
        return m->BindToObject(nullptr, nullptr, iid, device.OutVoid());
    }

    // Asks the moniker for its bag and reads one value. The two bracketed texts keep a missing bag
    // and a failed read apart from a value that is present but empty.
    static std::u16string Property(IMoniker* moniker, const char16_t* name)
    {
        Ptr<IDevicePropertyBag> bag;
        if (FAILED(moniker->QueryInterface(IID_IDevicePropertyBag, bag.OutVoid()))) return u"<no bag>";
        // Read takes a pointer to writable characters, so the name is copied first.
        std::u16string n(name);
        LPWSTR value = nullptr;
        if (FAILED(bag->Read(n.data(), &value))) return u"<none>";
        std::u16string out(value ? value : u"");
        // The text is the caller's to free; CoTaskMemFree accepts null.
        CoTaskMemFree(value);
        return out;
    }

    // Declared before the decks and so destroyed after them: the directory holding the media files
    // outlasts this fixture's references to the decks.
    TestSupport::TempDir m_dir;
    int m_tapes = 0;
    // Keeps the decks alive and lists them for TearDown, so a deck built without Plug has to be
    // added by hand.
    std::vector<std::shared_ptr<SimTapeDeck>> m_decks;
};

// ---------------------------------------------------------------- registration

TEST_F(TessaroTest, RegistrationWritesClassesFunctionsAndFriendlyNames)
{
    const Store user(Hive::CurrentUser);
    for (auto [progId, clsid] : {std::pair{u"M2TSPlugin.M2TSDevicePlugin", CLSID_M2TSDevicePlugin},
                                 std::pair{u"M2TSPlugin.M2TSDeviceCategory", CLSID_M2TSDeviceCategory},
                                 std::pair{u"M2TSPlugin.M2TSDeviceMoniker", CLSID_M2TSDeviceMoniker},
                                 std::pair{u"M2TSPlugin.M2TSDevice", CLSID_M2TSDevice},
                                 std::pair{u"M2TSPlugin.MediaRecInfo", CLSID_MediaRecInfo}}) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK);
        // Checks each ProgID twice: resolved through COM to its class, and as a key in the user's
        // own store.
        EXPECT_EQ(found, clsid);
        EXPECT_TRUE(user.KeyExists(std::u16string(u"Software\\Classes\\") + progId + u"\\CurVer"));
    }
    const std::u16string categories = u"Software\\Classes\\CLSID\\" +
        Discaro::Com::GuidToString(CLSID_M2TSDevicePlugin) + u"\\Implemented Categories";
    const auto written = user.SubKeys(categories);
    ASSERT_TRUE(written);
    // As many categories as the functions GetFunctions returns below.
    EXPECT_EQ(written->size(), 15u);

    Ptr<IBasicPlugin> plugin;
    ASSERT_EQ(
        CoCreateInstance(CLSID_M2TSDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicPlugin, plugin.OutVoid()),
        S_OK);
    FUNCTION_LIST functions{};
    ASSERT_EQ(plugin->GetFunctions(&functions), S_OK);
    ASSERT_EQ(functions.dwFunctions, 15u);
    const std::uint32_t order[15] = {0x0227CF90, 0x0227CF92, 0x0227CF95, 0x0227CF96, 0x0227CF97,
                                     0x0227CF98, 0x0227CF99, 0x0227CFA0, 0x0227CFA1, 0x0227CFAA,
                                     0x0227CFB0, 0x0227CFD2, 0x0227CFD3, 0x0227CFD4, 0x0227CFD5};
    for (int i = 0; i < 15; ++i) {
        // The function ids share all their parts but Data1, so one base id with Data1 replaced
        // gives each expected value. They are compared by index, which makes the order part of the
        // contract.
        GUID expected = Capvault::PluginId(0);
        expected.Data1 = order[i];
        EXPECT_EQ(functions.pguidFunctions[i], expected) << i;
    }
    CoTaskMemFree(functions.pguidFunctions);

    COMPONENT_INFO info{};
    ASSERT_EQ(plugin->GetInfo(&info), S_OK);
    EXPECT_EQ(info.dwMajor, 1u);
    EXPECT_EQ(info.dwMinor, 0u);
    for (auto [text, expected] :
         {std::pair{info.pstrComponentName, u"TBD:ComponentName"}, std::pair{info.pstrModuleName, u"TBD:ModuleName"},
          std::pair{info.pstrProviderName, u"TBD:ProviderName"}, std::pair{info.pstrCopyright, u"TBD:Copyright"}}) {
        EXPECT_EQ(std::u16string(text ? text : u""), expected);
        CoTaskMemFree(text);
    }

    const std::u16string names = std::u16string(kPluginKey) + u"\\Friendly Names";
    const auto second = user.GetValue(names, u"FriendlyNameMPEG2TS1");
    ASSERT_TRUE(second);
    // The stored bytes are single-byte text with its terminator: 34 characters and a NUL make 35.
    // The explicit length brings the NUL into the comparison.
    EXPECT_EQ(std::string(second->data.begin(), second->data.end()),
              std::string("Microsoft AV/C Tape Subunit Device", 35));
    EXPECT_TRUE(user.GetValue(names, u"FriendlyNameMPEG2TS4"));
    EXPECT_FALSE(user.GetValue(names, u"FriendlyNameMPEG2TS5"));
    EXPECT_TRUE(user.KeyExists(std::u16string(kPluginKey) + u"\\Device Property"));

    // Unregistration takes the plug-in's key and leaves the upper ones.
    ASSERT_EQ(CallEntry(TESSARO_MODULE, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(user.KeyExists(kPluginKey));
    EXPECT_TRUE(user.KeyExists(u"Software\\Tervane\\Capvault"));
    CLSID found{};
    EXPECT_NE(CLSIDFromProgID(u"M2TSPlugin.M2TSDevice", &found), S_OK);
    // The other tests rely on the registration made once for the suite, so it has to be put back
    // here whatever order they run in.
    ASSERT_EQ(CallEntry(TESSARO_MODULE), S_OK);
}

// ---------------------------------------------------------------- enumeration

TEST_F(TessaroTest, OnlyTheAcceptedModelIsEnumerated)
{
    HRESULT made = S_OK;
    Plug("QKR-OTHER", 0x0000DCA000000011ull);
    Enumerate(&made);
    // With no matching deck the enumeration fails, rather than succeeding with an empty list.
    EXPECT_EQ(made, E_FAIL) << "no deck of the model";

    auto good = Plug("QKR-TPXDECK", 0x0000DCA000000012ull);
    // The model text is compared exactly: lower case here and a trailing space in the next deck
    // are both enough to be left out.
    Plug("qkr-tpxdeck", 0x0000DCA000000013ull);
    Plug("QKR-TPXDECK ", 0x0000DCA000000014ull);
    // Has the accepted model text but a DV stream, so only its system can keep it out. It is built
    // by hand because Plug makes only decks, not cameras.
    DeviceIdentity dv;
    dv.kind = DeviceKind::Camera;
    dv.model = "DV camcorder";
    dv.unitModelText = "QKR-TPXDECK";
    dv.system = StreamKind::Dv625;
    auto camcorder = std::make_shared<SimTapeDeck>(dv);
    TapeBus::Instance().Plug(camcorder);
    m_decks.push_back(camcorder);

    Ptr<IEnumMoniker> list = Enumerate(&made);
    ASSERT_EQ(made, S_OK);
    IMoniker* monikers[2] = {};
    // Starts at 9 to show that Next writes the count: two are asked for, one is there, hence
    // S_FALSE and 1.
    ULONG fetched = 9;
    EXPECT_EQ(list->Next(2, monikers, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(Discaro::Com::DisplayNameOf(monikers[0]), u"M2TSPlugin.M2TSDeviceMoniker:" + DeviceDisplayName(*good));
    // The array holds plain pointers, so the reference has to be given back by hand.
    monikers[0]->Release();

    // The display name alone is the checker's: any transport-stream deck.
    Ptr<IBasicPlugin> plugin;
    ASSERT_EQ(
        CoCreateInstance(CLSID_M2TSDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicPlugin, plugin.OutVoid()),
        S_OK);
    // The first deck, "QKR-OTHER", which the enumeration refused: its name is accepted because the
    // model plays no part in this check.
    std::u16string other = DeviceDisplayName(*m_decks[0]);
    EXPECT_EQ(plugin->IsYourDisplayName(other.data()), S_OK);
    std::u16string dvName = DeviceDisplayName(*camcorder);
    EXPECT_EQ(plugin->IsYourDisplayName(dvName.data()), E_FAIL);
}

TEST_F(TessaroTest, FirstPropertiesComeFromTheBagOrTheFilter)
{
    auto halves = Plug("QKR-TPXDECK", 0x0000DCA001020304ull, true);
    // Reports no unique-id halves, unlike the first deck, yet its EUI-64 must still come out as
    // sixteen lower-case digits.
    auto filter = Plug("QKR-TPXDECK", 0x0080450000000021ull, false);
    Ptr<IMoniker> a = MonikerOf(*halves), b = MonikerOf(*filter);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Property(a.Get(), u"EUI-64"), u"0000dca001020304");
    EXPECT_EQ(Property(a.Get(), u"Device Description"), u"Sim Deck 4");
    EXPECT_EQ(Property(a.Get(), u"UnitModelText"), u"QKR-TPXDECK");
    EXPECT_EQ(Property(a.Get(), u"ModelText"), u"<none>");
    EXPECT_EQ(Property(b.Get(), u"EUI-64"), u"0080450000000021");

    // Written properties are read back; the defaults are not written again.
    Ptr<IDevicePropertyBag> bag;
    ASSERT_EQ(a->QueryInterface(IID_IDevicePropertyBag, bag.OutVoid()), S_OK);
    std::u16string name = u"Device Description", text = u"My deck";
    ASSERT_EQ(bag->Write(name.data(), text.data()), S_OK);
    // Property asks the moniker for the bag again, so the text has been kept beyond the write
    // itself.
    EXPECT_EQ(Property(a.Get(), u"Device Description"), u"My deck");
}

// ---------------------------------------------------------------- the device

TEST_F(TessaroTest, DeviceIdentifiesTheCassetteAndFollowsItsMemory)
{
    auto deck = Plug("QKR-TPXDECK", 0x0000DCA000000031ull);
    Ptr<IBasicDevice> device;
    ASSERT_EQ(Bind(*deck, device, IID_IBasicDevice), S_OK);
    Ptr<IBasicDeviceControl> control;
    Ptr<IMediaInformation> media;
    ASSERT_EQ(device->QueryInterface(IID_IBasicDeviceControl, control.OutVoid()), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IMediaInformation, media.OutVoid()), S_OK);
    Ptr<IBasicDevice> second;
    // The first binding is still alive, and a deck can be bound only once at a time.
    EXPECT_EQ(Bind(*deck, second, IID_IBasicDevice), E_FAIL) << "the device is held";

    ULONGLONG tape = 0;
    DWORD last = 0;
    // Nothing has read the cassette yet, since polling is still off.
    EXPECT_EQ(media->GetTapeID(&tape), kPending);
    EXPECT_EQ(media->GetLastRecID(&last), kPending);

    EventWindow window(Capvault::kDeviceEventMessage);
    DWORD cookie = 0;
    // The window is registered before polling starts, so it can't miss the first events. WaitFor
    // gives the index of the matching event, or a negative number if none came in time.
    ASSERT_EQ(device->RegisterNotifyWindow(window.Window(), &cookie), S_OK);
    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, Capvault::kMediumRecordable, 5000), 0);
    ASSERT_GE(window.WaitFor(Capvault::kEventDeviceKindChanged, 3, 5000), 0) << "a recorder";
    const int identified = window.WaitFor(Capvault::kEventMemoryIdentified, 0, 8000);
    ASSERT_GE(identified, 0);
    EXPECT_EQ(window.Events()[identified].cookie, cookie);
    EXPECT_EQ(media->GetTapeID(&tape), S_OK);
    EXPECT_EQ(tape, 0x00C0FFEEu);
    EXPECT_EQ(media->GetLastRecID(&last), S_OK);
    EXPECT_EQ(last, 2u);

    // The whole memory read on request.
    std::size_t from = window.Events().size();
    ASSERT_EQ(media->ReadMIC(), S_OK);
    ASSERT_GE(window.WaitFor(Capvault::kEventMemoryRead, 0, 5000, from), 0);
    DWORD count = 0;
    EXPECT_EQ(media->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    LPWSTR label = nullptr;
    ASSERT_EQ(media->GetCassetteLabel(&label), S_OK);
    EXPECT_EQ(std::u16string(label ? label : u""), u"HOLIDAY");
    CoTaskMemFree(label);
    // Starts at 7 so that the 0 expected below must have been written by the call.
    LONG cleaning = 7;
    EXPECT_EQ(media->IsCleaningTape(&cleaning), S_OK);
    EXPECT_EQ(cleaning, 0);

    // Room for five with two recordings on the tape: the call succeeds, reports 2 and leaves the
    // rest null. Each pointer filled in carries a reference, released in the loop.
    IMediaRecInfo* infos[5] = {};
    DWORD fetched = 0;
    ASSERT_EQ(media->GetRecInfo(5, infos, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    struct Expected {
        DWORD id, start, end, duration;
        WORD time[7];
        const char16_t* title;
    } expected[2] = {
        {1, 500, 0x800000 | 1500, 10000, {2006, 8, 2, 17, 14, 30, 0xFFFF}, u"BEACH"},
        {2, 1500, 2500, 10000, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, u"\x3042"},
    };
    for (int i = 0; i < 2; ++i) {
        DWORD id = 0, start = 0, end = 0, duration = 0;
        WORD t[7] = {};
        LPWSTR title = nullptr;
        EXPECT_EQ(infos[i]->GetRecID(&id), S_OK);
        EXPECT_EQ(infos[i]->GetRecPoint(&start, &end), S_OK);
        EXPECT_EQ(infos[i]->GetRecDuration(&duration), S_OK);
        EXPECT_EQ(infos[i]->GetRecTime(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), S_OK);
        EXPECT_EQ(infos[i]->GetRecTitle(&title), S_OK);
        EXPECT_EQ(id, expected[i].id) << i;
        EXPECT_EQ(start, expected[i].start) << i;
        EXPECT_EQ(end, expected[i].end) << i;
        EXPECT_EQ(duration, expected[i].duration) << i;
        EXPECT_EQ(std::vector<WORD>(t, t + 7), std::vector<WORD>(expected[i].time, expected[i].time + 7)) << i;
        EXPECT_EQ(std::u16string(title ? title : u"<null>"), expected[i].title) << i;
        CoTaskMemFree(title);
        infos[i]->Release();
    }
    EXPECT_EQ(infos[2], nullptr);

    // A recording added: 16 then 15.
    MemoryLayout layout = Holiday();
    layout.lastId = 3;
    layout.recordings.push_back({3, 2500, 3000, 6, 9, 1, 1, 1, 1, {}});
    from = window.Events().size();
    deck->Insert(Tape(layout));
    const int added = window.WaitFor(Capvault::kEventMemoryNewRecording, 0, 8000, from);
    ASSERT_GE(added, 0);
    // Exactly the next event: nothing may come between the new recording and the identification.
    EXPECT_EQ(window.WaitFor(Capvault::kEventMemoryIdentified, 0, 1000, from), added + 1);
    EXPECT_EQ(media->GetLastRecID(&last), S_OK);
    EXPECT_EQ(last, 3u);

    // The label changed alone: 17.
    layout.label = TextB("TRIP");
    from = window.Events().size();
    deck->Insert(Tape(layout));
    ASSERT_GE(window.WaitFor(Capvault::kEventMemoryChecked, 0, 8000, from), 0);
    // With no time to wait, this looks only at what has already arrived. A changed label must not
    // count as a new recording.
    EXPECT_LT(window.WaitFor(Capvault::kEventMemoryNewRecording, 0, 0, from), 0);

    // Taken out, the cassette is forgotten; back in, it is identified anew.
    from = window.Events().size();
    deck->Eject();
    ASSERT_GE(window.WaitFor(Capvault::kEventMediumChanged, Capvault::kMediumNone, 5000, from), 0);
    EXPECT_EQ(media->GetTapeID(&tape), kPending);
    deck->Insert(Tape(Holiday()));
    ASSERT_GE(window.WaitFor(Capvault::kEventMemoryIdentified, 0, 8000, from), 0);
    EXPECT_EQ(media->GetLastRecID(&last), S_OK);
    EXPECT_EQ(last, 2u);

    // Unplugged, the device closes; plugged in again, it opens with a new
    // reader and identifies the cassette again.
    from = window.Events().size();
    // The deck goes first and its place on the bus second; plugging in below undoes the two in the
    // same order.
    deck->Unplug();
    TapeBus::Instance().Unplug(deck);
    const int closed = window.WaitFor(Capvault::kEventClosed, 0, 5000, from);
    ASSERT_GE(closed, 0);
    EXPECT_EQ(media->GetTapeID(&tape), kPending);
    Sleep(500);
    deck->Replug();
    TapeBus::Instance().Plug(deck);
    // Both later events must have a higher index than the closing one, which rules out a match
    // from before the deck was taken away.
    EXPECT_GT(window.WaitFor(Capvault::kEventOpenedAgain, 0, 5000, from), closed);
    ASSERT_GT(window.WaitFor(Capvault::kEventMemoryIdentified, 0, 8000, from), closed);

    // Polling off forgets it too.
    ASSERT_EQ(control->SetStatusPolingEnable(0), S_OK);
    EXPECT_EQ(media->GetTapeID(&tape), kPending);
}

TEST_F(TessaroTest, CommandsSeeksAndTheAtn)
{
    auto deck = Plug("QKR-TPXDECK", 0x0000DCA000000041ull);
    Ptr<IBasicDeviceControl> control;
    ASSERT_EQ(Bind(*deck, control, IID_IBasicDeviceControl), S_OK);
    // The code 50 for a command the device does not take is positive, so SUCCEEDED would accept
    // it. Callers have to compare with S_OK.
    EXPECT_EQ(control->DoCommand(14), HRESULT(50)) << "no reverse play here";
    EXPECT_EQ(control->DoCommand(0), HRESULT(50));
    DWORD state = 0;
    ASSERT_EQ(control->GetState(Capvault::kItemAtn, &state), S_OK) << "read while the medium is not known yet";
    EXPECT_EQ(state, 0u);

    ASSERT_EQ(control->SetStatusPolingEnable(1), S_OK);
    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_PLAY, 3000));
    TIMECODE tc{};
    HRESULT read = E_FAIL;
    // Tries for up to 8 seconds (80 times 100 ms), since the tape is blank up to ATN 500 and gives
    // no time code until the head reaches recorded frames.
    for (int i = 0; i < 80 && (read = control->GetTimecode(&tc)) != S_OK; ++i) Sleep(100);
    ASSERT_EQ(read, S_OK) << "a recorded frame's time code";

    // The seek lands in the frame of ATN 291, in the blank part: the time
    // code it made invalid stays so.
    ASSERT_EQ(control->DoCommand(Capvault::kCommandSeekBit | 291), S_OK);
    // A frame spans ten ATN, so 291 lies in the frame that starts at 290. The position and the
    // freeze must hold together, as the head might pass 290 while still moving.
    for (int i = 0; i < 100 && !(deck->HeadAtn() == 290 && deck->Mode() == ED_MODE_FREEZE); ++i) Sleep(50);
    EXPECT_EQ(deck->HeadAtn(), 290u);
    EXPECT_EQ(control->GetTimecode(&tc), E_FAIL);
    ASSERT_EQ(control->GetState(Capvault::kItemAtn, &state), S_OK);
    EXPECT_EQ(state, 290u);

    ASSERT_EQ(control->DoCommand(Capvault::kCommandStop), S_OK);
    EXPECT_TRUE(deck->WaitForMode(ED_MODE_STOP, 3000));
}

// Two processes read their decks on one log, the DV plug-in polling in one,
// the Tapex plug-in reading cassette memory in the other; the bus takes a
// while for each answer, so commands not kept apart would overlap.
TEST_F(TessaroTest, AvcCommandsOfTheTwoPlugInsNeverOverlap)
{
    // The suite's set-up does not register this module; it is done before the fork, for the child
    // to create the DV class.
    ASSERT_EQ(CallEntry(DOVETTA_MODULE), S_OK);
    const auto log = m_dir / "bus.log";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    SimTapeTiming timing;
    // A slow answer keeps each command open for longer, so commands from two processes would be
    // likely to meet if nothing kept them apart.
    timing.avcAnswerMs = 20;
    // The child plugs its deck after the fork, so it is on the child's own copy of the bus. The
    // processes share only what lies outside their memory, such as the log file.
    if (child == 0) {
        close(ready[0]);
        auto deck = Plug("", 0x0080450000000051ull, false, StreamKind::Dv625, timing);
        deck->SetAvcLog(log);
        Ptr<IDeviceEnum> plugin;
        Ptr<IEnumMoniker> list;
        Ptr<IMoniker> moniker;
        Ptr<IBasicDeviceControl> control;
        if (FAILED(CoCreateInstance(CLSID_DVDevicePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum,
                                    plugin.OutVoid())) ||
            FAILED(plugin->CreateEnumrator(list.Out())) || list->Next(1, moniker.Out(), nullptr) != S_OK ||
            FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBasicDeviceControl, control.OutVoid())))
            _exit(3);
        char go = 'g';
        if (write(ready[1], &go, 1) != 1) _exit(2);
        control->SetStatusPolingEnable(1);
        // As long as the parent's ten reads with their 300 ms pauses, so the two plug-ins are busy
        // at the same time.
        Sleep(3000);
        // _exit runs no destructors, so the device is released by hand. Leaving through _exit also
        // keeps the child from going on with the rest of the test program.
        control.Reset();
        _exit(0);
    }
    // The parent must give up its own copy of the write end, or the read below would not see the
    // pipe close if the child failed.
    close(ready[1]);
    auto deck = Plug("QKR-TPXDECK", 0x0000DCA000000052ull, true, StreamKind::Ts525, timing);
    deck->SetAvcLog(log);
    Ptr<IMediaInformation> media;
    ASSERT_EQ(Bind(*deck, media, IID_IMediaInformation), S_OK);
    char go = 0;
    // Waits until the child has bound its device, so its start-up time does not eat into the
    // overlap.
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(media->ReadMIC(), S_OK);
        Sleep(300);
    }
    media.Reset();
    int status = 0;
    waitpid(child, &status, 0);
    // Exit code 3 means the child could not bind its device, 2 that it could not signal the
    // parent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const AvcLogCheck check = CheckAvcLog(log);
    for (const auto& overlap : check.overlaps) ADD_FAILURE() << overlap;
    // No overlaps would also be the result for an idle log. Two process ids and more than 40
    // commands show that both sides really used the bus.
    EXPECT_EQ(check.pids.size(), 2u);
    EXPECT_GT(check.commands, 40);
}

} // namespace
