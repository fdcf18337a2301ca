/*
 * Rebuilds DVD packs from a file table, pack references and the files they name. A record's
 * position in the parsed table is the file index a reference carries, and PackRebuilder keeps a
 * set of lazily opened SourceFile objects at the same position. Build chooses by kind: video and
 * indexed audio look up an index record, read its stretch of the stream and lay out a new pack,
 * while pack-file kinds copy a finished pack and patch stamps or stream numbers. Bad data and
 * failed reads surface as FormatError. Reads move mapped windows without locking, so threads
 * sharing one rebuilder must take turns.
 */
#include "PreviewPacks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "PackAssembly.h"
#include "Registry/Registry.h"

namespace Orbisant::Preview {

namespace {

constexpr const char* kOutOfRange = kTableIndexOutOfRange;
// Half of this is both the step between window starts and the largest mapped read. mmap needs
// page-aligned offsets, so the half must stay a multiple of the page size.
constexpr std::size_t kWindow = std::size_t(4) << 20;

// Big-endian reader bounded to one record: e is the record's end, not the table's, so a damaged
// field raises FormatError and cannot run on into the next record. It keeps a reference to the
// vector, which must outlive it.
class Cursor {
public:
    Cursor(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end) : b(bytes), i(at), e(end) { }
    std::uint32_t U8() { return Take(1)[0]; }
    std::uint32_t U16()
    {
        const std::uint8_t* p = Take(2);
        return std::uint32_t(p[0]) << 8 | p[1];
    }
    std::uint32_t U32()
    {
        const std::uint8_t* p = Take(4);
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    // Collects 16-bit units up to a zero unit, which is consumed but not kept. A name without its
    // zero ends in the exception from Take.
    std::string Name()
    {
        std::u16string s;
        for (;;) {
            const auto u = static_cast<char16_t>(U16());
            if (u == 0) break;
            s += u;
        }
        return Discaro::Text::Utf16ToUtf8(s, 0xFFFD);
    }
    std::size_t Position() const { return i; }

private:
    const std::uint8_t* Take(std::size_t n)
    {
        if (i + n > e) throw FormatError("Format Error - file table record ends inside a field");
        const std::uint8_t* p = b.data() + i;
        i += n;
        return p;
    }
    const std::vector<std::uint8_t>& b;
    std::size_t i, e;
};

bool IsVideo(int kind)
{
    return kind == 0 || kind == 2;
}

// The file kind a raw-disc audio kind reads like.
int AudioKindOf(int kind)
{
    switch (kind) {
    case 3: return 1;
    case 10: return 8;
    case 11: return 9;
    case 13: return 12;
    default: return kind;
    }
}

bool IsIndexedAudio(int kind)
{
    const int k = AudioKindOf(kind);
    return k == 1 || k == 8 || k == 9 || k == 12 || k == 14 || k == 15 || k == 16;
}

bool IsLpcm(int kind)
{
    const int k = AudioKindOf(kind);
    return k == 9 || k == 14 || k == 15 || k == 16;
}

// Tests the kind as stored, without AudioKindOf: kinds 10 and 13 carry a drive and sector instead
// and have no take and skip fields.
bool HasPattern(int kind)
{
    return kind == 8 || kind == 12;
}

// Index records have a fixed size per kind, so record r starts at r times this size; record 3 of
// kind 8 starts at byte 30.
std::size_t AudioRecordSize(int kind)
{
    switch (AudioKindOf(kind)) {
    case 1: return 7;
    case 8: return 10;
    case 12: return 8;
    default: return 13;
    }
}

// Bytes 2 to 6 as a 40-bit offset, widened before the shifts because a shift by 32 does not fit an
// int. The bytes 01 00 00 00 10 give 4294967312.
std::uint64_t Position40(const std::uint8_t* r)
{
    return std::uint64_t(r[2]) << 32 | std::uint64_t(r[3]) << 24 | std::uint64_t(r[4]) << 16 |
        std::uint64_t(r[5]) << 8 | r[6];
}

// The low 11 bits of the first two bytes; higher bits of r[0] serve as flags that the builders
// test themselves. The bytes 47 DA give 0x7DA, or 2010, and the largest possible value is 2047.
std::uint32_t PayloadSize(const std::uint8_t* r)
{
    return std::uint32_t(r[0] & 0x07) << 8 | r[1];
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool IsRawDiscKind(int kind)
{
    return kind == 2 || kind == 3 || kind == 10 || kind == 11 || kind == 13;
}

std::vector<FileRecord> ParseFileTable(const std::vector<std::uint8_t>& bytes)
{
    std::vector<FileRecord> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 3 > bytes.size()) throw FormatError(kFileTableSize);
        // The length counts its own two bytes and the kind byte, so less than 3 is impossible and
        // zero would stop the loop from advancing. 00 0B 04 is an 11-byte record of kind 4, with 8
        // bytes for a three-letter name and its zero.
        const std::size_t length = std::size_t(bytes[at]) << 8 | bytes[at + 1];
        if (length < 3 || at + length > bytes.size()) throw FormatError(kFileTableSize);
        Cursor c(bytes, at + 3, at + length);
        FileRecord f;
        f.kind = bytes[at + 2];
        // Called at the point where the stream's place is stored. The cursor reads strictly in
        // order, so moving the call would shift the fields after it.
        const auto stream = [&] {
            if (IsRawDiscKind(f.kind)) {
                f.drive = static_cast<std::uint16_t>(c.U16());
                f.startSector = c.U32();
            } else {
                f.source = c.Name();
                if (HasPattern(f.kind)) {
                    f.take = static_cast<std::uint16_t>(c.U16());
                    f.skip = static_cast<std::uint16_t>(c.U16());
                }
            }
        };
        if (IsVideo(f.kind)) {
            f.index = c.Name();
            f.table = c.Name();
            f.tableBase = c.U32();
            stream();
            // Two statements on purpose: the operands of | have no fixed evaluation order, and the
            // high byte must be read before the low four.
            f.startOffset = std::uint64_t(c.U8()) << 32;
            f.startOffset |= c.U32();
            f.firstPack = c.U32();
            f.firstGopPacks = static_cast<std::uint16_t>(c.U16());
            f.cellIndex = static_cast<std::uint16_t>(c.U16());
        } else if (IsIndexedAudio(f.kind)) {
            f.stream = static_cast<int>(c.U8());
            f.index = c.Name();
            f.table = c.Name();
            f.tableBase = c.U32();
            stream();
            f.startOffset = std::uint64_t(c.U8()) << 32;
            f.startOffset |= c.U32();
            f.remainderSize = static_cast<std::uint16_t>(c.U16());
            f.remainderHeaders = static_cast<std::uint8_t>(c.U8());
            f.lpcmFirstAccessUnit = static_cast<std::uint16_t>(c.U16());
            f.lpcmFrameNumber = static_cast<std::uint8_t>(c.U8());
            f.remainderPack = c.U32();
            f.cellIndex = static_cast<std::uint16_t>(c.U16());
        } else if (f.kind == 4) {
            f.source = c.Name();
        } else if (f.kind == 5) {
            f.stream = static_cast<int>(c.U8());
            f.source = c.Name();
        } else if (f.kind == 6) {
            f.stream = static_cast<int>(c.U8());
            f.source = c.Name();
            f.table = c.Name();
            f.tableBase = c.U32();
        } else if (f.kind == 7) {
            f.source = c.Name();
            f.table = c.Name();
            c.U32(); // the writer's first index, which this kind does not deduct
        } else {
            // A kind of a later writer: the slot stays, its packs fail.
            records.push_back(std::move(f));
            at += length;
            continue;
        }
        // Catches a record longer than the fields of its kind; a shorter one has already failed in
        // Take.
        if (c.Position() != at + length) throw FormatError(kFileTableSize);
        records.push_back(std::move(f));
        at += length;
    }
    return records;
}

std::vector<FileRecord> ReadFileTable(const std::string& path)
{
    SourceFile file(path);
    const std::uint64_t size = file.Size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size != 0 && !file.ReadAt(0, bytes.data(), bytes.size())) throw FormatError(kReadFailed);
    return ParseFileTable(bytes);
}

std::string RegistryDrivePath(int drive)
{
    using namespace Discaro::Registry;
    const std::u16string name = u"PhysicalDrive" + Discaro::Text::Utf8ToUtf16(std::to_string(drive));
    const std::optional<Value> value =
        Store(Hive::LocalMachine).GetValue(u"Software\\Tervane\\Mirel\\1.0\\GLIMVUE", name);
    // The empty result is what makes ReadStream raise kCouldNotOpen.
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
    std::u16string text;
    // Units are little-endian here, unlike in the file table. The text ends at a zero unit or at
    // the last whole pair, so a missing terminator or an odd last byte is tolerated.
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8);
        if (unit == 0) break;
        text += unit;
    }
    return Discaro::Text::Utf16ToUtf8(text, 0xFFFD);
}

