#pragma once
// Shortcuts are symbolic links or desktop entry files: "Type=Link" entries
// point at a file or folder by URL, "Type=Application" entries run a
// program with arguments in a working folder.
#include <string>

namespace Discaro::Shell {

struct Shortcut {
    std::string target; // absolute path of the file, folder or program
    std::string arguments; // of an application entry
    std::string description; // Comment=
    std::string icon; // Icon=
    std::string workingDirectory; // Path=
    bool application = false;
};

// A symbolic link (its target made absolute) or a desktop entry file; false
// for anything else, and for an entry without a target.
bool ReadShortcut(const std::string& path, Shortcut& shortcut);
// The desktop entry text of a shortcut.
std::string DesktopEntryText(const Shortcut& shortcut);

// "file:///a%20b" -> "/a b"; "" for other schemes.
std::string PathFromFileUrl(const std::string& url);
std::string FileUrlFromPath(const std::string& path);

} // namespace Discaro::Shell
