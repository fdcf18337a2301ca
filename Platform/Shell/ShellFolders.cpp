/*
 * Works out the path of a special folder from the environment, the user-dirs.dirs file and the
 * disk. FolderPath looks for an override first and otherwise calls the helper for that folder,
 * reading the environment and files again on each call, so changes show without a restart. The
 * override map is the shared state, and g_lock guards it.
 */
#include "ShellFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace Discaro::Shell {

namespace {

std::mutex g_lock;
std::map<Folder, std::string> g_overrides;

std::string env(const char* name)
{
    // An unset variable and an empty one look the same to callers; both lead to the default.
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home()
{
    std::string h = env("HOME");
    return h.empty() ? "/" : h;
}

bool isDirectory(const std::string& path)
{
    // stat follows links, so a link to a folder counts as one.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One entry of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Something".
std::string userDir(const char* key, const char* fallback)
{
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) config = home() + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string("XDG_") + key + "_DIR=";
    while (std::getline(in, line)) {
        // The key must start the line, so comments and indented entries are passed over.
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(prefix.size());
        // The quotes go first, so that $HOME is at the front for the next step.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With a home of /home/u, "$HOME/Bilder" becomes /home/u/Bilder.
        if (value.compare(0, 5, "$HOME") == 0) value = home() + value.substr(5);
        // A value that is not absolute is ignored and the search goes on; without a usable entry
        // the fallback below the home folder is returned.
        if (!value.empty() && value[0] == '/') return value;
    }
    return home() + "/" + fallback;
}

std::string dataHome()
{
    std::string data = env("XDG_DATA_HOME");
    return data.empty() ? home() + "/.local/share" : data;
}

std::string commonApplications()
{
    std::string dirs = env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(at, colon - at) + "/applications";
        if (candidate[0] == '/' && isDirectory(candidate)) return candidate;
        // For "/a:/b" the start moves from 0 to 3 and then to 6, past the length of 5, which ends
        // the loop.
        at = colon + 1;
    }
    return "";
}

std::string netHood()
{
    std::string runtime = env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "";
    const std::string gvfs = runtime + "/gvfs";
    return isDirectory(gvfs) ? gvfs : "";
}

} // namespace

std::string FolderPath(Folder folder)
{
    {
        // The lock covers the lookup alone; the slower environment and file reads below run
        // without it. An override is returned as given, even if nothing exists there.
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_overrides.find(folder);
        if (it != g_overrides.end()) return it->second;
    }
    switch (folder) {
    case Folder::Desktop: return userDir("DESKTOP", "Desktop");
    case Folder::Documents: return userDir("DOCUMENTS", "Documents");
    case Folder::Pictures: return userDir("PICTURES", "Pictures");
    case Folder::CommonStartMenu: return commonApplications();
    case Folder::StartMenu:
    case Folder::Programs: return dataHome() + "/applications";
    case Folder::NetHood: return netHood();
    }
    return "";
}

void SetFolderOverride(Folder folder, const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (path.empty())
        g_overrides.erase(folder);
    else
        g_overrides[folder] = path;
}

void ClearFolderOverrides()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_overrides.clear();
}

} // namespace Discaro::Shell
