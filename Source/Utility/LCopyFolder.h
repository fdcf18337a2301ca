#pragma once
// A new, uniquely named folder ("Still_" and six hex digits) under a parent,
// holding copies of a list of files. Either every file is copied or nothing
// is left behind.
#include "LFileList.h"
#include "LFolder.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LCopyFolder : public LFolder {
public:
    LCopyFolder(const LFileList& files, const LString& parent);
    LCopyFolder(const LCopyFolder& other);
    LCopyFolder& operator=(const LCopyFolder& other);
    ~LCopyFolder();

    const LFileList& GetCopiedFiles() const;

private:
    void createUniqueFolder(const LString& parent);
    bool copyFiles(const LFileList& files);
    void removeCopyFolder();

    LFileList m_copies;
};

} // namespace Varnis
