// discaro-project-bench: a project as large as the model holds (99 cuts of
// two movies on the story board and 99 in the trash, a full still list of
// real pictures, every menu titled and every button captioned; fake
// materials) saved and loaded 20 times, against libxml2 parsing and walking the same file and
// xmllint writing it out. With --jpeg-stills the stills are camera-sized
// JPEG pictures that the real material store reads, as the program does. Load is timed without its fixed pause and without
// the theme manager's menu building (both printed apart); save without the
// synced replacement of the file (printed apart).
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Utility/LFile.h"
#include "Utility/LMpegState.h"
#include "Utility/LVideoSource.h"
#include "Workara/tests/WorkaraFixture.h"
#include "Xml/XmlSupport.h"
#include "Base/testing/BenchProgram.h"

using namespace WorkaraTest;
using Clock = std::chrono::steady_clock;

namespace {

// Each timed loop runs this often and its sum is divided by it in the report: 0.5 s over 20 rounds
// prints as 25.00 ms.
constexpr int kRounds = 20;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time so far, in seconds, of the process (all its threads) or of
// the calling thread.
double ProcessorSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The theme manager, with the time its menu building takes.
class TimedThemes : public ILDvdThemeManager {
public:
    // Keeps a reference only: the real manager must outlive this object, as it does in main, where
    // the fixture is made first and destroyed last.
    explicit TimedThemes(ILDvdThemeManager& real) : m_real(real) { }
    void Clear() override { m_real.Clear(); }
    // Not passed on: the fixture releases the real manager in its own destructor, so a forwarded
    // call would release it twice.
    void Release() override { }
    const LStringArray& GetThemeCategoryNameList() const override { return m_real.GetThemeCategoryNameList(); }
    ILThemeCategory* GetThemeCategory(unsigned index) override { return m_real.GetThemeCategory(index); }
    ILThemeCategory* GetThemeCategory(unsigned index) const override
    {
        // The cast picks the const overload. A reference member stays non-const even in a const
        // method, so a plain m_real call would reach the other one.
        return static_cast<const ILDvdThemeManager&>(m_real).GetThemeCategory(index);
    }
    bool SetActiveThemeCategoryIndex(unsigned index) override { return m_real.SetActiveThemeCategoryIndex(index); }
    unsigned GetActiveThemeCategoryIndex() const override { return m_real.GetActiveThemeCategoryIndex(); }
    bool GenerateMenu(const LString& title) override
    {
        const auto start = Clock::now();
        const double processorStart = ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID);
        const bool made = m_real.GenerateMenu(title);
        seconds += Since(start);
        processorSeconds += ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID) - processorStart;
        return made;
    }
    void SetContentTitle(const LString& title) override { m_real.SetContentTitle(title); }
    const LString& GetContentTitle() const override { return m_real.GetContentTitle(); }
    bool IsModified() const override { return m_real.IsModified(); }
    void ClearModified() override { m_real.ClearModified(); }
    // Both sums grow with every GenerateMenu and are never set back, so main copies them before
    // later loads add more. Plain doubles will do, as Run joins the command's thread before main
    // reads them.
    double seconds = 0;
    double processorSeconds = 0;

private:
    ILDvdThemeManager& m_real;
};

// The processor time its thread had taken when a command reported its
// result: for a load, the load's own share (its thread's, made for it).
class CommandThreadClock : public SKObserver {
public:
    // Runs on the thread that reports, which is the one whose clock is read. The value is that
    // thread's total since it started, not a difference, so main can add up the loads without a
    // start time.
    void update(SKObservable*, void*) override { seconds = ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID); }
    std::atomic<double> seconds{0};
};

constexpr char kJpegSize[] = "2048x1536";

// A camera-sized JPEG picture with grain, as photos have.
bool MakeJpeg(const std::string& path)
{
    return TestSupport::RunCommand(std::string("convert -size ") + kJpegSize +
                                   " gradient:orange-navy -attenuate 0.4 +noise Gaussian -quality 90 '" + path +
                                   "'") == 0;
}

// The two movies as a load looks them up: once each, for all their cuts.
struct Movies {
    Movies(const std::string& a, const std::string& b)
        : first(LFile::Existing(L(a)), false), second(LFile::Existing(L(b)), false)
    { }
    LVideoSource first, second;
};

