#pragma once
// A signed 32-bit integer with a strict decimal text form: an optional "-"
// and the digits of the value, nothing else (no "+", no leading zeros, no
// blanks).
#include <cstdint>

#include "Exceptions.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LInteger {
public:
    LInteger(int value);
    // Throws IllegalArgumentException "LInteger::LInteger(LString)".
    LInteger(const LString& text);

    LString ToString() const;
    // Zero-padded to width characters (the sign counts); at most 29 characters.
    LString ToFixedBeamString(int width) const;
    // Decimal digits of the absolute value; 0 for 0.
    int GetNumericBeam() const;
    int ToNumeric() const;

private:
    std::int32_t m_value;
};

} // namespace Varnis
