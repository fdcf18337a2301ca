// discaro-project: projects as files, each command a process of its own.
//   make [--still-menus] WORK OUT.qdp FILE...
//                              a project of the files (each video a chapter
//                              cut, pictures as stills, a WAV as the slide
//                              show's music, menus of the shipped motion
//                              theme, or with --still-menus of the first
//                              still theme, under a non-ASCII title), saved
//                              as OUT
//   dump P                     loads P: "result R step S path P" (or
//                              "refused" and the exception), then the listing
//   resave IN OUT              loads IN and saves it as OUT
//   build WORK P OUT           loads P and has the producer make it: menu
//                              videos, the slide show, the DVDML document
//                              and the final VIDEO_TS into OUT
//   estimate P                 loads P: "usage MB ok B fits B fit R", the
//                              producer's disc estimate and movie fitting
// The listing has a line per element and value the project's file holds, as
// the model stands after the command (make: as saved; dump: as loaded and
// saved again into a scratch file), so that two processes can be compared.
// Settings are those of the road's Settings step, under WORK (dump and
// resave use a scratch folder).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Assemblo/DVDBuildRemote.h"
#include "Assemblo/testing/road/RoadDisc.h"
#include "Assemblo/testing/road/RoadMedia.h"
#include "Assemblo/testing/road/RoadProject.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Authorly/ILAuthorly.h"
#include "Base/ProgramUsage.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Com/Com.h"
#include "Cutlane/ILCutlane.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Orvelle/InertOrvelleManager.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Pfsrc/SKObservable.h"
#include "Photarch/ILPhotarch.h"
#include "Photarch/LStillListCommandResult.h"
#include "Pfsrc/SKThread.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tagwright/ILTagwright.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LVideoSource.h"
#include "Workara/ILWorkara.h"
#include "Xml/XmlSupport.h"

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

const char* const kTitle = "Reise \xC3\xBC"
                           "ber Land \xE2\x80\x94 \xE6\x97\x85";

std::string U(const LString& text)
{
    return Utf16ToUtf8(text.str());
}

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions)
{
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : extensions)
        if (ext == e) return true;
    return false;
}

// Copies each result as it comes.
class Results : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_last = *static_cast<LWorkaraCommandResult*>(argument);
        m_count++;
    }
    LWorkaraCommandResult Last()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_last;
    }
    int Count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    LWorkaraCommandResult m_last{0};
    int m_count = 0;
};

// The recorder-capsule package is not part of these processes.
using NoRecorderCapsules = InertOrvelleManager;

// Copies the producer's and the multiplexer's notices; waits for one that
// ends a step, for as long as notices keep coming: a step has failed once
// it fell silent for the seconds given (a thread-checked build takes many
// times as long over a step and reports its progress all along).
class ProducerNotices : public SKObserver {
public:
    explicit ProducerNotices(std::ostream& log) : m_log(log) { }
    void update(SKObservable*, void* argument) override
    {
        auto* base = static_cast<LCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto* r = dynamic_cast<LAuthorlyCommandResult*>(base)) {
            m_log << "producer " << r->commandId << " result " << r->result << " progress " << r->progress << "\n";
            m_producer.push_back(*r);
        } else if (auto* mux = dynamic_cast<LDvdmlMuxResult*>(base)) {
            m_log << "mux step " << mux->step << " code " << mux->code << "\n";
            if (mux->step == 15) m_muxEnd = mux->code;
        }
        ++m_heard;
        m_changed.notify_all();
    }
    // The first result of the command id at or after index from whose
    // result is one of ends; -1 when none came.
    int WaitProducer(std::size_t from, int commandId, std::initializer_list<int> ends, int seconds)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        int found = -1;
        WaitWhileHeard(hold, seconds, [&] {
            for (std::size_t i = from; i < m_producer.size(); ++i) {
                if (m_producer[i].commandId != commandId) continue;
                for (int end : ends)
                    if (m_producer[i].result == end) found = end;
                if (found != -1) return true;
            }
            return false;
        });
        return found;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_producer.size();
    }
    int WaitMux(int seconds)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        WaitWhileHeard(hold, seconds, [&] { return m_muxEnd != -1; });
        return m_muxEnd;
    }

private:
    template <class Done>
    void WaitWhileHeard(std::unique_lock<std::mutex>& hold, int seconds, Done done)
    {
        for (;;) {
            const std::size_t heard = m_heard;
            const bool woken =
                m_changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return done() || m_heard != heard; });
            if (!woken || done()) return;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::ostream& m_log;
    std::vector<LAuthorlyCommandResult> m_producer;
    int m_muxEnd = -1;
    std::size_t m_heard = 0;
};

