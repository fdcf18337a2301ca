#pragma once
// The transport-stream readers both TS filters are built on: the packet
// header with its adaptation field, PSI section assembly with the PAT and
// PMT, and the PES header with its time stamp. Nothing here allocates per
// packet (only the entry lists of a parsed table) and nothing reports
// errors: a bad packet reads as PID 0x1FFF, a broken section never
// completes, a bad PTS reads as all ones.
//
// Every read stays inside the 188 bytes of the packet under the cursor;
// lengths in the stream that would reach past it make the packet, section
// or PES header unusable instead.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

inline constexpr std::uint32_t kTsPacketSize = 188;
inline constexpr std::uint32_t kTsNullPid = 0x1FFF;
inline constexpr std::uint32_t kPtsNone = 0xFFFFFFFFu;

// A filter points the cursor at exactly one packet before each header parse.
struct TsCursor {
    const std::uint8_t* current = nullptr;
    const std::uint8_t* end = nullptr;
    const std::uint8_t* start = nullptr;
    void Set(const std::uint8_t* packet)
    {
        start = current = packet;
        end = packet + kTsPacketSize;
    }
};

struct TsPacketHeader {
    std::uint32_t valid;
    std::uint32_t syncByte, transportErrorIndicator, payloadUnitStartIndicator, transportPriority;
    std::uint32_t pid, transportScramblingControl, adaptationFieldControl, continuityCounter;
    std::uint32_t adaptationFieldLength;
    std::uint32_t discontinuityIndicator, randomAccessIndicator, esPriorityIndicator, pcrFlag, opcrFlag,
        splicingPointFlag, transportPrivateDataFlag, adaptationFieldExtensionFlag;
    std::uint32_t pcrBaseBit32, pcrBase, pcrExtension;
    std::uint32_t opcrBaseBit32, opcrBase, opcrExtension;
    std::uint32_t spliceCountdown;
    std::uint32_t transportPrivateDataLength;
    const std::uint8_t* privateData;
    std::uint32_t adaptationFieldExtensionLength, ltwFlag, piecewiseRateFlag, seamlessSpliceFlag;
    std::uint32_t ltwValidFlag, ltwOffset, piecewiseRate, spliceType;
    std::uint32_t dtsNextAuBit32, dtsNextAu;
    std::uint32_t payloadLength;
    const std::uint8_t* payload;
    std::uint32_t packetOffset;
};

// Fills the header from the packet under the cursor and leaves the cursor
// after the payload. An adaptation_field_length above 183 makes the packet
// invalid (its payload length would be negative).
void ParsePacketHeader(TsPacketHeader& header, TsCursor& cursor);

// One PSI section of one PID, assembled from its packets and parsed when
// complete (first time, or a new current version with a CRC).
class PsiSection {
public:
    static constexpr std::uint32_t kBufferSize = 6144;
    PsiSection() = default;
    virtual ~PsiSection() = default;
    PsiSection(const PsiSection&) = delete;
    PsiSection& operator=(const PsiSection&) = delete;

    void Feed(const TsPacketHeader& header);
    // Forgets the parse and any partial section, as after construction.
    void Reset();

    bool Parsed() const { return m_parsed; }
    bool Complete() const { return m_complete; }
    std::uint32_t TableId() const { return m_tableId; }
    std::uint32_t Version() const { return m_parsedVersion; }
    std::uint32_t SectionNumber() const { return m_sectionNumber; }
    std::uint32_t LastSectionNumber() const { return m_lastSectionNumber; }
    std::uint32_t Crc() const { return m_crc; }

protected:
    virtual void Parse() = 0;
    virtual void Clear() = 0;
    // The section (from table_id on) in the buffer, and its length.
    const std::uint8_t* Section() const { return m_buffer + 1 + m_pointerField; }
    std::uint32_t SectionLength() const { return m_sectionLength; }
    // table_id .. last_section_number, common to PAT and PMT; returns the
    // position after them.
    const std::uint8_t* ParseCommonHeader();
    std::uint32_t ReadCrc(const std::uint8_t* at);

    std::uint8_t m_buffer[kBufferSize]{};
    std::uint32_t m_collected = 0;
    std::uint32_t m_lastCounter = 0;
    bool m_started = false; // a section start was taken and not given up
    std::uint32_t m_pointerField = 0, m_tableId = 0, m_syntaxIndicator = 0, m_sectionLength = 0, m_version = 0,
                  m_currentNext = 0, m_headerOffset = 0;
    bool m_parsed = false;
    bool m_complete = false;
    std::uint32_t m_parsedVersion = 0, m_sectionNumber = 0, m_lastSectionNumber = 0, m_crc = 0;
};

