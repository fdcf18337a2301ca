// discaro-eraser-bench: the clean-up tool's project search against
// `find ROOT -xdev -type f -name '*.qdp'` on the same tree, warm cache.
//
//   discaro-eraser-bench [--dir DIR] [--folders N] [--files N] [--runs N]
//
// The tree: N folders (20 000) in two levels holding M files (200 000), one
// in a thousand a project. Goal: the search takes at most 1.2 times find's
// time (best of the runs each). Both must find the same projects.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Base/testing/InterruptCleanup.h"
#include "QdpPjEraser/EraserCore.h"

namespace {

constexpr const char* kUsage = "usage: discaro-eraser-bench [--dir DIR] [--folders N] [--files N] [--runs N]\n";

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// find's output lines; its time through the caller.
std::size_t RunFind(const std::string& root)
{
    const std::string command = "find '" + root + "' -xdev -type f -name '*.qdp'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    std::size_t lines = 0;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
    ::pclose(pipe);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Discaro::ProgramUsage;
    if (AskedForHelp(argc, argv)) return Help(kUsage);
    std::string dir;
    long folders = 20000, files = 200000, runs = 5;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--dir") == 0 && value) dir = argv[++i];
        else if (std::strcmp(argv[i], "--folders") == 0 && value) folders = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--files") == 0 && value) files = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && value) runs = std::atol(argv[++i]);
        else return Wrong(kUsage);
    }
    if (folders < 1 || files < 1 || runs < 1) return Wrong(kUsage);
    namespace fs = std::filesystem;
    const bool own = dir.empty();
    if (own) {
        std::string pattern = (fs::temp_directory_path() / "discaro-eraser-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return 1;
        dir = pattern;
        TestSupport::RemoveOnInterrupt(dir);
    }
    const std::string root = dir + "/tree";
    std::printf("making %ld files in %ld folders under %s\n", files, folders, root.c_str());
    const long top = std::max(1L, static_cast<long>(std::sqrt(static_cast<double>(folders))));
    for (long f = 0; f < folders; ++f) {
        const std::string folder = root + "/d" + std::to_string(f % top) + "/e" + std::to_string(f);
        fs::create_directories(folder);
    }
    for (long n = 0; n < files; ++n) {
        const long f = n % folders;
        const std::string folder = root + "/d" + std::to_string(f % top) + "/e" + std::to_string(f);
        const bool project = n % 1000 == 0;
        std::ofstream(folder + "/file" + std::to_string(n) + (project ? ".qdp" : n % 3 ? ".mpg" : ".QDP"));
    }
    // Warm the cache.
    RunFind(root);
    Discaro::Eraser::FindProjects({root});

    double bestFind = 1e9, bestSearch = 1e9;
    std::size_t found = 0, listed = 0;
    for (long r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        listed = RunFind(root);
        bestFind = std::min(bestFind, Seconds(start));
        start = std::chrono::steady_clock::now();
        found = Discaro::Eraser::FindProjects({root}).size();
        bestSearch = std::min(bestSearch, Seconds(start));
    }
    const double ratio = bestSearch / bestFind;
    std::printf("find: %.3f s (%zu projects), search: %.3f s (%zu projects), ratio %.2f (goal 1.2 or less)\n", bestFind,
                listed, bestSearch, found, ratio);
    if (own) fs::remove_all(dir);
    return found == listed && ratio <= 1.2 ? 0 : 1;
}
