/*
 * Makes a folder below the parent and copies the listed files into it, all during construction.
 * The base starts with an empty name and gets the real one once the folder exists; copying and
 * clean-up then find the folder through GetPath. A failed copy removes the folder before the
 * constructor throws.
 */
#include "LCopyFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileInternal.h"
#include "LTemporaryNameCreator.h"

namespace Varnis {

using FileInternal::ToNative;

namespace {

// One level only; a folder that is there already will do.
bool createFolder(const LString& path)
{
    return ::mkdir(ToNative(path).c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

LCopyFolder::LCopyFolder(const LFileList& files, const LString& parent) : LFolder(u"")
{
    // Checked before the disk is touched, so an empty list creates no folder.
    if (files.GetCount() == 0) throw NoSuchElementException("LCopyFolder::LCopyFolder");
    createUniqueFolder(parent);
    if (!copyFiles(files)) {
        removeCopyFolder();
        throw SystemApiErrorException("LCopyFolder::LCopyFolder");
    }
}

LCopyFolder::LCopyFolder(const LCopyFolder& other) : LFolder(other), m_copies(other.m_copies)
{ }

LCopyFolder& LCopyFolder::operator=(const LCopyFolder& other)
{
    LFolder::operator=(other);
    m_copies = other.m_copies;
    return *this;
}

LCopyFolder::~LCopyFolder() = default;

const LFileList& LCopyFolder::GetCopiedFiles() const
{
    return m_copies;
}

void LCopyFolder::createUniqueFolder(const LString& parent)
{
    LString name;
    if (!createFolder(parent) || !LTemporaryNameCreator::CreateTempFolderName(parent, u"Still_", name) ||
        !createFolder(name)) {
        throw SystemApiErrorException("LCopyFolder::LCopyFolder");
    }
    setFolderName(name);
}

bool LCopyFolder::copyFiles(const LFileList& files)
{
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        const LFile& file = files.GetFile(i);
        LString destination(GetPath());
        destination.Append(u"/");
        destination.Append(file.GetFileName());
        // An existing name is refused, so /a/x.bmp and /b/x.bmp in one list fail at the second
        // file and undo the whole folder.
        if (!FileInternal::CopyFileExclusive(ToNative(file.GetPathName()), ToNative(destination))) return false;
        // An exception becomes false so that the constructor still reaches removeCopyFolder.
        try {
            m_copies.AddFile(new LFile(destination));
        } catch (...) {
            return false;
        }
    }
    return true;
}

void LCopyFolder::removeCopyFolder()
{
    m_copies.Clear();
    // removeCopyFiles: whatever is in the new folder now goes; failures are
    // of no consequence since the folder removal below reports nothing either.
    try {
        LFileList present;
        // The folder is read afresh because a file whose AddFile threw is on disk but not in
        // m_copies.
        GetFileList(present);
        for (std::uint32_t i = 0; i < present.GetCount(); ++i)
            ::unlink(ToNative(present.GetFile(i).GetPathName()).c_str());
    } catch (...) { }
    ::rmdir(ToNative(GetPath()).c_str());
}

} // namespace Varnis
