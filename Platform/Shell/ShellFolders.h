#pragma once
// Where the shell's special folders are: the XDG user folders (from
// user-dirs.dirs, as xdg-user-dir reads them) and the applications menu
// folders of the XDG data folders. Each can be overridden, so that tests and
// installations can place them elsewhere.
#include <string>

namespace Discaro::Shell {

enum class Folder {
    Desktop, // $XDG_DESKTOP_DIR
    Documents, // $XDG_DOCUMENTS_DIR
    Pictures, // $XDG_PICTURES_DIR
    CommonStartMenu, // the first system data folder's "applications" that exists
    StartMenu, // $XDG_DATA_HOME/applications
    Programs, // the same as StartMenu: menu entries are not grouped further
    NetHood, // mounted network shares (gvfs); empty when none
};

// The folder's path, or "" when it has none. Existence is not checked.
std::string FolderPath(Folder folder);
// An empty path removes the override.
void SetFolderOverride(Folder folder, const std::string& path);
void ClearFolderOverrides();

} // namespace Discaro::Shell
