/*
 * Collects failed files, each entry holding a path, an error code and, where one was given, the
 * file itself. An entry made from a file takes its path from that file, while an entry made from a
 * path has no file to hand out. Adding works in two steps: NewEntry builds the entry and append
 * stores it, and both turn a failed allocation into OutOfMemoryException. Copy repeats the same
 * two steps for each entry of the source list.
 */
#include "LErrorFileList.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace Varnis {

class ErrorFile {
public:
    // m_path is declared before m_file, so the path is read while the parameter still holds the
    // file. Were the two members swapped, the file would already be moved away and GetPathName
    // would be called through null.
    ErrorFile(std::unique_ptr<LFile> file, int code)
        : m_path(file->GetPathName()), m_file(std::move(file)), m_code(code)
    { }
    ErrorFile(const LString& path, int code) : m_path(path), m_code(code) { }
    // A path-only entry stays path-only; a file entry shares the file's core.
    ErrorFile(const ErrorFile& other)
        : m_path(other.m_file ? other.m_file->GetPathName() : other.m_path),
          m_file(other.m_file ? std::make_unique<LFile>(*other.m_file) : nullptr),
          m_code(other.m_code)
    { }
    ErrorFile& operator=(const ErrorFile&) = delete;

    const LString& GetFilePath() const { return m_path; }
    const LFile& GetFile() const
    {
        if (!m_file) throw NullPointerException("ErrorFile::GetFile");
        return *m_file;
    }
    int GetErrorCode() const { return m_code; }

private:
    LString m_path;
    std::unique_ptr<LFile> m_file;
    int m_code;
};

namespace {

template <class Make>
std::unique_ptr<ErrorFile> NewEntry(Make make)
{
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
}

} // namespace

LErrorFileList::LErrorFileList() = default;

LErrorFileList::~LErrorFileList() = default;

// A vector that cannot grow stays as it was, and the entry is freed with the parameter, so a
// failed add changes nothing in the list.
void LErrorFileList::append(std::unique_ptr<ErrorFile> entry)
{
    try {
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
}

void LErrorFileList::AddErrorFile(LFile* file, int errorCode)
{
    if (file == nullptr) throw NullPointerException("LErrorFileList::AddErrorFile");
    std::unique_ptr<LFile> owned(file); // ownership was handed over, whatever happens next
    append(NewEntry([&] { return std::make_unique<ErrorFile>(std::move(owned), errorCode); }));
}

void LErrorFileList::AddErrorFile(const LFile& file, int errorCode)
{
    std::unique_ptr<LFile> copy;
    try {
        copy.reset(new LFile(file));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
    // The pointer overload takes ownership in its first steps, so the copy is released only here,
    // after it was made successfully.
    AddErrorFile(copy.release(), errorCode);
}

void LErrorFileList::AddErrorFile(const LString& path, int errorCode)
{
    append(NewEntry([&] { return std::make_unique<ErrorFile>(path, errorCode); }));
}

std::uint32_t LErrorFileList::GetCount() const
{
    return static_cast<std::uint32_t>(m_entries.size());
}

const LString& LErrorFileList::GetFilePath(std::uint32_t index) const
{
    if (index >= m_entries.size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFilePath");
    return m_entries[index]->GetFilePath();
}

const LFile& LErrorFileList::GetFile(std::uint32_t index) const
{
    if (index >= m_entries.size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFile");
    return m_entries[index]->GetFile();
}

int LErrorFileList::GetErrorCode(std::uint32_t index) const
{
    if (index >= m_entries.size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFile");
    return m_entries[index]->GetErrorCode();
}

void LErrorFileList::Clear()
{
    m_entries.clear();
}

void LErrorFileList::Copy(LErrorFileList& target)
{
    // Clearing the target first would empty a list copied onto itself.
    if (&target == this) return;
    // Entries are added one at a time, so an exception part way leaves target with those copied so
    // far.
    target.Clear();
    for (const std::unique_ptr<ErrorFile>& e : m_entries) {
        target.append(NewEntry([&] { return std::make_unique<ErrorFile>(*e); }));
    }
}

} // namespace Varnis
