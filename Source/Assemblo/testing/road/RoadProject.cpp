#include "RoadProject.h"

#include <cxxabi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "Base/testing/RunFixture.h"
#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "Churnwell/ILFileChurnwellManager.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphAttack.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/LStillCreateResult.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Pfsrc/SKObservable.h"
#include "RoadDisc.h"
#include "RoadMedia.h"
#include "RoadSteps.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tagwright/ILTagwright.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"

namespace Road {

namespace {

using namespace Varnis;
namespace fs = std::filesystem;

// A step's limit is the plain build's: the sanitizers watch every access of
// the packages' threads and run them up to ten times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 10;
#else
constexpr int kSlowdown = 1;
#endif

// A step that did not end as it should: the message names the step.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Waits for the one notification that ends an asynchronous step; every
// notification is written to the log.
class Waiter : public SKObserver {
public:
    // Answers "" to go on waiting, "ok" when done, anything else is the fault.
    using Judge = std::function<std::string(void* argument, std::string& line)>;
    Waiter(std::ostream& log, Judge judge) : m_log(log), m_judge(std::move(judge)) { }
    void update(SKObservable*, void* argument) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string line;
        const std::string verdict = m_judge(argument, line);
        if (!line.empty()) m_log << line << "\n";
        if (verdict.empty() || !m_verdict.empty()) return;
        m_verdict = verdict;
        m_done.notify_all();
    }
    std::string Wait(const char* step, int seconds)
    {
        seconds *= kSlowdown;
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_done.wait_for(hold, std::chrono::seconds(seconds), [this] { return !m_verdict.empty(); }))
            throw StepFailed(std::string(step) + ": no end notification in " + std::to_string(seconds) + " s");
        if (m_verdict != "ok") throw StepFailed(std::string(step) + ": " + m_verdict);
        return m_verdict;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_verdict.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    std::ostream& m_log;
    Judge m_judge;
    std::string m_verdict;
};

void Settings(const std::string& dir)
{
    fs::create_directories(dir + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(L(dir + "/work/")));
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    // The installation's values (data/registry-machine.tsv).
    LRegistry general(L("Tervane\\Discaro\\1.3\\General"));
    general.Save(L("DvdBitRateHigh"), std::uint32_t(7620000));
    general.Save(L("DvdBitRateNormal"), std::uint32_t(5000000));
    general.Save(L("DvdBitRateLongTime"), std::uint32_t(3000000));
    LRegistry theme(L("Tervane\\Discaro\\1.3\\DvdTheme"));
    theme.Save(L("ThemeFolder"), L(DISCARO_THEME_FOLDER));
    theme.Save(L("ThemeListXmlFileName"), L("ThemeList.xml"));
    // The installed first-play clips, as the build renders them.
    general.Save(L("DvdJumpRootFolderPath"), L(DISCARO_JUMPROOT_FOLDER));
}

// The files whose conversion failed, as the queue names them.
class ConversionFailures : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LFileConversionResult*>(static_cast<LCommandResult*>(argument));
        if (!r || r->status != LFileConversionResult::FAILED) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_names += " " + (r->file.IsNullFile() ? std::string("(unnamed)") : r->file.GetPathName().GetMBCSString());
    }
    std::string Names()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_names;
    }

private:
    std::mutex m_lock;
    std::string m_names;
};

struct Releaser {
    void operator()(ILDvdStructManager* m) const { m->Release(); }
    void operator()(ILDvdThemeManager* m) const { m->Release(); }
    void operator()(ILTagwright* m) const { m->Release(); }
};

