#pragma once
// The files an operation could not handle, each with the producer's error
// code, so that one command can report several failed files at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "Exceptions.h"
#include "LFile.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class ErrorFile;

class UTILITY_API LErrorFileList {
public:
    LErrorFileList();
    virtual ~LErrorFileList();
    LErrorFileList(const LErrorFileList&) = delete; // duplicated through Copy
    LErrorFileList& operator=(const LErrorFileList&) = delete;

    // Takes ownership of a heap file.
    void AddErrorFile(LFile* file, int errorCode);
    // Holds a copy sharing the file's core.
    void AddErrorFile(const LFile& file, int errorCode);
    // An entry without a file.
    void AddErrorFile(const LString& path, int errorCode);

    std::uint32_t GetCount() const;
    // ArrayIndexOutOfBoundsException "LErrorFileList::GetFilePath".
    const LString& GetFilePath(std::uint32_t index) const;
    // ArrayIndexOutOfBoundsException "LErrorFileList::GetFile";
    // NullPointerException "ErrorFile::GetFile" for a path-only entry.
    const LFile& GetFile(std::uint32_t index) const;
    // ArrayIndexOutOfBoundsException "LErrorFileList::GetFile".
    int GetErrorCode(std::uint32_t index) const;
    void Clear();
    // Makes target a copy of this list; copying onto itself changes nothing.
    void Copy(LErrorFileList& target);

private:
    void append(std::unique_ptr<ErrorFile> entry);

    std::vector<std::unique_ptr<ErrorFile>> m_entries;
};

} // namespace Varnis
