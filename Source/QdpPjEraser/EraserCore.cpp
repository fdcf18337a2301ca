/*
 * Finds project files on disk, works out which media files may go with them, and deletes what was
 * agreed. FindProjects gives paths that ReadProjects turns into a Listing; OfferFiles then marks
 * the files of checked projects, and LooseFiles searches the folders for media no project holds.
 * Finding and deleting are tied together by Target: a canonical entry plus a device and inode,
 * recorded at the offer and compared again just before unlinking. OfferFiles fills in the
 * identities of project files, so it has to run before DeleteProjects is asked to take files
 * along.
 */
#include "EraserCore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Base/UniqueFd.h"
#include "Utility/LRegistry.h"
#include "Utility/LString.h"
#include "Workara/ProjectPaths.h"
#include "Xml/XmlSupport.h"

namespace Discaro::Eraser {

namespace {

// File systems that hold no user files: kernel and process views.
bool IsPseudoFileSystem(int fd)
{
    struct statfs fs {};
    // A file system that cannot be queried is treated like a pseudo one, so Walk leaves it alone.
    if (::fstatfs(fd, &fs) != 0) return true;
    // Some of the magic numbers have the top bit set; the unsigned cast keeps them comparable
    // where f_type is a signed 32-bit type.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0: // proc
    case 0x62656572: // sysfs
    case 0x1cd1: // devpts
    case 0x27e0eb: // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x73636673: // securityfs
    case 0x6165676c: // pstore
    case 0xcafe4a11: // bpf
    case 0x74726163: // tracefs
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case 0x958458f6: // hugetlbfs
    case 0x0187: // autofs
    case 0x42494e4d: // binfmt_misc
    case 0xde5e81e4: // efivarfs
    case 0xf97cff8c: // selinuxfs
    case 0x6e736673: // nsfs
        return true;
    default: return false;
    }
}

using Visit = std::function<void(const std::string& path)>;

struct Walker {
    dev_t device;
    const std::atomic<bool>* cancel;
    // Held by reference, so the callback must outlive the walk; Walk is synchronous, which makes
    // that hold for its callers.
    const Visit& regularFile; // every regular file, links never followed
    std::string path; // the folder being read, with its final '/'

    // Relaxed order is enough because the flag stands alone: no other data is read on the strength
    // of it.
    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

    // Takes ownership of fd on every path: closedir releases it after the listing, or close does
    // when fdopendir fails. Expects path to name the same folder already, with its final '/'.
    void folder(int fd)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        struct Entry {
            std::string name;
            bool isFolder;
        };
        // The whole folder is listed and its descriptor closed before any subfolder is opened, so
        // deep trees do not use up descriptors, and the callback never runs in the middle of a
        // readdir loop.
        std::vector<Entry> entries;
        while (dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            // Skips exactly "." and ".."; hidden names such as ".a" or "..a" go through.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            unsigned char type = e->d_type;
            // Not every file system fills in d_type, so the type is looked up by hand. DT_LNK here
            // stands for anything that is neither folder nor regular file, which the test below
            // drops.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR || type == DT_REG) entries.push_back(Entry{name, type == DT_DIR});
        }
        ::closedir(dir);
        // One string serves the whole recursion. With path "/a/" base is 3; entry "b" makes it
        // "/a/b", a folder then "/a/b/" for the nested call, and the resize brings back "/a/" for
        // the next entry.
        const std::size_t base = path.size();
        for (const Entry& entry : entries) {
            if (cancelled()) return;
            path.append(entry.name);
            if (!entry.isFolder) {
                regularFile(path);
            } else {
                // O_NOFOLLOW makes the open fail when the listed folder has been replaced by a
                // link in the meantime.
                const int child = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat st {};
                // A different device number means a mount point. This check also lets Walk test
                // for pseudo file systems just once, at the root.
                if (child >= 0 && ::fstat(child, &st) == 0 && st.st_dev == device) {
                    path.push_back('/');
                    // The nested call closes child, so it must not be closed again here.
                    folder(child);
                } else if (child >= 0) {
                    ::close(child); // another file system: not entered
                }
            }
            path.resize(base);
        }
    }
};

void Walk(const std::string& root, const Visit& regularFile, const std::atomic<bool>* cancel)
{
    // Without O_NOFOLLOW, a root that is itself a link is followed; only entries below it are not.
    // A root that is missing, empty or no folder yields no files and no error.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || IsPseudoFileSystem(fd)) {
        ::close(fd);
        return;
    }
    Walker walker{st.st_dev, cancel, regularFile, root};
    // Root "/" stays as it is, "/a" becomes "/a/", so entry names can simply be appended.
    if (walker.path.empty() || walker.path.back() != '/') walker.path.push_back('/');
    walker.folder(fd);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 names stay intact.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The extension with its dot, from the last component only: "/a/b.tar.gz" gives ".gz", while
