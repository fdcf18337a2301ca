#pragma once
// The preview's file layer: every file a preview names (pack tables, pack
// files, time tables, the prepacker's indexes, the source clips) is a file
// object that is named while closed, counted in the counting pass, sized to
// its final length between the passes and written in the writing pass. The
// file table lists them per entry kind and is serialised to FileTable.tbl,
// from which a reader rebuilds every pack.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"
#include "OrbisantReport.h"

namespace Orbisant {

// The failure of the file layer and the pack writers; no handler takes it
// by type, so the COM method reports it as its own unhandled exception.
class ORBISANT_API CPackException : public std::exception {
public:
    explicit CPackException(const char16_t* message) : m_message(message) { }
    ~CPackException() override;
    const char* what() const noexcept override;
    HRESULT GetHResult() const { return E_FAIL; }
    const char16_t* GetMessage() const { return m_message; }

private:
    const char16_t* m_message;
};

// A file over a POSIX descriptor with its own position (pread/pwrite).
// Copies duplicate the descriptor, so each object owns the one it closes.
class ORBISANT_API CbaseFile {
public:
    enum Mode : std::int32_t { ModeRead = 0, ModeWrite = 1, ModeClosed = 2 };
    static constexpr std::size_t kMaxNameUnits = 259;

    CbaseFile() = default;
    CbaseFile(const CbaseFile& other);
    CbaseFile& operator=(const CbaseFile& other);
    virtual ~CbaseFile();

    // The FileTable.tbl name field: UTF-16 big-endian, two zero bytes, then
    // with a pattern the take and skip counts (16 bits each).
    virtual void WriteName(std::uint8_t*& cursor, bool withPattern) const;
    virtual void ReadName(const std::uint8_t*& cursor, bool withPattern);
    virtual std::uint32_t GetNameSize(bool withPattern) const;
    virtual std::uint32_t GetRecordSize() const = 0;
    virtual void OpenRead();
    virtual void OpenWrite();

    void SetFileName(const std::u16string& path, std::int32_t take = 0, std::int32_t skip = 0);
    // Writes what is held back (records are gathered into blocks); raises
    // "File Error - Write File Failed" when it cannot.
    void Flush();
    // Flushes what it can and closes; never fails.
    void Close();
    void CountRecord() { ++m_count; }
    void Preallocate();
    void Write(const void* bytes, std::size_t n);
    void WriteLong(std::uint32_t v);
    void WriteTwoLongs(std::uint32_t a, std::uint32_t b);
    void WritePack(const std::uint8_t* pack);
    void WritePackReference(std::uint32_t scrBase, std::uint32_t scrExtension, std::uint32_t fileIndex,
                            std::uint32_t recordNumber);

    std::int32_t GetMode() const { return m_mode; }
    int GetHandle() const { return m_handle; }
    std::uint32_t GetCount() const { return m_count; }
    const std::u16string& GetName() const { return m_name; }
    std::string GetPath() const;
    std::int32_t GetTake() const { return m_take; }
    std::int32_t GetSkip() const { return m_skip; }

protected:
    void Open(bool forWrite);

    std::int32_t m_mode = ModeClosed;
    std::u16string m_name;
    int m_handle = -1;
    std::uint32_t m_count = 0;
    std::int32_t m_take = 0;
    std::int32_t m_skip = 0;
    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_pending; // written from m_pendingAt on, not yet in the file
    std::uint64_t m_pendingAt = 0;
};

template <std::uint32_t Size>
class CSizedFile : public CbaseFile {
public:
    std::uint32_t GetRecordSize() const override { return Size; }
};

struct ORBISANT_API CPackTableFile : CSizedFile<10> { };
struct ORBISANT_API CPackFile : CSizedFile<Discaro::Dvd::PACK_SIZE> { };
struct ORBISANT_API CStreamFile : CSizedFile<1> { };
struct ORBISANT_API CVideoIndexFile : CSizedFile<10> { };
struct ORBISANT_API CVideoTimeTableFile : CSizedFile<8> { };
struct ORBISANT_API CAudioTimeTableFile : CSizedFile<4> { };
struct ORBISANT_API CMpegAudioIndexFile : CSizedFile<7> { };
struct ORBISANT_API CAc3IndexFile : CSizedFile<10> { };
struct ORBISANT_API CDtsIndexFile : CSizedFile<8> { };
struct ORBISANT_API CLpcmIndexFile : CSizedFile<13> { };

// Entry kinds of the file table.
enum FileKind : std::int32_t {
    KIND_VIDEO = 0,
    KIND_MPEG_AUDIO = 1,
    KIND_NAVIGATION = 4,
    KIND_SUBPICTURE = 5,
    KIND_AUDIO_PACKS = 6,
    KIND_VIDEO_PACKS = 7,
    KIND_AC3 = 8,
    KIND_PCM = 9,
    KIND_DTS = 12,
    KIND_WAV16 = 14,
    KIND_WAV20 = 15,
    KIND_WAV24 = 16,
    KIND_UNSET = 99,
};

// One file-table entry: the member group of every kind side by side, only
// its kind's in use. Kinds 2, 3, 7, 10, 11 and 13 belong to sources this
// multiplexer never makes; 7 is still serialised, the device kinds refused.
struct ORBISANT_API CFileTableEntry {
    std::int32_t kind = KIND_UNSET;

    // kind 0
    CVideoIndexFile videoIndex;
    CVideoTimeTableFile videoTable;
    std::uint32_t tableBase = 0; // kinds 0, 1..16, 6, 7
    CStreamFile stream; // kinds 0 and 1..16
    std::uint8_t offsetHigh = 0;
    std::uint32_t offsetLow = 0;
    std::uint32_t firstPack = 0;
    std::uint16_t firstGopPacks = 0;
    std::uint16_t cellIndex = 0; // kinds 0 and 1..16

    // kinds 1, 8, 9, 12, 14..16 (and 6: its stream number)
    std::uint8_t audioStream = 0;
    std::int32_t indexType = -1;
    CMpegAudioIndexFile mpegIndex;
    CAc3IndexFile ac3Index;
    CDtsIndexFile dtsIndex;
    CLpcmIndexFile lpcmIndex;
    CAudioTimeTableFile audioTable;
    std::uint16_t remainderSize = 0;
    std::uint8_t remainderValue = 0;
    std::uint16_t lpcmFirstAccessUnit = 0;
    std::uint8_t lpcmFrameNumber = 0;
    std::uint32_t remainderPack = 0;

    // kinds 4 (navigation), 5 (sub-picture, with its stream), 6 and 7
    CPackFile packFile;
    std::int32_t subpictureStream = 0;

    // The audio index file of the entry's index type.
    CbaseFile& AudioIndex();
    // The files the writing pass fills, by kind.
    std::vector<CbaseFile*> CountedFiles();
    std::vector<CbaseFile*> AllFiles();
    std::uint32_t GetSize();
    void Write(std::uint8_t*& cursor);
};

// The pack table of one VOB part.
struct ORBISANT_API CPackTableEntry {
    std::u16string label = u"VOB";
    CPackTableFile file;
};

class ORBISANT_API CFileTable {
public:
    std::vector<CPackTableEntry> packTables;
    std::vector<CFileTableEntry> entries;
    std::u16string root;

    // root + "/FileTable.tbl", every entry in index order.
    void Write();
    // The bytes Write puts into the file.
    std::vector<std::uint8_t> Serialise();
    // Closes every file of every entry and every pack table, first writing
    // what they hold back when `flush` (a failure then raises).
    void CloseAll(bool flush = true);
};

} // namespace Orbisant
