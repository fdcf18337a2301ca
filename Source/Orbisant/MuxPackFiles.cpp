/*
 * Buffers big-endian records and names into files and lays out the binary table that lists them. A
 * file object gathers written bytes in m_pending; they reach the disk when a block is full, on
 * Flush, or on Close, which hides a failed write where Flush raises it. Counting must be done
 * before Preallocate, since that turns the count into a length and clears it. The table sizes each
 * entry first, allocates once and lets the entries write themselves through a shared moving
 * cursor, so an entry's GetSize and Write must agree byte for byte.
 */
#include "MuxPackFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "Base/NewFile.h"

namespace Orbisant {

namespace {
// CPackException keeps only the pointer to its message, so each text must outlive the throw, as
// string literals do.
constexpr const char16_t* kIncorrectModeName = u"File Error - Incorrect Mode for Set file name";
constexpr const char16_t* kRepeatedOpen = u"File Error - Repeated Open of File";
constexpr const char16_t* kCouldNotOpen = u"File Error - Could not Open File";
constexpr const char16_t* kIncorrectModeWrite = u"File Error - Incorrect Mode for Write";
constexpr const char16_t* kSetPointer = u"File Error - Set File pointer Failed";
constexpr const char16_t* kWriteFailed = u"File Error - Write File Failed";
constexpr const char16_t* kDefaultSwitch = u"Program Error - Default Switch Case";
constexpr const char16_t* kTblRange = u"Format Error - Tbl Index Out of range";

// Stores the high byte first and moves the caller's cursor two bytes on. Bits above the low 16 are
// dropped: 0x12345 goes out as 23 45.
void Put16(std::uint8_t*& c, std::uint32_t v)
{
    *c++ = static_cast<std::uint8_t>(v >> 8);
    *c++ = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t*& c, std::uint32_t v)
{
    Put16(c, v >> 16);
    Put16(c, v & 0xFFFF);
}

// Positioned writes leave the descriptor's own offset alone, which matters because copied file
// objects hold duplicates that share one offset. A short write continues from where it stopped; a
// write of 0 bytes counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t n, std::uint64_t at)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<std::size_t>(w);
        at += static_cast<std::uint64_t>(w);
    }
    return true;
}
} // namespace

namespace {
constexpr std::size_t kBlock = 16 * 1024;
} // namespace

CPackException::~CPackException() = default;

const char* CPackException::what() const noexcept
{
    return "CPackException";
}

// The copy takes over name, counts and position but not m_pending, so it starts with an empty
// buffer. The flush of the original can throw, and then no copy comes into being.
CbaseFile::CbaseFile(const CbaseFile& other)
    : m_mode(other.m_mode),
      m_name(other.m_name),
      m_count(other.m_count),
      m_take(other.m_take),
      m_skip(other.m_skip),
      m_position(other.m_position)
{
    // The copy and the original share the file: nothing may stay held back.
    const_cast<CbaseFile&>(other).Flush();
    if (other.m_handle >= 0) {
        // Both descriptors refer to one open file and so share its flock, which lasts until the
        // last of them is closed.
        m_handle = ::fcntl(other.m_handle, F_DUPFD_CLOEXEC, 0);
        if (m_handle < 0) m_mode = ModeClosed;
    }
}

CbaseFile& CbaseFile::operator=(const CbaseFile& other)
{
    if (this == &other) return *this;
    Close();
    const_cast<CbaseFile&>(other).Flush();
    m_mode = other.m_mode;
    m_name = other.m_name;
    m_count = other.m_count;
    m_take = other.m_take;
    m_skip = other.m_skip;
    m_position = other.m_position;
    if (other.m_handle >= 0) {
        m_handle = ::fcntl(other.m_handle, F_DUPFD_CLOEXEC, 0);
        if (m_handle < 0) m_mode = ModeClosed;
    }
    return *this;
}

CbaseFile::~CbaseFile()
{
    Close();
}

std::string CbaseFile::GetPath() const
{
    return Discaro::Text::Utf16ToUtf8(m_name, 0xFFFD);
}

void CbaseFile::SetFileName(const std::u16string& path, std::int32_t take, std::int32_t skip)
{
    if (m_mode != ModeClosed) throw CPackException(kIncorrectModeName);
    // The name array holds 259 units and the terminator.
    if (path.size() > kMaxNameUnits) throw CPackException(kCouldNotOpen);
    m_name = path;
    m_count = 0;
    m_take = take;
    m_skip = skip;
}

