/*
 * Turns 188-byte transport packets into header fields, assembled PSI sections and PES data.
 * ParsePacketHeader comes first: it decodes one packet into a TsPacketHeader whose payload pointer
 * refers to the caller's bytes, and PsiSection::Feed and PesState::Take work from that header.
 * Feed copies payloads into its own buffer and calls the derived class's Parse once the section is
 * whole, whereas Take copies nothing and hands out pointers into the current packet. Both remember
 * the last continuity counter, so one object must be given the packets of a single PID, in stream
 * order.
 */
#include "TsReaders.h"

#include <algorithm>
#include <cstring>

#include "Base/DvdNumbers.h"

namespace {

inline std::uint32_t Be16(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}

// Other fields decoded so far stay as they are. Callers reject before payload is set, so it is
// still null and Feed and Take ignore the packet.
void Reject(TsPacketHeader& h)
{
    h.valid = 0;
    h.pid = kTsNullPid;
}

// A 6-byte PCR or OPCR: base 33 bits, 6 reserved, extension 9 bits.
void ReadClock(const std::uint8_t* p, std::uint32_t& bit32, std::uint32_t& base, std::uint32_t& ext)
{
    bit32 = p[0] >> 7;
    // The shift by 25 pushes the top bit of p[0] out of the 32-bit word, which is why bit32 holds
    // it: bytes 80 00 00 00 00 give bit32 1 and base 0.
    base = (std::uint32_t(p[0]) << 25) | (std::uint32_t(p[1]) << 17) | (std::uint32_t(p[2]) << 9) |
        (std::uint32_t(p[3]) << 1) | (p[4] >> 7);
    ext = ((std::uint32_t(p[4]) & 1) << 8) | p[5];
}

// The optional fields follow each other in a fixed order and each one present moves p, so the
// blocks must not be reordered. An early return leaves later values zero although their flags are
// already set: a set flag does not prove that its value was read.
void ReadAdaptationField(TsPacketHeader& h, const std::uint8_t* p, const std::uint8_t* end)
{
    // p: the flag byte; end: one past the adaptation field.
    if (p >= end) return;
    const std::uint8_t flags = *p++;
    h.discontinuityIndicator = flags >> 7;
    h.randomAccessIndicator = (flags >> 6) & 1;
    h.esPriorityIndicator = (flags >> 5) & 1;
    h.pcrFlag = (flags >> 4) & 1;
    h.opcrFlag = (flags >> 3) & 1;
    h.splicingPointFlag = (flags >> 2) & 1;
    h.transportPrivateDataFlag = (flags >> 1) & 1;
    h.adaptationFieldExtensionFlag = flags & 1;
    // Fields that do not fit the announced field are not read.
    if (h.pcrFlag) {
        if (end - p < 6) return;
        ReadClock(p, h.pcrBaseBit32, h.pcrBase, h.pcrExtension);
        p += 6;
    }
    if (h.opcrFlag) {
        if (end - p < 6) return;
        ReadClock(p, h.opcrBaseBit32, h.opcrBase, h.opcrExtension);
        p += 6;
    }
    if (h.splicingPointFlag) {
        if (end - p < 1) return;
        h.spliceCountdown = *p++;
    }
    if (h.transportPrivateDataFlag) {
        if (end - p < 1) return;
        const std::uint32_t length = *p;
        if (end - p - 1 < static_cast<std::ptrdiff_t>(length)) return;
        h.transportPrivateDataLength = length;
        // Points into the packet, so it is valid only as long as the caller's buffer. It stays
        // null when the announced length overruns the field.
        h.privateData = p + 1;
        p += 1 + length;
    }
    if (h.adaptationFieldExtensionFlag) {
        if (end - p < 2) return;
        h.adaptationFieldExtensionLength = *p++;
        const std::uint8_t ext = *p++;
        h.ltwFlag = ext >> 7;
        h.piecewiseRateFlag = (ext >> 6) & 1;
        h.seamlessSpliceFlag = (ext >> 5) & 1;
        if (h.ltwFlag) {
            if (end - p < 2) return;
            h.ltwValidFlag = p[0] >> 7;
            h.ltwOffset = Be16(p) & 0x7FFF;
            p += 2;
        }
        if (h.piecewiseRateFlag) {
            if (end - p < 3) return;
            h.piecewiseRate = ((std::uint32_t(p[0]) & 0x3F) << 16) | Be16(p + 1);
            p += 3;
        }
        if (h.seamlessSpliceFlag) {
            if (end - p < 5) return;
            h.spliceType = p[0] >> 4;
            // The 33 bits arrive as groups of 3, 15 and 15, each followed by a marker bit that the
            // shift by one drops.
            std::uint64_t dts = (std::uint64_t(p[0] >> 1) & 7) << 30;
            dts |= std::uint64_t(Be16(p + 1) >> 1) << 15;
            dts |= Be16(p + 3) >> 1;
            h.dtsNextAuBit32 = static_cast<std::uint32_t>(dts >> 32);
            h.dtsNextAu = static_cast<std::uint32_t>(dts);
        }
    }
}

// Cleared by copying this: a memset of the header's size becomes a
// microcoded string store, slow to start, paid on every packet.
constexpr TsPacketHeader kClearHeader{};

} // namespace

