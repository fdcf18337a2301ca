/*
 * Gives the capture tests simulated decks, recorded tapes to put in them, and registered plug-ins.
 * MakeTapes builds a folder of cassettes, Plug loads one from it by name and joins a deck holding
 * it to TapeBus, and the other Deck calls then command that deck or read its head. State holds the
 * tape separately from the deck, so an ejected cassette can go back in. Once Unplug has cleared
 * the deck, commands do nothing and reads fall back to a fixed answer.
 */
#include "DeckRig.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Com/Registration.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

namespace CaptureDeck {

using namespace Discaro::TapeDriver;
namespace fs = std::filesystem;

bool RegisterPlugins(std::string* failed)
{
    // The target is set before any module's DllRegisterServer runs, so that the entries go to the
    // user's store and not elsewhere.
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    for (const char* path : {CAPTURE_FRAMEWORK_MODULE, DOVETTA_MODULE, REXIL_MODULE, TESSARO_MODULE}) {
        void* module = dlopen(path, RTLD_NOW);
        auto call = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        // A module that does not load, lacks the export or returns anything but S_OK, S_FALSE
        // included, ends the loop. Modules registered before it stay registered, and the handles
        // are left open.
        if (!call || call() != S_OK) {
            if (failed) *failed = path;
            return false;
        }
    }
    return true;
}

// "ntsc" holds two recordings of three seconds and twelve seconds of blank
// (longer than an automatic capture waits for more); "pal" one short
// recording; "ts" two recordings of a second of a camcorder's transport
// stream (filled to the tape's rate, as a camcorder records) and fourteen
// seconds of blank.
std::string MakeTapes()
{
    return TestSupport::RunFixture("capture-screen-tapes", [](const std::string& dir) {
        const auto make = [&dir](const char* name, const char* size, const char* rate, const char* target,
                                 const char* lengths, const char* blank) {
            const std::string media = "'" + dir + "/" + name + ".dv'";
            return TestSupport::Run(std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=") + size +
                                    ":rate=" + rate +
                                    " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 7 -ac 2 -target " + target +
                                    " " + media) == 0 &&
                TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + dir + "/" + name + "' " + media +
                                 " --lengths " + lengths + " --blank-end " + blank) == 0;
        };
        const std::string stream = "'" + dir + "/ts.ts'";
        // The chain stops at the first command that fails. The stream is two seconds long for two
        // recordings, which gives the one second apiece described above.
        return make("ntsc", "720x480", "30000/1001", "ntsc-dv", "3,3", "12") &&
            make("pal", "720x576", "25", "pal-dv", "2", "1") &&
            TestSupport::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                             "-i sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -b:v 6M -c:a mp2 "
                             "-muxrate 25M -f mpegts " +
                             stream) == 0 &&
            TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + dir + "/ts' " + stream +
                             " --recordings 2 --blank-end 14") == 0;
    });
}

// Defined here so that the header needs no driver types. The tape is set before a Deck exists and
// is never cleared; the deck is null after Unplug.
struct Deck::State {
    std::shared_ptr<SimTapeCassette> tape;
    std::shared_ptr<SimTapeDeck> deck;
};

Deck::Deck(std::unique_ptr<State> state) : m(std::move(state)) { }

Deck::~Deck()
{
    Unplug();
}

std::unique_ptr<Deck> Deck::Plug(const std::string& tapes, const std::string& name)
{
    auto state = std::make_unique<State>();
    state->tape = LoadTape(fs::path(tapes) / name, nullptr);
    if (!state->tape) return nullptr;
    state->deck = PlugDeck(state->tape, "Sim Deck", 0x0080450000000D01ull);
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Deck>(new Deck(std::move(state)));
}

std::unique_ptr<Deck> Deck::PlugCleaningTapex()
{
    auto state = std::make_unique<State>();
    state->tape = std::make_shared<SimTapeCassette>();
    state->tape->kind = StreamKind::Ts525;
    // 188 bytes is the size of a transport stream packet, so a frame is 64 whole packets, 12032
    // bytes.
    state->tape->frameBytes = 188 * 64;
    state->tape->flags = CassetteFlags::Cleaning;
    state->tape->stretches.push_back(TapeStretch{0, 10 * 30 * 60, false, 0});
    state->deck = PlugDeck(state->tape, "Sim Deck", 0x0080450000000D02ull);
    return std::unique_ptr<Deck>(new Deck(std::move(state)));
}

void Deck::Unplug()
{
    // Clearing the pointer makes a second call harmless, which matters because the destructor
    // calls this again after a test has unplugged the deck itself.
    if (m->deck) TapeBus::Instance().Unplug(m->deck);
    m->deck.reset();
}

namespace {

Mode ModeOf(LONG mode)
{
    switch (mode) {
    case ED_MODE_PLAY: return Mode::Play;
    case ED_MODE_STOP: return Mode::Stop;
    case ED_MODE_REW: return Mode::Rewind;
    case ED_MODE_FF: return Mode::FastForward;
    default: return Mode::Other;
    }
}

// Inverse of ModeOf for the four named modes only: Other becomes 0, while ModeOf turns any
// remaining driver mode into Other.
LONG DriverMode(Mode mode)
{
    switch (mode) {
    case Mode::Play: return ED_MODE_PLAY;
    case Mode::Stop: return ED_MODE_STOP;
    case Mode::Rewind: return ED_MODE_REW;
    case Mode::FastForward: return ED_MODE_FF;
    default: return 0;
    }
}

} // namespace

void Deck::SetMode(Mode mode)
{
    if (m->deck) m->deck->SetMode(DriverMode(mode));
}

void Deck::Eject()
{
    if (m->deck) m->deck->Eject();
}

void Deck::Insert()
{
    if (m->deck) m->deck->Insert(m->tape);
}

void Deck::SetTimecodeRefused(bool refused)
{
    // TIME CODE status (opcode 0x51).
    if (m->deck) m->deck->SetAvcFault(0x51, refused ? AvcFault::Rejected : AvcFault::None);
}

Mode Deck::GetMode() const
{
    return m->deck ? ModeOf(m->deck->Mode()) : Mode::Other;
}

bool Deck::WaitForMode(Mode mode, unsigned milliseconds)
{
    return m->deck && m->deck->WaitForMode(DriverMode(mode), milliseconds);
}

std::uint32_t Deck::HeadFrame() const
{
    if (!m->deck) return 0;
    const bool is625 = m->tape->kind == StreamKind::Dv625 || m->tape->kind == StreamKind::Ts625;
    // The head counts tracks, 12 to a frame at 625 lines and 10 at 525, and the division drops a
    // partly passed frame. Track 125 is frame 10 on a 625-line tape and frame 12 on a 525-line
    // one.
    return m->deck->HeadAtn() / (is625 ? 12 : 10);
}

std::u16string Deck::HeadTimecode() const
{
    const DWORD code = TimecodeOfFrame(HeadFrame(), m->tape->kind);
    char text[16];
    // The bytes hold binary-coded decimal, so printing them as hex gives the decimal digits:
    // 0x00010203 becomes " 00:01:02:03". That is 12 characters and a terminator, which fits the
    // 16. An unplugged deck gives the code of frame 0.
    std::snprintf(text, sizeof text, " %02x:%02x:%02x:%02x", unsigned(code >> 24), unsigned((code >> 16) & 0xFF),
                  unsigned((code >> 8) & 0xFF), unsigned(code & 0xFF));
    return std::u16string(text, text + std::strlen(text));
}

} // namespace CaptureDeck
