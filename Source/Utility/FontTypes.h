#pragma once
// Character sets and families of the logical-font description (LOGFONTW,
// declared with the other Windows value types) with which font families are
// asked for.
#include <cstdint>

#include "Base/WinTypes.h"

#include "Fonts/FontCharsets.h"