SourceFile::~SourceFile()
{
    Close();
}

void SourceFile::SetPath(std::string path)
{
    // Closing first keeps the old descriptor and window from answering reads meant for the new
    // path. The new file is opened at its first use.
    Close();
    m_path = std::move(path);
}

void SourceFile::Open()
{
    if (m_fd >= 0) return;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FormatError(kCouldNotOpen);
    struct stat st {};
    // m_fd is not set yet, so Close would not release this descriptor.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw FormatError(kCouldNotOpen);
    }
    m_fd = fd;
    m_mappable = S_ISREG(st.st_mode);
    m_size = m_mappable ? static_cast<std::uint64_t>(st.st_size) : 0;
    // st_size does not give the size of a block device, but seeking to its end does. The moved
    // file offset has no effect on later reads, because pread takes its own position.
    if (!m_mappable) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
}

void SourceFile::Close()
{
    // The path stays, so a later read opens the file again.
    if (m_window != nullptr) ::munmap(m_window, m_windowLength);
    m_window = nullptr;
    m_windowLength = 0;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::uint64_t SourceFile::Size()
{
    Open();
    return m_size;
}

bool SourceFile::Map(std::uint64_t position, std::size_t n)
{
    if (m_window != nullptr && position >= m_windowStart && position + n <= m_windowStart + m_windowLength)
        return true;
    // A longer read might not fit behind its window's start; ReadAt then falls back to pread.
    if (n > kWindow / 2) return false;
    if (m_window != nullptr) ::munmap(m_window, m_windowLength);
    m_window = nullptr;
    // Windows start on a multiple of half their size, so a read never
    // straddles two of them.
    const std::uint64_t start = position / (kWindow / 2) * (kWindow / 2);
    // A 2048-byte read at 4194000 gets a window from 2097152 to 6291456, which holds it whole.
    // Near the end of the file the window is cut to the bytes left. ReadAt has already checked
    // that position lies below m_size, so the subtraction cannot wrap and the length is above
    // zero.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - start));
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, m_fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) {
        // One failed mapping sends later reads to pread until the file is opened again.
        m_mappable = false;
        return false;
    }
    m_window = static_cast<std::uint8_t*>(p);
    m_windowStart = start;
    m_windowLength = length;
    return position + n <= start + length;
}

