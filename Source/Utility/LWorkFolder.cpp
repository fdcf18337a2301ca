#include "LWorkFolder.h"

#include <new>
#include <sys/stat.h>

namespace Varnis {

LWorkFolder::LWorkFolder(const LString& key, const LString& valueName)
    : m_registry(key), m_folder(nullptr), m_valueName(valueName)
{
    LString path;
    if (!m_registry.Load(m_valueName, path)) {
        if (!m_registry.Save(m_valueName, LString())) throw SystemApiErrorException("LWorkFolder::LWorkFolder");
        path.Erase();
    }
    try {
        m_folder = new LFolder(path);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LWorkFolder::LWorkFolder");
    }
    if (!path.IsEmpty() && !checkAndCreateWorkFolder(path)) {
        delete m_folder;
        m_folder = nullptr;
        throw FileErrorException("LWorkFolder::LWorkFolder");
    }
}

LWorkFolder::~LWorkFolder()
{
    delete m_folder;
}

const LFolder& LWorkFolder::GetFolder() const
{
    return *m_folder;
}

// A folder that exists passes, and so does a path where nothing exists yet
// (its folders are made when the first file is created there). A path that
// names something else is made a folder, one level only, which fails when a
// file is in the way.
bool LWorkFolder::checkAndCreateWorkFolder(const LString& path)
{
    const char* native = path.GetMBCSString();
    struct stat st;
    if (stat(native, &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return true;
    return mkdir(native, 0777) == 0;
}

void LWorkFolder::SetFolder(const LFolder& folder)
{
    if (m_folder->GetPath() == folder.GetPath()) return;
    LFolder* replacement;
    try {
        replacement = new LFolder(folder);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LWorkFolder::SetFolder");
    }
    delete m_folder;
    m_folder = replacement;
    if (!m_registry.Save(m_valueName, folder.GetPath())) throw SystemApiErrorException("LWorkFolder::SetFolder");
    if (!checkAndCreateWorkFolder(folder.GetPath())) {
        // The setting is not used again after this; keep an empty folder so
        // that GetFolder never hands out a dangling reference.
        *m_folder = LFolder(LString());
        throw FileErrorException("LWorkFolder::SetFolder");
    }
}

void LWorkFolder::SetFolderPathFromUpperFolder(const LWorkFolder& upper)
{
    LString path(upper.GetFolder().GetPath());
    path.Append(u"/");
    path.Append(m_folder->GetFolderName());
    SetFolder(LFolder(path));
}

} // namespace Varnis