// "/a.b/c" gives nothing because its last dot comes before the last slash.
std::string Extension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

// Resolves links and ".." in a folder's path. Empty stands for every failure, including a path
// that leads to something other than a folder.
std::string Canonical(const std::string& path)
{
    if (path.empty()) return {};
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {};
    struct stat st {};
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return resolved;
}

// Both identities of a path: its own and, through links, its target's.
void AddIdentities(const std::string& path, std::set<Identity>& into)
{
    // A path that does not exist adds nothing, and for a path that is no link both calls give the
    // same pair, which the set keeps once.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) into.insert({st.st_dev, st.st_ino});
    if (::stat(path.c_str(), &st) == 0) into.insert({st.st_dev, st.st_ino});
}

// Uses lstat, so a link is refused even when it leads to a regular file. identity is written only
// on success.
bool RegularFile(const std::string& path, Identity* identity = nullptr)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (identity) *identity = {st.st_dev, st.st_ino};
    return true;
}

// The folder of a canonical entry, opened from the root one component at a
// time and never through a link (a folder swapped for a link since the entry
// was resolved stops the walk); name gets the entry's own name. Errno tells
// why not.
UniqueFd OpenEntryFolder(const std::string& entry, std::string& name)
{
    const auto invalid = [](const std::string& component) {
        return component.empty() || component == "." || component == "..";
    };
    if (entry.empty() || entry.front() != '/') {
        // Callers read ENOENT as "already gone", so a malformed entry needs an errno of its own to
        // count as a failure.
        errno = EINVAL;
        return {};
    }
    // O_PATH needs no read permission on the folders, and such a handle is enough for the *at
    // calls. O_DIRECTORY has to accompany O_NOFOLLOW here: with O_PATH alone, a link would be
    // opened as itself instead of failing.
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(::open("/", kFlags));
    // For "/a/b/c.mpg" the loop opens "a" and then "b", leaving at on 5 and the name "c.mpg". For
    // "/c.mpg" it does not run and the folder is the root.
    std::size_t at = 1;
    for (std::size_t slash; folder && (slash = entry.find('/', at)) != std::string::npos; at = slash + 1) {
        const std::string component = entry.substr(at, slash - at);
        if (invalid(component)) {
            errno = EINVAL;
            return {};
        }
        folder = UniqueFd(::openat(folder.get(), component.c_str(), kFlags));
    }
    // After a failed open this is merely the unread rest of the path, so callers must test the
    // folder before using name.
    name = entry.substr(at);
    if (folder && invalid(name)) {
        errno = EINVAL;
        return {};
    }
    return folder;
}