void MakeMovies(ILDvdStructManager& m, const std::string& media, std::ostream& log)
{
    // Two movies split into chapters at their in-points.
    {
        LVideoSourceList sources;
        LVideoSource first(LFile(L(media + "/ntsc43-ac3.mpg")), false);
        first.SetInPoint(2000);
        first.SetInPoint(4000);
        sources.AddVideoSource(first);
        LVideoSource second(LFile(L(media + "/ntsc43-mp2.mpg")), false);
        second.SetInPoint(2500);
        sources.AddVideoSource(second);
        LErrorFileList errors;
        if (!m.CreateCutsWithoutDuplicateCheck(sources, errors) || errors.GetCount() != 0) {
            std::string names;
            for (std::uint32_t i = 0; i < errors.GetCount(); ++i)
                names += " " + std::string(errors.GetFilePath(i).GetMBCSString()) + " (" +
                    std::to_string(errors.GetErrorCode(i)) + ")";
            throw StepFailed("cuts: refused" + names);
        }
        ILGlyphCutList* board = m.GetStoryBoard();
        if (board->GetChildCount() != static_cast<std::uint32_t>(MOVIE_CHAPTERS))
            throw StepFailed("cuts: " + std::to_string(board->GetChildCount()) + " cuts on the story board, not " +
                             std::to_string(MOVIE_CHAPTERS));
        for (std::uint32_t i = 0; i < board->GetChildCount(); ++i) {
            board->GetCut(i)->SetChapter(true);
            board->GetCut(i)->SetCaptionTitle(L("Chapter " + std::to_string(i + 1)));
        }
        log << "cuts: " << board->GetChildCount() << "\n";
        // The cuts' sound becomes the PCM the disc's sources are cut from,
        // as the editing program asks once the project's MPEG mode is set.
        ConversionFailures failures;
        m.AddObserver(&failures);
        m.ApplyMpegModeToCuts();
        m.WaitForConversions();
        m.RemoveObserver(&failures);
        if (!failures.Names().empty()) throw StepFailed("cuts: not converted:" + failures.Names());
    }
}

void DrawMenus(ILDvdStructManager& m, std::ostream& log);

// The menus from the suite's motion theme (made anew when the project
// changed), drawn into menu videos; the intro movies and menu music
// converted through the queue.
void MakeMenus(ILDvdStructManager& m, std::ostream& log)
{
    {
        std::unique_ptr<ILDvdThemeManager, Releaser> themes(CreateDvdThemeManager(m));
        if (!themes) throw StepFailed("themes: no theme manager");
        if (!themes->SetActiveThemeCategoryIndex(MOTION_CATEGORY)) throw StepFailed("themes: no motion category");
        if (!themes->GenerateMenu(L("Road Trip"))) throw StepFailed("themes: GenerateMenu failed");
        ILGlyphDvd* disc = m.GetGlyphDvd();
        log << "menus: " << disc->GetMenuCount() << ", intro movies: " << disc->CountAttacks() << "\n";
        if (disc->GetMenuCount() < 2) throw StepFailed("themes: fewer than two menus (top and chapter)");
        if (disc->CountAttacks() < 1) throw StepFailed("themes: no intro movie");
    }
    DrawMenus(m, log);
}

