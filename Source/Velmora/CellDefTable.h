#pragma once
// The cells of one VOB as the class-based stages read them from
// INFO/cell_def.table, with the start and end presentation times of each
// cell taken from the VOB's video AUI file, and their start times written to
// VOBn/AUI/cell.sptm.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

namespace Velmora {

inline constexpr HRESULT CELL_E_BAD_RECORD = static_cast<HRESULT>(0x80006000);
inline constexpr HRESULT CELL_E_SHORT_FILE = static_cast<HRESULT>(0x80006001);

struct CellRecord {
    std::int32_t vob = 0;
    std::int32_t cell = 0;
    std::int32_t firstInVob = 0;
    std::int32_t lastInVob = 0;
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;
    std::int32_t enc = 0;
    std::int32_t firstInEnc = 0;
    std::int32_t lastInEnc = 0;
};

class CellDefTable {
public:
    explicit CellDefTable(std::string folder) : folder_(std::move(folder)) { }

    int LoadVob(int vob);
    // One record per encoded part of the VOB, at most four.
    int LoadVobParts(int vob);
    // S_OK and the record at the cursor, or S_FALSE at the end or for null.
    HRESULT Next(CellRecord* record);
    HRESULT ResolveTimes(const std::string& videoAuiPath);
    // An empty path writes folder/VOBn/AUI/cell.sptm for the first record's VOB.
    HRESULT WriteStartTimes(const std::string& path = {});
    const std::vector<CellRecord>& Records() const { return cells_; }

private:
    int Load(int vob, bool parts);

    std::string folder_;
    std::vector<CellRecord> cells_;
    std::size_t cursor_ = 0;
};

} // namespace Velmora
