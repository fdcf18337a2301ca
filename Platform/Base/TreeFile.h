#pragma once
// A file of the build tree (or of the source tree beside it) named by its
// path relative to the build's top, found when the program runs. The build
// hands such paths to tests and tools as TreeFile("bin/discaro-regsvr")
// instead of an absolute path: an object file then holds nothing of the
// folder a checkout sits in, and a clone in another folder reuses the
// compiler cache's objects (cmake/TreePaths.cmake).
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "ModuleFile.h"

namespace Discaro {

// The top of the tree the running program belongs to: programs live in its
// bin/ folder. Without a slash at its end.
inline const std::string& TreeTop()
{
    static const std::string top = [] {
        std::string folder = ProgramFolder();
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return folder;
        folder.resize(slash == 0 ? 1 : slash);
        return folder;
    }();
    return top;
}

// The absolute path of `relative` under the tree's top, kept for the whole
// run: callers use it where a string literal stood.
inline const char* TreeFile(const char* relative)
{
    static std::mutex lock;
    static std::set<std::string> paths;
    std::string path = (std::filesystem::path(TreeTop()) / relative).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::lock_guard<std::mutex> hold(lock);
    return paths.insert(std::move(path)).first->c_str();
}

} // namespace Discaro