class PatSection : public PsiSection {
public:
    struct Entry {
        std::uint16_t programNumber;
        std::uint16_t pid;
    };
    // The PID of the first entry whose program_number is not 0; 0x1FFF when
    // none or not parsed.
    std::uint32_t FirstProgramPid() const;
    std::uint32_t EntryCount() const { return m_parsed ? static_cast<std::uint32_t>(m_entries.size()) : 0; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    std::uint32_t TransportStreamId() const { return m_tsid; }

protected:
    void Parse() override;
    void Clear() override { m_entries.clear(); }

private:
    std::uint32_t m_tsid = 0;
    std::vector<Entry> m_entries;
};

class PmtSection : public PsiSection {
public:
    struct Entry {
        std::uint8_t streamType;
        std::uint16_t pid;
        std::uint16_t esInfoLength;
        const std::uint8_t* descriptors;
    };
    // The elementary PID of the first entry, in section order, whose
    // stream_type is in the list; 0x1FFF when none or not parsed.
    std::uint32_t FirstPidOfTypes(std::initializer_list<std::uint8_t> types) const;
    std::uint32_t TypeAt(std::size_t i) const;
    std::uint32_t PidAt(std::size_t i) const;
    // The first program descriptor with the tag (at its tag byte), or null.
    const std::uint8_t* FindProgramDescriptor(std::uint8_t tag) const;
    std::uint32_t EntryCount() const { return m_parsed ? static_cast<std::uint32_t>(m_entries.size()) : 0; }
    std::uint32_t ProgramNumber() const { return m_programNumber; }
    std::uint32_t PcrPid() const { return m_pcrPid; }

protected:
    void Parse() override;
    void Clear() override { m_entries.clear(); }

private:
    std::uint32_t m_programNumber = 0, m_pcrPid = 0, m_programInfoLength = 0;
    const std::uint8_t* m_programDescriptors = nullptr;
    std::vector<Entry> m_entries;
};

// The PES in progress on one PID.
struct PesState {
    std::uint32_t streamId = 0, pesPacketLength = 0, startCodePrefix = 0, lastCounter = 0;
    std::uint32_t scramblingControl = 0, priority = 0, dataAlignment = 0, copyright = 0, originalOrCopy = 0,
                  ptsDtsFlags = 0;
    std::uint32_t escrFlag = 0, esRateFlag = 0, dsmTrickModeFlag = 0, additionalCopyInfoFlag = 0, crcFlag = 0,
                  extensionFlag = 0;
    std::uint32_t headerDataLength = 0;
    std::uint32_t ptsLow = kPtsNone, ptsHigh = kPtsNone; // all ones: no valid PTS
    std::uint32_t bytesTaken = 0;
    std::uint32_t discontinuity = 0;
    // The current packet.
    const std::uint8_t* data = nullptr;
    std::uint32_t dataLength = 0;
    std::uint32_t headerInPacket = 0;
    std::uint32_t sequenceHeader = 0;
    const std::uint8_t* pesStart = nullptr;
    std::uint32_t pesAvailable = 0; // bytes of the packet from pesStart on

    void Reset() { *this = PesState{}; }
    // Reads the PES part of one packet of the PID.
    void Take(const TsPacketHeader& header);
    bool HasPts() const { return !(ptsLow == kPtsNone && ptsHigh == kPtsNone); }
    std::uint64_t Pts() const { return (std::uint64_t(ptsHigh & 1) << 32) | ptsLow; }
};

struct PesStartInfo {
    std::uint32_t dataOffset;
    std::uint32_t totalLength;
    bool ptsPresent;
    std::uint64_t pts;
};

// The total length when the PES header at pesStart is usable, 4 when its
// optional header is not (a PTS that does not decode, or a header longer
// than the bytes available), 0 when the input does not qualify.
std::uint32_t InspectPesStart(const std::uint8_t* pesStart, std::uint32_t available, std::uint32_t expectedTotal,
                              PesStartInfo& result);

// 1 and the 33-bit PTS when the marker bits are right, else 0.
int DecodePts(const std::uint8_t* b, std::uint64_t& pts);
