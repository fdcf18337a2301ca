#pragma once
// The shell namespace as the still import and picture browsing walk it. An
// item is an absolute path held as an item id list (Shell/IdList.h); the
// empty list is the namespace's root, "/", which stands for the desktop.
// Texts starting with "/" that name a pseudo folder ("/desktop",
// "/startmenu", "/programs", "/mydocuments", "/pylo") lead to the special
// folders of Shell/ShellFolders.h; any other text is a path. Drive roots are
// mount points. Items are used on the thread that made them.
#include <cstddef>
#include <string>
#include <vector>

#include "Shell/IdList.h"
#include "TShellContext.h"
#include "TString.h"

class TShellItem {
public:
    // Location codes of GetLocation.
    enum Location : unsigned {
        kNone = 0,
        kFloppyRoot = 0x10001,
        kFixedRoot = 0x10002,
        kRemovableRoot = 0x10004,
        kCdRoot = 0x10008,
        kNetworkRoot = 0x10010,
        kMemoryCard = 0x01000000,
        kInNetHood = 0x20001,
        kNetworkComputer = 0x20002,
        kDesktop = 0x80000001,
        kMyComputer = 0x80000002,
        kMyDocuments = 0x80000004,
        kMyPictures = 0x80000008,
        kNetHood = 0x80000010,
    };
    // Attribute flags.
    enum Attribute : unsigned {
        kCanCopy = 0x00000001,
        kCanMove = 0x00000002,
        kCanLink = 0x00000004,
        kCanRename = 0x00000010,
        kCanDelete = 0x00000020,
        kLink = 0x00010000,
        kReadOnly = 0x00040000,
        kHidden = 0x00080000,
        kFileSystemAncestor = 0x10000000,
        kFolder = 0x20000000,
        kFileSystem = 0x40000000,
        kHasSubfolder = 0x80000000,
        kDriveRoot = 0xFFFEFFFF, // every attribute but the link flag
    };

    TShellItem();
    explicit TShellItem(const char* path);
    explicit TShellItem(const ITEMIDLIST* list);
    TShellItem(const TShellItem& other);
    TShellItem& operator=(const TShellItem& other);
    virtual ~TShellItem();

    bool SetDesktop();
    bool SetPath(const char* text);
    bool SetPidl(const ITEMIDLIST* list);
    bool SetPidl(const TShellItem& item);

    bool GetPath(char* buffer, std::size_t size) const;
    bool GetPath(TString& path) const;
    bool GetDisplayName(char* buffer, std::size_t size) const;
    bool GetName(char* buffer, std::size_t size) const;
    // The list and, when asked, its size with the terminator (0 without one).
    const ITEMIDLIST* GetPidl(std::size_t* size = nullptr) const;
    bool GetParent(TShellItem& parent) const;
    unsigned GetLocation(bool anyPathOnDrive) const;
    unsigned GetAttributes() const { return m_attributes; }
    int GetDepth() const { return m_depth; }
    bool IsDesktop() const { return m_desktop; }

    int Compare(const ITEMIDLIST* other) const;
    int Compare(const TShellItem& other) const { return Compare(other.GetPidl()); }
    bool operator<(const TShellItem& other) const { return Compare(other) < 0; }
    bool operator==(const TShellItem& other) const { return Compare(other) == 0; }

    // Children in name order, hidden (dot) entries left out.
    bool BeginEnum(bool foldersOnly);
    bool NextChild(TShellItem& child);
    void EndEnum();

private:
    void release();
    bool setFromPath(const std::string& path);
    unsigned readAttributes() const;
    std::string path() const;

    std::vector<BYTE> m_list; // empty: no list
    bool m_desktop = false;
    unsigned m_attributes = 0;
    int m_depth = 0;
    bool m_enumerating = false;
    std::vector<std::string> m_children;
    std::size_t m_next = 0;
};
