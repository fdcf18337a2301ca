// How fast menu pages get their highlight sub-pictures, against spumux
// encoding the same highlight bitmaps in the same run:
//   pages:   99 pages synthesized from the suite's 720 x 482 chapter-menu
//            bitmap (full pages, the first without a previous-menu frame,
//            the last 3 of 6 slots without a next-menu frame);
//   spumux:  `spumux -m dvd` putting each page's bitmap, as a 4-colour PNG,
//            as highlight into a one-frame menu stream.
// Target: our time per page over spumux's, 1.0 or less.
//   discaro-subpicture-bench [--emit DIR] [benchmark options]
// --emit DIR writes the SubPicture*.bmp of a page using 3 of 6 slots into
// DIR and exits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/testing/InterruptCleanup.h"
#include "Keelform/NullDvdStructManager.h"
#include "Stylestead/DvdThemeLogic.h"
#include "Stylestead/MenuCreators.h"
#include "Stylestead/SubPictureSynthesizer.h"
#include "Utility/LFile.h"
#include "Utility/LUnique.h"
#include "Base/testing/BenchProgram.h"

extern char** environ;

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

constexpr int PAGES = 99;
constexpr std::uint32_t SLOTS = 6;

std::string g_folder;
std::map<std::string, double> g_seconds; // per benchmark, per page

LString Text(const std::string& s)
{
    LString text;
    text.SetMBCSString(s.c_str());
    return text;
}

bool shell(const std::string& command)
{
    return TestSupport::RunCommand(command + " >/dev/null 2>&1") == 0;
}

// Runs a program with stdin and stdout on files; no shell.
int run(const std::vector<std::string>& arguments, const std::string& in, const std::string& out)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The suite's theme file as a theme of the catalogue would name it.
class BenchTheme : public ILDvdTheme {
public:
    explicit BenchTheme(const LFile& file) : m_file(file) { }
    void SelectNtsc() override { }
    void SelectPal() override { }
    const LFile& GetThemeSamplePicture() const override { return m_none; }
    bool HasThemeSampleMovie() const override { return false; }
    const LFile& GetThemeSampleMovie() const override { return m_none; }
    bool HasThemeSampleBgm() const override { return false; }
    const LFile& GetThemeSampleBgm() const override { return m_none; }
    const LString& GetName() const override { return m_name; }
    const LFile& GetThemeXmlFile() const override { return m_file; }
    bool UsesMotionMenu() const override { return false; }
    int GetStillMenuButtonMax() const override { return 0; }
    int GetChapterMenuButtonMax() const override { return 0; }

private:
    LFile m_file;
    LFile m_none;
    LString m_name;
};

// The chapter menu of the suite's first theme, read once.
struct Pages {
    Pages()
        : theme(LFile(Text(std::string(DISCARO_THEME_FOLDER) + "/Harbour/NTSC/Theme.xml"))),
          logic(theme),
          creator(model, logic),
          menu(u"Bench", false, creator),
          full(SLOTS, creator),
          last(3, creator)
    { }
    // Page p of the bench's pages.
    SubPicture* Make(int p)
    {
        ButtonInformationSet& layout = p == PAGES - 1 ? last : full;
        SubPictureSynthesizer synthesizer(menu, layout, p + 1 < PAGES ? menu.GetNextButton() : nullptr,
                                          p > 0 ? menu.GetPreviousButton() : nullptr, menu.GetTopButton());
        return synthesizer.GetSubPicture();
    }

    BenchTheme theme;
    NullDvdStructManager model;
    DvdThemeLogic logic;
    ChapterMenuCreator creator;
    MenuRecord menu;
    ButtonInformationSet full;
    ButtonInformationSet last;
};

std::unique_ptr<Pages> g_pages;
std::vector<std::string> g_highlights; // one PNG per page

void BM_Pages(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < PAGES; ++p) delete g_pages->Make(p);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["pages"] = total / double(state.iterations()) / PAGES;
}

void BM_Spumux(benchmark::State& state)
{
    const std::string menu = g_folder + "/menu.mpg", out = g_folder + "/out.mpg";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < PAGES; ++p) {
            if (run({"spumux", "-m", "dvd", g_folder + "/spu" + std::to_string(p) + ".xml"}, menu, out) != 0) {
                state.SkipWithError("spumux failed");
                return;
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["spumux"] = total / double(state.iterations()) / PAGES;
}

BENCHMARK(BM_Pages)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spumux)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pages' bitmaps as 4-colour PNGs, each with a spumux control file, and
// the one-frame menu stream.
bool Prepare()
{
    if (!shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"color=c=blue:size=720x480:rate=30000/1001\" "
               "-frames:v 1 -target ntsc-dvd -an '" +
               g_folder + "/menu.mpg'"))
        return false;
    for (int p = 0; p < PAGES; ++p) {
        std::unique_ptr<SubPicture> page(g_pages->Make(p));
        const std::string png = g_folder + "/highlight" + std::to_string(p) + ".png";
        if (!shell("convert '" + std::string(page->GetPath().GetMBCSString()) +
                   "' -colors 3 -transparent black PNG8:'" + png + "'"))
            return false;
        std::ofstream(g_folder + "/spu" + std::to_string(p) + ".xml")
            << "<subpictures><stream><spu start=\"00:00:00.00\" force=\"yes\" highlight=\"" << png << "\" select=\""
            << png << "\" autooutline=\"infer\" autoorder=\"rows\"/></stream></subpictures>\n";
    }
    return true;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-sub-picture-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    char pattern[] = "/tmp/discaro-subpicture-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    g_folder = pattern;
    TestSupport::RemoveOnInterrupt(g_folder);
    fs::create_directories(g_folder + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(Text(g_folder + "/work/")));
    int status = 0;
    try {
        g_pages = std::make_unique<Pages>();
        if (argc >= 3 && std::strcmp(argv[1], "--emit") == 0) {
            std::unique_ptr<SubPicture> page(g_pages->Make(PAGES - 1));
            const fs::path from = page->GetPath().GetMBCSString();
            fs::create_directories(argv[2]);
            fs::copy_file(from, fs::path(argv[2]) / from.filename(), fs::copy_options::overwrite_existing);
            std::printf("%s\n", (fs::path(argv[2]) / from.filename()).c_str());
        } else if (!Prepare()) {
            std::fprintf(stderr, "could not make the spumux inputs\n");
            status = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            if (g_seconds.count("pages") && g_seconds.count("spumux") && g_seconds["spumux"] > 0) {
                const double r = g_seconds["pages"] / g_seconds["spumux"];
                std::printf("per page: %.3f ms against spumux %.3f ms, ratio %.4f (target 1.0 or less)%s\n",
                            g_seconds["pages"] * 1000, g_seconds["spumux"] * 1000, r, r <= 1.0 ? "" : "  MISSED");
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    g_pages.reset();
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return status;
}