void ParsePacketHeader(TsPacketHeader& h, TsCursor& c)
{
    std::memcpy(&h, &kClearHeader, sizeof h);
    // After TsCursor::Set exactly 188 bytes remain, so the search does not move and a wrong first
    // byte is rejected below. Only a longer range is scanned for 0x47.
    while (c.current < c.end && *c.current != 0x47 && c.end - c.current > static_cast<std::ptrdiff_t>(kTsPacketSize))
        ++c.current;
    if (c.end - c.current < static_cast<std::ptrdiff_t>(kTsPacketSize) || *c.current != 0x47) {
        Reject(h);
        return;
    }
    const std::uint8_t* p = c.current;
    h.packetOffset = static_cast<std::uint32_t>(p - c.start);
    h.syncByte = p[0];
    h.transportErrorIndicator = p[1] >> 7;
    h.payloadUnitStartIndicator = (p[1] >> 6) & 1;
    h.transportPriority = (p[1] >> 5) & 1;
    h.pid = ((std::uint32_t(p[1]) & 0x1F) << 8) | p[2];
    h.transportScramblingControl = p[3] >> 6;
    h.adaptationFieldControl = (p[3] >> 4) & 3;
    h.continuityCounter = p[3] & 0x0F;
    const std::uint32_t pid = h.pid;
    const std::uint32_t afc = h.adaptationFieldControl;
    // Refuses packets flagged as damaged, null packets with a unit start or an adaptation field,
    // the field control value 0, and scrambling on PIDs 0, 1 and 0x1FFF.
    if (h.transportErrorIndicator || (h.payloadUnitStartIndicator && pid == kTsNullPid) ||
        (afc != 1 && pid == kTsNullPid) || afc == 0 ||
        (h.transportScramblingControl != 0 && (pid == 0 || pid == 1 || pid == kTsNullPid))) {
        Reject(h);
        return;
    }
    p += 4;
    if (afc & 2) {
        h.adaptationFieldLength = *p++;
        if (h.adaptationFieldLength > 183) {
            Reject(h);
            return;
        }
        // A length of 0 is legal and means that not even the flag byte is present.
        if (h.adaptationFieldLength != 0) ReadAdaptationField(h, p, p + h.adaptationFieldLength);
        p += h.adaptationFieldLength;
        // 188 less 4 header bytes and the length byte leaves 183 to share: a field of 7 bytes
        // leaves 176.
        h.payloadLength = 183 - h.adaptationFieldLength;
    } else {
        h.payloadLength = 184;
    }
    // With field control 2, payload stays null while payloadLength may be nonzero, so users must
    // test the pointer first.
    if (afc & 1) {
        h.payload = p;
        p += h.payloadLength;
    }
    c.current = p;
    // A well-formed null packet has valid 0 too, but unlike a rejected one it has a payload and
    // moves the cursor.
    h.valid = pid != kTsNullPid ? 1 : 0;
}

// ---------------------------------------------------------------- sections

void PsiSection::Reset()
{
    Clear();
    m_collected = 0;
    m_lastCounter = 0;
    m_started = false;
    m_pointerField = m_tableId = m_syntaxIndicator = m_sectionLength = m_version = m_currentNext = m_headerOffset = 0;
    m_parsed = m_complete = false;
    m_parsedVersion = m_sectionNumber = m_lastSectionNumber = m_crc = 0;
}

