// discaro-automatic [--batch] [--title T] [--real-time] --drive ADDRESS TAPE
// Plugs a simulated camcorder holding TAPE (an index of discaro-simtape)
// into the process's bus and starts an automatic run on it, over the
// packages the composition root makes, as the automatic-mode program does
// with its Start button once the status shows the camcorder ready (up to
// 30 s; else "camcorder not ready" and the run starts anyway, to be told
// there is nothing on tape): the tape is scanned, captured, turned into a disc
// image and written to the drive at ADDRESS (a "stdio:" file too), mapped
// as unit Z. Every result the manager reports is printed as
// "result CODE ERROR VALUE INDEX/COUNT"; once the image is built (38) its
// folder follows as "image DIR". The run is aborted once the disc is done
// (47) or failed (48), or when it fails before (7, 8, 12, 16) or falls
// silent.
// --batch captures the tape scene by scene whatever its length allows.
// The process's time is virtual (Events/Clock.h), so the camcorder plays its
// tape as fast as the capture takes its frames and a loaded machine makes
// it miss none; calls into other processes (the build server) keep their
// time limits on the real clock all the same.
// --real-time keeps the clock's own time: the tape plays at its speed.
// The work folder, a scratch folder, is printed as "work DIR" and kept.
// Exit status 0 on 47, 1 on any other end or a tape that does not load,
// 2 for a wrong command line.
//
// The camcorder plug-ins are found as an installed system finds them:
// registered in the settings store beforehand.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "Base/ProgramUsage.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Events/Clock.h"
#include "Hubward/ILHubward.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "ToolRoad.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"

using namespace Varnis;
using namespace Discaro::TapeDriver;
using ToolRoad::L;

namespace {

constexpr char kUsage[] = "usage: discaro-automatic [--batch] [--title T] [--real-time] --drive ADDRESS TAPE\n";

// A run that reports nothing for this long has stopped.
constexpr int kSilenceSeconds = 600;

// Whether the last status record showed a camcorder ready to play its
// cassette, as the automatic-mode program shows it before its Start.
class ReadyWatch : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* s = dynamic_cast<const Quickora::LQuickoraStatus*>(static_cast<Varnis::LCommandResult*>(argument));
        if (s == nullptr) return;
        m_ready = s->camcorderConnected && s->cassetteState == 0 && s->playbackMode && !s->recording;
    }
    bool Ready() const { return m_ready; }

private:
    std::atomic<bool> m_ready{false};
};

// Asks for the status until the camcorder is ready; false after the limit.
bool WaitUntilReady(ILQuickoraManager& manager, int seconds)
{
    ReadyWatch watch;
    manager.AddObserver(&watch);
    for (int i = 0; i < seconds * 5 && !watch.Ready(); ++i) {
        manager.RequestStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    manager.RemoveObserver(&watch);
    return watch.Ready();
}

struct Options {
    bool batch = false;
    bool realTime = false;
    std::string title;
    std::string drive;
    std::string tape;
};

int Run(const Options& o)
{
    if (!o.realTime) Discaro::Events::Clock::UseVirtual(0);
    std::string error;
    const std::shared_ptr<SimTapeCassette> cassette = LoadTape(o.tape, &error);
    if (!cassette) {
        std::fprintf(stderr, "discaro-automatic: %s: %s\n", o.tape.c_str(), error.c_str());
        return 1;
    }
    const std::string work = ToolRoad::Scratch("discaro-automatic");
    std::printf("work %s\n", work.c_str());
    if (!ToolRoad::SetUp(work, o.drive)) return 1;
    LUnique::GetInstance()->SetCaptureFolder(LFolder(L(work + "/capture/")));
    std::filesystem::create_directories(work + "/capture");
    LRegistry(u"Tervane\\Discaro\\1.3\\General")
        .Save(u"QuickoraAlwaysBatchCapture", static_cast<std::uint32_t>(o.batch ? 1 : 0));

    // The camcorder in playback, there before the manager looks for one.
    const auto deck = PlugDeck(cassette, "Sim Camcorder", 0x0080450000A0700Dull);

    int status = 1;
    {
        std::unique_ptr<ILHubward, ToolRoad::Releaser> hub(CreateHubward(nullptr));
        ILQuickoraAndConversionManager* managers = hub ? hub->GetQuickoraAndConversionManager() : nullptr;
        ILQuickoraManager* manager = managers ? managers->GetQuickoraManager() : nullptr;
        if (manager != nullptr) {
            ToolRoad::Printer printer([&work](int code) {
                if (code == 38) std::printf("image %s\n", ToolRoad::ImageFolder(work).c_str());
            });
            manager->AddObserver(&printer);
            if (!WaitUntilReady(*manager, 30)) std::printf("camcorder not ready\n");
            manager->Start(L(o.title));
            // The disc's end, or a failure that leaves the run waiting:
            // nothing found (7), capture failed (8), import failed (12), the
            // translation failed after its retries (16).
            const int end = printer.Wait(0, {47, 48, 7, 8, 12, 16}, kSilenceSeconds, true);
            // The observers hear of the end before the manager takes it; a
            // user answers later than that.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::size_t from = printer.Count();
            manager->Abort();
            printer.Wait(from, {1}, 60);
            status = end == 47 ? 0 : 1;
            // The manager settles in the capture state before it goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            manager->RemoveObserver(&printer);
        }
    }
    TapeBus::Instance().Unplug(deck);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--batch") {
            o.batch = true;
        } else if (option == "--real-time") {
            o.realTime = true;
        } else if ((option == "--title" || option == "--drive") && i + 1 < argc) {
            (option == "--title" ? o.title : o.drive) = argv[++i];
        } else if (o.tape.empty() && !option.empty() && option[0] != '-') {
            o.tape = option;
        } else {
            return Discaro::ProgramUsage::Wrong(kUsage);
        }
    }
    if (o.tape.empty() || o.drive.empty()) return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-automatic: %s\n", e.what());
        return 1;
    }
}
