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
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Assemblo/DVDBuildRemote.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Authorly/ILAuthorly.h"
#include "Base/ProgramUsage.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/PreviewLaunch.h"
#include "Brevant/QuickoraResults.h"
#include "Com/Com.h"
#include "Hubward/ILHubward.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LRegistry.h"
#include "Utility/LString.h"
#include "Workara/ILWorkara.h"

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

LString L(const std::string& text)
{
    return LString(Utf8ToUtf16(text));
}

struct Releaser {
    template <class T>
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};

// Prints each result and keeps the codes that end the road.
class Printer : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (r == nullptr) return;
        std::lock_guard<std::mutex> hold(m_lock);
        std::printf("result %d %d %d %u/%u\n", r->code, r->errorCode, r->value, r->taskIndex, r->taskCount);
        std::fflush(stdout);
        m_codes.push_back(r->code);
        m_changed.notify_all();
    }
    // The first of the codes that arrives at or after index from; 0 when
    // none came in time.
    int Wait(std::size_t from, std::initializer_list<int> ends, int seconds)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        int found = 0;
        m_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
            for (std::size_t i = from; i < m_codes.size() && found == 0; ++i)
                for (const int end : ends)
                    if (m_codes[i] == end) found = end;
            return found != 0;
        });
        return found;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_codes.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_codes;
};

std::string Scratch()
{
    std::string pattern = (fs::temp_directory_path() / "discaro-convman.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    return pattern;
}

int Run(bool write, const std::string& project, const std::string& drive, std::string work,
        const std::string& previewer)
{
    if (work.empty()) work = Scratch();
    std::printf("work %s\n", work.c_str());
    // The DVD image folder inside the work folder, as installed.
    fs::create_directories(work + "/work/DVDImage");
    LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", L(work + "/work/DVDImage"));
    Road::Steps::Settings(work);
    if (!drive.empty() && !LRegistry(u"Tervane\\Discaro\\1.3\\Burnell").Save(u"DriveZ", L(drive))) {
        std::fprintf(stderr, "cannot map unit Z to %s\n", drive.c_str());
        return 2;
    }
    if (!previewer.empty()) Quickora::ConversionPreviewingWaitThread::SetPreviewerPathForTesting(previewer);
    DeclareDVDBuildRemote();

    std::unique_ptr<ILHubward, Releaser> hub(CreateHubward(nullptr));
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
        Printer printer;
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
