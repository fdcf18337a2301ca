#include "LErrorFileList.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace Varnis {

class ErrorFile {
public:
    ErrorFile(LFile* file, int code) : m_path(file->GetPathName()), m_file(file), m_code(code) {}
    ErrorFile(const LString& path, int code) : m_path(path), m_file(nullptr), m_code(code) {}
    // A path-only entry stays path-only; a file entry shares the file's core.
    ErrorFile(const ErrorFile& other)
        : m_path(other.m_file ? other.m_file->GetPathName() : other.m_path),
          m_file(other.m_file ? new LFile(*other.m_file) : nullptr),
          m_code(other.m_code)
    {
    }
    ErrorFile& operator=(const ErrorFile&) = delete;
    ~ErrorFile() { delete m_file; }

    const LString& GetFilePath() const { return m_path; }
    const LFile& GetFile() const
    {
        if (!m_file) throw NullPointerException("ErrorFile::GetFile");
        return *m_file;
    }
    int GetErrorCode() const { return m_code; }

private:
    LString m_path;
    LFile* m_file;
    int m_code;
};

namespace {

template <class Make>
ErrorFile* NewEntry(Make make)
{
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
}

} // namespace

LErrorFileList::LErrorFileList() : m_entries(new std::vector<ErrorFile*>()) {}

LErrorFileList::~LErrorFileList()
{
    Clear();
    delete m_entries;
}

void LErrorFileList::append(ErrorFile* entry)
{
    try {
        m_entries->push_back(entry);
    } catch (const std::bad_alloc&) {
        delete entry;
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
}

void LErrorFileList::AddErrorFile(LFile* file, int errorCode)
{
    if (file == nullptr) throw NullPointerException("LErrorFileList::AddErrorFile");
    ErrorFile* entry;
    try {
        entry = new ErrorFile(file, errorCode);
    } catch (const std::bad_alloc&) {
        delete file; // ownership was handed over
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
    append(entry);
}

void LErrorFileList::AddErrorFile(const LFile& file, int errorCode)
{
    std::unique_ptr<LFile> copy;
    try {
        copy.reset(new LFile(file));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LErrorFileList::AddErrorFile");
    }
    AddErrorFile(copy.release(), errorCode);
}

void LErrorFileList::AddErrorFile(const LString& path, int errorCode)
{
    append(NewEntry([&] { return new ErrorFile(path, errorCode); }));
}

std::uint32_t LErrorFileList::GetCount() const
{
    return static_cast<std::uint32_t>(m_entries->size());
}

const LString& LErrorFileList::GetFilePath(std::uint32_t index) const
{
    if (index >= m_entries->size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFilePath");
    return (*m_entries)[index]->GetFilePath();
}

const LFile& LErrorFileList::GetFile(std::uint32_t index) const
{
    if (index >= m_entries->size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFile");
    return (*m_entries)[index]->GetFile();
}

int LErrorFileList::GetErrorCode(std::uint32_t index) const
{
    if (index >= m_entries->size()) throw ArrayIndexOutOfBoundsException("LErrorFileList::GetFile");
    return (*m_entries)[index]->GetErrorCode();
}

void LErrorFileList::Clear()
{
    for (ErrorFile* e : *m_entries) delete e;
    m_entries->clear();
}

void LErrorFileList::Copy(LErrorFileList& target)
{
    // Clearing the target first would empty a list copied onto itself.
    if (&target == this) return;
    target.Clear();
    for (const ErrorFile* e : *m_entries) {
        target.append(NewEntry([&] { return new ErrorFile(*e); }));
    }
}

} // namespace Varnis
