/*
 * Keeps files singly or in pairs, each element a separate heap object behind a unique_ptr.
 * LFolder::GetFileList clears an LFileList, then hands it a new LFile for each match.
 */
#pragma once
// Ordered, owning lists of file values (the folder list is LFolder.h's).
#include <cstdint>
#include <memory>
#include <vector>

#include "LFile.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFileList {
public:
    LFileList();
    LFileList(const LFileList& other);
    LFileList& operator=(const LFileList& other);
    ~LFileList();

    void Clear();
    std::uint32_t GetCount() const;
    const LFile& GetFile(std::uint32_t index) const;
    void AddFile(LFile* file);
    void AddFile(const LFile& file);
    LFile* PopFrontFile();
    void SetFileRemovedAfterDestroy();
    // less takes references to raw pointers, so it cannot compare the unique_ptr elements of
    // m_files directly.
    void Sort(bool (*less)(const LFile*&, const LFile*&));

private:
    // Growth moves only the pointers, so a file keeps its address while others are added.
    std::vector<std::unique_ptr<LFile>> m_files;
};

class UTILITY_API LPairFileList {
public:
    LPairFileList();
    LPairFileList(const LPairFileList& other);
    LPairFileList& operator=(const LPairFileList& other);
    ~LPairFileList();

    void Clear();
    std::uint32_t GetCount() const;
    void AddPair(LFile* first, LFile* second);
    void AddPair(const LFile& first, const LFile& second);
    void GetPair(std::uint32_t index, const LFile*& first, const LFile*& second) const;
    LFile* FindSecondFile(const LFile& first);
    void PopFrontPair(LFile*& first, LFile*& second);

private:
    struct Pair;
    // Pair is incomplete here: code that destroys elements, the destructor included, must follow
    // its definition.
    std::vector<std::unique_ptr<Pair>> m_pairs;
};

} // namespace Varnis
