#include "StageMessages.h"

#include <cstdarg>
#include <cstdio>

#include "VobMessageRouter.h"

namespace Velmora {

void FailNumbered(int id, std::initializer_list<std::string> slots)
{
    int d = 0;
    for (auto& s : Globals().slots) s.clear();
    for (const std::string& s : slots)
        if (d < 4) SetSlot(d++, "%s", s.c_str());
    FailWithMessage(id);
    // Without a current object the line is logged and the stage still ends.
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

std::string Fmt(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

} // namespace Velmora