// The buffer starts with the pointer_field byte, not with table_id, so payloads are copied
// unchanged and Section() skips the pointer. A unit start drops whatever was partly collected.
void PsiSection::Feed(const TsPacketHeader& h)
{
    if (!h.payload || h.payloadLength == 0) return;
    const std::uint8_t* payload = h.payload;
    const std::uint32_t length = h.payloadLength;
    if (h.payloadUnitStartIndicator) {
        m_started = false;
        m_collected = 0;
        const std::uint32_t pointer = payload[0];
        // The section header up to version/current_next must lie in this packet.
        if (1 + pointer + 6 > length) return;
        const std::uint8_t* s = payload + 1 + pointer;
        const std::uint32_t sectionLength = ((std::uint32_t(s[1]) & 0x0F) << 8) | s[2];
        // The total is the pointer byte, the bytes it skips, 3 bytes up to the length, and the
        // section length: pointer 0 and length 200 make 204.
        if (pointer + 4 + sectionLength > kBufferSize) return;
        m_pointerField = pointer;
        m_tableId = s[0];
        m_syntaxIndicator = s[1] >> 7;
        m_sectionLength = sectionLength;
        m_version = (s[5] >> 1) & 0x1F;
        m_currentNext = s[5] & 1;
        m_headerOffset = pointer + 4;
        m_started = true;
    } else if (!m_started) {
        return; // a continuation with no section begun
    }
    // The counter wraps from 15 to 0. Any value but the next one gives up the section, and
    // continuations are then ignored until another unit start.
    if (m_collected != 0 && h.continuityCounter != ((m_lastCounter + 1) & 0x0F)) {
        m_collected = 0;
        m_started = false;
        return;
    }
    m_lastCounter = h.continuityCounter;
    const std::uint32_t total = m_headerOffset + m_sectionLength;
    // The inner min keeps the subtraction from wrapping. Of a total of 204, a first payload of 184
    // is taken whole, then 20 bytes of the second; stuffing behind the section is left out.
    const std::uint32_t take = std::min(total - std::min(total, m_collected), length);
    std::memcpy(m_buffer + m_collected, payload, take);
    m_collected += take;
    if (m_collected >= total) {
        m_started = false;
        // m_crc and m_parsedVersion still belong to the previous parse here, while m_version and
        // m_currentNext come from the section just collected.
        if (!m_parsed || (m_currentNext == 1 && m_version != m_parsedVersion && m_crc != 0)) {
            // Parse appends to the entry list, so the old table must be emptied first.
            Clear();
            Parse();
            m_complete = true;
        }
    }
}

const std::uint8_t* PsiSection::ParseCommonHeader()
{
    const std::uint8_t* s = Section();
    m_tableId = s[0];
    m_syntaxIndicator = s[1] >> 7;
    m_sectionLength = ((std::uint32_t(s[1]) & 0x0F) << 8) | s[2];
    // Set here and not at the section start, so that Feed can compare the version in use with the
    // arriving one.
    m_parsedVersion = (s[5] >> 1) & 0x1F;
    m_currentNext = s[5] & 1;
    m_sectionNumber = s[6];
    m_lastSectionNumber = s[7];
    return s + 8;
}