// The disc's menus as they are, drawn into menu videos; the intro movies
// and menu music converted through the queue.
void DrawMenus(ILDvdStructManager& m, std::ostream& log)
{
    {
        std::unique_ptr<ILTaskryManager> taskry(CreateTaskryManager());
        std::unique_ptr<ILDvdMenuCreateManager> menus(CreateDvdMenuCreateManager(*taskry, m));
        if (!menus) throw StepFailed("menu videos: no menu manager");
        ILGlyphDvd* disc = m.GetGlyphDvd();
        const std::uint32_t count = disc->GetMenuCount();
        std::uint32_t completed = 0;
        Waiter drawn(log, [&](void* argument, std::string& line) -> std::string {
            const auto* r = static_cast<const LMotionryResult*>(argument);
            if (r->GetCommand() != LMotionryResult::CREATE || r->GetState() == LMotionryResult::FRAME ||
                r->GetState() == LMotionryResult::DONE)
                return std::string();
            line = "menu video state " + std::to_string(r->GetState()) + " " + std::to_string(r->GetValue());
            if (r->GetState() == LMotionryResult::COMPLETED) return std::string(++completed == count ? "ok" : "");
            if (r->GetState() == LMotionryResult::ENCODER_READY) return std::string();
            return "state " + std::to_string(r->GetState());
        });
        menus->AddObserver(&drawn);
        // A second each, thirty pictures of a moving menu: the judges press
        // the menus' buttons and read their streams, and nothing of that
        // needs the menus to move longer.
        for (std::uint32_t i = 0; i < count; ++i) menus->CreateDvdMenu(disc->GetMenuAt(i), 1000);
        drawn.Wait("menu videos", 240);
        menus->RemoveObserver(&drawn);
        // "Completed" comes once a menu's video is attached.
        menus.reset();
        for (std::uint32_t i = 0; i < count; ++i) {
            ILGlyphMenu* menu = disc->GetMenuAt(i);
            if (!menu->HasMenuImage()) throw StepFailed("menu videos: menu " + std::to_string(i) + " has no video");
            menu->ConvertBgmMediaData();
        }
        for (std::uint32_t i = 0; i < disc->CountAttacks(); ++i) {
            ILGlyphAttack* attack = disc->GetAttackMovieAt(i);
            attack->StartConvertingImage();
            if (!attack->GetVideo()) throw StepFailed("intro movies: intro " + std::to_string(i) + " has no video");
        }
    }
    m.WaitForConversions();
}

// The photos as a still list and a slide show with music.
void MakePhotos(ILDvdStructManager& m, const std::string& media, std::ostream& log)
{
    // The still title and the slide show are made from the photos' content.
    m.SetShouldUsePhotoContent(true);
    // The photos, imported on the still list's own thread.
    {
        ILGlyphStillList* stills = m.GetGlyphStillList();
        Waiter imported(log, [](void* argument, std::string& line) {
            const auto* r = dynamic_cast<const LStillCreateResult*>(static_cast<LCommandResult*>(argument));
            if (!r) return std::string();
            line = "still import " + std::to_string(r->GetStatus()) + " " + std::to_string(r->GetProgress()) + "/" +
                std::to_string(r->GetRange());
            if (r->IsCompleted()) {
                const LErrorFileList* errors = r->GetErrorFiles();
                if (errors && errors->GetCount() > 0)
                    return "refused " + std::string(errors->GetFilePath(0).GetMBCSString()) + " (" +
                        std::to_string(errors->GetErrorCode(0)) + ")";
                return std::string("ok");
            }
            if (r->IsFailed() || r->IsAborted() || r->IsDiskFull()) return "status " + std::to_string(r->GetStatus());
            return std::string();
        });
        LFileList files;
        for (int i = 1; i <= PHOTOS; ++i) files.AddFile(LFile(L(media + "/photo" + std::to_string(i) + ".jpg")));
        if (!stills->CreateStills(files, &imported, false)) throw StepFailed("still import: not started");
        imported.Wait("still import", 120);
        stills->WaitForConversions();
        if (stills->GetChildCount() != static_cast<std::uint32_t>(PHOTOS))
            throw StepFailed("still import: " + std::to_string(stills->GetChildCount()) + " stills");
        stills->SortByDate();
    }

    // The stills' MPEG pictures, which the slide show's picture cells take
    // up; then the slide show of the stills with the WAV as its music.
    m.EncodeStillListToMpeg();
    m.WaitForConversions();
    {
        ILGlyphSlideShow* show = m.GetGlyphSlideShow();
        show->SetBgm(LFile(L(media + "/music.wav")));
        show->SetUseBgm(true);
        show->SetCalculateFromBgm();
        Waiter generated(log, [](void* argument, std::string& line) {
            const auto* s = static_cast<const SlideShowGenerateStatus*>(argument);
            line = "slide show " + std::to_string(s->status) + " " + std::to_string(s->value);
            if (s->status == SlideShowGenerateStatus::COMPLETED) return std::string("ok");
            if (s->status >= SlideShowGenerateStatus::ABORTED) return "status " + std::to_string(s->status);
            return std::string();
        });
        show->AddObserver(&generated);
        show->GenerateSlideShow(*m.GetGlyphStillList());
        generated.Wait("slide show", 240);
        show->RemoveObserver(&generated);
    }
    m.WaitForConversions();
}