// Leaves one cut more in the list, made of both movies: two are appended, the second is joined to
// the first and then deleted. With 98 cuts in the list it goes to 100 and back to 99. Null means
// that one could not be created, and then nothing has been appended.
ILGlyphCut* TwoMovies(ILGlyphCutList* list, const Movies& movies)
{
    const LMpegState state;
    ILGlyphCut* cut = list->CreateCut(movies.first, 0, 0, &state, false);
    ILGlyphCut* second = list->CreateCut(movies.second, 0, 0, &state, false);
    if (!cut || !second) return nullptr;
    list->AddLastChild(cut);
    list->AddLastChild(second);
    cut->JoinCut(second);
    list->DeleteChild(second);
    return cut;
}

// Fills the model directly, without a command, so that there is something to save. The menus come
// late because titles and captions can only be set on menus and buttons that exist.
void Build(Fixture& f, const std::string& a, const std::string& b, const std::string& jpeg)
{
    const Movies movies(a, b);
    for (ILGlyphCutList* list : {f.manager->GetStoryBoard(), f.manager->GetMovieTrash()}) {
        for (std::uint32_t i = 0; i < list->GetMaxCutCount(); ++i) {
            ILGlyphCut* cut = TwoMovies(list, movies);
            if (!cut) break;
            cut->SetChapter(true);
            cut->SetCaptionTitle(L("Kapitel " + std::to_string(i + 1) + " \xE2\x80\x94 Strand und Meer"));
        }
    }
    // The stills are real 640 x 480 pictures, which the converter reads and
    // whose converted pictures it keeps.
    ILGlyphStillList* stills = f.manager->GetGlyphStillList();
    for (std::uint32_t i = 0; i < stills->GetMaxStillCount(); ++i) {
        ILGlyphStill* still = nullptr;
        if (jpeg.empty()) {
            // The index is the grey level as well, 0 to 98 for 99 stills, so no two pictures are
            // alike.
            still = f.AddRealStill("photo " + std::to_string(i) + ".bmp", static_cast<unsigned char>(i));
        } else {
            // Each still gets a file of its own, copied from the one JPEG picture, so convert runs
            // once and not 99 times. The original's path is only a name here: no file is made
            // under it.
            const std::string copy = f.Dir() + "/photo " + std::to_string(i) + ".jpg";
            std::filesystem::copy_file(jpeg, copy, std::filesystem::copy_options::overwrite_existing);
            still = stills->AddStill(L(f.Dir() + "/original photo " + std::to_string(i) + ".jpg"), 0, 1234, 0,
                                     L(copy));
        }
        if (still) still->SetCaptionTitle(L("Bild " + std::to_string(i)));
    }
    // Ends the conversions before the timed saves start, and leaves their pictures kept for the
    // loads to take.
    stills->WaitForConversions();
    f.MakeMenus("Sommer \xE2\x80\x94 \xE6\x97\x85");
    ILGlyphDvd* dvd = f.manager->GetGlyphDvd();
    for (std::uint32_t m = 0; m < dvd->GetMenuCount(); ++m) {
        ILGlyphMenu* menu = dvd->GetMenuAt(m);
        if (ILGlyphEffectText* title = menu->GetMenuTitle())
            title->SetText(L("Men\xC3\xBC " + std::to_string(m)).GetString());
        for (std::uint32_t i = 0; i < menu->GetButtonCount(); ++i)
            if (ILGlyphEffectText* caption = menu->GetButton(i)->GetCaptionText())
                caption->SetText(L("Knopf " + std::to_string(i)).GetString());
    }
}

// Counts the attribute values of a node, its following siblings and everything below them; null
// gives 0. An element with one attribute and a child with two gives 1 + 2 = 3. Text content is not
// counted.
std::size_t Walk(xmlNode* node)
{
    std::size_t values = 0;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            // xmlGetProp answers a copy that the caller must free, so the allocation is part of
            // the time that a load is compared with.
            xmlChar* value = xmlGetProp(node, attribute->name);
            values += value ? 1 : 0;
            xmlFree(value);
        }
        values += Walk(node->children);
    }
    return values;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-project-bench [--jpeg-stills]\n"
                                "  --jpeg-stills  the stills are JPEG pictures read by the real material store\n";

