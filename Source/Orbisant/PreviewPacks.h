#pragma once
// The reading side of a preview folder: FileTable.tbl record by record, the
// 10-byte references of a pack table, and the 2048-byte pack each reference
// stands for, rebuilt from the files the file table names (stream files,
// the prepacker's indexes, the multiplexer's time tables and pack files).
// The preview player's virtual-VOB engine and the tests' materialiser build
// their VOB bytes through here, one path for both.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orbisant::Preview {

// A table or file that does not hold what its writer promised, or a file
// that cannot be opened or read; the texts are the preview reader's own.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kCouldNotOpen = "File Error - Could not Open File";
inline constexpr const char* kReadFailed = "File Error - Read File Failed";
inline constexpr const char* kReadRawFailed = "File Error - Read Raw File failed";
inline constexpr const char* kTableIndexOutOfRange = "Format Error - Tbl Index Out of range";
inline constexpr const char* kDefaultSwitchCase = "Program Error - Default Switch Case";
inline constexpr const char* kFileTableSize = "Program Error - File Table Size incorrect";

// Kinds whose elementary stream is a stretch of a raw disc: {drive number,
// start sector} in place of the stream's name.
bool IsRawDiscKind(int kind);

// A read-only file read by position: opened on first use and kept open;
// reads are copies out of a sliding mapped window (the pages of a window
// are given back when it moves, so memory stays flat over any file size),
// or plain positioned reads where a file cannot be mapped (devices).
class SourceFile {
public:
    SourceFile() = default;
    explicit SourceFile(std::string path) : m_path(std::move(path)) { }
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const std::string& Path() const { return m_path; }
    void SetPath(std::string path);
    bool IsOpen() const { return m_fd >= 0; }
    // Raises kCouldNotOpen when the file cannot be opened.
    void Open();
    void Close();
    // The file's size (opening it first).
    std::uint64_t Size();
    // True when all n bytes at position were read (opening the file first).
    bool ReadAt(std::uint64_t position, std::uint8_t* out, std::size_t n);

private:
    bool Map(std::uint64_t position, std::size_t n);

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_mappable = false;
    std::uint8_t* m_window = nullptr;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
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
    // Raw-disc kinds: the drive and the sector (512 bytes) where the
    // stream starts.
    std::uint16_t drive = 0;
    std::uint32_t startSector = 0;
};

// Every record of a file table; FormatError for a record whose length
// does not match its kind or a table that ends inside a record. A kind
// this reader does not know keeps its place (the pack references count
// sources by position) by its stored length; only its packs fail.
std::vector<FileRecord> ParseFileTable(const std::vector<std::uint8_t>& bytes);
std::vector<FileRecord> ReadFileTable(const std::string& path);

struct PackReference {
    std::uint32_t scrBase = 0;
    std::uint32_t scrExtension = 0;
    std::uint32_t fileIndex = 0;
    std::uint32_t record = 0;
};
PackReference ParsePackReference(const std::uint8_t* bytes);

// The device or image file of raw-disc drive N: the machine's settings value
// "PhysicalDrive<N>" of Software\Tervane\Mirel\1.0\GLIMVUE, or empty.
std::string RegistryDrivePath(int drive);

// Builds packs from references; keeps the files it opened until destroyed.
// Nothing is allocated per pack.
class PackRebuilder {
public:
    using DrivePath = std::function<std::string(int drive)>;
    explicit PackRebuilder(std::vector<FileRecord> files, DrivePath drives = RegistryDrivePath);
    ~PackRebuilder();
    PackRebuilder(const PackRebuilder&) = delete;
    PackRebuilder& operator=(const PackRebuilder&) = delete;

    // The 2048 bytes of the pack, its SCR written last.
    void Build(const PackReference& reference, std::uint8_t* pack);
    const std::vector<FileRecord>& Files() const { return m_files; }

private:
    // The files of one record, each its own object (a file named twice is
    // opened twice).
    struct SourceSet {
        SourceFile index, table, source;
    };
    void ReadAt(SourceFile& file, std::uint64_t position, std::uint8_t* out, std::size_t n);
    // The stream's bytes: through its take-and-skip pattern, or from its
    // raw disc.
    void ReadStream(const FileRecord& f, SourceSet& files, std::uint64_t position, std::uint8_t* out, std::size_t n);
    void BuildVideo(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack);
    // The stream bytes [first, second) of pack r of the VOB's first GOP.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ShiftFirstGop(const FileRecord& f, SourceSet& files,
                                                                        std::uint32_t r);
    void BuildAudio(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack);
    void BuildFromPackFile(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack);

    std::vector<FileRecord> m_files;
    std::vector<std::unique_ptr<SourceSet>> m_sources;
    DrivePath m_drives;
};

} // namespace Orbisant::Preview