// The first conversion step that failed, as the conversion processor
// reported it to the structure manager's observers: which step, and its
// error code.
class FailedConversion : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LFileChurnwellResult*>(static_cast<LCommandResult*>(argument));
        if (!r || r->m_type != 4) return;
        std::ostringstream reason;
        reason << "the conversion step " << (r->m_task ? StepName(*r->m_task) : std::string("(none)"))
               << " failed with error " << r->m_errorCode;
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_reason.empty()) m_reason = reason.str();
    }
    std::string Reason()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_reason;
    }

private:
    static std::string StepName(const ILFileConversionTask& task)
    {
        const char* mangled = typeid(task).name();
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        const std::string name = status == 0 && plain ? plain : mangled;
        std::free(plain);
        return name;
    }
    std::mutex m_lock;
    std::string m_reason;
};

void MakeImageSources(ILDvdStructManager& m, std::ostream& log)
{
    // The movies' DVD image sources; a movie without one names the
    // conversion that failed, never the model's refusal to hand out a
    // source it does not have.
    FailedConversion failed;
    {
        // Heard only while the sources are made, whatever ends the making.
        struct Hearing {
            ILDvdStructManager& manager;
            SKObserver* observer;
            ~Hearing() { manager.RemoveObserver(observer); }
        } hearing{m, &failed};
        m.AddObserver(&failed);
        const int tasks = m.PrepareDvdImageSources();
        log << "image-source batches: " << tasks << "\n";
        if (tasks <= 0) throw StepFailed("DVD image sources: nothing prepared");
        if (!m.StartCreatingDvdImageSources()) throw StepFailed("DVD image sources: not started");
        const int end = m.EndCreatingDvdImageSources();
        log << "image sources end: " << end << "\n";
    }
    ILGlyphCutList* board = m.GetStoryBoard();
    for (std::uint32_t i = 0; i < board->GetChildCount(); ++i) {
        bool made = false;
        try {
            made = board->GetCut(i)->GetDvdImageSource(0) != nullptr;
        } catch (const std::exception&) {
            made = false;
        }
        if (!made) {
            const std::string reason = failed.Reason();
            throw StepFailed("DVD image sources: cut " + std::to_string(i) + " has none: " +
                             (reason.empty() ? std::string("no conversion step reported a failure") : reason));
        }
    }
}

std::string g_why;

// Keeps a later step's failure for its judge: the steps that do not need
// the failed one still run.
bool Keep(const std::string& dir, std::ostream& log, const char* step, const std::string& failure)
{
    log << step << ": " << (failure.empty() ? "done" : failure) << "\n";
    log.flush();
    if (!failure.empty()) std::ofstream(dir + "/" + step + ".failed") << failure << "\n";
    return failure.empty();
}

// Size, modification time and a hash of a file's bytes; "missing" when it
// cannot be read.
std::string Fingerprint(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return "missing";
    const auto mtime = fs::last_write_time(path, ec);
    if (ec) return "missing";
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (const char c : TestSupport::ReadFile(path)) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::to_string(size) + " " + std::to_string(mtime.time_since_epoch().count()) + " " + std::to_string(hash);
}

