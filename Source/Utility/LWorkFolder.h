#pragma once
// One folder setting: a folder path kept in one REG_SZ value of a settings
// key, loaded when the object is made and written back on every change. A
// folder can be moved under another folder setting, keeping its own last
// path component.
#include "Exceptions.h"
#include "LFolder.h"
#include "LRegistry.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LWorkFolder {
public:
    // Throws SystemApiErrorException ("LRegistry::LRegistry",
    // "LWorkFolder::LWorkFolder"), OutOfMemoryException and
    // FileErrorException "LWorkFolder::LWorkFolder" (a stored path names a file).
    LWorkFolder(const LString& key, const LString& valueName);
    ~LWorkFolder();
    LWorkFolder(const LWorkFolder&) = delete;
    LWorkFolder& operator=(const LWorkFolder&) = delete;

    // Valid until the folder next changes.
    const LFolder& GetFolder() const;
    // Nothing happens for the same path text (letter case counts).
    void SetFolder(const LFolder& folder);
    // upper's path, "/", and this folder's last component.
    void SetFolderPathFromUpperFolder(const LWorkFolder& upper);

private:
    bool checkAndCreateWorkFolder(const LString& path);

    LRegistry m_registry;
    LFolder* m_folder;
    LString m_valueName;
};

} // namespace Varnis
