#pragma once
// The state of one composition: the VOBs of the current interleaved block
// with their files, streams and statistics. Private to the composer.
#include <array>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EsList.h"
#include "HighlightLocator.h"
#include "WorkFile.h"

namespace Vobsmith {

inline constexpr int SLOT_COUNT = 53;
inline constexpr int STREAM_SLOTS = 51; // 0..50 read a file; 51, 52 do not
inline constexpr int SLOT_VIDEO = 0;
inline constexpr int SLOT_VBI = 49;
inline constexpr int SLOT_NAVI = 50;
inline constexpr int SLOT_DSI = 51;
inline constexpr int SLOT_PADDING = 52;

// One line of an access-unit file.
struct AuRecord {
    std::int32_t type = 0;
    std::uint32_t pts = 0;
    std::uint32_t dts = 0;
    std::int64_t size = 0;
    std::int32_t fifth = 0;
    std::int32_t sixth = 0;
    int fields = 0; // 0 at the end of the file
};

struct StreamState {
    WorkFile auFile;
    WorkFile es;
    EsListEntry entry;
    std::int32_t nextSeq = 0;
    std::uint64_t consumed = 0;
    std::uint64_t available = 0;
    std::int64_t leftInUnit = 0;
    std::uint32_t leadingSkip = 0;
    std::uint32_t trailingSkip = 0;
    // 24-bit LPCM: a sample-frame pair split by a packet boundary.
    std::vector<unsigned char> carry;
};

struct SlotStats {
    std::uint64_t payload = 0;
    std::uint64_t header = 0;
    std::uint64_t packets = 0;
};

// A line of pack.info as read (its LF kept), with its numbers once scanned.
// A pack's line is some forty bytes: it is kept in place, so that the
// hundreds of thousands of lines of a gigabyte cost no allocation each; a
// longer one (no stage writes one) goes to the heap.
struct PackInfoText {
    static constexpr std::size_t ROOM = 64;
    char shortText[ROOM] = {};
    std::string longText;
    bool isLong = false;
    bool scanned = false;
    int fields = 0;
    unsigned long scr = 0;
    unsigned short ext = 0;
    int kind = 0;
    int number = 0;
    int size = 0;
    unsigned long pts = 0;
    unsigned long dts = 0;

    void Assign(std::string_view line)
    {
        isLong = line.size() >= ROOM;
        if (isLong) {
            longText.assign(line);
        } else {
            line.copy(shortText, line.size());
            shortText[line.size()] = '\0';
        }
    }
    const char* Text() const { return isLong ? longText.c_str() : shortText; }
};

struct VobState {
    int vob = 0;
    std::uint32_t baseScr = 0;
    std::uint16_t baseExt = 0;
    WorkFile packInfo;
    // Lines the look-ahead to the next navigation pack read, not yet taken.
    std::deque<PackInfoText> ahead;
    std::string line; // the line being read, its room kept from line to line
    std::uint32_t lineCount = 0;
    WorkFile esList2;
    WorkFile vobInfo;
    HighlightLocator highlight;
    bool hasHighlight = false;
    WorkFile encrypt;
    std::array<StreamState, STREAM_SLOTS> streams;
    int audioKinds[9] = {};
    int audioStreams = 0;
    std::uint64_t firstPacketBits = 0;
    std::array<SlotStats, SLOT_COUNT> stats{};
    std::uint64_t packs = 0;
    std::uint64_t systemHeaders = 0;
    int lpcmFrame[8] = {};
    std::uint8_t isrc[41][10] = {};
    std::uint32_t uopMask = 0;
    std::vector<int> groups;
    std::size_t rotation = 0;
    int cell = 0;
};

// mux.status of one VOB, written into the working folder.
bool WriteMuxStatus(const std::string& workFolder, const VobState& vob);

} // namespace Vobsmith