// The movie and still packages' results, as the editing program's screens
// receive them (copied on the reporting thread).
class PackageResults : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        auto* base = static_cast<LCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto* movie = dynamic_cast<LMovieCommandResult*>(base)) m_movies.push_back(*movie);
        if (auto* still = dynamic_cast<LStillListCommandResult*>(base)) m_stills.push_back(*still);
        m_changed.notify_all();
    }
    LMovieCommandResult LastMovie()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_movies.empty() ? LMovieCommandResult() : m_movies.back();
    }
    // Waits for the end of picture adding: the command's own result, then
    // the still creator's last report. False when it did not come.
    bool WaitForStills(LStillListCommandResult& last)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        const bool ended = m_changed.wait_for(hold, std::chrono::minutes(5), [&] {
            int ends = 0;
            for (const auto& r : m_stills) {
                if (r.GetCommandID() != CommandAddNewStill) continue;
                if (r.GetResult() == StillListFailed) return true;
                ends += r.GetState() >= StillListCompleted;
            }
            return ends >= 2;
        });
        if (!m_stills.empty()) last = m_stills.back();
        return ended;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LMovieCommandResult> m_movies;
    std::vector<LStillListCommandResult> m_stills;
};

struct Releaser {
    template <class T>
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};

// The editing program's packages around one project.
class Session {
public:
    explicit Session(const std::string& work)
    {
        Road::Steps::Settings(work);
        taskry.reset(CreateTaskryManager());
        manager.reset(CreateDvdStructManager());
        themes.reset(CreateDvdThemeManager(*manager));
        tapeforge.reset(CreateTapeforge(*manager));
        workara.reset(CreateWorkara(*taskry, *manager, *themes, *tapeforge));
        workara->AddObserver(&results);
        producer.reset(CreateAuthorly(*taskry, *manager, capsules, *tapeforge));
        movies.reset(CreateCutlane(*taskry, *manager, *tapeforge));
        movies->AddObserver(&packages);
        stills.reset(CreatePhotarch(*taskry, *manager));
        stills->AddObserver(&packages);
    }
    ~Session()
    {
        stills.reset();
        movies.reset();
        producer.reset();
        workara.reset();
        tapeforge.reset();
        themes.reset();
        manager.reset();
    }

    // The request's outcome once its thread has ended.
    template <class Request>
    LWorkaraCommandResult Run(Request request)
    {
        const int before = results.Count();
        if (auto* thread = static_cast<SKThread*>(request())) thread->join();
        if (results.Count() != before + 1) throw std::runtime_error("no result reported");
        return results.Last();
    }

    Results results;
    std::unique_ptr<ILTaskryManager> taskry;
    std::unique_ptr<ILDvdStructManager, Releaser> manager;
    std::unique_ptr<ILDvdThemeManager, Releaser> themes;
    std::unique_ptr<ILTapeforge, Releaser> tapeforge;
    std::unique_ptr<ILWorkara> workara;
    NoRecorderCapsules capsules;
    std::unique_ptr<ILAuthorly, Releaser> producer;
    PackageResults packages;
    std::unique_ptr<ILCutlane, Releaser> movies;
    std::unique_ptr<ILPhotarch> stills;
};

void ListElement(xmlNode* node, const std::string& parent)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string path = parent + "/" + Discaro::Xml::QualifiedName(node);
        std::cout << path << "\n";
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            std::string value;
            Discaro::Xml::GetAttribute(node, Discaro::Xml::QualifiedName(a), value);
            std::cout << path << " " << Discaro::Xml::QualifiedName(a) << "=" << value << "\n";
        }
        ListElement(node->children, path);
    }
}

bool List(const std::string& file)
{
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(file, document) != Discaro::Xml::ParseResult::Ok) {
        std::cout << "unreadable " << file << "\n";
        return false;
    }
    ListElement(xmlDocGetRootElement(document.get()), "");
    return true;
}

void Outcome(const char* what, const LWorkaraCommandResult& r, ILWorkara& workara)
{
    std::cout << what << " result " << r.GetResult() << " step " << r.GetStep() << " path "
              << U(workara.GetProjectPath()) << "\n";
}

