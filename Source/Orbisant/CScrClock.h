#pragma once
// The running system clock reference of the packs of a VOB or a cell: it
// advances by one pack at the DVD mux rate, writes itself as the six SCR
// bytes of a program-stream pack header, and carries the per-stream decoder
// buffer entries from one cell to the next.
#include <array>
#include <cstdint>
#include <vector>

#include "CByteBuffer.h"

namespace Orbisant {

// A decoder input buffer of one stream: bytes enter when their pack is
// scheduled and leave at the time of the data they carry. Entries are kept
// for the life of the VOB set; only the index of the first one still in
// the buffer moves.
struct ORBISANT_API CScrPendingEntry {
    explicit CScrPendingEntry(std::int32_t size = 0) : bufferSize(size) { }
    std::int32_t bufferSize; // capacity
    std::int32_t value = 0; // fill
    std::vector<std::int32_t> times;
    std::vector<std::int32_t> sizes;
    std::int32_t last = 0; // first entry still held

    void Add(std::int32_t time, std::int32_t bytes);
    // Drains every entry whose time is not after `time`; the room left,
    // negative when the buffer is overfilled.
    std::int32_t FreeAt(std::int32_t time);
};

struct ORBISANT_API CAudioBufferStatus : CScrPendingEntry {
    CAudioBufferStatus() : CScrPendingEntry(4096) { }
};
struct ORBISANT_API CSubpicBufferStatus : CScrPendingEntry {
    CSubpicBufferStatus() : CScrPendingEntry(53248) { }
};
struct ORBISANT_API CVideoBufferStatus : CScrPendingEntry {
    CVideoBufferStatus() : CScrPendingEntry(237568) { }
};

// One timing record per pack of a unit: its 90 kHz time, the pack's SCR,
// on the unit's first record the number of records carrying the unit, and
// the unit's bytes carried up to this pack.
struct ORBISANT_API CScrTimingRecord {
    std::int32_t time;
    std::int32_t scrBase;
    std::int32_t scrExtension;
    std::int32_t count;
    std::int32_t bytes;
};

// A record the multiplexer hands from clock to clock, valid or not.
struct ORBISANT_API CScrCarriedRecord {
    std::int32_t values[6] = {};
    std::int32_t valid = 0;
};
static_assert(sizeof(CScrCarriedRecord) == 28);

class ORBISANT_API CScrClock {
public:
    static constexpr std::int32_t AUDIO_BUFFER_BYTES = 4096;
    static constexpr std::int32_t SUBPICTURE_BUFFER_BYTES = 0xD000;
    static constexpr std::int32_t VIDEO_BUFFER_BYTES = 0x3A000;
    // Private-header bytes by audio type code 1..10.
    static constexpr std::array<std::int32_t, 10> HEADER_SIZES = {4, 7, 7, 4, 0, 0, 4, 7, 7, 7};

    CScrClock() { m_bytes.Allocate(6); }
    CScrClock(const CScrClock&) = delete;
    CScrClock& operator=(const CScrClock&) = delete;

    void SetScr(std::int32_t base, std::int32_t extension);
    void GetScr(std::int32_t& base, std::int32_t& extension) const;
    void AdvancePack();
    void Encode();
    std::uint32_t GetSize() const { return 6; }
    void Write(std::uint8_t*& cursor);
    void MoveFrom(CScrClock& source);
    std::int32_t GetStartDelay();
    std::int32_t GetStartTime() const { return m_startTime; }
    std::int32_t GetBase() const { return m_base; }
    std::int32_t GetExtension() const { return m_extension; }
    const CByteBuffer& Bytes() const { return m_bytes; }

    std::vector<CScrTimingRecord> timing;
    std::array<CAudioBufferStatus, 8> audio;
    CSubpicBufferStatus subpicture;
    CVideoBufferStatus video;
    CScrCarriedRecord carried;
    // Navigation-pack floor of the SCR; each clock starts with its own.
    std::int32_t LastVobuStart = 0;
    std::int32_t PreviousVobuStart = 0;

private:
    std::int32_t m_base = 0;
    std::int32_t m_extension = 0;
    std::int32_t m_startDelay = 0;
    std::int32_t m_startTime = 0;
    CByteBuffer m_bytes;
};

} // namespace Orbisant
