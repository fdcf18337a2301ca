// discaro-convman preview|write PROJECT.qdp [--drive ADDRESS] [--work DIR]
//                 [--previewer PATH]
// Opens the project as the editing program's packages hold it and runs the
// conversion manager's road on it: every result the manager reports is
// printed as "result CODE ERROR VALUE INDEX/COUNT". A write is aborted once
// the first disc is done (47) or failed (48): exit 0 on 47. A preview ends
// with the previewer (50, exit 0). Other ends exit 2; a project that does
// not load, 1. The work folder (a scratch folder unless --work) is kept and
// printed as "work DIR"; the disc image lies in an "Img" folder of its
// DVDImage folder. The writer writes to the drive at ADDRESS (a "stdio:"
// file too), mapped as unit Z.
//
// The packages are the editing program's own, made by its composition root.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "Authorly/ILAuthorly.h"
#include "Base/ProgramUsage.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/PreviewLaunch.h"
#include "Hubward/ILHubward.h"
#include "Pfsrc/SKThread.h"
#include "ToolRoad.h"
#include "Workara/ILWorkara.h"

using namespace Varnis;
using ToolRoad::L;

namespace {

int Run(bool write, const std::string& project, const std::string& drive, std::string work,
        const std::string& previewer)
{
    if (work.empty()) work = ToolRoad::Scratch("discaro-convman");
    std::printf("work %s\n", work.c_str());
    if (!ToolRoad::SetUp(work, drive)) return 2;
    if (!previewer.empty()) Quickora::ConversionPreviewingWaitThread::SetPreviewerPathForTesting(previewer);

    std::unique_ptr<ILHubward, ToolRoad::Releaser> hub(CreateHubward(nullptr));
    if (!hub) return 2;
    ILWorkara* workara = hub->GetWorkara();
    ILAuthorly* producer = hub->GetAuthorly();
    ILQuickoraAndConversionManager* managers = hub->GetQuickoraAndConversionManager();
    if (!workara || !producer || !managers) return 2;

    // The project, as the editing program opens it.
    if (auto* thread = static_cast<SKThread*>(workara->LoadProject(L(project)))) thread->join();
    if (producer->IsEmpty()) {
        std::printf("refused %s\n", project.c_str());
        return 1;
    }

    int status = 2;
    {
        ILConversionManager* manager = managers->GetConversionManager();
        if (manager == nullptr) return 2;
        ToolRoad::Printer printer;
        manager->AddObserver(&printer);
        // Failures that end a run: a conversion (12), a package (16), the
        // previewer (51).
        if (write) {
            manager->StartWrite();
            const int end = printer.Wait(0, {47, 48, 12, 16}, 1800);
            if (end == 47 || end == 48) {
                // The observers hear of the disc's end before the manager
                // takes it; a user answers later than that.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const std::size_t from = printer.Count();
                manager->Abort();
                printer.Wait(from, {1}, 60);
            }
            status = end == 47 ? 0 : 2;
        } else {
            manager->StartPreview();
            const int end = printer.Wait(0, {50, 51, 12, 16}, 1800);
            status = end == 50 ? 0 : 2;
        }
        // The manager settles in its idle state before it goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manager->RemoveObserver(&printer);
    }
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-convman preview|write PROJECT.qdp [--drive ADDRESS] [--work DIR] "
                              "[--previewer PATH]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string road = argv[1];
    if (road != "preview" && road != "write") return Discaro::ProgramUsage::Wrong(kUsage);
    std::string drive, work, previewer;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Discaro::ProgramUsage::Wrong(kUsage);
        if (option == "--drive")
            drive = argv[++i];
        else if (option == "--work")
            work = argv[++i];
        else if (option == "--previewer")
            previewer = argv[++i];
        else
            return Discaro::ProgramUsage::Wrong(kUsage);
    }
    try {
        return Run(road == "write", argv[2], drive, work, previewer);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-convman: %s\n", e.what());
        return 2;
    }
}