std::string Scratch()
{
    std::string pattern = (fs::temp_directory_path() / "discaro-project.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    return pattern;
}

int Make(const std::string& work, const std::string& out, const std::vector<std::string>& files, bool stillMenus)
{
    Session s(work);
    ILDvdStructManager& m = *s.manager;
    int movies = 0;
    LFileList pictures;
    for (const std::string& file : files) {
        if (HasExtension(file, {".jpg", ".jpeg", ".png", ".bmp"})) {
            // The still title and the slide show are made of the pictures.
            m.SetShouldUsePhotoContent(true);
            pictures.AddFile(LFile::Existing(Road::L(file)));
        } else if (HasExtension(file, {".wav"})) {
            ILGlyphSlideShow* show = m.GetGlyphSlideShow();
            show->SetBgm(LFile::Existing(Road::L(file)));
            show->SetUseBgm(true);
            show->SetCalculateFromBgm();
        } else {
            // As the movie-edit screen makes a chapter cut with its title.
            // The user's files are only read: one that is not there is named
            // (LFile::Existing throws), never made.
            s.movies->CreateCut(LVideoSource(LFile::Existing(Road::L(file)), false));
            if (s.packages.LastMovie().resultCode != MovieSucceeded) throw std::runtime_error("movie refused: " + file);
            ILGlyphCut* cut = s.movies->GetStoryBoard()->GetCut(s.movies->GetStoryBoardCutCount() - 1);
            cut->SetChapter(true);
            s.movies->SetSuperChapterTitle(
                cut, Road::L("Kapitel " + std::to_string(++movies) + " \xC2\xB7 " + fs::path(file).stem().string()));
            if (s.packages.LastMovie().resultCode != MovieSucceeded) throw std::runtime_error("title refused: " + file);
        }
    }
    if (pictures.GetCount() > 0) {
        // Copied into the still folder by the still list's creator thread.
        s.stills->AddNewStill(&pictures);
        LStillListCommandResult last;
        if (!s.packages.WaitForStills(last) || last.GetResult() != StillListSucceeded ||
            last.GetState() != StillListCompleted || last.GetErrorStillList().GetCount() != 0)
            throw std::runtime_error("pictures refused");
    }
    s.stills->WaitForStillConversions();
    if (!s.themes->SetActiveThemeCategoryIndex(stillMenus ? Road::STILL_CATEGORY : Road::MOTION_CATEGORY))
        throw std::runtime_error(stillMenus ? "no still theme" : "no motion theme");
    s.themes->SetContentTitle(Road::L(kTitle));
    if (!s.themes->GenerateMenu(Road::L(kTitle))) throw std::runtime_error("GenerateMenu failed");
    const LWorkaraCommandResult r = s.Run([&] { return s.workara->SaveProjectAs(Road::L(out)); });
    Outcome("save", r, *s.workara);
    if (r.GetResult() != WorkaraCommandResultId::SCCEEDED) return 2;
    return List(U(s.workara->GetProjectPath())) ? 0 : 2;
}

// Loads the project; prints the outcome or the refusal. False when refused.
bool Load(Session& s, const std::string& project, LWorkaraCommandResult& result)
{
    try {
        result = s.Run([&] { return s.workara->LoadProject(Road::L(project)); });
    } catch (const std::exception& e) {
        std::cout << "refused " << e.what() << "\n";
        return false;
    }
    Outcome("load", result, *s.workara);
    return true;
}

bool Loaded(const LWorkaraCommandResult& r)
{
    return r.GetResult() == WorkaraCommandResultId::SCCEEDED ||
        r.GetResult() == WorkaraCommandResultId::LINKED_DATA_NOT_FOUND;
}

int Dump(const std::string& project)
{
    const std::string scratch = Scratch();
    int status = 0;
    {
        Session s(scratch);
        LWorkaraCommandResult r(0);
        if (!Load(s, project, r)) {
            status = 1;
        } else if (Loaded(r)) {
            // What the model holds now, written where nothing else lives.
            const std::string again = scratch + "/loaded.qdp";
            const LWorkaraCommandResult saved = s.Run([&] { return s.workara->SaveProjectAs(Road::L(again)); });
            if (saved.GetResult() != WorkaraCommandResultId::SCCEEDED || !List(again)) status = 2;
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}

// Loads the project in a session under a scratch folder and, when it
// loaded, runs the work on it; the folder goes afterwards.
template <class Work>
int WithLoaded(const std::string& project, Work work)
{
    const std::string scratch = Scratch();
    int status = 0;
    {
        Session s(scratch);
        LWorkaraCommandResult r(0);
        if (!Load(s, project, r))
            status = 1;
        else if (!Loaded(r))
            status = 2;
        else
            status = work(s);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}

int Resave(const std::string& in, const std::string& out)
{
    return WithLoaded(in, [&](Session& s) {
        const LWorkaraCommandResult saved = s.Run([&] { return s.workara->SaveProjectAs(Road::L(out)); });
        Outcome("save", saved, *s.workara);
        return saved.GetResult() == WorkaraCommandResultId::SCCEEDED ? 0 : 2;
    });
}

int Build(const std::string& work, const std::string& project, const std::string& out)
{
    Session s(work);
    LWorkaraCommandResult r(0);
    if (!Load(s, project, r)) return 1;
    if (!Loaded(r)) return 2;
    ILDvdStructManager& m = *s.manager;
    ILAuthorly& producer = *s.producer;
    std::ofstream log(work + "/build.log");
    ProducerNotices notices(log);
    producer.AddObserver(&notices);
    const auto fail = [&](const std::string& why) {
        producer.RemoveObserver(&notices);
        std::cout << "build failed: " << why << "\n";
        return 2;
    };
    // The cuts' sound as the disc's sources need it.
    m.ApplyMpegModeToCuts();
    m.WaitForConversions();

    // The menu videos and the menus' media, until the run completes.
    std::size_t from = notices.Count();
    producer.CreateMenus();
    const int menus = notices.WaitProducer(from, 22, {6, 7, 8, 9}, 600);
    producer.ReleaseDvdMenuCreateManager();
    m.WaitForConversions();
    if (menus != 6) return fail("menus: " + std::to_string(menus));
    if (!producer.FitsOnDisc()) return fail("the project does not fit on the disc");

    // The slide show's movie from the stills' pictures.
    if (producer.WillCreateSlideShow()) {
        m.EncodeStillListToMpeg();
        m.WaitForConversions();
        from = notices.Count();
        producer.AttachSlideShowObserver();
        producer.GenerateSlideShow();
        const int show = notices.WaitProducer(from, 8, {12, 13, 14, 15}, 600);
        producer.DetachSlideShowObserver();
        m.WaitForConversions();
        if (show != 12) return fail("slide show: " + std::to_string(show));
    }
    Road::Steps::ImageSources(m, log);

    const std::string dvdml = work + "/DVDML.xml";
    from = notices.Count();
    producer.GenerateDvdml(Road::L(dvdml));
    if (notices.WaitProducer(from, 7, {0, 3}, 5) != 0) return fail("DVDML not written");

    // The final image through the multiplexer, in the build server's process.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DeclareDVDBuildRemote();
    producer.AddMuxObserver(&notices);
    fs::create_directories(out);
    const int started = producer.BuildImage(LFile(Road::L(dvdml)), LFolder(Road::L(out)));
    const int end = started == 0 ? notices.WaitMux(600) : -1;
    producer.RemoveMuxObserver(&notices);
    producer.RemoveObserver(&notices);
    if (end != 0 || !fs::exists(out + "/VIDEO_TS/VIDEO_TS.IFO")) {
        std::cout << "build failed: final build: end code " << end << "\n" << Road::Diagnosis(dvdml, out) << "\n";
        return 2;
    }
    std::cout << "built " << out << "\n";
    return 0;
}

int Estimate(const std::string& project)
{
    return WithLoaded(project, [&](Session& s) {
        unsigned long megabytes = 0;
        const bool ok = s.producer->CalculateDiscUsage(megabytes);
        const bool fits = s.producer->FitsOnDisc();
        const int fit = s.producer->FitMoviesToDisc();
        std::cout << "usage " << megabytes << " ok " << ok << " fits " << fits << " fit " << fit << "\n";
        return 0;
    });
}

constexpr char kUsage[] = "usage: discaro-project make [--still-menus] WORK OUT.qdp FILE... | dump P | resave IN OUT | "
                         "build WORK P OUT | estimate P\n";

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--still-menus"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool stillMenus = args.size() >= 2 && args[0] == "make" && args[1] == "--still-menus";
    if (stillMenus) args.erase(args.begin() + 1);
    if (std::find(args.begin(), args.end(), "--still-menus") != args.end()) return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        if (args.size() >= 3 && args[0] == "make")
            return Make(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()), stillMenus);
        if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
        if (args.size() == 3 && args[0] == "resave") return Resave(args[1], args[2]);
        if (args.size() == 4 && args[0] == "build") return Build(args[1], args[2], args[3]);
        if (args.size() == 2 && args[0] == "estimate") return Estimate(args[1]);
    } catch (const std::exception& e) {
        std::cout << "failed " << e.what() << "\n";
        return 3;
    }
    return Discaro::ProgramUsage::Wrong(kUsage);
}
