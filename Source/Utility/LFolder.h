#pragma once
// The folder value: listing by extension, free and total space, writability,
// the size of a tree, emptying a tree. The path is kept as given.
#include <cstdint>
#include <memory>
#include <vector>

#include "Exceptions.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class LFileList;
class LFolderList;

class UTILITY_API LFolder {
public:
    LFolder(const char16_t* path);
    LFolder(const LString& path);
    LFolder(const LFolder& other);
    LFolder& operator=(const LFolder& other);
    ~LFolder();

    const LString& GetPath() const;
    const LString GetFolderName() const;
    bool operator==(const LFolder& other) const;
    bool operator!=(const LFolder& other) const;

    // Megabytes are 1,048,576 bytes; a started megabyte counts whole.
    std::uint64_t GetFreeDiskSpace() const;
    std::uint64_t GetFreeDiskSpaceByBytes() const;
    std::uint64_t GetTotalDiskSpace() const;
    // Whether the folder's volume can hold files of 4 GiB and more.
    bool IsNTFSFileSystem() const;
    bool IsWritable() const;

    std::uint32_t GetFileList(LFileList& list) const;
    std::uint32_t GetFileList(const LStringArray& extensions, LFileList& list) const;
    std::int32_t GetFileExtensionList(const LStringArray& extensions, LFileList& list) const;
    std::int32_t GetFolderList(LFolderList& list) const;
    bool IsEmpty() const;
    // Megabytes of the files down to depth levels of sub-folders (-1: all).
    std::uint32_t GetFolderCapacity(int depth) const;

    void CreateFolder() const;
    void DeleteFiles();
    void SetReadOnly(bool readOnly);

protected:
    void setFolderName(const LString& path);

private:
    LString m_path;
};

// An ordered, owning list of folder values.
class UTILITY_API LFolderList {
public:
    LFolderList();
    LFolderList(const LFolderList&) = delete;
    LFolderList& operator=(const LFolderList&) = delete;
    ~LFolderList();

    void Clear();
    std::uint32_t GetCount() const;
    const LFolder& GetFolder(std::uint32_t index) const;
    void AddFolder(LFolder* folder);

private:
    std::vector<std::unique_ptr<LFolder>> m_folders;
};

} // namespace Varnis
