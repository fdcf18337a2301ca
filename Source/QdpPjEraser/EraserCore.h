#pragma once
// The clean-up tool's work without its dialogs: finding project files under
// roots, reading the files a project refers to, working out which media
// files of the work and capture folders may go with the projects the user
// checked, which ones no project refers to, and deleting them.
//
// Safety rules: folders are compared as canonical paths (links and ".."
// resolved) followed by '/', never by text prefix or case; "another project
// refers to it" is file identity (device and inode, of the path and of what
// it leads to); only regular files are offered or deleted and links are never
// followed; a walk keeps to each root's file system and skips pseudo file
// systems; when a found project cannot be read no loose file is offered.
// A deletion goes to the file that was offered, never to what its path names
// by then: the folder the offer resolved is walked again from the root one
// component at a time, refusing links, and the file must still be the one
// (device and inode) seen at the offer.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Discaro::Eraser {

// ---- Search ----------------------------------------------------------------------

// The project files below the roots (extension ".qdp" exactly, regular files
// only), in the order found: each root's tree depth first, entries in the
// order the folder lists them. cancel is tested after every entry.
std::vector<std::string> FindProjects(const std::vector<std::string>& roots, const std::atomic<bool>* cancel = nullptr);

// ---- Projects ------------------------------------------------------------------------

// The file paths a project file holds (its five path attributes), each once,
// in document order; relative paths are taken from the project's folder.
// False when the file cannot be read or is no well-formed document.
bool ReadProjectFiles(const std::string& project, std::vector<std::string>& files);

// A file's identity: (device, inode).
using Identity = std::pair<dev_t, ino_t>;

// A file as seen when it was offered, which is what a deletion may take.
struct Target {
    std::string path; // as named, shown and reported
    std::string entry; // where it was: canonical folder, own name; empty when no regular file was there
    Identity identity{};
};

// The regular file path names now (never a link), for a deletion later.
Target Identify(const std::string& path);

struct ProjectFile : Target {
    bool selected = true;
};

struct Project : Target {
    bool checked = true; // marked for deletion
    std::vector<ProjectFile> files; // those inside the work or capture folder
    std::vector<std::string> references; // every path the project holds
};

// The work and capture folders, canonical; empty when not set or missing.
struct Folders {
    std::string work;
    std::string capture;
    // Reads "WorkFolder"/"CaptureFolder" of the suite's current-user settings,
    // else "WORKFOLDER"/"CAPTUREFOLDER" of the machine's.
    static Folders FromSettings();
    static Folders Of(const std::string& work, const std::string& capture);
    // Whether path lies below one of the folders (canonical parent).
    bool Holds(const std::string& path) const;
    // The canonical entry of path when it lies below one of the folders,
    // else empty.
    std::string Held(const std::string& path) const;
};

// The canonical form of a path whose last component is not followed: the
// parent resolved, the name kept. Empty when the parent does not resolve.
std::string CanonicalEntry(const std::string& path);

// What a search gave: the projects that could be read (checked, with their
// files inside the folders) and those that could not.
struct Listing {
    std::vector<Project> projects;
    std::vector<std::string> unreadable;
};

Listing ReadProjects(const std::vector<std::string>& found, const Folders& folders);

// The files of the checked projects that may be deleted with them: inside a
// folder, existing regular files, referred to by no unchecked project, each
// once. Sets each file's selected flag accordingly, and the identity of each
// one offered.
std::vector<std::string> OfferFiles(std::vector<Project>& projects);

// Media files of the folders (by extension, not ".qdp" in any case) that no
// project refers to; none when any project could not be read.
std::vector<Target> LooseFiles(const Listing& listing, const Folders& folders,
                                    const std::vector<std::string>& mediaExtensions);

// The media extensions the suite's folders hold.
const std::vector<std::string>& MediaExtensions();

// Deletes the targets (regular files only, never through a link, each only
// while it is still the file identified); the paths of those not deleted
// that may still exist, in order.
std::vector<std::string> DeleteFiles(const std::vector<Target>& targets);

// Deletes the checked projects, and with files each one's selected files;
// the failures in order.
std::vector<std::string> DeleteProjects(const std::vector<Project>& projects, bool withFiles);

} // namespace Discaro::Eraser