// The identity of the regular file at a canonical entry, reached without links.
bool EntryIdentity(const std::string& entry, Identity& identity)
{
    std::string name;
    const UniqueFd folder = OpenEntryFolder(entry, name);
    struct stat st {};
    if (!folder || ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

// Whether the target is gone afterwards: deleted now, or no longer there.
bool Delete(const Target& target)
{
    struct stat st {};
    if (target.entry.empty()) // nothing deletable was identified: only an absent path is no failure
        return ::lstat(target.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    std::string name;
    // The lookup and the unlink below both go through this one handle, so they act in the same
    // folder even if its path is renamed in between.
    const UniqueFd folder = OpenEntryFolder(target.entry, name);
    // A vanished folder means the file is gone too; a link in the way or a refused permission is a
    // failure.
    if (!folder) return errno == ENOENT;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // Whatever stands under the name now is not what the user agreed to.
    if (!S_ISREG(st.st_mode) || Identity{st.st_dev, st.st_ino} != target.identity) return false;
    // ENOENT means something else removed the file after the check above, which still leaves it
    // gone.
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

// Visits each element before its children and then its siblings, which gives document order.
// folder must end in '/', as it is put straight in front of relative values.
void CollectPaths(xmlNode* node, const std::string& folder, std::vector<std::string>& files)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string name = Xml::QualifiedName(n);
        // The loop goes on after a match, so an element listed with several path attributes
        // contributes each of them.
        for (const auto& entry : Varnis::ProjectPaths::kPathAttributes) {
            if (name != entry.element) continue;
            std::string value;
            if (!Xml::GetAttribute(n, entry.attribute, value) || value.empty()) continue;
            if (value.front() != '/') value = folder + value;
            // Duplicates are found by text after the folder is added: "a.mpg" and "/p/a.mpg" in a
            // project under "/p/" count as one. Different spellings of one file stay apart here
            // and are matched later by identity.
            if (std::find(files.begin(), files.end(), value) == files.end()) files.push_back(value);
        }
        CollectPaths(n->children, folder, files);
    }
}

} // namespace

// When cancelled, returns what was found up to then.
std::vector<std::string> FindProjects(const std::vector<std::string>& roots, const std::atomic<bool>* cancel)
{
    std::vector<std::string> found;
    const std::string extension = Varnis::ProjectPaths::kProjectExtension;
    const Visit visit = [&](const std::string& path) {
        // The name needs something before the extension: "/a/b.qdp" is taken, while "/a/.qdp" has
        // a '/' just before it and is not.
        if (EndsWith(path, extension) && path.size() > extension.size() && path[path.size() - extension.size() - 1] != '/')
            found.push_back(path);
    };
    for (const std::string& root : roots) {
        if (cancel && cancel->load()) break;
        Walk(root, visit, cancel);
    }
    return found;
}

bool ReadProjectFiles(const std::string& project, std::vector<std::string>& files)
{
    files.clear();
    // Tested before parsing so that a link, folder or pipe is never handed to the XML parser.
    if (!RegularFile(project)) return false;
    Xml::DocumentPtr document;
    if (Xml::ParseFile(project, document) != Xml::ParseResult::Ok || !document) return false;
    const std::size_t slash = project.rfind('/');
    // Keeps the final slash: "/x/p.qdp" gives "/x/", and a bare "p.qdp" gives "./".
    const std::string folder = slash == std::string::npos ? std::string("./") : project.substr(0, slash + 1);
    CollectPaths(xmlDocGetRootElement(document.get()), folder, files);
    return true;
}

// Only the parent has to exist; the last component may be missing or a link, and is kept as
// written. A path ending in '/', "." or ".." has no name of its own and gives empty.
std::string CanonicalEntry(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const std::string resolved = Canonical(parent);
    if (resolved.empty()) return {};
    // The root is handled apart because "//name" would hold an empty component, which
    // OpenEntryFolder rejects.
    return resolved == "/" ? "/" + name : resolved + "/" + name;
}

Target Identify(const std::string& path)
{
    Target target{path, CanonicalEntry(path), {}};
    // An empty entry tells Delete that nothing was identified, so it can never unlink through such
    // a target.
    if (target.entry.empty() || !EntryIdentity(target.entry, target.identity)) target.entry.clear();
    return target;
}

Folders Folders::Of(const std::string& work, const std::string& capture)
{
    return Folders{Canonical(work), Canonical(capture)};
}

Folders Folders::FromSettings()
{
    Varnis::LRegistry settings{Varnis::LString(u"Tervane\\Discaro\\1.3")};
    auto read = [&](const char16_t* user, const char16_t* machine) {
        Varnis::LString value;
        // A user value that is present but empty also falls back to the machine's.
        if (!settings.Load(Varnis::LString(user), value) || value.IsEmpty())
            if (!settings.Load(Varnis::LString(machine), value)) return std::string();
        const char* text = value.GetMBCSString();
        return text ? std::string(text) : std::string();
    };
    return Of(read(u"WorkFolder", u"WORKFOLDER"), read(u"CaptureFolder", u"CAPTUREFOLDER"));
}

bool Folders::Holds(const std::string& path) const
{
    return !Held(path).empty();
}

std::string Folders::Held(const std::string& path) const
{
    const std::string entry = CanonicalEntry(path);
    if (entry.empty()) return {};
    for (const std::string* folder : {&work, &capture}) {
        // An unset folder must be skipped: its prefix would be "/", and every canonical entry
        // would seem to lie inside it.
        if (folder->empty()) continue;
        // The closing slash keeps neighbours out: with folder "/v/work", the entry
        // "/v/work2/a.mpg" does not match "/v/work/".
        const std::string prefix = *folder == "/" ? *folder : *folder + "/";
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0) return entry;
    }
    return {};
}