std::uint32_t PsiSection::ReadCrc(const std::uint8_t* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

void PatSection::Parse()
{
    const std::uint8_t* p = ParseCommonHeader();
    m_tsid = Be16(Section() + 3);
    // The 9 bytes that are not entries are 5 of header after the length field and 4 of CRC: length
    // 17 gives 2 entries.
    const std::uint32_t count = m_sectionLength >= 9 ? (m_sectionLength - 9) / 4 : 0;
    for (std::uint32_t i = 0; i < count; ++i, p += 4)
        m_entries.push_back({static_cast<std::uint16_t>(Be16(p)), static_cast<std::uint16_t>(Be16(p + 2) & 0x1FFF)});
    if (m_sectionLength >= 5) m_crc = ReadCrc(Section() + 3 + m_sectionLength - 4);
    m_parsed = true;
}

std::uint32_t PatSection::FirstProgramPid() const
{
    if (!m_parsed) return kTsNullPid;
    for (const Entry& e : m_entries)
        if (e.programNumber != 0) return e.pid;
    return kTsNullPid;
}

// Descriptor pointers refer to m_buffer and are not copies, so a later Feed can overwrite what
// they point at.
void PmtSection::Parse()
{
    const std::uint8_t* p = ParseCommonHeader();
    m_programNumber = Be16(Section() + 3);
    const std::uint8_t* sectionEnd = Section() + 3 + m_sectionLength; // CRC included
    // 13 is 5 header bytes, 4 for the PCR PID and program info length, and 4 of CRC. Anything
    // shorter counts as parsed, with no entries.
    if (m_sectionLength < 13) {
        m_parsed = true;
        return;
    }
    m_pcrPid = Be16(p) & 0x1FFF;
    m_programInfoLength = Be16(p + 2) & 0x0FFF;
    p += 4;
    const std::uint8_t* entriesEnd = sectionEnd - 4;
    // Also keeps the loop length below from wrapping under zero, since at most m_sectionLength -
    // 13 bytes lie between p and the CRC.
    if (m_programInfoLength > static_cast<std::uint32_t>(entriesEnd - p)) m_programInfoLength = 0;
    m_programDescriptors = p;
    p += m_programInfoLength;
    const std::uint32_t loop = m_sectionLength - m_programInfoLength - 13;
    std::uint32_t read = 0;
    while (read < loop && entriesEnd - p >= 5) {
        Entry e{p[0], static_cast<std::uint16_t>(Be16(p + 1) & 0x1FFF),
                static_cast<std::uint16_t>(Be16(p + 3) & 0x0FFF), p + 5};
        // An entry whose descriptors would run into the CRC ends the list; those before it are
        // kept.
        if (e.esInfoLength > entriesEnd - p - 5) break;
        m_entries.push_back(e);
        p += 5 + e.esInfoLength;
        read += 5 + e.esInfoLength;
    }
    m_crc = ReadCrc(entriesEnd);
    m_parsed = true;
}

std::uint32_t PmtSection::FirstPidOfTypes(std::initializer_list<std::uint8_t> types) const
{
    if (!m_parsed) return kTsNullPid;
    // Section order decides, not the order of the list: with {1, 2}, a type 2 entry standing first
    // wins.
    for (const Entry& e : m_entries)
        if (std::find(types.begin(), types.end(), e.streamType) != types.end()) return e.pid;
    return kTsNullPid;
}

std::uint32_t PmtSection::TypeAt(std::size_t i) const
{
    // Stream types are single bytes, so 0x1FFF cannot be mistaken for one.
    return i < m_entries.size() ? m_entries[i].streamType : kTsNullPid;
}

std::uint32_t PmtSection::PidAt(std::size_t i) const
{
    return i < m_entries.size() ? m_entries[i].pid : kTsNullPid;
}

const std::uint8_t* PmtSection::FindProgramDescriptor(std::uint8_t tag) const
{
    if (!m_parsed || m_programInfoLength <= 1 || !m_programDescriptors) return nullptr;
    std::uint32_t pos = 0;
    while (pos + 1 < m_programInfoLength) {
        const std::uint8_t* d = m_programDescriptors + pos;
        // A matching descriptor that overruns the program info yields null, so a caller may read
        // all d[1] bytes of a returned one.
        if (d[0] == tag) return pos + 2 + d[1] <= m_programInfoLength ? d : nullptr;
        pos += 2 + d[1];
    }
    return nullptr;
}

// ---------------------------------------------------------------- PES

namespace {

// For these stream ids the data begins right after the 6 fixed bytes; the others have flags and a
// header length at bytes 6 to 8.
bool HasNoOptionalHeader(std::uint32_t streamId)
{
    switch (streamId) {
    case 0xBC:
    case Discaro::Dvd::PADDING_STREAM:
    case Discaro::Dvd::PRIVATE_STREAM_2:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF: return true;
    default: return false;
    }
}

} // namespace

// A unit start resets the state and reads the PES header; the packets after it add data to that
// PES. data is cleared on every call, so it never refers to an earlier packet.
void PesState::Take(const TsPacketHeader& h)
{
    data = nullptr;
    dataLength = 0;
    if (!h.payload) return;
    const std::uint8_t* payload = h.payload;
    const std::uint8_t* payloadEnd = payload + h.payloadLength;
    const std::uint8_t* dataStart = payload;
    if (h.payloadUnitStartIndicator) {
        Reset();
        if (h.payloadLength < 6) return; // no PES header: nothing started
        startCodePrefix = (std::uint32_t(payload[0]) << 16) | (std::uint32_t(payload[1]) << 8) | payload[2];
        streamId = payload[3];
        pesPacketLength = Be16(payload + 4);
        if (HasNoOptionalHeader(streamId)) {
            dataStart = payload + 6;
        } else {
            if (h.payloadLength < 9) {
                startCodePrefix = 0; // a header cut short: not a usable PES
                return;
            }
            scramblingControl = (payload[6] >> 4) & 3;
            priority = (payload[6] >> 3) & 1;
            dataAlignment = (payload[6] >> 2) & 1;
            copyright = (payload[6] >> 1) & 1;
            originalOrCopy = payload[6] & 1;
            ptsDtsFlags = payload[7] >> 6;
            escrFlag = (payload[7] >> 5) & 1;
            esRateFlag = (payload[7] >> 4) & 1;
            dsmTrickModeFlag = (payload[7] >> 3) & 1;
            additionalCopyInfoFlag = (payload[7] >> 2) & 1;
            crcFlag = (payload[7] >> 1) & 1;
            extensionFlag = payload[7] & 1;
            headerDataLength = payload[8];
            std::uint64_t pts = 0;
            // 14 is the 9 bytes before the PTS plus its 5. If it is not decoded, both halves keep
            // the all-ones value from Reset.
            if (h.payloadLength >= 14 && DecodePts(payload + 9, pts)) {
                ptsLow = static_cast<std::uint32_t>(pts);
                ptsHigh = static_cast<std::uint32_t>(pts >> 32);
            }
            // The min stops at the packet's end, so a longer header gives no data instead of a
            // negative length.
            dataStart = payload + std::min<std::uint32_t>(9 + headerDataLength, h.payloadLength);
        }
        bytesTaken = 0;
        headerInPacket = 1;
        pesStart = payload;
        pesAvailable = h.payloadLength;
    } else {
        headerInPacket = 0;
    }
    // Doubles as the test for a PES in progress, because Reset sets the prefix to 0.
    if (startCodePrefix != 1) return;
    if (bytesTaken != 0 && h.continuityCounter != ((lastCounter + 1) & 0x0F)) {
        discontinuity = 1;
        // A repeated counter yields no data but keeps the PES. Any other gap resets it, and
        // packets are then ignored until the next unit start.
        if (h.continuityCounter == lastCounter) return;
        Reset();
        return;
    }
    discontinuity = 0;
    lastCounter = h.continuityCounter;
    std::uint32_t n = static_cast<std::uint32_t>(payloadEnd - dataStart);
    if (pesPacketLength != 0) n = std::min(n, pesPacketLength - std::min(pesPacketLength, bytesTaken));
    bytesTaken += n;
    if (streamId == Discaro::Dvd::PADDING_STREAM) return;
    data = dataStart;
    dataLength = n;
    // Looks only at the start of this packet's data; once set, the flag lasts until Reset.
    if (n > 3 && dataStart[0] == 0 && dataStart[1] == 0 && dataStart[2] == 1 && dataStart[3] == 0xB3)
        sequenceHeader = 1;
}

// The result 4 cannot be confused with a length, since a qualifying total is at least 6. On 4,
// result may be partly filled.
std::uint32_t InspectPesStart(const std::uint8_t* pes, std::uint32_t available, std::uint32_t expectedTotal,
                              PesStartInfo& r)
{
    r = PesStartInfo{};
    if (expectedTotal <= 5 || !pes || available < 6 || pes[3] < 0xBC) return 0;
    const std::uint32_t pesLength = Be16(pes + 4);
    if (6 + pesLength != expectedTotal) return 0;
    if (HasNoOptionalHeader(pes[3])) {
        r.dataOffset = 6;
        r.totalLength = expectedTotal;
        return expectedTotal;
    }
    if (available < 9) return 4;
    r.dataOffset = 9 + pes[8];
    r.totalLength = expectedTotal;
    r.ptsPresent = (pes[7] >> 7) != 0;
    if (r.dataOffset > available) return 4;
    if (r.ptsPresent) {
        if (available < 14 || !DecodePts(pes + 9, r.pts)) return 4;
    }
    return expectedTotal;
}

int DecodePts(const std::uint8_t* b, std::uint64_t& pts)
{
    // Tests the top three bits of the first byte, so the prefixes 0010 and 0011 both pass. pts is
    // untouched on failure.
    if ((b[0] & 0xE0) != 0x20 || !(b[2] & 1) || !(b[4] & 1)) return 0;
    // Bytes 21 00 05 BF 21 give 2 << 15 plus 24464, which is 90000, one second at 90 kHz.
    pts = (std::uint64_t((b[0] >> 3) & 1) << 32) | (std::uint64_t((b[0] >> 1) & 3) << 30) |
        (std::uint64_t(Be16(b + 1) >> 1) << 15) | (Be16(b + 3) >> 1);
    return 1;
}
