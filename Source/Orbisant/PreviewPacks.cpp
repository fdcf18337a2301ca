#include "PreviewPacks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "PackAssembly.h"

namespace Orbisant::Preview {

namespace {

constexpr const char* kOutOfRange = "Format Error - Tbl Index Out of range";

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

bool IsIndexedAudio(int kind)
{
    return kind == 1 || kind == 8 || kind == 9 || kind == 12 || kind == 14 || kind == 15 || kind == 16;
}

bool IsLpcm(int kind)
{
    return kind == 9 || kind == 14 || kind == 15 || kind == 16;
}

std::size_t AudioRecordSize(int kind)
{
    switch (kind) {
    case 1: return 7;
    case 8: return 10;
    case 12: return 8;
    default: return 13;
    }
}

std::uint64_t Position40(const std::uint8_t* r)
{
    return std::uint64_t(r[2]) << 32 | std::uint64_t(r[3]) << 24 | std::uint64_t(r[4]) << 16 |
        std::uint64_t(r[5]) << 8 | r[6];
}

std::uint32_t PayloadSize(const std::uint8_t* r)
{
    return std::uint32_t(r[0] & 0x07) << 8 | r[1];
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::vector<FileRecord> ParseFileTable(const std::vector<std::uint8_t>& bytes)
{
    std::vector<FileRecord> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 3 > bytes.size()) throw FormatError("Format Error - file table ends inside a record header");
        const std::size_t length = std::size_t(bytes[at]) << 8 | bytes[at + 1];
        if (length < 3 || at + length > bytes.size())
            throw FormatError("Format Error - file table record longer than the table");
        Cursor c(bytes, at + 3, at + length);
        FileRecord f;
        f.kind = bytes[at + 2];
        if (f.kind == 0) {
            f.index = c.Name();
            f.table = c.Name();
            f.tableBase = c.U32();
            f.source = c.Name();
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
            f.source = c.Name();
            if (f.kind == 8 || f.kind == 12) {
                f.take = static_cast<std::uint16_t>(c.U16());
                f.skip = static_cast<std::uint16_t>(c.U16());
            }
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
        } else {
            // Raw-device sources and full-pack video are never written.
            throw FormatError("Format Error - reserved file table kind " + std::to_string(f.kind));
        }
        if (c.Position() != at + length) throw FormatError("Format Error - file table record length does not match");
        records.push_back(std::move(f));
        at += length;
    }
    return records;
}

std::vector<FileRecord> ReadFileTable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return ParseFileTable(bytes);
}

PackReference ParsePackReference(const std::uint8_t* b)
{
    PackReference r;
    r.scrBase = Be32(b);
    const std::uint32_t middle = std::uint32_t(b[4]) << 16 | std::uint32_t(b[5]) << 8 | b[6];
    r.scrExtension = middle >> 15;
    r.fileIndex = middle & 0x7FFF;
    r.record = std::uint32_t(b[7]) << 16 | std::uint32_t(b[8]) << 8 | b[9];
    return r;
}

PackRebuilder::PackRebuilder(std::vector<FileRecord> files) : m_files(std::move(files))
{ }

PackRebuilder::~PackRebuilder()
{
    for (auto& [path, fd] : m_open) ::close(fd);
}

int PackRebuilder::Open(const std::string& path)
{
    const auto found = m_open.find(path);
    if (found != m_open.end()) return found->second;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    m_open.emplace(path, fd);
    return fd;
}

