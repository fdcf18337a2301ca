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
// The movie and still packages are not built yet: this program drives the
// structure model directly where they would, reporting as they do.
#include <stdlib.h>

#include <atomic>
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
#include "Brevant/testing/FakePackages.h"
#include "Burnell/ILBurnellManager.h"
#include "Com/Com.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphStillList.h"
#include "Liaisor/ILLiaisor.h"
#include "Orvelle/InertOrvelleManager.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Photarch/LStillListCommandResult.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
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

using NoRecorderCapsules = InertOrvelleManager;

void Notify(SKObservable& observable, LCommandResult& result)
{
    observable.setChanged();
    observable.notifyObservers(&result);
}

// The movie package's part of the road over the structure model: the
// story board's conversion (command 14 around it) and the DVD image
// sources (one started and one ended result per prepared task).
class StructureMovies : public NullCutlane {
public:
    explicit StructureMovies(ILDvdStructManager& dvd) : m_model(dvd) { }
    ~StructureMovies() override { Join(); }

    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    std::uint32_t GetStoryBoardCutCount() override
    {
        ILGlyphCutList* board = m_model.GetStoryBoard();
        return board != nullptr ? board->GetChildCount() : 0;
    }
    bool IsStoryBoardFinishConversion() override { return m_converted.load(); }
    void StartCutConversion() override
    {
        m_conversionStarted = true;
        Result(1, 0);
        m_model.ApplyMpegModeToCuts();
    }
    void WaitForCutConversion() override
    {
        Join();
        m_model.WaitForConversions();
        if (m_conversionStarted.exchange(false)) {
            m_converted = true;
            Result(3, 100);
        }
    }
    void StopCutConversion() override
    {
        m_model.AbortConversions();
        m_model.AbortCreatingDvdImageSources();
    }
    int PrepareDvdImageSources() override
    {
        m_tasks = m_model.PrepareDvdImageSources();
        return m_tasks;
    }
    bool StartCreatingDvdImageSources() override
    {
        Join();
        m_worker = std::thread([this] {
            const bool started = m_model.StartCreatingDvdImageSources();
            const int end = started ? m_model.EndCreatingDvdImageSources() : -1;
            bool made = started;
            if (ILGlyphCutList* board = m_model.GetStoryBoard())
                for (std::uint32_t i = 0; i < board->GetChildCount(); ++i)
                    made = made && board->GetCut(i)->GetDvdImageSource(0) != nullptr;
            std::fprintf(stderr, "image sources: started %d end %d made %d\n", started, end, made);
            for (int i = 0; i < m_tasks; ++i) {
                Result(1, 0);
                Result(made ? 3 : 5, 100);
                if (!made) break;
            }
        });
        return true;
    }

private:
    void Result(int kind, int progress)
    {
        LMovieCommandResult result;
        result.commandId = 14;
        result.resultCode = kind;
        result.value1 = progress;
        Notify(m_observable, result);
    }
    void Join()
    {
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
    }

    ILDvdStructManager& m_model;
    ILCutlaneObservable m_observable;
    std::atomic<bool> m_converted{false};
    std::atomic<bool> m_conversionStarted{false};
    int m_tasks = 0;
    std::thread m_worker;
};

// The still package's part: the still list's MPEG encoding (command 12).
class StructureStills : public NullPhotarch {
public:
    explicit StructureStills(ILDvdStructManager& dvd) : m_model(dvd) { }
    ~StructureStills() override
    {
        if (m_worker.joinable()) m_worker.join();
    }

    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    int GetStillCount() override
    {
        ILGlyphStillList* stills = m_model.GetGlyphStillList();
        return stills != nullptr ? static_cast<int>(stills->GetChildCount()) : 0;
    }
    int EncodeStillsToMpeg() override
    {
        if (m_worker.joinable()) m_worker.join();
        m_worker = std::thread([this] {
            Result(0, 0);
            m_model.EncodeStillListToMpeg();
            m_model.WaitForConversions();
            Result(m_aborted.exchange(false) ? 3 : 2, 100);
        });
        return 0;
    }
    void AbortConversions() override
    {
        m_aborted = true;
        m_model.AbortConversions();
    }

private:
    void Result(int state, unsigned progress)
    {
        LStillListCommandResult result;
        result.SetCommandID(12);
        result.SetState(state);
        result.SetProgress(progress);
        Notify(m_observable, result);
    }

    ILDvdStructManager& m_model;
    ILPhotarchObservable m_observable;
    std::atomic<bool> m_aborted{false};
    std::thread m_worker;
};

class NoCamcorders : public ILVideoDeviceManager {
public:
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>*) override { }
    void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>*) override { }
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

    std::unique_ptr<ILTaskryManager> taskry(CreateTaskryManager());
    std::unique_ptr<ILDvdStructManager, Releaser> model(CreateDvdStructManager());
    std::unique_ptr<ILDvdThemeManager, Releaser> themes(CreateDvdThemeManager(*model));
    std::unique_ptr<ILTapeforge, Releaser> tapeforge(CreateTapeforge(*model));
    std::unique_ptr<ILWorkara> workara(CreateWorkara(*taskry, *model, *themes, *tapeforge));
    NoRecorderCapsules capsules;
    std::unique_ptr<ILAuthorly, Releaser> producer(CreateAuthorly(*taskry, *model, capsules, *tapeforge));
    std::unique_ptr<ILBurnellManager> writer(CreateBurnellManager(*taskry, *model));
    StructureMovies movies(*model);
    StructureStills stills(*model);
    NoCamcorders camcorders;
    std::unique_ptr<ILLiaisor, Releaser> link(CreateLiaisor());
    if (!workara || !producer || !writer || !link) return 2;

    // The project, as the editing program opens it.
    if (auto* thread = static_cast<SKThread*>(workara->LoadProject(L(project)))) thread->join();
    if (producer->IsEmpty()) {
        std::printf("refused %s\n", project.c_str());
        return 1;
    }

    int status = 2;
    {
        std::unique_ptr<ILQuickoraAndConversionManager> facade(
            CreateQuickoraAndConversionManager(camcorders, movies, stills, *themes, *producer, *writer, *link));
        ILConversionManager* manager = facade ? facade->GetConversionManager() : nullptr;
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
