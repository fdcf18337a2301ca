#pragma once
// An .adr list: the segments (byte ranges of files) that, one after the
// other, make up one logical stream; each segment's file probed for how its
// audio is framed, with its offset and size counted in bare frames.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

namespace Vobsmith {

inline constexpr HRESULT ADR_E_SHORT_LINE = static_cast<HRESULT>(0x80004152);
inline constexpr HRESULT ADR_E_OPEN = static_cast<HRESULT>(0x80004153);
inline constexpr HRESULT ADR_E_NOT_AC3 = static_cast<HRESULT>(0x80004156);
inline constexpr HRESULT ADR_E_NOT_DTS = static_cast<HRESULT>(0x80004158);
inline constexpr HRESULT ADR_E_NOT_PCM = static_cast<HRESULT>(0x8000415A);

// Segment kinds asked for and found.
enum SegmentKind : std::int32_t {
    SEGMENT_FAILED = 0,
    SEGMENT_ANY = 1,
    SEGMENT_AC3 = 4,
    SEGMENT_AC3_IEC958 = 5,
    SEGMENT_DTS = 6,
    SEGMENT_DTS_PADDED = 7,
    SEGMENT_PCM = 8,
    SEGMENT_WAV16 = 9,
    SEGMENT_WAV8 = 10,
};

struct AdrSegment {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string path; // UTF-8
    std::int32_t segmentKind = 0;
    std::int64_t effectiveOffset = 0;
    std::int64_t effectiveSize = 0;
    std::int64_t frameSize = 0;
};

class AdrList {
public:
    // 0, or the first failure (the list is then not to be used).
    HRESULT Read(const std::string& path, std::int32_t askedKind);
    std::size_t Count() const { return segments_.size(); }
    // 0 with the next segment, 1 at the end, E_FAIL for an empty list.
    HRESULT Next(AdrSegment& segment);

private:
    std::vector<AdrSegment> segments_;
    std::size_t cursor_ = 0;
};

} // namespace Vobsmith
