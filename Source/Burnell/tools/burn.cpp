// discaro-burn ADDRESS IMAGEDIR [LABEL]: writes an image folder through the
// writer manager to the drive at ADDRESS (a "stdio:" file too), taken as
// unit Z, and prints every notification as "{command, status, progress}".
// Exits 0 when the write finished, 1 otherwise.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Burnell/ILBurnellManager.h"
#include "Keelform/NullDvdStructManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LRegistry.h"
#include "Base/ProgramUsage.h"

namespace {

class Printer : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<const Varnis::LBurnellCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(lock);
        std::printf("{%d, %d, %d}\n", r->commandId, r->status, r->progress);
        std::fflush(stdout);
        const bool job = r->commandId == Varnis::BURNELL_CREATE;
        if (job &&
            (r->status == Varnis::BURNELL_WRITE_FINISHED || r->status == Varnis::BURNELL_WRITE_ABORTED ||
             r->status == Varnis::BURNELL_WRITE_FAILED)) {
            finished = true;
            ok = r->status == Varnis::BURNELL_WRITE_FINISHED;
        }
        // The command's own result: anything but "started" ends the run.
        if (job && r->status != Varnis::BURNELL_DONE && r->status < Varnis::BURNELL_WRITE_STARTED) finished = true;
        if (finished) done.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [this] { return finished; });
        return ok;
    }
    void Fail()
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
        done.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
};

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-burn ADDRESS IMAGEDIR [LABEL]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3 || argc > 4 || Discaro::ProgramUsage::HasUnknownOption(argc, argv))
        return Discaro::ProgramUsage::Wrong(kUsage);
    Varnis::LString address, image, label(u"DVD_VIDEO");
    address.SetMBCSString(argv[1]);
    image.SetMBCSString(argv[2]);
    if (argc == 4) label.SetMBCSString(argv[3]);
    Varnis::LRegistry settings(u"Tervane\\Discaro\\1.3\\Burnell");
    // The user's own mapping comes back when the program ends.
    Varnis::LString previous;
    const bool hadPrevious = settings.Load(u"DriveZ", previous);
    if (!settings.Save(u"DriveZ", address)) {
        std::fprintf(stderr, "cannot map unit Z to %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<ILTaskryManager> taskry(Varnis::CreateTaskryManager());
    Varnis::NullDvdStructManager structure;
    ILBurnellManager* manager = Varnis::CreateBurnellManager(*taskry, structure);
    Printer printer;
    manager->AddObserver(&printer);
    manager->CreateDvd(Varnis::LFolder(image), label, Varnis::LFolder(image));
    const bool ok = printer.Wait();
    manager->RemoveObserver(&printer);
    delete manager;
    settings.Save(u"DriveZ", hadPrevious ? previous : Varnis::LString());
    return ok ? 0 : 1;
}