// Runs the phases in a fixed order: build, timed saves, the bare file write, timed loads, the
// check of the bytes, the model's share, libxml2 and xmllint, then the report. Later phases read
// the file the saves left, and a failed check ends the program with 1 before the report.
int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--jpeg-stills"}); status >= 0)
        return status;
    bool jpegStills = false;
    for (int i = 1; i < argc; ++i) jpegStills = jpegStills || std::string(argv[i]) == "--jpeg-stills";
    Fixture f;
    std::unique_ptr<KeelformFakes::RealPictures> realPictures;
    std::string jpeg;
    if (jpegStills) {
        realPictures = std::make_unique<KeelformFakes::RealPictures>();
        jpeg = f.Dir() + "/camera.jpg";
        if (!MakeJpeg(jpeg)) {
            std::cerr << "convert could not make a JPEG picture\n";
            return 1;
        }
    }
    // The fixture's own package stays idle. A second one is made over the same model with the
    // timed themes in place of the real manager, so that the menu building of a load passes
    // through the timer.
    TimedThemes themes(*f.themes);
    std::unique_ptr<ILWorkara> workara(CreateWorkara(*f.taskry, *f.manager, themes, f.tapeforge));
    // Run finds results in f.log only. Without this, Wait would count none and answer -1, and the
    // first save would be taken as failed.
    workara->AddObserver(&f.log);
    CommandThreadClock commandClock;
    workara->AddObserver(&commandClock);
    const std::string first = f.Movie("first movie.mpg", 4000), second = f.Movie("second movie.mpg", 3000);
    Build(f, first, second, jpeg);
    const std::string path = f.Dir() + "/maximal.qdp";

    double save = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        // The time covers the whole command, from the request to the end of its thread, and so
        // includes the synced write that is subtracted later.
        if (f.Run([&] { return workara->SaveProjectAs(L(path)); }).result != WorkaraCommandResultId::SCCEEDED) {
            std::cerr << "save failed\n";
            return 1;
        }
        save += Since(start);
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. These bytes serve
    // twice: as what the bare write writes and as what the save after the loads must equal.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double write = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        Discaro::Xml::ReplaceFile(f.Dir() + "/written.qdp", bytes);
        write += Since(start);
    }

    // The counters run for the whole process and already hold the conversions of Build; the
    // differences taken later belong to the loads.
    const std::uint64_t stored = Fixture::StillsConverted(), fetched = Fixture::StillsTakenBack();
    double load = 0, loadProcessor = 0, loadThreadProcessor = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const double processorStart = ProcessorSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const int result = f.Run([&] { return workara->LoadProject(L(path)); }).result;
        if (result != WorkaraCommandResultId::SCCEEDED) {
            std::cerr << "load failed: " << result << "\n";
            return 1;
        }
        load += Since(start);
        loadProcessor += ProcessorSeconds(CLOCK_PROCESS_CPUTIME_ID) - processorStart;
        loadThreadProcessor += commandClock.seconds;
    }
    // The menu building of these loads only: the model's share below loads
    // the project again.
    const double loadMenus = themes.seconds;
    const double loadMenusProcessor = themes.processorSeconds;

    // What the loads made is the project that was saved: saved again, it
    // gives the same bytes.
    const std::string again = f.Dir() + "/again.qdp";
    // Goes to another file, so that path keeps the saved project for the loads, the parsing and
    // xmllint below.
    if (f.Run([&] { return workara->SaveProjectAs(L(again)); }).result != WorkaraCommandResultId::SCCEEDED) {
        std::cerr << "save after the loads failed\n";
        return 1;
    }
    {
        std::ifstream saved(again, std::ios::binary);
        if (std::string((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>()) != bytes) {
            std::cerr << "the loaded project saves other bytes than were loaded\n";
            return 1;
        }
    }

    f.manager->GetGlyphStillList()->WaitForConversions();
    const std::uint64_t converted = Fixture::StillsConverted() - stored;
    const std::uint64_t taken = Fixture::StillsTakenBack() - fetched;
    const std::string contents = std::to_string(f.manager->GetStoryBoard()->GetChildCount()) + " + " +
        std::to_string(f.manager->GetMovieTrash()->GetChildCount()) + " cuts, " +
        std::to_string(f.manager->GetGlyphStillList()->GetChildCount()) + " stills, " +
        std::to_string(f.manager->GetGlyphDvd()->GetMenuCount()) + " menus";

    // The model's own share of a load, timed alone: emptying the model of
    // this project, making its stills from their pictures, and its cuts of
    // the movies looked up once.
    double clear = 0, stills = 0, cuts = 0;
    {
        ILGlyphStillList* list = f.manager->GetGlyphStillList();
        std::vector<std::pair<LString, LString>> made;
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i) {
            ILGlyphStill* still = list->GetStillAt(i);
            made.emplace_back(still->GetOriginalSource(), still->GetCopyFile().GetPathName());
        }
        for (int i = 0; i < kRounds; ++i) {
            // Not timed: it fills the model again, so that Clear has a full project to empty and
            // not just the bare cuts and stills of the round before.
            f.Run([&] { return workara->LoadProject(L(path)); });
            auto start = Clock::now();
            f.manager->Clear();
            clear += Since(start);
            // As a load makes them: their conversions held until it is over.
            start = Clock::now();
            list->HoldConversions();
            for (const auto& [original, copy] : made) list->AddStill(original, 0, 1234, 0, copy);
            list->ReleaseConversions();
            stills += Since(start);
            start = Clock::now();
            // The lookup of the movies counts as part of the cuts' time, once for all 198.
            const Movies movies(first, second);
            for (ILGlyphCutList* cutList : {f.manager->GetStoryBoard(), f.manager->GetMovieTrash()})
                for (std::uint32_t c = 0; c < cutList->GetMaxCutCount(); ++c) TwoMovies(cutList, movies);
            cuts += Since(start);
        }
    }

    double parse = 0;
    std::size_t values = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        Discaro::Xml::DocumentPtr document;
        Discaro::Xml::ParseFile(path, document);
        // Assigned, not added up: each round counts the same file. The document is freed at the
        // end of the round, after the time is taken, so freeing it is not counted.
        values = Walk(xmlDocGetRootElement(document.get()));
        parse += Since(start);
    }

    double lint = 0;
    const std::string command = "xmllint --output '" + f.Dir() + "/linted.qdp' '" + path + "'";
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        if (TestSupport::RunCommand(command) != 0) {
            std::cerr << "xmllint failed\n";
            return 1;
        }
        lint += Since(start);
    }

    const double generate = loadMenus / kRounds;
    // No pause is subtracted, because the fixture has set it to 0 ms. With 3 s of loads and 1 s of
    // menu building over 20 rounds this gives 0.1 s, still with the model's own work in it.
    const double loadReading = (load - loadMenus) / kRounds;
    const double model = (clear + stills + cuts) / kRounds;
    const double saveWriting = (save - write) / kRounds;
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("project: %zu bytes, %zu values, %s; saved after loading: the same bytes\n", bytes.size(), values,
                contents.c_str());
    std::printf("stills: %s\n",
                jpegStills ? (std::string(kJpegSize) + " JPEG pictures read by the material store").c_str()
                           : "640 x 480 BMP pictures, fake materials");
    std::printf("load (without the 2000 ms pause and menu building): %.2f ms\n", loadReading * 1000);
    std::printf("  processor time (without menu building): the load's thread %.2f ms, all threads %.2f ms\n",
                (loadThreadProcessor - loadMenusProcessor) / kRounds * 1000,
                (loadProcessor - loadMenusProcessor) / kRounds * 1000);
    std::printf("  menu building (GenerateMenu): %.2f ms\n", generate * 1000);
    std::printf("  stills over the %d loads: %llu converted, %llu taken from the kept pictures\n", kRounds,
                static_cast<unsigned long long>(converted), static_cast<unsigned long long>(taken));
    // The 99 and 198 are fixed text, 198 being 99 cuts in each of two lists; the first line of the
    // report has the real counts.
    std::printf("  of which the model's own work: %.2f ms (emptying it %.2f ms, making 99 stills %.2f ms, "
                "198 cuts of two movies %.2f ms)\n",
                model * 1000, clear / kRounds * 1000, stills / kRounds * 1000, cuts / kRounds * 1000);
    // With 30 ms for a load, 10 ms for libxml2 and 6 ms for the model the ratios are 3.00 and
    // 2.40. The targets are only printed: missing one does not change the exit status.
    std::printf("libxml2 parse and walk: %.2f ms; load / that = %.2f, without the model's work %.2f (target <= 3)\n",
                parse / kRounds * 1000, loadReading / (parse / kRounds), (loadReading - model) / (parse / kRounds));
    std::printf("save (without the synced write): %.2f ms\n", saveWriting * 1000);
    std::printf("  synced write of the file: %.2f ms\n", write / kRounds * 1000);
    std::printf("xmllint --output: %.2f ms; save / that = %.2f (target <= 2)\n", lint / kRounds * 1000,
                saveWriting / (lint / kRounds));
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