Listing ReadProjects(const std::vector<std::string>& found, const Folders& folders)
{
    Listing listing;
    for (const std::string& path : found) {
        Project project;
        // Fills just the Target part; checked keeps its default of true.
        static_cast<Target&>(project) = Identify(path);
        if (!ReadProjectFiles(path, project.references)) {
            // Kept rather than dropped, because a single unreadable project makes LooseFiles offer
            // nothing.
            listing.unreadable.push_back(path);
            continue;
        }
        for (const std::string& file : project.references) {
            std::string entry = folders.Held(file);
            // The identity stays zero until OfferFiles looks the file up. References outside the
            // folders are not listed here but remain in references, where they still protect
            // files.
            if (!entry.empty()) project.files.push_back(ProjectFile{{file, std::move(entry), {}}, true});
        }
        listing.projects.push_back(std::move(project));
    }
    return listing;
}

// Recomputes every flag from the current checked marks, so it can be called again after each
// change. If projects A and B share a file and only A is checked, it is kept; once B is checked
// too, it is offered once, under A.
std::vector<std::string> OfferFiles(std::vector<Project>& projects)
{
    // Taken from references rather than files, so an unchecked project also protects a file it
    // reaches through a link lying outside the folders.
    std::set<Identity> kept;
    for (const Project& p : projects)
        if (!p.checked)
            for (const std::string& file : p.references) AddIdentities(file, kept);
    std::set<Identity> offeredIdentities;
    std::vector<std::string> offered;
    for (Project& p : projects) {
        for (ProjectFile& file : p.files) {
            // The order matters: EntryIdentity fills file.identity for the tests after it, and the
            // insert comes last so that only a file passing all of them is recorded. Its result is
            // false for a file already offered.
            file.selected = p.checked && EntryIdentity(file.entry, file.identity) && !kept.count(file.identity) &&
                            offeredIdentities.insert(file.identity).second;
            if (file.selected) offered.push_back(file.path);
        }
    }
    return offered;
}

// Entries must be lower case with their dot, since LooseFiles compares them with a lowered
// Extension.
const std::vector<std::string>& MediaExtensions()
{
    // What capture, import, conversion and the still folder leave there.
    static const std::vector<std::string> extensions = {
        ".mpg", ".mpeg", ".m2p", ".vob", ".m2v", ".m1v", ".mpv", ".m2t", ".ts", ".tpx", ".dv", ".avi",
        ".wav", ".mp2", ".mpa", ".mp3", ".ac3", ".lpcm", ".jpg", ".jpeg", ".bmp", ".png", ".tif", ".tiff"};
    return extensions;
}

std::vector<Target> LooseFiles(const Listing& listing, const Folders& folders,
                               const std::vector<std::string>& mediaExtensions)
{
    std::vector<Target> loose;
    // A project we could not read may need any of them.
    if (!listing.unreadable.empty() || folders.work.empty() || folders.capture.empty()) return loose;
    std::set<Identity> referred;
    // Checked projects count as well, so a file that could go with its project is not also listed
    // as loose.
    for (const Project& p : listing.projects)
        for (const std::string& file : p.references) AddIdentities(file, referred);
    std::set<Identity> seen;
    const std::string project = Lower(Varnis::ProjectPaths::kProjectExtension);
    const Visit visit = [&](const std::string& path) {
        const std::string extension = Lower(Extension(path));
        // Project files are refused even if the caller's extension list includes theirs.
        if (extension.empty() || extension == project) return;
        if (std::find(mediaExtensions.begin(), mediaExtensions.end(), extension) == mediaExtensions.end()) return;
        Identity identity;
        // Recording the identity last offers a file with several hard links once, under the first
        // name met, and drops repeats when one folder lies inside the other.
        if (!RegularFile(path, &identity) || referred.count(identity) || !seen.insert(identity).second) return;
        // The walk came down from a canonical folder through no link.
        loose.push_back(Target{path, path, identity});
    };
    Walk(folders.work, visit, nullptr);
    if (folders.capture != folders.work) Walk(folders.capture, visit, nullptr);
    return loose;
}

// A failure does not stop the rest; each target is tried.
std::vector<std::string> DeleteFiles(const std::vector<Target>& targets)
{
    std::vector<std::string> failed;
    for (const Target& target : targets)
        if (!Delete(target)) failed.push_back(target.path);
    return failed;
}

std::vector<std::string> DeleteProjects(const std::vector<Project>& projects, bool withFiles)
{
    std::vector<std::string> failed;
    for (const Project& p : projects) {
        if (!p.checked) continue;
        // Copies only the Target part of the project, which puts the project file ahead of its
        // media.
        std::vector<Target> targets{p};
        if (withFiles)
            for (const ProjectFile& f : p.files)
                if (f.selected) targets.push_back(f);
        for (std::string& f : DeleteFiles(targets)) failed.push_back(std::move(f));
    }
    return failed;
}

} // namespace Discaro::Eraser
