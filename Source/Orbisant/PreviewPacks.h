#pragma once
// The reading side of a preview folder: FileTable.tbl record by record, the
// 10-byte references of a pack table, and the 2048-byte pack each reference
// stands for, rebuilt from the files the file table names (stream files,
// the prepacker's indexes, the multiplexer's time tables and pack files).
// The preview player and the tests' materialiser build their VOB bytes
// through here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orbisant::Preview {

// A table or file that does not hold what its writer promised.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One FileTable.tbl record; the members its kind does not use stay empty.
struct FileRecord {
    int kind = 0;
    int stream = 0; // audio 0..7, sub-picture 0..31
    std::string index; // the prepacker's index of the clip
    std::string table; // Vid_N.tbl or Aud_N.tbl
    std::string source; // the elementary stream, or the pack file
    std::uint32_t tableBase = 0;
    std::uint16_t take = 0, skip = 0; // read pattern of the stream
    std::uint64_t startOffset = 0;
    std::uint32_t firstPack = 0; // video: the pack of the entry's first GOP
    std::uint16_t firstGopPacks = 0;
    std::uint16_t cellIndex = 0;
    std::uint16_t remainderSize = 0;
    std::uint8_t remainderHeaders = 0;
    std::uint16_t lpcmFirstAccessUnit = 0;
    std::uint8_t lpcmFrameNumber = 0;
    std::uint32_t remainderPack = 0;
};

// Every record of a file table; FormatError for a record whose length
// does not match its kind, a reserved kind, or a table that ends inside a
// record.
std::vector<FileRecord> ParseFileTable(const std::vector<std::uint8_t>& bytes);
std::vector<FileRecord> ReadFileTable(const std::string& path);

struct PackReference {
    std::uint32_t scrBase = 0;
    std::uint32_t scrExtension = 0;
    std::uint32_t fileIndex = 0;
    std::uint32_t record = 0;
};
PackReference ParsePackReference(const std::uint8_t* bytes);

// Builds packs from references; keeps the files it opened until destroyed.
class PackRebuilder {
public:
    explicit PackRebuilder(std::vector<FileRecord> files);
    ~PackRebuilder();
    PackRebuilder(const PackRebuilder&) = delete;
    PackRebuilder& operator=(const PackRebuilder&) = delete;

    // The 2048 bytes of the pack, its SCR written last.
    void Build(const PackReference& reference, std::uint8_t* pack);
    const std::vector<FileRecord>& Files() const { return m_files; }

private:
    int Open(const std::string& path);
    void ReadAt(const std::string& path, std::uint64_t position, std::uint8_t* out, std::size_t n);
    bool TryReadAt(const std::string& path, std::uint64_t position, std::uint8_t* out, std::size_t n);
    void BuildVideo(const FileRecord& f, std::uint32_t r, std::uint8_t* pack);
    // The stream bytes [first, second) of pack r of the VOB's first GOP.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ShiftFirstGop(const FileRecord& f, std::uint32_t r);
    void BuildAudio(const FileRecord& f, std::uint32_t r, std::uint8_t* pack);
    void BuildFromPackFile(const FileRecord& f, std::uint32_t r, std::uint8_t* pack);

    std::vector<FileRecord> m_files;
    std::map<std::string, int> m_open;
};

} // namespace Orbisant::Preview