bool PackRebuilder::TryReadAt(const std::string& path, std::uint64_t position, std::uint8_t* out, std::size_t n)
{
    const int fd = Open(path);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(position + done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void PackRebuilder::ReadAt(const std::string& path, std::uint64_t position, std::uint8_t* out, std::size_t n)
{
    if (!TryReadAt(path, position, out, n))
        throw FormatError("Format Error - " + path + " ends before byte " + std::to_string(position + n));
}

void PackRebuilder::Build(const PackReference& ref, std::uint8_t* pack)
{
    if (ref.fileIndex >= m_files.size()) throw FormatError(kOutOfRange);
    const FileRecord& f = m_files[ref.fileIndex];
    if (f.kind == 0)
        BuildVideo(f, ref.record, pack);
    else if (IsIndexedAudio(f.kind))
        BuildAudio(f, ref.record, pack);
    else
        BuildFromPackFile(f, ref.record, pack);
    Packs::SetPackScr(pack, ref.scrBase & 0x3FFFFFFF, ref.scrExtension);
}

void PackRebuilder::BuildFromPackFile(const FileRecord& f, std::uint32_t r, std::uint8_t* pack)
{
    ReadAt(f.source, std::uint64_t(r) * Packs::PACK_SIZE, pack, Packs::PACK_SIZE);
    const std::size_t substream = 23 + std::size_t(pack[22]);
    if (substream >= Packs::PACK_SIZE) throw FormatError("Format Error - pack header longer than the pack");
    if (f.kind == 5) {
        pack[substream] = static_cast<std::uint8_t>(0x20 + (f.stream & 0x1F));
        return;
    }
    if (f.kind != 6) return;
    if ((pack[21] & 0x80) != 0) {
        if (r < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamp[4];
        ReadAt(f.table, std::uint64_t(r - f.tableBase) * 4, stamp, 4);
        Packs::EncodeTimeStamp(pack + 23, static_cast<std::uint8_t>(pack[23] >> 4), Be32(stamp));
    }
    if (pack[17] >= 0xC0 && pack[17] <= 0xDF)
        pack[17] = static_cast<std::uint8_t>((pack[17] & ~7) | (f.stream & 7));
    else
        pack[substream] = static_cast<std::uint8_t>((pack[substream] & ~7) | (f.stream & 7));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PackRebuilder::ShiftFirstGop(const FileRecord& f,
                                                                                    std::uint32_t r)
{
    // The VOB's first GOP gives its first pack the 3-byte P-STD field: that
    // pack carries 3 bytes fewer, every later pack of the GOP starts 3 bytes
    // earlier, the last one carries what fits of its own bytes and the 3
    // pushed to it, and the extra pack after the GOP (when the writer
    // recorded one) the rest. Without room for the pushed bytes the GOP
    // stays as the index has it and carries no P-STD field.
    const std::uint32_t last = f.firstPack + f.firstGopPacks - 1;
    auto record = [&](std::uint32_t n, std::uint8_t(&b)[10]) {
        return TryReadAt(f.index, std::uint64_t(n) * 10, b, 10);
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
    const std::uint64_t lastStart = last == f.firstPack ? gopStart : f.startOffset + Position40(end) - 3;
    const std::uint64_t lastRoom = last == f.firstPack ? 2012 : 2025;
    const std::uint64_t lastEnd = std::min(lastStart + lastRoom, gopEnd);
    if (lastEnd != gopEnd && !hasExtra) return std::nullopt;
    // Without an extra pack, the pack after the GOP is the next GOP's own.
    if (r == last + 1) {
        if (!hasExtra) return std::nullopt;
        return std::pair{lastEnd, gopEnd};
    }
    if (r == last) return std::pair{lastStart, lastEnd};
    std::uint8_t b[10];
    ReadAt(f.index, std::uint64_t(r) * 10, b, 10);
    const std::uint64_t start = f.startOffset + Position40(b);
    if (r == f.firstPack) return std::pair{start, start + PayloadSize(b) - 3};
    return std::pair{start - 3, start - 3 + PayloadSize(b)};
}

void PackRebuilder::BuildVideo(const FileRecord& f, std::uint32_t r, std::uint8_t* pack)
{
    std::uint8_t rec[10];
    ReadAt(f.index, std::uint64_t(r) * 10, rec, sizeof rec);
    Packs::PesPacket packet;
    packet.streamId = 0xE0;
    if ((rec[0] & 0x40) != 0) {
        const std::uint32_t t = std::uint32_t(rec[7]) << 16 | std::uint32_t(rec[8]) << 8 | rec[9];
        if (t < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamps[8];
        ReadAt(f.table, std::uint64_t(t - f.tableBase) * 8, stamps, sizeof stamps);
        packet.pts = Be32(stamps);
        if ((rec[0] & 0x20) != 0) packet.dts = Be32(stamps + 4);
    }
    std::uint64_t position = f.startOffset + Position40(rec);
    std::size_t size = PayloadSize(rec);
    const std::uint32_t last = f.firstPack + f.firstGopPacks - 1;
    if (f.cellIndex == 0 && f.firstGopPacks > 0 && r >= f.firstPack && r <= last + 1) {
        if (const auto shifted = ShiftFirstGop(f, r)) {
            if (r == f.firstPack) packet.pstd = (rec[0] & 0x08) != 0 ? Packs::PStd::VideoMpeg1 : Packs::PStd::Video;
            // The GOP's stamps belong to its first pack, not to the bytes
            // pushed out of its last.
            if (r == last + 1) packet.pts = packet.dts = std::nullopt;
            position = shifted->first;
            size = static_cast<std::size_t>(shifted->second - shifted->first);
        }
    }
    size = std::min(size, Packs::MaxPacketData(packet));
    const std::size_t at = Packs::LayOutPack(pack, 0, 0, packet, size);
    ReadAt(f.source, position, pack + at, size);
}

void PackRebuilder::BuildAudio(const FileRecord& f, std::uint32_t r, std::uint8_t* pack)
{
    std::uint8_t rec[13] = {};
    const std::size_t recordSize = AudioRecordSize(f.kind);
    ReadAt(f.index, std::uint64_t(r) * recordSize, rec, recordSize);
    std::size_t size = PayloadSize(rec);
    std::uint32_t headers = f.kind == 1 ? 0 : rec[7];
    std::uint32_t firstUnit = (f.kind == 8 || IsLpcm(f.kind)) ? (std::uint32_t(rec[8]) << 8 | rec[9]) : 0;
    std::uint8_t frameByte = rec[10];
    bool stamped = (rec[0] & 0x40) != 0;
    if (f.remainderSize != 0 && r == f.remainderPack) {
        size = f.remainderSize;
        headers = f.remainderHeaders;
        if (IsLpcm(f.kind) && headers == 0) {
            firstUnit = f.lpcmFirstAccessUnit;
            frameByte = static_cast<std::uint8_t>((frameByte & 0xE0) | (f.lpcmFrameNumber & 0x1F));
            stamped = false;
        }
    }
    Packs::PesPacket packet;
    if (f.kind == 1) {
        packet.streamId = static_cast<std::uint8_t>(0xC0 + (f.stream & 7));
        if (f.cellIndex == 0 && r == 0) packet.pstd = Packs::PStd::MpegAudio;
    } else {
        packet.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        if (f.cellIndex == 0 && r == 0) packet.pstd = Packs::PStd::Private1;
    }
    if (stamped) {
        if (r < f.tableBase) throw FormatError(kOutOfRange);
        std::uint8_t stamp[4];
        // The remainder pack has no time-table record of its own.
        if (TryReadAt(f.table, std::uint64_t(r - f.tableBase) * 4, stamp, 4)) packet.pts = Be32(stamp);
    }

    // The payload, read through the stream's pattern of taken and skipped runs.
    std::vector<std::uint8_t> payload(size);
    const std::uint64_t position = f.startOffset + Position40(rec);
    if (f.take != 0 && f.skip != 0) {
        const std::uint64_t period = std::uint64_t(f.take) + f.skip;
        std::uint64_t p = position;
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t inRun = p % period;
            if (inRun >= f.take) {
                p += period - inRun;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(f.take - inRun, size - done));
            ReadAt(f.source, p, payload.data() + done, n);
            done += n;
            p += n;
        }
        if (f.kind == 12 && headers != 0) {
            const std::uint64_t logical = position / period * f.take + position % period;
            firstUnit = 1 + static_cast<std::uint32_t>((f.take - logical % f.take) % f.take);
        }
    } else if (size != 0) {
        ReadAt(f.source, position, payload.data(), size);
    }

    std::uint8_t header[7] = {};
    std::size_t headerBytes = 0;
    std::vector<std::uint8_t> converted;
    const std::vector<std::uint8_t>* data = &payload;
    if (f.kind == 8 || f.kind == 12) {
        header[0] = static_cast<std::uint8_t>((f.kind == 8 ? 0x80 : 0x88) + (f.stream & 7));
        headerBytes = 4;
    } else if (IsLpcm(f.kind)) {
        header[0] = static_cast<std::uint8_t>(0xA0 + (f.stream & 7));
        headerBytes = 7;
        header[4] = frameByte;
        const int channels = (rec[11] & 7) + 1;
        header[5] = rec[11];
        header[6] = rec[12];
        if (f.kind >= 14) {
            const int bits = f.kind == 14 ? 16 : f.kind == 15 ? 20 : 24;
            header[5] = static_cast<std::uint8_t>((header[5] & 0x3F) | ((bits - 16) / 4) << 6);
            const std::size_t group = Packs::WavGroupBytes(bits, channels);
            if (payload.size() % group != 0) throw FormatError("Format Error - LPCM pack ends inside a sample group");
            converted.resize(payload.size() / group * Packs::DvdGroupBytes(bits, channels));
            Packs::ConvertWavToDvdLpcm(payload.data(), payload.size(), converted.data(), bits, channels);
            data = &converted;
        }
    }
    if (headerBytes != 0) {
        header[1] = static_cast<std::uint8_t>(headers);
        header[2] = static_cast<std::uint8_t>(firstUnit >> 8);
        header[3] = static_cast<std::uint8_t>(firstUnit);
    }
    const std::size_t total = headerBytes + data->size();
    if (total > Packs::MaxPacketData(packet)) throw FormatError("Format Error - audio payload larger than its pack");
    const std::size_t at = Packs::LayOutPack(pack, 0, 0, packet, total);
    std::memcpy(pack + at, header, headerBytes);
    if (!data->empty()) std::memcpy(pack + at + headerBytes, data->data(), data->size());
}

} // namespace Orbisant::Preview
