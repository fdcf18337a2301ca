// discaro-capture: captures a simulated tape through the capture package.
//
//   discaro-capture TAPE FOLDER auto|scan|batch SECONDS|manual SECONDS [--real-time]
//
// Plugs a simulated deck holding TAPE (an index of discaro-simtape) into the
// process's bus, connects the device manager (a DV device, else a Tapex
// device) with FOLDER as the capture folder and runs one job: auto captures
// the whole tape from its start, scan scans it, batch scans it and captures
// its recordings in pieces of SECONDS, manual captures SECONDS from where
// the tape stands. Every notification and capture event is printed as a
// line. Time is virtual (as fast as the disk allows) unless --real-time.
// Exit status 0 when the job ended without an error event: an automatic
// capture that ran to blank tape or to where the deck stopped (the tape's
// end), a batch that finished, a scan that reported, a manual capture that
// wrote a file; 1 otherwise (an error event, an abort, no answer); 2 for a
// wrong command line.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Base/ProgramUsage.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

using namespace Discaro::TapeDriver;
using Varnis::LCapturingEvent;

namespace {

constexpr char kUsage[] = "usage: discaro-capture TAPE FOLDER auto|scan|batch SECONDS|manual SECONDS [--real-time]\n";

std::mutex g_print;

std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
    return out;
}

// Prints what it hears and keeps the last event of each kind.
class Printer : public SKObserver, public SKSafeEventListener<LCapturingEvent> {
public:
    Printer() : m_heard(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { }
    ~Printer() override { CloseHandle(m_heard); }

    void update(SKObservable*, void* argument) override
    {
        std::lock_guard hold(g_print);
        std::printf("notification %d\n", *static_cast<std::int32_t*>(argument));
        std::fflush(stdout);
    }
    void update(const LCapturingEvent& event) override
    {
        {
            std::lock_guard hold(g_print);
            std::printf("event %d error %d file %s date %ld cause %d progress %u record %u segments %u dropped %u\n",
                        static_cast<int>(event.GetEventID()), static_cast<int>(event.GetCapturingError()),
                        Narrow(event.GetCapturedFilename().GetString()).c_str(), event.GetRecordingDate(),
                        static_cast<int>(event.GetCapturingCompleteCause()), event.GetProgress(),
                        event.GetRecordTime(), event.GetNumOfBatchCapturing(), event.GetDoroppedFrames());
            std::fflush(stdout);
        }
        std::lock_guard hold(m_lock);
        const auto kind = static_cast<std::size_t>(event.GetEventID());
        if (kind < 8) {
            m_last[kind] = event;
            ++m_count[kind];
        }
        SetEvent(m_heard);
    }

    // Waits until `count` events of the kind were heard; false after the
    // time limit (clock time).
    bool WaitFor(Varnis::_LTapewellEvent kind, unsigned count, DWORD limitMs)
    {
        const DWORD end = GetTickCount() + limitMs;
        for (;;) {
            if (Count(kind) >= count) return true;
            const DWORD now = GetTickCount();
            if (now >= end || WaitForSingleObject(m_heard, end - now) == WAIT_TIMEOUT) return Count(kind) >= count;
        }
    }
    unsigned Count(Varnis::_LTapewellEvent kind)
    {
        std::lock_guard hold(m_lock);
        return m_count[static_cast<std::size_t>(kind)];
    }
    LCapturingEvent Last(Varnis::_LTapewellEvent kind)
    {
        std::lock_guard hold(m_lock);
        return m_last[static_cast<std::size_t>(kind)];
    }

private:
    std::mutex m_lock;
    LCapturingEvent m_last[8] = {
        LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED), LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED),
        LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED), LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED),
        LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED), LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED),
        LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED), LCapturingEvent(Varnis::TAPEWELL_EVENT_FILE_STARTED),
    };
    unsigned m_count[8] = {};
    HANDLE m_heard;
};

// A day of clock time: long enough for any tape, short enough to end a run
// whose device never answers.
constexpr DWORD kLimitMs = 24u * 3600u * 1000u;

