#include "LFileList.h"

#include <algorithm>

namespace Varnis {

// ---- LFileList ----

LFileList::LFileList() : m_files(nullptr) {}

LFileList::LFileList(const LFileList& other) : m_files(nullptr)
{
    *this = other;
}

LFileList& LFileList::operator=(const LFileList& other)
{
    if (this == &other) return *this;
    Clear();
    for (std::uint32_t i = 0; i < other.GetCount(); ++i) AddFile(other.GetFile(i));
    return *this;
}

LFileList::~LFileList()
{
    Clear();
}

void LFileList::Clear()
{
    if (m_files == nullptr) return;
    std::vector<LFile*>* files = m_files;
    m_files = nullptr;
    for (LFile* file : *files) delete file;
    delete files;
}

std::uint32_t LFileList::GetCount() const
{
    return m_files ? static_cast<std::uint32_t>(m_files->size()) : 0;
}

const LFile& LFileList::GetFile(std::uint32_t index) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFileList::GetFile");
    return *(*m_files)[index];
}

void LFileList::AddFile(LFile* file)
{
    if (m_files == nullptr) m_files = new std::vector<LFile*>();
    try {
        m_files->push_back(file);
    } catch (...) {
        delete file;
        throw;
    }
}

void LFileList::AddFile(const LFile& file)
{
    AddFile(new LFile(file));
}

LFile* LFileList::PopFrontFile()
{
    if (GetCount() == 0) return nullptr;
    LFile* file = m_files->front();
    m_files->erase(m_files->begin());
    return file;
}

void LFileList::SetFileRemovedAfterDestroy()
{
    for (std::uint32_t i = 0; i < GetCount(); ++i) (*m_files)[i]->SetFileRemovedAfterDestroy(true);
}

void LFileList::Sort(bool (*less)(const LFile*&, const LFile*&))
{
    if (GetCount() < 2) return;
    std::sort(m_files->begin(), m_files->end(), [less](LFile* a, LFile* b) {
        const LFile* first = a;
        const LFile* second = b;
        return less(first, second);
    });
}

// ---- LPairFileList ----

struct LPairFileList::Pair {
    LFile* first;
    LFile* second;
    ~Pair()
    {
        delete first;
        delete second;
    }
};

LPairFileList::LPairFileList() : m_pairs(nullptr) {}

LPairFileList::LPairFileList(const LPairFileList& other) : m_pairs(nullptr)
{
    *this = other;
}

LPairFileList& LPairFileList::operator=(const LPairFileList& other)
{
    if (this == &other) return *this;
    Clear();
    for (std::uint32_t i = 0; i < other.GetCount(); ++i) {
        const Pair* pair = (*other.m_pairs)[i];
        AddPair(pair->first ? new LFile(*pair->first) : nullptr, pair->second ? new LFile(*pair->second) : nullptr);
    }
    return *this;
}

LPairFileList::~LPairFileList()
{
    Clear();
}

void LPairFileList::Clear()
{
    if (m_pairs == nullptr) return;
    std::vector<Pair*>* pairs = m_pairs;
    m_pairs = nullptr;
    for (Pair* pair : *pairs) delete pair;
    delete pairs;
}

std::uint32_t LPairFileList::GetCount() const
{
    return m_pairs ? static_cast<std::uint32_t>(m_pairs->size()) : 0;
}

void LPairFileList::AddPair(LFile* first, LFile* second)
{
    Pair* pair = new Pair{first, second};
    try {
        if (m_pairs == nullptr) m_pairs = new std::vector<Pair*>();
        m_pairs->push_back(pair);
    } catch (...) {
        delete pair;
        throw;
    }
}

void LPairFileList::AddPair(const LFile& first, const LFile& second)
{
    LFile* a = new LFile(first);
    LFile* b = nullptr;
    try {
        b = new LFile(second);
    } catch (...) {
        delete a;
        throw;
    }
    AddPair(a, b);
}

void LPairFileList::GetPair(std::uint32_t index, const LFile*& first, const LFile*& second) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFileList::GetFile");
    first = (*m_pairs)[index]->first;
    second = (*m_pairs)[index]->second;
}

LFile* LPairFileList::FindSecondFile(const LFile& first)
{
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        const Pair* pair = (*m_pairs)[i];
        if (pair->first != nullptr && *pair->first == first) return pair->second;
    }
    return nullptr;
}

void LPairFileList::PopFrontPair(LFile*& first, LFile*& second)
{
    first = nullptr;
    second = nullptr;
    if (GetCount() == 0) return;
    Pair* pair = m_pairs->front();
    m_pairs->erase(m_pairs->begin());
    first = pair->first;
    second = pair->second;
    pair->first = nullptr;
    pair->second = nullptr;
    delete pair;
}

// ---- LFolderList ----

LFolderList::LFolderList() : m_folders(new std::vector<LFolder*>()) {}

LFolderList::~LFolderList()
{
    Clear();
    delete m_folders;
}

void LFolderList::Clear()
{
    for (LFolder* folder : *m_folders) delete folder;
    m_folders->clear();
}

std::uint32_t LFolderList::GetCount() const
{
    return static_cast<std::uint32_t>(m_folders->size());
}

const LFolder& LFolderList::GetFolder(std::uint32_t index) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFolderList::GetFolder");
    return *(*m_folders)[index];
}

void LFolderList::AddFolder(LFolder* folder)
{
    try {
        m_folders->push_back(folder);
    } catch (...) {
        delete folder;
        throw;
    }
}

} // namespace Varnis
