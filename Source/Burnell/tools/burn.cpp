// discaro-burn ADDRESS IMAGEDIR [LABEL]: writes an image folder through the
// writer manager to the drive at ADDRESS (a "stdio:" file too), taken as
// unit Z, and prints every notification as "{command, status, progress}".
// Exits 0 when the write finished, 1 otherwise, saying why on standard error.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <string>
#include <memory>
#include <mutex>

#include "Burnell/ILBurnellManager.h"
#include "Keelform/NullDvdStructManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LRegistry.h"
#include "Base/ProgramUsage.h"

namespace {

// Carries the outcome from the manager's notifications to main: update records it and Wait hands
// it over. The fields finished, ok and last are touched only under lock, so the two may run on
// different threads.
class Printer : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<const Varnis::LBurnellCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(lock);
        std::printf("{%d, %d, %d}\n", r->commandId, r->status, r->progress);
        std::fflush(stdout);
        const bool job = r->commandId == Varnis::BURNELL_CREATE;
        // BURNELL_DONE is left out so that it cannot overwrite the status that explains a failure;
        // Wait passes last on to Why.
        if (job && r->status != Varnis::BURNELL_DONE) last = r->status;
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
    // The write's outcome; status: the last status of the write reported.
    bool Wait(int& status)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers an outcome that arrived before this call: finished is then already
        // true and the wait returns at once. It also ignores spurious wake-ups.
        done.wait(hold, [this] { return finished; });
        status = last;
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
    int last = Varnis::BURNELL_DONE;
};

// What a status that ends a write without a disc means, in words.
const char* Why(int status)
{
    // BURNELL_WRITE_FAILED has no case of its own and takes the default, as does any status not
    // listed; main prints the number beside the words.
    switch (status) {
    case Varnis::BURNELL_NO_ENGINE: return "the burning engine cannot be used";
    case Varnis::BURNELL_NO_DRIVE: return "there is no DVD writer at the address";
    case Varnis::BURNELL_NO_MEDIUM: return "there is no disc in the writer";
    case Varnis::BURNELL_MEDIUM_HOLDS_DATA: return "the disc holds data (erase it first)";
    case Varnis::BURNELL_MEDIUM_UNUSABLE: return "the disc cannot be written";
    case Varnis::BURNELL_IMAGE_TOO_LARGE: return "the image is larger than a disc holds";
    case Varnis::BURNELL_ERASE_RUNNING: return "the writer is erasing a disc";
    case Varnis::BURNELL_WRITE_RUNNING: return "the writer is writing another disc";
    case Varnis::BURNELL_WRITE_ABORTED: return "the write was stopped";
    default: return "the write failed";
    }
}

// Asked only after a failed write, to choose the message; it does not decide whether a write is
// tried. An empty VIDEO_TS.IFO or a directory of that name does not count.
bool HoldsVideoImage(const std::string& folder)
{
    struct stat st { };
    return ::stat((folder + "/VIDEO_TS/VIDEO_TS.IFO").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-burn ADDRESS IMAGEDIR [LABEL]\n";
    // Comes before the argument count is checked, so a request for help needs no address or
    // folder.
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
    // Must be read before the Save below, which overwrites the same value.
    const bool hadPrevious = settings.Load(u"DriveZ", previous);
    if (!settings.Save(u"DriveZ", address)) {
        std::fprintf(stderr, "cannot map unit Z to %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<ILTaskryManager> taskry(Varnis::CreateTaskryManager());
    Varnis::NullDvdStructManager structure;
    // The manager gets taskry and structure by reference, so it is deleted by hand below, while
    // both still exist.
    ILBurnellManager* manager = Varnis::CreateBurnellManager(*taskry, structure);
    Printer printer;
    // Registered before CreateDvd, since a final status sent with no observer listening would
    // leave Wait blocked forever.
    manager->AddObserver(&printer);
    manager->CreateDvd(Varnis::LFolder(image), label, Varnis::LFolder(image));
    int status = Varnis::BURNELL_DONE;
    const bool ok = printer.Wait(status);
    manager->RemoveObserver(&printer);
    delete manager;
    // Put back only once the manager is gone, so that unit Z stays mapped to the given address for
    // as long as the manager exists.
    settings.Save(u"DriveZ", hadPrevious ? previous : Varnis::LString());
    // A missing image is named first, whatever status came back, because it tells the user more
    // than the status text would.
    if (!ok && !HoldsVideoImage(argv[2]))
        std::fprintf(stderr,
                     "discaro-burn: nothing was written: %s holds no DVD-Video image (no VIDEO_TS/VIDEO_TS.IFO)\n",
                     argv[2]);
    else if (!ok)
        std::fprintf(stderr, "discaro-burn: %s was not written to %s: %s (status %d)\n", argv[2], argv[1], Why(status),
                     status);
    return ok ? 0 : 1;
}
