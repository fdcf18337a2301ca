// A save killed at any moment leaves the old file or the new one, whole;
// what killed saves leave behind goes once it has aged. The saving child is
// this program again, running only the child case.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LVideoSource.h"
#include "WorkaraFixture.h"

extern char** environ;

using namespace WorkaraTest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVariable = "DISCARO_WORKARA_KILL_FOLDER";
constexpr int kMovies = 99;

// The movies of the shared folder, known to this process's fake materials.
std::vector<std::string> Movies(Fixture& f, const std::string& folder)
{
    std::vector<std::string> paths;
    for (int i = 0; i < kMovies; ++i) {
        const std::string path = folder + "/movie" + std::to_string(i) + ".mpg";
        if (!fs::exists(path)) std::ofstream(path) << "m";
        const LFile file(L(path));
        f.scope.cache.AddVideo(file, KeelformFakes::Clip(4000));
        f.scope.cache.AddAudio(file, KeelformFakes::Sound(4000));
        paths.push_back(path);
    }
    return paths;
}

void AddCuts(Fixture& f, const std::vector<std::string>& movies, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        LErrorFileList errors;
        ILGlyphCut* cut = f.manager->CreateCut(LVideoSource(LFile(L(movies[i])), false), errors);
        ASSERT_TRUE(cut);
        cut->SetChapter(true);
        cut->SetCaptionTitle(L("Kapitel " + std::to_string(i) + " " + std::string(2000, 'x')));
    }
}

} // namespace

TEST(WorkaraKillChild, SavesUntilKilled)
{
    const char* folder = std::getenv(kFolderVariable);
    if (!folder) GTEST_SKIP() << "run by WorkaraKill";
    Fixture f;
    AddCuts(f, Movies(f, folder), kMovies);
    for (;;) f.SaveAs(std::string(folder) + "/target.qdp");
}

TEST(WorkaraKill, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    Fixture f;
    const std::string folder = f.Dir() + "/shared";
    fs::create_directories(folder);
    const std::vector<std::string> movies = Movies(f, folder);
    const std::string target = folder + "/target.qdp";
    AddCuts(f, movies, 1);
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(target).result);

    std::mt19937 random(12345);
    const std::string variable = std::string(kFolderVariable) + "=" + folder;
    // What a killed child leaves of its own goes with the shared folder.
    const std::string tmp = "TMPDIR=" + folder + "/tmp";
    fs::create_directories(folder + "/tmp");
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(const_cast<char*>(tmp.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=WorkaraKillChild.SavesUntilKilled";
    char* argv[] = {program, filter, nullptr};
    std::map<std::size_t, int> seen; // cuts read back, and how often
    const auto oneCut = fs::file_size(target);
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        pid_t child = 0;
        ASSERT_EQ(0, ::posix_spawn(&child, program, nullptr, nullptr, argv, environment.data()));
        // The last round waits for a save of the child to have landed (a
        // loaded machine may start the child slower than every random
        // delay), then kills it at a random moment of a later one.
        if (round == kRounds - 1) {
            std::error_code error;
            for (int i = 0; i < 6000 && fs::file_size(target, error) == oneCut; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The first rounds end the child before it can have saved.
        std::this_thread::sleep_for(std::chrono::milliseconds(round < 3 ? round : random() % 1000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Outcome o = f.Load(target);
        ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, o.result) << "round " << round;
        const std::size_t cuts = f.manager->GetStoryBoard()->GetChildCount();
        ASSERT_TRUE(cuts == 1 || cuts == std::size_t(kMovies)) << cuts;
        ++seen[cuts];
    }
    EXPECT_EQ(1u, seen.count(std::size_t(kMovies))) << "no save of the child completed";
    EXPECT_EQ(1u, seen.count(1)) << "no kill came before the child's first save";

    // Killed saves leave temporary files; once they are older than a
    // minute, the next save into the folder takes them away.
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') continue;
        leftovers.push_back(entry.path().string());
        const struct timeval aged[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        ::utimes(entry.path().c_str(), aged);
    }
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(target).result);
    for (const std::string& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
}
