#pragma once
// The Tapex device's graphs over a simulated deck playing a camcorder
// transport stream made by the test: the plug-in registered, a deck of the
// recordings (or as long a blank tape), a bound device with a window for
// its events, and the tape's recordings less their DITs.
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
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsStreamMaker.h"

namespace TessaroGraphTesting {

using Discaro::Com::Ptr;
using namespace Discaro::TapeDriver;

inline HRESULT Register(const char* path)
{
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    return call ? call() : E_FAIL;
}

inline std::string Read(const std::string& path)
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
        LeaveClock();
        if (m_deck) TapeBus::Instance().Unplug(m_deck);
        m_deck.reset();
        Discaro::Events::Clock::UseReal();
    }

    // The test's own thread takes part in the clock: virtual time stands
    // still between its steps (a blank tape put in record would otherwise
    // run out before the write-back that follows starts), and its waits
    // for events are the clock's.
    void TakePartInClock()
    {
        Discaro::Events::Clock::JoinThread();
        m_takesPart = true;
    }
    void LeaveClock()
    {
        if (m_takesPart) Discaro::Events::Clock::LeaveThread();
        m_takesPart = false;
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

    static TsMaker::Segment Recording(int minute, int scene = -1, double seconds = 3.0, int width = 720,
                                      int height = 480)
    {
        TsMaker::Segment s;
        s.scene = scene;
        // Long enough to be kept: the writer drops a file under 300000 bytes.
        s.videoEs = EsFixtures::Video(width, height, width * 3 == height * 4 ? "4:3" : "16:9", seconds);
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
    bool m_takesPart = false;
};

} // namespace TessaroGraphTesting
