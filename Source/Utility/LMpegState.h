#pragma once
// What an MPEG source still needs: nothing, regulation or strong repair, and
// whether that has been done. The values are ordered and assignment keeps
// the larger one, so a state only rises. Its text form (project files) is
// the decimal value.
#include <cstdint>

#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LMpegState {
public:
    enum Flag : std::int32_t {
        NO_REQUISITE_OPERATION = 0,
        REGULATION_REQUIRED = 1,
        REGULATED = 2,
        STRONG_REPAIR_REQUIRED = 3,
        STRONG_REPAIRED = 4,
    };

    LMpegState(Flag flag = NO_REQUISITE_OPERATION);
    // Throws IllegalArgumentException "LInteger::LInteger(LString)" for a
    // text that is not a plain decimal integer; numbers outside 1..4 give 0.
    LMpegState(const LString& text);
    LMpegState(const LMpegState& other);

    LString ToString() const;
    // Keeps the larger of the two states.
    const LMpegState& operator=(const LMpegState& other);
    bool operator==(Flag flag) const;
    bool operator==(const LMpegState& other) const;
    bool HasRequisiteOperation() const;
    // A required operation becomes done (1 -> 2, 3 -> 4).
    void ClearRequisiteOperation();

    // The state of a new source, from the regulation settings.
    static LMpegState GetDefaultMpegState();

private:
    Flag m_flag;
};

} // namespace Varnis
