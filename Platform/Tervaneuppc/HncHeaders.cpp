/*
 * Checks the two client header values, each through a process-wide instance, and passes accepted
 * ones to the HTTP code, which adds them to later messages.
 */
#include "HncHeaders.h"

#include "HncInternal.h"

namespace {

constexpr std::size_t kMaxHeaderLine = 128;

bool FitsOneLine(const std::string& name, const std::string& value)
{
    // Counts UTF-8 bytes. X-AV-Client-Info has 16, so with the 4 added here its value may take
    // 108.
    return name.size() + 2 + value.size() + 2 <= kMaxHeaderLine; // "Name: value\r\n"
}

// A line break inside a value would end the header and start another one.
bool HasLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

} // namespace

HncAVVersion* HncAVVersion::GetInstance()
{
    static HncAVVersion instance;
    return &instance;
}

hncStatus HncAVVersion::SetHeaderValue(const char16_t* value)
{
    if (!value) return HNC_ERR_FAILED;
    const std::string text = Hnc::ToUtf8(value);
    if (HasLineBreak(text)) return HNC_ERR_FAILED;
    if (!FitsOneLine("X-AV-Client-Info", text)) return HNC_ERR_HEADER_TOO_LONG;
    Hnc::SetClientInfo(text);
    return HNC_OK;
}

HncAVPhysicalUnitInfo* HncAVPhysicalUnitInfo::GetInstance()
{
    static HncAVPhysicalUnitInfo instance;
    return &instance;
}

hncStatus HncAVPhysicalUnitInfo::SetHeaderValue(const char16_t* name, const char16_t* value)
{
    if (!name) return HNC_ERR_FAILED;
    std::string text = "pa=\"" + Hnc::ToUtf8(name) + "\"";
    if (value && *value) text += ";pl=\"" + Hnc::ToUtf8(value) + "\"";
    if (HasLineBreak(text)) return HNC_ERR_FAILED;
    // Of 128 bytes, 101 are left for the text; the pa part spends 5 on its own characters and the
    // pl part 6.
    if (!FitsOneLine("X-AV-Physical-Unit-Info", text)) return HNC_ERR_HEADER_TOO_LONG;
    Hnc::SetPhysicalUnitInfo(text);
    return HNC_OK;
}
