#pragma once
// A bool with the text forms "true" and "false" (boolean attributes of
// project files).
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LBoolean {
public:
    LBoolean(bool value);
    // True exactly for "true"; every other text (TRUE, 1, ...) is false.
    LBoolean(const LString& text);

    // One of two strings made once when the library loads.
    const LString& ToString() const;
    bool GetValue() const;

private:
    bool m_value;
};

} // namespace Varnis
