/*
 * Implements two ordered lists, one of files and one of file pairs, that own heap-made LFile
 * values. Files come in either as pointers, whose ownership passes to the list, or as references,
 * of which the list makes its own value sharing the same core. Nothing is copied on disk. Reading
 * by index lends a file out, while popping from the front gives ownership back to the caller.
 */
#include "LFileList.h"

#include <algorithm>

namespace Varnis {

// ---- LFileList ----

LFileList::LFileList() = default;

LFileList::LFileList(const LFileList& other)
{
    *this = other;
}

LFileList& LFileList::operator=(const LFileList& other)
{
    if (this == &other) return *this;
    Clear();
    // Files that both lists share survive the Clear above, since the other list's values still
    // hold their cores.
    for (std::uint32_t i = 0; i < other.GetCount(); ++i) AddFile(other.GetFile(i));
    return *this;
}

LFileList::~LFileList() = default;

void LFileList::Clear()
{
    // Moved out first, so that a file's destructor that reaches this list
    // finds it empty.
    std::vector<std::unique_ptr<LFile>> files = std::move(m_files);
    m_files.clear();
}

std::uint32_t LFileList::GetCount() const
{
    return static_cast<std::uint32_t>(m_files.size());
}

const LFile& LFileList::GetFile(std::uint32_t index) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFileList::GetFile");
    return *m_files[index];
}

void LFileList::AddFile(LFile* file)
{
    // Owned before the vector grows, so the file is freed if push_back throws.
    std::unique_ptr<LFile> owned(file);
    m_files.push_back(std::move(owned));
}

void LFileList::AddFile(const LFile& file)
{
    m_files.push_back(std::make_unique<LFile>(file));
}

LFile* LFileList::PopFrontFile()
{
    if (m_files.empty()) return nullptr;
    LFile* file = m_files.front().release();
    // The front element is already null after the release, so erasing it destroys no file. The
    // others move up and keep their order.
    m_files.erase(m_files.begin());
    return file;
}

void LFileList::SetFileRemovedAfterDestroy()
{
    // The flag lies in the shared core, so a file stays on disk until values outside this list are
    // gone as well.
    for (const std::unique_ptr<LFile>& file : m_files) file->SetFileRemovedAfterDestroy(true);
}

void LFileList::Sort(bool (*less)(const LFile*&, const LFile*&))
{
    if (GetCount() < 2) return;
    std::sort(m_files.begin(), m_files.end(), [less](const std::unique_ptr<LFile>& a, const std::unique_ptr<LFile>& b) {
        // less takes references to pointers, which get() cannot supply directly, hence the two
        // locals. It must be a strict order, false for equal files, as std::sort requires.
        const LFile* first = a.get();
        const LFile* second = b.get();
        return less(first, second);
    });
}

// ---- LPairFileList ----

struct LPairFileList::Pair {
    // Either side may be null, which is why copying and searching test for it.
    std::unique_ptr<LFile> first;
    std::unique_ptr<LFile> second;
};

LPairFileList::LPairFileList() = default;

LPairFileList::LPairFileList(const LPairFileList& other)
{
    *this = other;
}

LPairFileList& LPairFileList::operator=(const LPairFileList& other)
{
    if (this == &other) return *this;
    Clear();
    for (const std::unique_ptr<Pair>& pair : other.m_pairs) {
        auto copy = std::make_unique<Pair>();
        if (pair->first) copy->first = std::make_unique<LFile>(*pair->first);
        if (pair->second) copy->second = std::make_unique<LFile>(*pair->second);
        m_pairs.push_back(std::move(copy));
    }
    return *this;
}

LPairFileList::~LPairFileList() = default;

void LPairFileList::Clear()
{
    // Emptied before the pairs are destroyed, for the same reason as in LFileList::Clear.
    std::vector<std::unique_ptr<Pair>> pairs = std::move(m_pairs);
    m_pairs.clear();
}

std::uint32_t LPairFileList::GetCount() const
{
    return static_cast<std::uint32_t>(m_pairs.size());
}

void LPairFileList::AddPair(LFile* first, LFile* second)
{
    auto pair = std::make_unique<Pair>();
    pair->first.reset(first);
    pair->second.reset(second);
    m_pairs.push_back(std::move(pair));
}

void LPairFileList::AddPair(const LFile& first, const LFile& second)
{
    auto pair = std::make_unique<Pair>();
    pair->first = std::make_unique<LFile>(first);
    pair->second = std::make_unique<LFile>(second);
    m_pairs.push_back(std::move(pair));
}

void LPairFileList::GetPair(std::uint32_t index, const LFile*& first, const LFile*& second) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFileList::GetFile");
    // The list keeps ownership; the pointers last until the pair is removed, and either can be
    // null.
    first = m_pairs[index]->first.get();
    second = m_pairs[index]->second.get();
}

// With several pairs of equal first files the earliest one wins. Null means no match or a match
// without a second file.
LFile* LPairFileList::FindSecondFile(const LFile& first)
{
    for (const std::unique_ptr<Pair>& pair : m_pairs)
        if (pair->first != nullptr && *pair->first == first) return pair->second.get();
    return nullptr;
}

void LPairFileList::PopFrontPair(LFile*& first, LFile*& second)
{
    // Set beforehand so that an empty list yields two nulls.
    first = nullptr;
    second = nullptr;
    if (m_pairs.empty()) return;
    std::unique_ptr<Pair> pair = std::move(m_pairs.front());
    m_pairs.erase(m_pairs.begin());
    first = pair->first.release();
    second = pair->second.release();
}

} // namespace Varnis