// The user's files a build must leave as they were: the photos, music and
// movies they brought, the project's document and every file it names
// (those that are there).
std::map<std::string, std::string> UsersFiles(const std::string& document)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(Media(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files[it->path().string()];
    files[document];
    const std::string text = TestSupport::ReadFile(document);
    for (std::size_t at = text.find("Source=\""); at != std::string::npos; at = text.find("Source=\"", at)) {
        at += 8;
        files[text.substr(at, text.find('"', at) - at)];
    }
    for (auto it = files.begin(); it != files.end();) {
        it->second = Fingerprint(it->first);
        it = it->second == "missing" ? files.erase(it) : std::next(it);
    }
    return files;
}

// What a build that met bad input left: its end notification and the
// check's words, every file of its folder (a VOB there would be half
// written) and every user's file it changed, for the judges of bad input;
// what its steps printed goes to NAME.printed.
void KeepOutcome(const std::string& dir, const std::string& name, const MuxRun& run, const std::string& output,
                 const std::string& words, const std::map<std::string, std::string>& before,
                 const std::string& document)
{
    std::ofstream out(dir + "/" + name + ".outcome");
    out << "code " << run.code << "\n" << run.Notes() << words;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(output, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out << "file " << fs::relative(it->path(), output).string() << "\n";
    const std::map<std::string, std::string> after = UsersFiles(document);
    out << "users-files " << before.size() << "\n";
    for (const auto& [path, print] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != print)
            out << "changed " << path << " " << (found == after.end() ? "gone" : found->second) << "\n";
    }
    std::ofstream(dir + "/" + name + ".printed") << run.printed;
}

// The final build meets a stop request, a missing stream, a damaged stream
// and a full disk; the finished image in "final" must not change.
void BadInputs(const std::string& final, const std::string& dir, std::ostream& log)
{
    const std::string document = TestSupport::ReadFile(final);
    const auto withSource = [&](const std::string& name, const std::string& replacement) {
        // The first movie stream the document names becomes another file,
        // in every cell that plays it.
        std::string changed = document;
        const std::size_t at = changed.find(".m2v\"", changed.find("<VTSTT"));
        const std::size_t from = changed.rfind("Source=\"", at) + 8;
        const std::string source = changed.substr(from, at + 4 - from);
        for (std::size_t next = changed.find("\"" + source + "\""); next != std::string::npos;
             next = changed.find("\"" + source + "\"", next + replacement.size()))
            changed.replace(next + 1, source.size(), replacement);
        TestSupport::WriteFile(dir + "/" + name + ".xml", changed);
        return source;
    };
    {
        const auto before = UsersFiles(final);
        const MuxRun run = RunMux(final, dir + "/stopped", false, 9);
        KeepOutcome(dir, "stopped", run, dir + "/stopped", "", before, final);
    }
    {
        withSource("missing", dir + "/no-such-movie.m2v");
        const auto before = UsersFiles(dir + "/missing.xml");
        const MuxRun run = RunMux(dir + "/missing.xml", dir + "/missing", false);
        KeepOutcome(dir, "missing", run, dir + "/missing", Diagnosis(dir + "/missing.xml", dir + "/missing"), before,
                    dir + "/missing.xml");
    }
    {
        // Garbage where the second half of the pictures was.
        const std::string damaged = dir + "/damaged-movie.m2v";
        const std::string source = withSource("damaged", damaged);
        std::string bytes = TestSupport::ReadFile(source);
        for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
        TestSupport::WriteFile(damaged, bytes);
        const auto before = UsersFiles(dir + "/damaged.xml");
        const MuxRun run = RunMux(dir + "/damaged.xml", dir + "/damaged", false);
        KeepOutcome(dir, "damaged", run, dir + "/damaged", Diagnosis(dir + "/damaged.xml", dir + "/damaged"), before,
                    dir + "/damaged.xml");
    }
    {
        // Room for the build's working files (about 1.5 MB before the first
        // VOB), not for the first VOB (350 KB) beside them.
        TestSupport::SmallTmpfs full(1664);
        if (full.mounted()) {
            const auto before = UsersFiles(final);
            const MuxRun run = RunMux(final, full / "out", false);
            KeepOutcome(dir, "full", run, full / "out", "", before, final);
        } else {
            std::ofstream(dir + "/full.outcome") << "no small file system (needs root)\n";
        }
    }
    log << "bad inputs: done\n";
}

// The documents and builds of the project as it stands, under names that
// begin with prefix. A generation makes the disc's jump-root clip anew; the
// generator keeps the clip of each document it wrote until it is released.
void BuildDisc(ILDvdStructManager& m, const std::string& dir, const std::string& prefix, bool everything,
               std::ostream& log)
{
    std::unique_ptr<ILTagwright, Releaser> tagwright(CreateTagwright(m));
    if (!tagwright) throw StepFailed("DVDML: no generator");
    const std::string preview = dir + "/" + prefix + "PreviewDVDML.xml", final = dir + "/" + prefix + "DVDML.xml";
    if (!tagwright->GeneratePreviewDvdml(L(preview))) throw StepFailed("DVDML: GeneratePreviewDvdml failed");
    Keep(dir, log, (prefix + "preview").c_str(), BuildPreview(preview, dir + "/" + prefix));
    if (!tagwright->GenerateDvdml(L(final))) throw StepFailed("DVDML: GenerateDvdml failed");
    const bool built = Keep(dir, log, (prefix + "final").c_str(), BuildFinal(final, dir + "/" + prefix + "final"));
    if (!everything) return;
    if (built) {
        std::string notes;
        const bool written = WriteDisc(dir + "/final", dir + "/disc.iso", "ROAD_TRIP", notes);
        Keep(dir, log, "disc", written ? std::string() : "disc writing:\n" + notes);
    } else {
        Keep(dir, log, "disc", "no final image to write");
    }
    Keep(dir, log, "again", BuildFinal(final, dir + "/again"));
    if (built) BadInputs(final, dir, log);
}

} // namespace

