/*
 * Walks the file system as a tree of items, each holding a copied id list from which the path is
 * rebuilt when needed. A setter releases the old state first, then stores the list, then reads the
 * attributes, which depend on that list; a failed setter therefore leaves the item empty.
 * Attributes and depth are a snapshot of that moment, while location is worked out on request.
 * BeginEnum reads a folder's names once, and NextChild turns them into items one by one until
 * EndEnum or a setter drops them.
 */
#include "TShellItem.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Shell/MountTable.h"
#include "Shell/ShellFolders.h"
#include "TDriveInfo.h"
#include "TShortcut.h"

using namespace Discaro::Shell;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts the text to leave room for the terminator: "abcdef" into a buffer of 4 gives "abc". Without
// the test for a size of 0, size - 1 would wrap round.
void copyOut(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

std::string baseName(const std::string& path)
{
    if (path == "/") return path;
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start menu of all users, or the user's own when there is none.
std::string startMenu()
{
    const std::string common = FolderPath(Folder::CommonStartMenu);
    return !common.empty() && isDirectory(common) ? common : FolderPath(Folder::StartMenu);
}

// The folder a pseudo-folder text names; false for any other text.
bool pseudoFolder(const char* text, std::string& folder)
{
    // The whole text is compared without regard to case, so "/Desktop" names the pseudo folder
    // while "/desktop/a" remains an ordinary path.
    if (::strcasecmp(text, "/desktop") == 0)
        folder = FolderPath(Folder::Desktop);
    else if (::strcasecmp(text, "/startmenu") == 0)
        folder = startMenu();
    else if (::strcasecmp(text, "/programs") == 0)
        folder = FolderPath(Folder::Programs);
    else if (::strcasecmp(text, "/mydocuments") == 0)
        folder = FolderPath(Folder::Documents);
    else if (::strcasecmp(text, "/pylo") == 0)
        folder = startMenu() + "/\xEF\xBC\xB0\xEF\xBC\xB9\xEF\xBC\xAC\xEF\xBC\xAF"; // "ＰＹＬＯ"
    else
        return false;
    return true;
}

} // namespace

// The other constructors delegate here, so each item enters the context once, matching the single
// Leave in the destructor.
TShellItem::TShellItem()
{
    TShellContext::Enter();
}

TShellItem::TShellItem(const char* path) : TShellItem()
{
    SetPath(path);
}

TShellItem::TShellItem(const ITEMIDLIST* list) : TShellItem()
{
    SetPidl(list);
}

TShellItem::TShellItem(const TShellItem& other) : TShellItem()
{
    SetPidl(other);
}

TShellItem& TShellItem::operator=(const TShellItem& other)
{
    // SetPidl releases this item's list before it copies the other's, so assigning an item to
    // itself must be stopped here.
    if (this != &other) SetPidl(other);
    return *this;
}

TShellItem::~TShellItem()
{
    release();
    TShellContext::Leave();
}

void TShellItem::release()
{
    EndEnum();
    m_list.clear();
    m_desktop = false;
    m_attributes = 0;
    m_depth = 0;
}

std::string TShellItem::path() const
{
    return m_list.empty() ? std::string() : PathFromIdList(reinterpret_cast<const ITEMIDLIST*>(m_list.data()));
}

bool TShellItem::setFromPath(const std::string& text)
{
    release();
    std::string absolute = text;
    if (absolute.empty()) return false;
    if (absolute[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        absolute = std::string(cwd) + "/" + absolute;
    }
    struct stat st;
    std::vector<BYTE> list;
    if (!IdListFromPath(absolute, list)) return false;
    // lstat does not follow links, so a link whose target is missing is still accepted. The item's
    // fields are filled only after this last check.
    if (::lstat(PathFromIdList(reinterpret_cast<const ITEMIDLIST*>(list.data())).c_str(), &st) != 0) return false;
    m_list = std::move(list);
    m_depth = IdListDepth(reinterpret_cast<const ITEMIDLIST*>(m_list.data()));
    m_attributes = readAttributes();
    return true;
}

bool TShellItem::SetDesktop()
{
    release();
    // Two zero bytes are a list with nothing but its terminator, which is the root. An m_list
    // without bytes means that the item has no list at all.
    m_list = {0, 0};
    m_desktop = true;
    m_attributes = readAttributes();
    return true;
}

bool TShellItem::SetPath(const char* text)
{
    release();
    if (!text) return false;
    std::string folder;
    // A pseudo folder that resolves to no path fails here and is not tried as a literal path.
    if (text[0] == '/' && pseudoFolder(text, folder)) return !folder.empty() && setFromPath(folder);
    return setFromPath(text);
}

// The list is copied without a check that its path still exists. It must not point into this
// item's own list, which is released before the copy.
bool TShellItem::SetPidl(const ITEMIDLIST* list)
{
    release();
    if (!list) return false;
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    m_list.assign(bytes, bytes + IdListSize(list));
    m_depth = IdListDepth(list);
    m_attributes = readAttributes();
    return true;
}

bool TShellItem::SetPidl(const TShellItem& item)
{
    if (!SetPidl(item.GetPidl())) return false;
    // The desktop mark is not part of the list, so it has to be carried over separately.
    m_desktop = item.m_desktop;
    return true;
}

unsigned TShellItem::readAttributes() const
{
    const std::string name = path();
    if (name.empty()) return 0;
    if (IsMountPoint(name)) return kDriveRoot;
    struct stat link, st;
    if (::lstat(name.c_str(), &link) != 0) return 0;
    const bool followed = ::stat(name.c_str(), &st) == 0;
    unsigned a = kFileSystem | kCanCopy | kCanMove | kCanLink | kCanRename | kCanDelete;
    if (followed && S_ISDIR(st.st_mode)) a |= kFolder | kFileSystemAncestor | kHasSubfolder;
    const std::string base = baseName(name);
    // The size test keeps a file named just ".desktop" from counting as a link; "a.desktop", with
    // 9 characters, passes.
    if (S_ISLNK(link.st_mode) || (base.size() > 8 && base.compare(base.size() - 8, 8, ".desktop") == 0)) a |= kLink;
    if (!base.empty() && base[0] == '.') a |= kHidden;
    // Read-only means that nobody has a write bit: mode 0444 qualifies, 0644 does not. For a link
    // the target's mode is used.
    if (followed && (st.st_mode & 0222) == 0) a |= kReadOnly;
    return a;
}

bool TShellItem::GetPath(char* buffer, std::size_t size) const
{
    copyOut("", buffer, size);
    if (m_list.empty()) return false;
    const std::string name = path();
    // Only an item that is both folder and link is resolved to its target. If the shortcut does
    // not load, its target stays empty and the item's own path is returned below.
    if ((m_attributes & kFolder) && (m_attributes & kLink) && m_attributes != kDriveRoot) {
        TShortcut shortcut(name.c_str());
        const TString target = shortcut.GetPath();
        if (target.GetLength() > 0) {
            copyOut(target.GetBuffer(), buffer, size);
            return true;
        }
    }
    copyOut(name, buffer, size);
    return true;
}

bool TShellItem::GetPath(TString& text) const
{
    char buffer[4096];
    const bool ok = GetPath(buffer, sizeof buffer);
    text = ok ? buffer : "";
    return ok;
}

bool TShellItem::GetDisplayName(char* buffer, std::size_t size) const
{
    copyOut(m_list.empty() ? "" : baseName(path()), buffer, size);
    return !m_list.empty();
}

bool TShellItem::GetName(char* buffer, std::size_t size) const
{
    const std::string name = path();
    // Drive roots carry the file system flag too, so they also give their full path. The last
    // component alone is used when that flag is missing, as after a failed lstat.
    copyOut((m_attributes & kFileSystem) ? name : baseName(name), buffer, size);
    return !m_list.empty();
}

const ITEMIDLIST* TShellItem::GetPidl(std::size_t* size) const
{
    if (size) *size = m_list.size();
    return m_list.empty() ? nullptr : reinterpret_cast<const ITEMIDLIST*>(m_list.data());
}

bool TShellItem::GetParent(TShellItem& parent) const
{
    if (m_list.empty() || m_desktop || m_depth == 0) return false;
    // A first-level item has the root as its parent, and SetDesktop also sets the desktop mark.
    // Deeper paths lose their last component: "/a/b/c" gives "/a/b".
    if (m_depth < 2) return parent.SetDesktop();
    std::vector<std::string> parts = Components(GetPidl());
    parts.pop_back();
    std::string folder;
    for (const std::string& part : parts) folder += "/" + part;
    std::vector<BYTE> list;
    IdListFromPath(folder, list);
    return parent.SetPidl(reinterpret_cast<const ITEMIDLIST*>(list.data()));
}

unsigned TShellItem::GetLocation(bool anyPathOnDrive) const
{
    if (m_list.empty()) return kNone;
    // The namespace's root is the desktop, not a drive.
    if (m_depth == 0) return kDesktop;
    const std::string name = path();
    // With anyPathOnDrive the drive holding the path is classified; otherwise only an item that is
    // itself a mount point gets a drive code.
    const std::string root = anyPathOnDrive ? MountPointOf(name) : (IsMountPoint(name) ? name : "");
    if (!root.empty()) {
        unsigned code = kNone;
        switch (KindOfDrive(root)) {
        case DriveKind::Removable: {
            code = kRemovableRoot;
            for (const Mount& m : CurrentMounts())
                if (m.mountPoint == root && m.source.compare(0, 7, "/dev/fd") == 0) code = kFloppyRoot;
            // A removable drive reaches the memory card test below only when anyPathOnDrive is set
            // and it is no floppy.
            if (!anyPathOnDrive || code == kFloppyRoot) return code;
            break;
        }
        case DriveKind::Fixed: code = kFixedRoot; break;
        case DriveKind::Remote: code = kNetworkRoot; break;
        case DriveKind::CdRom: code = kCdRoot; break;
        default: break;
        }
        // The card flag is added to the drive code: a removable card gives 0x10004 | 0x01000000 =
        // 0x01010004. A drive code returned here takes precedence over the special folders below.
        if (TDriveInfo(root.c_str()).IsMemoryCard()) code |= kMemoryCard;
        if (code != kNone) return code;
    }
    if (name == FolderPath(Folder::Documents)) return kMyDocuments;
    if (name == FolderPath(Folder::Pictures)) return kMyPictures;
    const std::string netHood = FolderPath(Folder::NetHood);
    // An empty folder path would match every name, hence the first test.
    if (!netHood.empty() && name.compare(0, netHood.size(), netHood) == 0) return kInNetHood;
    return kNone;
}

// Paths are ordered component by component, not as plain text: "/a/b" comes before "/a-b", because
// "a" sorts before "a-b", although '-' precedes '/' as a character.
int TShellItem::Compare(const ITEMIDLIST* other) const
{
    if (m_list.empty()) return -1;
    if (!other) return 1;
    const std::vector<std::string> mine = Components(GetPidl()), theirs = Components(other);
    if (mine < theirs) return -1;
    return mine == theirs ? 0 : 1;
}

bool TShellItem::BeginEnum(bool foldersOnly)
{
    // A repeated call only rewinds: the names and the folder filter of the first call stay in
    // force until EndEnum.
    if (m_enumerating) {
        m_next = 0;
        return true;
    }
    const std::string folder = path();
    if (folder.empty()) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    m_children.clear();
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // This also drops the "." and ".." entries.
        if (name.empty() || name[0] == '.') continue;
        if (foldersOnly && !isDirectory(folder == "/" ? "/" + name : folder + "/" + name)) continue;
        m_children.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so the names are sorted here by their bytes.
    std::sort(m_children.begin(), m_children.end());
    m_next = 0;
    m_enumerating = true;
    return true;
}

bool TShellItem::NextChild(TShellItem& child)
{
    if (!m_enumerating) return false;
    const std::string folder = path();
    while (m_next < m_children.size()) {
        const std::string& name = m_children[m_next++];
        // An entry that has vanished since BeginEnum fails in setFromPath and is skipped. The
        // child must be a different item from this one, because setFromPath releases the receiver
        // together with its enumeration.
        if (child.setFromPath(folder == "/" ? "/" + name : folder + "/" + name)) return true;
    }
    return false;
}

void TShellItem::EndEnum()
{
    m_enumerating = false;
    m_children.clear();
    m_next = 0;
}