bool SourceFile::ReadAt(std::uint64_t position, std::uint8_t* out, std::size_t n)
{
    // Open has to come first, since it sets the m_mappable and m_size that are tested below.
    Open();
    if (n == 0) return true;
    if (m_mappable) {
        // A file that has grown since it was opened is read as it was.
        if (position >= m_size || n > m_size - position) return false;
        if (Map(position, n)) {
            std::memcpy(out, m_window + (position - m_windowStart), n);
            return true;
        }
    }
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop continues behind what has arrived. An
    // interrupted call is repeated; end of file or another error returns false, with out possibly
    // filled in part.
    while (done < n) {
        const ssize_t got = ::pread(m_fd, out + done, n - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

PackReference ParsePackReference(const std::uint8_t* b)
{
    PackReference r;
    r.scrBase = Be32(b);
    // Nine bits of SCR extension and fifteen bits of file index share these three bytes: 02 80 03
    // gives extension 5 and file 3. The index therefore reaches 32767, and the 24-bit record
    // number 16777215.
    const std::uint32_t middle = std::uint32_t(b[4]) << 16 | std::uint32_t(b[5]) << 8 | b[6];
    r.scrExtension = middle >> 15;
    r.fileIndex = middle & 0x7FFF;
    r.record = std::uint32_t(b[7]) << 16 | std::uint32_t(b[8]) << 8 | b[9];
    return r;
}

PackRebuilder::PackRebuilder(std::vector<FileRecord> files, DrivePath drives)
    : m_files(std::move(files)), m_drives(std::move(drives))
{
    // Build uses one index for both vectors, so their order must match. Only paths are stored here
    // and nothing is opened. The sets sit behind pointers because a SourceFile can be neither
    // copied nor moved.
    m_sources.reserve(m_files.size());
    for (const FileRecord& f : m_files) {
        auto sources = std::make_unique<SourceSet>();
        sources->index.SetPath(f.index);
        sources->table.SetPath(f.table);
        sources->source.SetPath(f.source);
        m_sources.push_back(std::move(sources));
    }
}

PackRebuilder::~PackRebuilder() = default;

void PackRebuilder::ReadAt(SourceFile& file, std::uint64_t position, std::uint8_t* out, std::size_t n)
{
    if (!file.ReadAt(position, out, n)) throw FormatError(kReadFailed);
}

void PackRebuilder::ReadStream(const FileRecord& f, SourceSet& files, std::uint64_t position, std::uint8_t* out,
                               std::size_t n)
{
    if (IsRawDiscKind(f.kind)) {
        // The drive is looked up until its source is open; later packs reuse the open device.
        if (!files.source.IsOpen()) {
            const std::string device = m_drives ? m_drives(f.drive) : std::string();
            if (device.empty()) throw FormatError(kCouldNotOpen);
            files.source.SetPath(device);
        }
        // Sectors of 512 bytes; positions in 64 bits, so the whole drive is
        // reachable.
        if (!files.source.ReadAt(std::uint64_t(f.startSector) * 512 + position, out, n))
            throw FormatError(kReadRawFailed);
        return;
    }
    // A zero in either field means an unbroken stream, which is also the default for records
    // without a pattern.
    if (f.take == 0 || f.skip == 0) {
        ReadAt(files.source, position, out, n);
        return;
    }
    // The stream's own bytes come in runs of `take`, each followed by `skip`
    // bytes of something else; a position may stand anywhere in a run.
    const std::uint64_t period = std::uint64_t(f.take) + f.skip;
    // Positions count the skipped bytes too. With take 4, skip 2, position 3 and n 4, the loop
    // copies byte 3, steps from 4 to 6 and copies bytes 6, 7 and 8.
    std::uint64_t p = position;
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t inRun = p % period;
        if (inRun >= f.take) {
            p += period - inRun;
            continue;
        }
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(f.take - inRun, n - done));
        ReadAt(files.source, p, out + done, run);
        done += run;
        p += run;
    }
}

// The caller supplies room for a whole pack. After an exception its contents may be incomplete.
void PackRebuilder::Build(const PackReference& ref, std::uint8_t* pack)
{
    if (ref.fileIndex >= m_files.size()) throw FormatError(kOutOfRange);
    const FileRecord& f = m_files[ref.fileIndex];
    SourceSet& files = *m_sources[ref.fileIndex];
    if (IsVideo(f.kind))
        BuildVideo(f, files, ref.record, pack);
    else if (IsIndexedAudio(f.kind))
        BuildAudio(f, files, ref.record, pack);
    else if (f.kind >= 4 && f.kind <= 7)
        BuildFromPackFile(f, files, ref.record, pack);
    else
        throw FormatError(kDefaultSwitchCase);
    // This must follow the builders: a copied pack still holds its file's own SCR, and a newly
    // laid out one was given zeros. The mask keeps the low 30 bits of the base.
    Packs::SetPackScr(pack, ref.scrBase & 0x3FFFFFFF, ref.scrExtension);
}

void PackRebuilder::BuildFromPackFile(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack)
{
    ReadAt(files.source, std::uint64_t(r) * Packs::PACK_SIZE, pack, Packs::PACK_SIZE);
    // Kind 4 needs no patching beyond the SCR that Build writes.
    if (f.kind == 4) return;
    if (f.kind == 7) {
        // The pack's own stamps from the table's record of the same number.
        std::uint8_t stamps[8];
        ReadAt(files.table, std::uint64_t(r) * 8, stamps, sizeof stamps);
        const bool pts = (pack[21] & 0x80) != 0;
        const bool dts = (pack[21] & 0x40) != 0;
        // A PTS is marked 3 when a DTS follows and 2 when it stands alone. Each stamp takes 5
        // bytes, which puts the DTS at 28 behind a PTS at 23.
        if (pts) Packs::EncodeTimeStamp(pack + 23, dts ? 3 : 2, Be32(stamps));
        if (dts) Packs::EncodeTimeStamp(pack + (pts ? 28 : 23), 1, Be32(stamps + 4));
        return;
    }
    // pack[22] is the length of the optional PES header fields that begin at byte 23. With 5 bytes
    // of stamp there, the payload and its substream number start at 28.
    const std::size_t substream = 23 + std::size_t(pack[22]);
    if (f.kind == 5) {
        pack[substream] = static_cast<std::uint8_t>(0x20 + (f.stream & 0x1F));
        return;
    }
    // Unlike kind 7, this table holds 4-byte records and starts at tableBase: pack 120 with base
    // 100 reads record 20, at byte 80. A pack below the base would wrap the subtraction, hence the
    // check.
    if ((pack[21] & 0x80) != 0) {
        if (r < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamp[4];
        ReadAt(files.table, std::uint64_t(r - f.tableBase) * 4, stamp, 4);
        // The upper half of the old first byte is the stamp's marker and is carried over, so only
        // the time changes.
        Packs::EncodeTimeStamp(pack + 23, static_cast<std::uint8_t>(pack[23] >> 4), Be32(stamp));
    }
    // MPEG audio carries its stream number in the PES stream id; other audio carries it in the
    // first payload byte. The low three bits are replaced either way, so 0x80 with stream 2
    // becomes 0x82.
    if (pack[17] >= 0xC0 && pack[17] <= 0xDF)
        pack[17] = static_cast<std::uint8_t>((pack[17] & ~7) | (f.stream & 7));
    else
        pack[substream] = static_cast<std::uint8_t>((pack[substream] & ~7) | (f.stream & 7));
}

// An empty result tells BuildVideo to use the index record unchanged. The caller must ensure that
// firstGopPacks is above zero, or last would fall before firstPack.
std::optional<std::pair<std::uint64_t, std::uint64_t>> PackRebuilder::ShiftFirstGop(const FileRecord& f,
                                                                                    SourceSet& files, std::uint32_t r)
{
    // The VOB's first GOP gives its first pack the 3-byte P-STD field: that
    // pack carries 3 bytes fewer, every later pack of the GOP starts 3 bytes
    // earlier, the last one carries what fits of its own bytes and the 3
    // pushed to it, and the extra pack after the GOP (when the writer
    // recorded one) the rest. Without room for the pushed bytes the GOP
    // stays as the index has it and carries no P-STD field.
    const std::uint32_t last = f.firstPack + f.firstGopPacks - 1;
    // Returns false for a record beyond the index instead of throwing, because a GOP at the end of
    // the index has no record after it.
    auto record = [&](std::uint32_t n, std::uint8_t(&b)[10]) {
        return files.index.ReadAt(std::uint64_t(n) * 10, b, 10);
    };
    std::uint8_t first[10], end[10], extra[10];
    if (!record(f.firstPack, first) || !record(last, end)) return std::nullopt;
    const std::uint64_t gopStart = f.startOffset + Position40(first);
    const std::uint64_t gopEnd = f.startOffset + Position40(end) + PayloadSize(end);
    // The extra pack's record follows the GOP's last one with the same GOP
    // number (the next GOP's first record has the next); it keeps the
    // flags of the record it was split from, stamps too when the GOP has
    // a single pack.
    const bool hasExtra = record(last + 1, extra) && std::memcmp(extra + 7, end + 7, 3) == 0 && PayloadSize(extra) <= 3;
    // In a longer GOP whose last record is 2025 bytes at P, the pack covers P-3 to P+2022 and
    // leaves 3 bytes for the extra pack. At 2022 bytes or fewer it takes everything and an extra
    // pack would be empty.
    const std::uint64_t lastStart = last == f.firstPack ? gopStart : f.startOffset + Position40(end) - 3;
    const std::uint64_t lastRoom = last == f.firstPack ? 2012 : 2025;
    const std::uint64_t lastEnd = std::min(lastStart + lastRoom, gopEnd);
    // This decision does not depend on r, so the packs of one GOP agree on whether they shift. If
    // they differed, bytes at the seams would be lost or repeated.
    if (lastEnd != gopEnd && !hasExtra) return std::nullopt;
    // Without an extra pack, the pack after the GOP is the next GOP's own.
    if (r == last + 1) {
        if (!hasExtra) return std::nullopt;
        return std::pair{lastEnd, gopEnd};
    }
    // Tested before the first-pack case, because a GOP of a single pack is both and needs the
    // bounds worked out for the last.
    if (r == last) return std::pair{lastStart, lastEnd};
    std::uint8_t b[10];
    ReadAt(files.index, std::uint64_t(r) * 10, b, 10);
    const std::uint64_t start = f.startOffset + Position40(b);
    // With records of 2010 bytes at 0 and 2025 bytes at 2010, the first pack covers 0 to 2007 and
    // the second 2007 to 4032, so the stretches still join.
    if (r == f.firstPack) return std::pair{start, start + PayloadSize(b) - 3};
    return std::pair{start - 3, start - 3 + PayloadSize(b)};
}

void PackRebuilder::BuildVideo(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack)
{
    std::uint8_t rec[10];
    ReadAt(files.index, std::uint64_t(r) * 10, rec, sizeof rec);
    Packs::PesPacket packet;
    packet.streamId = 0xE0;
    // Flag 0x40 marks a pack with stamps, and bytes 7 to 9 then number the 8-byte table record.
    // Number 120 with tableBase 100 reads from byte 160. The DTS half is used only when flag 0x20
    // is set too.
    if ((rec[0] & 0x40) != 0) {
        const std::uint32_t t = std::uint32_t(rec[7]) << 16 | std::uint32_t(rec[8]) << 8 | rec[9];
        if (t < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamps[8];
        ReadAt(files.table, std::uint64_t(t - f.tableBase) * 8, stamps, sizeof stamps);
        packet.pts = Be32(stamps);
        if ((rec[0] & 0x20) != 0) packet.dts = Be32(stamps + 4);
    }
    std::uint64_t position = f.startOffset + Position40(rec);
    std::size_t size = PayloadSize(rec);
    const std::uint32_t last = f.firstPack + f.firstGopPacks - 1;
    // The range runs one past the GOP to include a possible extra pack; ShiftFirstGop decides
    // whether that record belongs to it.
    if (f.cellIndex == 0 && f.firstGopPacks > 0 && r >= f.firstPack && r <= last + 1) {
        if (const auto shifted = ShiftFirstGop(f, files, r)) {
            if (r == f.firstPack) packet.pstd = (rec[0] & 0x08) != 0 ? Packs::PStd::VideoMpeg1 : Packs::PStd::Video;
            // The GOP's stamps belong to its first pack, not to the bytes
            // pushed out of its last.
            if (r == last + 1) packet.pts = packet.dts = std::nullopt;
            position = shifted->first;
            size = static_cast<std::size_t>(shifted->second - shifted->first);
        }
    }
    // Checked only now because stamps and the P-STD field, both settled above, take room from the
    // payload.
    if (size > Packs::MaxPacketData(packet)) throw FormatError("Format Error - video payload larger than its pack");
    std::uint8_t payload[Packs::PACK_SIZE];
    ReadStream(f, files, position, payload, size);
    // The SCR is left at zero for Build to fill in. The return value is the offset at which the
    // payload begins.
    const std::size_t at = Packs::LayOutPack(pack, 0, 0, packet, size);
    std::memcpy(pack + at, payload, size);
}

void PackRebuilder::BuildAudio(const FileRecord& f, SourceSet& files, std::uint32_t r, std::uint8_t* pack)
{
    // Raw-disc kinds are folded into their file kinds for layout; ReadStream still looks at f.kind
    // to find the bytes.
    const int kind = AudioKindOf(f.kind);
    // Cleared first, since shorter records leave the tail untouched and the lines below read up to
    // rec[12] whatever the kind.
    std::uint8_t rec[13] = {};
    const std::size_t recordSize = AudioRecordSize(kind);
    ReadAt(files.index, std::uint64_t(r) * recordSize, rec, recordSize);
    std::size_t size = PayloadSize(rec);
    std::uint32_t headers = kind == 1 ? 0 : rec[7];
    std::uint32_t firstUnit = (kind == 8 || IsLpcm(kind)) ? (std::uint32_t(rec[8]) << 8 | rec[9]) : 0;
    std::uint8_t frameByte = rec[10];
    bool stamped = (rec[0] & 0x40) != 0;
    // One pack may hold less than its index record says; the file table then overrides its size
    // and header count. For LPCM without a frame header, the first unit and the low five bits of
    // the frame byte are replaced as well: 0x65 with frame number 7 becomes 0x67. A remainderSize
    // of zero means there is no such pack.
    if (f.remainderSize != 0 && r == f.remainderPack) {
        size = f.remainderSize;
        headers = f.remainderHeaders;
        if (IsLpcm(kind) && headers == 0) {
            firstUnit = f.lpcmFirstAccessUnit;
            frameByte = static_cast<std::uint8_t>((frameByte & 0xE0) | (f.lpcmFrameNumber & 0x1F));
            stamped = false;
        }
    }
    Packs::PesPacket packet;
    if (kind == 1) {
        packet.streamId = static_cast<std::uint8_t>(0xC0 + (f.stream & 7));
        // The P-STD field goes into the very first pack of the first cell, here and in the branch
        // below.
        if (f.cellIndex == 0 && r == 0) packet.pstd = Packs::PStd::MpegAudio;
    } else {
        packet.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        if (f.cellIndex == 0 && r == 0) packet.pstd = Packs::PStd::Private1;
    }
    if (stamped) {
        if (r < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamp[4];
        // The remainder pack has no time-table record of its own.
        if (files.table.ReadAt(std::uint64_t(r - f.tableBase) * 4, stamp, 4)) packet.pts = Be32(stamp);
    }

    std::uint8_t header[7] = {};
    std::size_t headerBytes = 0;
    if (kind == 8 || kind == 12) {
        header[0] = static_cast<std::uint8_t>((kind == 8 ? 0x80 : 0x88) + (f.stream & 7));
        headerBytes = 4;
    } else if (IsLpcm(kind)) {
        header[0] = static_cast<std::uint8_t>(0xA0 + (f.stream & 7));
        headerBytes = 7;
        header[4] = frameByte;
        header[5] = rec[11];
        header[6] = rec[12];
    }
    // The payload through one bounded buffer; WAV samples are turned into
    // DVD order on the way (8-bit samples double in size).
    std::uint8_t payload[Packs::PACK_SIZE];
    std::uint8_t converted[2 * Packs::PACK_SIZE];
    const std::uint8_t* data = payload;
    std::size_t dataBytes = size;
    const std::uint64_t position = f.startOffset + Position40(rec);
    // An index record cannot exceed 2047 bytes, but remainderSize is a 16-bit value, so the buffer
    // needs this check before the read.
    if (size > sizeof payload) throw FormatError("Format Error - audio payload larger than its pack");
    ReadStream(f, files, position, payload, size);
    // Kind 12 index records store no first unit, so it is derived by treating each run of take
    // bytes as one unit. With take 1000, skip 24 and position 2500, the stream offset is 2 * 1000
    // + 452 = 2452, the next unit is 548 bytes on and the result is 549. A position at the start
    // of a run gives 1.
    if (kind == 12 && headers != 0 && f.take != 0 && f.skip != 0) {
        const std::uint64_t period = std::uint64_t(f.take) + f.skip;
        const std::uint64_t logical = position / period * f.take + position % period;
        firstUnit = 1 + static_cast<std::uint32_t>((f.take - logical % f.take) % f.take);
    }
    if (kind >= 14) {
        const int channels = (rec[11] & 7) + 1;
        const int bits = kind == 14 ? 16 : kind == 15 ? 20 : 24;
        // The top two bits hold the sample width: 16, 20 and 24 bits give 0, 1 and 2, which become
        // 0x00, 0x40 and 0x80.
        header[5] = static_cast<std::uint8_t>((header[5] & 0x3F) | ((bits - 16) / 4) << 6);
        const std::size_t group = Packs::WavGroupBytes(bits, channels);
        if (size % group != 0) throw FormatError("Format Error - LPCM pack ends inside a sample group");
        // The converted size is worked out beforehand, because ConvertWavToDvdLpcm is not told how
        // large the output buffer is.
        if (size / group * Packs::DvdGroupBytes(bits, channels) > sizeof converted)
            throw FormatError("Format Error - audio payload larger than its pack");
        dataBytes = Packs::ConvertWavToDvdLpcm(payload, size, converted, bits, channels);
        data = converted;
    }
    // Filled in last because firstUnit may have been recalculated after the read. Kind 1 has no
    // such header, and its payload follows the PES header directly.
    if (headerBytes != 0) {
        header[1] = static_cast<std::uint8_t>(headers);
        header[2] = static_cast<std::uint8_t>(firstUnit >> 8);
        header[3] = static_cast<std::uint8_t>(firstUnit);
    }
    const std::size_t total = headerBytes + dataBytes;
    // The total uses the converted byte count and the private header, not the size stored in the
    // index.
    if (total > Packs::MaxPacketData(packet)) throw FormatError("Format Error - audio payload larger than its pack");
    const std::size_t at = Packs::LayOutPack(pack, 0, 0, packet, total);
    std::memcpy(pack + at, header, headerBytes);
    if (dataBytes != 0) std::memcpy(pack + at + headerBytes, data, dataBytes);
}

} // namespace Orbisant::Preview
