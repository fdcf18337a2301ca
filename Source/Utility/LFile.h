#pragma once
// The file value passed between all packages: an absolute path in a core that
// every copy shares. The core can own the file on disk: when its last value
// goes away the file is deleted, and optionally its folder when that is then
// empty. Constructing from a path makes the file (and its folders) exist.
#include <cstdint>

#include "Exceptions.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFile {
public:
    LFile(); // the null file
    LFile(const LString& path); // empty: the null file
    LFile(const char16_t* path); // always a core of its own, even when empty
    LFile(const LFile& other);
    virtual ~LFile();
    // A value for a file that is to be read, never made: nothing is created.
    // Throws FileOpenErrorException ("LFile::Existing: <path>: <cause>")
    // when the path names no readable file (a folder included).
    static LFile Existing(const LString& path);
    // A value for a path that is only named: nothing is created and nothing
    // checked, for a caller that checks the file as it reads it.
    static LFile Named(const LString& path);
    const LFile& operator=(const LFile& other);

    void SetFileRemovedAfterDestroy(bool remove);
    void SetParentFolderRemovedAfterFileDeleted(bool remove);

    const LString& GetPathName() const;
    bool IsNullFile() const;
    bool IsExist() const;
    bool operator==(const LFile& other) const;
    bool operator!=(const LFile& other) const;

    LString GetFileName() const;
    LString GetFolderPath() const;
    LString GetFileTitle() const;
    LString GetExtensionName() const;

    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);
    std::int64_t GetFileSize() const;
    // Seconds since 1970-01-01 UTC; 0 when it cannot be read.
    std::int64_t GetCreationTime() const;
    // Copies the file; the caller owns the returned value.
    LFile* CopyTo(const LString& destination) const;
    // Copies the file in place of what stands at destination, which stays
    // whole until the copy is; when destination is this very file it is
    // kept untouched. The caller owns the returned value.
    LFile* CopyOver(const LString& destination) const;

    struct Core; // shared by every copy of one value

    // While one lives on a thread, a flagged file whose last value goes on
    // that thread leaves its name at once (it is renamed to a hidden name
    // beside it) and is deleted by a remover thread, since a deletion can
    // wait on the disk for a millisecond or more. For files nobody reads
    // again, such as the pictures of a model being emptied. A file whose
    // folder is to go with it is still deleted on the spot. Every file handed
    // over is deleted before the process ends through exit or a return from
    // main; those a crash left (".discarded-<pid>-<n>") go when a later process hands one over beside them.
    class UTILITY_API DeferredRemovals {
    public:
        DeferredRemovals();
        ~DeferredRemovals();
        DeferredRemovals(const DeferredRemovals&) = delete;
        DeferredRemovals& operator=(const DeferredRemovals&) = delete;
        // Returns once every file handed over so far is deleted.
        static void Wait();
    };

private:
    friend class LFolder;
    // A value for an entry that was just listed: nothing is created when the
    // entry has gone away in the meantime.
    struct Listed { };
    LFile(const LString& path, Listed);
    void release();

    Core* m_core;
};

} // namespace Varnis