int Run(Varnis::ILVideoDeviceManager& manager, Printer& printer, const std::string& job, unsigned long seconds)
{
    if (job == "auto") {
        if (!manager.StartAutoCapturing(true)) return 1;
        if (!printer.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE, 1, kLimitMs)) return 1;
        // An early end that no error caused is the deck's stop: what the
        // tape held was captured.
        const auto cause = printer.Last(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE).GetCapturingCompleteCause();
        return cause != LCapturingEvent::CAPTURING_COMPLETE_ABORTED && printer.Count(Varnis::TAPEWELL_EVENT_ERROR) == 0
            ? 0
            : 1;
    }
    if (job == "scan" || job == "batch") {
        manager.ScanTape(true);
        if (!printer.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION, 1, kLimitMs)) return 1;
        if (job == "scan") return 0;
        if (!manager.StartBatchCapturing(seconds)) return 1;
        for (unsigned piece = 1;; ++piece) {
            const int answer = manager.CaptureNextBatchItem();
            if (answer == 2) return printer.Count(Varnis::TAPEWELL_EVENT_ERROR) == 0 ? 0 : 1;
            if (answer != 0) return 1;
            if (!printer.WaitFor(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, piece, kLimitMs)) return 1;
        }
    }
    // manual
    if (!manager.StartCapture()) return 1;
    Sleep(static_cast<DWORD>(seconds * 1000));
    manager.StopCapture();
    return printer.WaitFor(Varnis::TAPEWELL_EVENT_FILE_CAPTURED, 1, 10000) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 4) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string job = argv[3];
    int next = 4;
    unsigned long seconds = 0;
    if (job == "batch" || job == "manual") {
        if (argc < 5) return Discaro::ProgramUsage::Wrong(kUsage);
        char* end = nullptr;
        seconds = std::strtoul(argv[next++], &end, 10);
        if (*end || seconds == 0 || seconds > 36000) return Discaro::ProgramUsage::Wrong(kUsage);
    } else if (job != "auto" && job != "scan") {
        return Discaro::ProgramUsage::Wrong(kUsage);
    }
    bool realTime = false;
    for (; next < argc; ++next) {
        if (std::string(argv[next]) != "--real-time") return Discaro::ProgramUsage::Wrong(kUsage);
        realTime = true;
    }

    std::string error;
    auto cassette = LoadTape(argv[1], &error);
    if (!cassette) {
        std::fprintf(stderr, "discaro-capture: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const bool is625 = cassette->kind == StreamKind::Dv625 || cassette->kind == StreamKind::Ts625;
    if (!realTime) Discaro::Events::Clock::UseVirtual(0);
    Discaro::Events::Clock::JoinThread();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    const auto deck = PlugDeck(cassette, "Sim Deck", 0x0080450123456789ull);

    int status = 1;
    Printer printer;
    if (const Discaro::Com::Ptr<Varnis::ILVideoDeviceManager> manager{Varnis::CreateVideoDeviceManager()}) {
        const Varnis::LFolder folder(Varnis::LString(std::u16string(argv[2], argv[2] + std::strlen(argv[2])).c_str()));
        bool connected = manager->Connect(folder, nullptr, nullptr, 0, is625, false, &printer);
        if (!connected) connected = manager->Connect(folder, nullptr, nullptr, 1, is625, false, &printer);
        if (connected) {
            // The plug-in knows the cassette, the transport and the kind of
            // device only once it has polled the deck, its answers in no
            // fixed order; it scans only a deck it knows for one.
            for (int waited = 0; (manager->GetMediumState() == 0 || manager->GetTransportState() == 0 ||
                                  manager->GetDeviceKind() == 0) &&
                 waited < 100;
                 ++waited)
                Sleep(100);
            manager->AddCapturingEventListener(&printer);
            status = Run(*manager.Get(), printer, job, seconds);
            manager->StopAutoCapturing();
            manager->StopBatchCapturing();
            manager->RemoveCapturingEventListener(&printer);
            manager->Disconnect();
        } else {
            std::fprintf(stderr, "discaro-capture: no camcorder plug-in offers the simulated deck\n");
        }
    }
    TapeBus::Instance().Unplug(deck);
    CoUninitialize();
    Discaro::Events::Clock::LeaveThread();
    return status;
}