void CbaseFile::Open(bool forWrite)
{
    // Members change only after the open and the lock have both succeeded, so a throw leaves the
    // object closed and free to be tried again.
    if (m_mode != ModeClosed) throw CPackException(kRepeatedOpen);
    const std::string path = GetPath();
    if (forWrite) {
        // The file is written anew, but one that a writer or readers hold
        // still refuses the writer, as the lock on it says.
        const int held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // An exclusive lock is asked for, so even a shared one held elsewhere makes the probe
        // fail. A path that cannot be opened here counts as free. Closing the probe drops its lock
        // before the real open takes its own.
        const bool taken = held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0;
        if (held >= 0) ::close(held);
        if (taken) throw CPackException(kCouldNotOpen);
    }
    const int fd = forWrite ? Discaro::OpenNewFile(path)
                            : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CPackException(kCouldNotOpen);
    // Deny-sharing is an advisory lock: writers alone, readers together.
    if (::flock(fd, (forWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        throw CPackException(kCouldNotOpen);
    }
    m_handle = fd;
    m_position = 0;
    m_mode = forWrite ? ModeWrite : ModeRead;
}

void CbaseFile::OpenRead()
{
    Open(false);
}

void CbaseFile::OpenWrite()
{
    Open(true);
}

void CbaseFile::Flush()
{
    if (m_pending.empty()) return;
    const bool ok = m_handle >= 0 && WriteAll(m_handle, m_pending.data(), m_pending.size(), m_pendingAt);
    // The buffer is emptied even when the write failed: the bytes are given up, and a later Close
    // does not try them again.
    m_pending.clear();
    if (!ok) throw CPackException(kWriteFailed);
}

void CbaseFile::Close()
{
    try {
        Flush();
    } catch (const CPackException&) {
        // Closing never fails; a caller that must know flushes first.
    }
    m_pending.shrink_to_fit();
    if (m_handle >= 0) ::close(m_handle);
    m_handle = -1;
    m_mode = ModeClosed;
}

// Turns the count into the file's final length: 3 records of a 10-byte type give 30 bytes. With
// nothing counted it returns before OpenWrite, so no file is made. Clearing the count makes a
// second call do nothing.
void CbaseFile::Preallocate()
{
    if (m_count == 0) return;
    if (m_mode == ModeClosed) OpenWrite();
    if (m_mode != ModeWrite) throw CPackException(kIncorrectModeWrite);
    Flush();
    const auto size = static_cast<off_t>(m_count) * static_cast<off_t>(GetRecordSize());
    if (::ftruncate(m_handle, size) != 0) throw CPackException(kSetPointer);
    m_position = 0;
    m_count = 0;
}

void CbaseFile::Write(const void* bytes, std::size_t n)
{
    if (m_mode == ModeClosed) OpenWrite();
    if (m_mode != ModeWrite) throw CPackException(kIncorrectModeWrite);
    // Records are written one by one in file order: gathered into blocks,
    // they cost one system call a block.
    if (!m_pending.empty() && m_pendingAt + m_pending.size() != m_position) Flush();
    if (m_pending.empty()) m_pendingAt = m_position;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    m_pending.insert(m_pending.end(), b, b + n);
    m_position += n;
    // The whole buffer goes out, not exactly one block: with 10-byte records the 1639th brings it
    // to 16390 bytes, past 16384, and all of them are written. Anything below the limit waits for
    // Flush or Close.
    if (m_pending.size() >= kBlock) Flush();
}

void CbaseFile::WriteLong(std::uint32_t v)
{
    std::uint8_t b[4];
    std::uint8_t* c = b;
    Put32(c, v);
    Write(b, 4);
}

void CbaseFile::WriteTwoLongs(std::uint32_t a, std::uint32_t b)
{
    std::uint8_t bytes[8];
    std::uint8_t* c = bytes;
    Put32(c, a);
    Put32(c, b);
    Write(bytes, 8);
}

void CbaseFile::WritePack(const std::uint8_t* pack)
{
    Write(pack, Discaro::Dvd::PACK_SIZE);
}

// Packs the fields into a 10-byte record: 4 bytes for scrBase, 3 for extension and file index
// together, 3 for the low 24 bits of recordNumber.
void CbaseFile::WritePackReference(std::uint32_t scrBase, std::uint32_t scrExtension, std::uint32_t fileIndex,
                                   std::uint32_t recordNumber)
{
    std::uint8_t b[10];
    std::uint8_t* c = b;
    Put32(c, scrBase);
    // The 9-bit extension sits above the 15-bit index: extension 5 and index 2 give 0x28002,
    // stored as 02 80 02.
    const std::uint32_t mid = (scrExtension & 0x1FF) << 15 | (fileIndex & 0x7FFF);
    *c++ = static_cast<std::uint8_t>(mid >> 16);
    Put16(c, mid & 0xFFFF);
    *c++ = static_cast<std::uint8_t>(recordNumber >> 16);
    Put16(c, recordNumber & 0xFFFF);
    Write(b, 10);
}

// Must match what WriteName puts out: a name of 5 units takes 12 bytes, or 16 with the pattern.
std::uint32_t CbaseFile::GetNameSize(bool withPattern) const
{
    return static_cast<std::uint32_t>(2 * m_name.size() + 2 + (withPattern ? 4 : 0));
}

void CbaseFile::WriteName(std::uint8_t*& cursor, bool withPattern) const
{
    for (char16_t u : m_name) Put16(cursor, u);
    Put16(cursor, 0);
    if (withPattern) {
        Put16(cursor, static_cast<std::uint32_t>(m_take) & 0xFFFF);
        Put16(cursor, static_cast<std::uint32_t>(m_skip) & 0xFFFF);
    }
}

// Leaves the cursor just past the field. SetFileName applies its own checks at the end, so the
// object has to be closed and the name at most 259 units; it also resets the record count.
void CbaseFile::ReadName(const std::uint8_t*& cursor, bool withPattern)
{
    std::u16string name;
    for (;;) {
        const auto u = static_cast<char16_t>(cursor[0] << 8 | cursor[1]);
        cursor += 2;
        if (u == 0) break;
        name += u;
    }
    std::int32_t take = 0, skip = 0;
    if (withPattern) {
        take = cursor[0] << 8 | cursor[1];
        skip = cursor[2] << 8 | cursor[3];
        cursor += 4;
    }
    SetFileName(name, take, skip);
}

// ---------------------------------------------------------------------------

CbaseFile& CFileTableEntry::AudioIndex()
{
    // The index type picks the file, independently of kind, and four of its values share the LPCM
    // index. It starts at -1, so an audio entry needs it set before GetSize, Write or
    // CountedFiles.
    switch (indexType) {
    case 0: return mpegIndex;
    case 1: return ac3Index;
    case 3: return dtsIndex;
    case 2:
    case 4:
    case 5:
    case 6: return lpcmIndex;
    default: throw CPackException(kDefaultSwitch);
    }
}

namespace {
bool IsAudioKind(std::int32_t kind)
{
    return kind == KIND_MPEG_AUDIO || kind == KIND_AC3 || kind == KIND_PCM || kind == KIND_DTS || kind == KIND_WAV16 ||
        kind == KIND_WAV20 || kind == KIND_WAV24;
}
bool HasPattern(std::int32_t kind)
{
    return kind == KIND_AC3 || kind == KIND_DTS;
}
} // namespace

// The pointers lead into this entry, so they hold only while it stays in place; growing the
// entries vector may move it.
std::vector<CbaseFile*> CFileTableEntry::CountedFiles()
{
    if (kind == KIND_VIDEO) return {&videoIndex, &videoTable, &stream};
    if (IsAudioKind(kind)) return {&AudioIndex(), &audioTable, &stream};
    switch (kind) {
    case KIND_NAVIGATION:
    case KIND_SUBPICTURE: return {&packFile};
    case KIND_AUDIO_PACKS: return {&packFile, &audioTable};
    case KIND_VIDEO_PACKS: return {&packFile, &videoTable};
    default: throw CPackException(kDefaultSwitch);
    }
}

std::vector<CbaseFile*> CFileTableEntry::AllFiles()
{
    if (kind > 16) throw CPackException(kDefaultSwitch);
    return {&videoIndex, &videoTable, &stream, &mpegIndex, &ac3Index, &dtsIndex, &lpcmIndex, &audioTable, &packFile};
}

std::uint32_t CFileTableEntry::GetSize()
{
    std::uint32_t body = 0;
    if (kind == KIND_VIDEO) {
        // The 17 fixed bytes are tableBase 4, the offset 1 + 4, firstPack 4, firstGopPacks 2 and
        // cellIndex 2.
        body = 17 + videoIndex.GetNameSize(false) + videoTable.GetNameSize(false) + stream.GetNameSize(false);
    } else if (IsAudioKind(kind)) {
        // The 22 fixed bytes are audioStream 1, tableBase 4, the offset 5, remainderSize 2,
        // remainderValue 1, lpcmFirstAccessUnit 2, lpcmFrameNumber 1, remainderPack 4 and
        // cellIndex 2.
        body =
            22 + AudioIndex().GetNameSize(false) + audioTable.GetNameSize(false) + stream.GetNameSize(HasPattern(kind));
    } else {
        switch (kind) {
        case KIND_NAVIGATION: body = packFile.GetNameSize(false); break;
        case KIND_SUBPICTURE: body = 1 + packFile.GetNameSize(false); break;
        case KIND_AUDIO_PACKS: body = 5 + packFile.GetNameSize(false) + audioTable.GetNameSize(false); break;
        case KIND_VIDEO_PACKS: body = 4 + packFile.GetNameSize(false) + videoTable.GetNameSize(false); break;
        default: throw CPackException(kDefaultSwitch);
        }
    }
    // Two bytes of size and one of kind lead the entry, and the size counts them too. A name of
    // 259 units takes 520 bytes, so the largest entry, audio with a pattern, is 3 + 22 + 1560 + 4
    // = 1589 and fits the 16-bit size field.
    return 3 + body;
}

void CFileTableEntry::Write(std::uint8_t*& cursor)
{
    const std::uint32_t size = GetSize();
    Put16(cursor, size);
    *cursor++ = static_cast<std::uint8_t>(kind);
    if (kind == KIND_VIDEO) {
        videoIndex.WriteName(cursor, false);
        videoTable.WriteName(cursor, false);
        Put32(cursor, tableBase);
        stream.WriteName(cursor, false);
        *cursor++ = offsetHigh;
        Put32(cursor, offsetLow);
        Put32(cursor, firstPack);
        Put16(cursor, firstGopPacks);
        Put16(cursor, cellIndex);
        return;
    }
    if (IsAudioKind(kind)) {
        *cursor++ = audioStream;
        AudioIndex().WriteName(cursor, false);
        audioTable.WriteName(cursor, false);
        Put32(cursor, tableBase);
        stream.WriteName(cursor, HasPattern(kind));
        *cursor++ = offsetHigh;
        Put32(cursor, offsetLow);
        Put16(cursor, remainderSize);
        *cursor++ = remainderValue;
        Put16(cursor, lpcmFirstAccessUnit);
        *cursor++ = lpcmFrameNumber;
        Put32(cursor, remainderPack);
        Put16(cursor, cellIndex);
        return;
    }
    switch (kind) {
    case KIND_NAVIGATION: packFile.WriteName(cursor, false); break;
    case KIND_SUBPICTURE:
        *cursor++ = static_cast<std::uint8_t>(subpictureStream);
        packFile.WriteName(cursor, false);
        break;
    case KIND_AUDIO_PACKS:
        *cursor++ = audioStream;
        packFile.WriteName(cursor, false);
        audioTable.WriteName(cursor, false);
        Put32(cursor, tableBase);
        break;
    case KIND_VIDEO_PACKS:
        packFile.WriteName(cursor, false);
        videoTable.WriteName(cursor, false);
        Put32(cursor, tableBase);
        break;
    default: throw CPackException(kDefaultSwitch);
    }
}

std::vector<std::uint8_t> CFileTable::Serialise()
{
    std::size_t total = 0;
    for (CFileTableEntry& e : entries) total += e.GetSize();
    std::vector<std::uint8_t> bytes(total);
    std::uint8_t* cursor = bytes.data();
    for (CFileTableEntry& e : entries) {
        std::uint8_t* start = cursor;
        const std::uint32_t size = e.GetSize();
        e.Write(cursor);
        // A field added to Write but not to GetSize, or the other way round, is caught here.
        if (static_cast<std::uint32_t>(cursor - start) != size) throw CPackException(kTblRange);
    }
    if (static_cast<std::size_t>(cursor - bytes.data()) != total) throw CPackException(kTblRange);
    return bytes;
}

void CFileTable::Write()
{
    // Serialised before the file is made, so an entry of a refused kind raises with no file
    // touched.
    const std::vector<std::uint8_t> bytes = Serialise();
    const std::string path = Discaro::Text::Utf16ToUtf8(root, 0xFFFD) + "/FileTable.tbl";
    const int fd = Discaro::OpenNewFile(path);
    // A file that cannot be made shows as the failed write, as an empty
    // table reports nothing.
    const bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, bytes.data(), bytes.size(), 0);
    if (fd >= 0) ::close(fd);
    if (!ok && !bytes.empty()) throw CPackException(kWriteFailed);
}

void CFileTable::CloseAll(bool flush)
{
    // The flushes come before the first close, so if one fails the exception leaves the files
    // still open. Without flush, Close still tries to write the held bytes but hides a failure.
    if (flush) {
        for (CFileTableEntry& e : entries)
            for (CbaseFile* f : e.AllFiles()) f->Flush();
        for (CPackTableEntry& p : packTables) p.file.Flush();
    }
    for (CFileTableEntry& e : entries)
        for (CbaseFile* f : e.AllFiles()) f->Close();
    for (CPackTableEntry& p : packTables) p.file.Close();
}

} // namespace Orbisant