std::string Failure(const std::string& folder, const std::string& step)
{
    std::ifstream in(folder + "/" + step + ".failed");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Project(std::string* why)
{
    const std::string media = Media();
    if (media.empty()) {
        if (why) *why = "media: ffmpeg could not make the inputs";
        return {};
    }
    const std::string folder = TestSupport::RunFixture("road-7", [&](const std::string& dir) {
        std::ofstream log(dir + "/road.log");
        try {
            // The project lives until the disc is written.
            Settings(dir);
            std::unique_ptr<ILDvdStructManager, Releaser> manager(CreateDvdStructManager());
            if (!manager) throw StepFailed("structure manager: not made");
            // The movies with menus and intros, to a written disc.
            MakeMovies(*manager, media, log);
            MakeMenus(*manager, log);
            MakeImageSources(*manager, log);
            BuildDisc(*manager, dir, "", true, log);
            // Then the photos join: a still title and a slide show, with
            // the menus made anew.
            MakePhotos(*manager, media, log);
            MakeMenus(*manager, log);
            BuildDisc(*manager, dir, "photos-", false, log);
            return true;
        } catch (const StepFailed& e) {
            g_why = e.what();
        } catch (const std::exception& e) {
            g_why = std::string("exception ") + typeid(e).name() + ": " + e.what();
        }
        log << g_why << "\n";
        std::ofstream(dir + "/project.failed") << g_why << "\n";
        return false;
    });
    if (folder.empty() && why) *why = g_why.empty() ? "an earlier process failed to make the project" : g_why;
    return folder;
}

} // namespace Road

namespace Road::Steps {

void Settings(const std::string& dir)
{
    Road::Settings(dir);
}

void Menus(ILDvdStructManager& m, std::ostream& log)
{
    MakeMenus(m, log);
}

void DrawMenus(ILDvdStructManager& m, std::ostream& log)
{
    Road::DrawMenus(m, log);
}

void ImageSources(ILDvdStructManager& m, std::ostream& log)
{
    MakeImageSources(m, log);
}

void Build(ILDvdStructManager& m, const std::string& dir, const std::string& prefix, std::ostream& log)
{
    BuildDisc(m, dir, prefix, false, log);
}

bool Keep(const std::string& dir, std::ostream& log, const std::string& step, const std::string& failure)
{
    return Road::Keep(dir, log, step.c_str(), failure);
}

} // namespace Road::Steps
