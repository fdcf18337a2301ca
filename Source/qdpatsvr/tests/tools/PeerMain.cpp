// qdpatsvr-testpeer: the other processes of the camcorder watch's tests.
//   qdpatsvr-testpeer program SECONDS   an automatic-mode program: holds the
//       suite's GUI lock and the collaboration link's client side (which
//       refuses the tray's commands: it has no manager behind it), then ends
//   qdpatsvr-testpeer capture COUNT     a capture process: COUNT raw AV/C
//       commands to the shared simulated camcorder, each under the AV/C lock
//   qdpatsvr-testpeer watcher           the notification area's watcher on the
//       session bus, until its input ends
// Prints "ready" once set up; exit 0 when everything worked.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Capvault/AvcCommandLock.h"
#include "FakeDesktop.h"
#include "Ipc/SingleInstance.h"
#include "Liaisor/ILLiaisor.h"
#include "Pfsrc/SKObservable.h"
#include "TapeDriver/TapeBus.h"
#include "Utility/LUnique.h"

namespace {

class Ignore : public SKObserver {
public:
    void update(SKObservable*, void*) override { }
};

int Program(int seconds)
{
    Discaro::Ipc::SingleInstance gui("discaro-gui");
    if (gui.Acquire() != Discaro::Ipc::SingleInstance::kFirst) return 1;
    Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    Varnis::ILLiaisor* link = Varnis::CreateLiaisor();
    if (!link || link->Open() != 0) return 1;
    Ignore observer;
    link->AddObserver(&observer);
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    link->RemoveObserver(&observer);
    link->Release();
    return 0;
}

int Capture(int count)
{
    using namespace Discaro::TapeDriver;
    std::shared_ptr<TapeDriver> device;
    for (int i = 0; i < 500 && !device; ++i) {
        const auto devices = TapeBus::Instance().Devices();
        if (!devices.empty())
            device = devices.front();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!device) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    Capvault::AvcCommandLock lock;
    for (int i = 0; i < count; ++i) {
        {
            Capvault::AvcCommandScope hold(lock);
            BYTE state[4] = {0x01, 0x20, 0xD0, 0x7F};
            LONG length = sizeof state;
            if (FAILED(device->AvcCommand(state, &length))) return 1;
        }
        // A plug-in polls its device, it does not hammer it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

int Watcher()
{
    QdpatsvrTest::FakeWatcher watcher;
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin)) { }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "program")) return Program(std::atoi(argv[2]));
    if (argc == 3 && !std::strcmp(argv[1], "capture")) return Capture(std::atoi(argv[2]));
    if (argc == 2 && !std::strcmp(argv[1], "watcher")) return Watcher();
    std::fprintf(stderr, "usage: qdpatsvr-testpeer program SECONDS | capture COUNT | watcher\n");
    return 2;
}
