/*
 * Looks up texts by id, files error reports and formats UTF-16 strings for the rest of the module.
 * A string id is first moved to its Japanese variant when the locale asks for it and the table has
 * one; the lookup and the report path share that step, so both speak the same language.
 * ReportError then hands the resolved id or text to the component layer, after pointing that layer
 * at this module's resources. The formatter walks its format once, taking arguments from the list
 * strictly in order, and works independently of the string table.
 */
#include "OrbisantReport.h"

#include <cstdlib>
#include <cstring>

#include "Base/Utf8.h"
#include "Com/ReportError.h"
#include "Resource/Resource.h"

HMODULE DiscaroResourceModule_Orbisant();

namespace Orbisant {

namespace {

// The string table keeps the Japanese variant of a text at its id plus this.
constexpr std::uint32_t JAPANESE_VARIANT_OFFSET = 10000;
constexpr int MAX_LOADED_TEXT = 512;

// The first variable that is set and not empty decides alone. With LC_ALL=en_US and LANG=ja_JP the
// answer is false, because LANG is no longer looked at.
bool PrefersJapanese()
{
    // No language setting exists yet: the locale of messages decides, as it
    // does when the setting is unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

// An entry with an empty text gives a length of 0 and so counts as missing, just like an id
// without an entry.
std::optional<std::u16string> LoadFromTable(std::uint32_t id)
{
    char16_t buffer[MAX_LOADED_TEXT + 1];
    const int n = LoadStringW(DiscaroResourceModule_Orbisant(), id, buffer, MAX_LOADED_TEXT + 1);
    if (n <= 0) return std::nullopt;
    return std::u16string(buffer, static_cast<std::size_t>(n));
}

// Probes the table before switching, so a text without a Japanese variant falls back to its plain
// id: 163 becomes 10163 only if 10163 can be loaded.
std::uint32_t LanguageVariant(std::uint32_t id)
{
    if (PrefersJapanese() && LoadFromTable(id + JAPANESE_VARIANT_OFFSET)) return id + JAPANESE_VARIANT_OFFSET;
    return id;
}

// Digits are collected lowest first and then emitted backwards; 32 places suffice, as a 64-bit
// value takes at most 20 in decimal. Space fill goes before the sign and zero fill after it: -42
// at width 6 gives "   -42" or "-00042". Left alignment overrides zero fill.
void AppendNumber(std::u16string& out, unsigned long long value, unsigned base, bool upper, bool negative, int width,
                  bool zeroPad, bool leftAlign)
{
    char digits[32];
    int n = 0;
    // The loop runs at least once so that a value of 0 still prints one digit.
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= base;
    } while (value != 0);
    const int length = n + (negative ? 1 : 0);
    const int fill = width > length ? width - length : 0;
    if (!leftAlign && !zeroPad) out.append(static_cast<std::size_t>(fill), u' ');
    if (negative) out += u'-';
    if (!leftAlign && zeroPad) out.append(static_cast<std::size_t>(fill), u'0');
    while (n > 0) out += static_cast<char16_t>(digits[--n]);
    if (leftAlign) out.append(static_cast<std::size_t>(fill), u' ');
}

} // namespace

std::optional<std::u16string> LoadModuleString(std::uint32_t id)
{
    return LoadFromTable(LanguageVariant(id));
}

HRESULT ReportError(std::int32_t severity, std::int32_t kind, const ReportText& description, const char16_t* sourceFile,
                    std::int32_t line, REFCLSID classId, REFIID interfaceId, const char16_t* extraText,
                    std::int32_t extraNumber, HRESULT result)
{
    namespace Com = Discaro::Com;
    // Set ahead of the report because ids passed on below are to be looked up in this module's
    // table.
    Com::SetReportResources(DiscaroResourceModule_Orbisant());
    Com::ReportText text = Com::ReportText::None();
    if (description.kind == ReportText::Kind::Text)
        text = Com::ReportText::Text(description.text.c_str());
    else if (description.kind == ReportText::Kind::StringId)
        text = Com::ReportText::Id(LanguageVariant(description.id));
    return Com::ReportError(severity, kind, text, sourceFile, line, classId, interfaceId, extraText, extraNumber,
                            result);
}

std::u16string FormatTextV(std::size_t maxUnits, const char16_t* format, va_list args)
{
    std::u16string out;
    for (const char16_t* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        bool zeroPad = false, leftAlign = false;
        // Flags are consumed before the width, so in %05d the 0 is a flag and 5 the width.
        for (; *p == u'0' || *p == u'-'; ++p) (*p == u'0' ? zeroPad : leftAlign) = true;
        int width = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) width = width * 10 + (*p - u'0');
        int longs = 0;
        // Only ll selects a 64-bit argument; with one l, or with h, the argument is fetched as a
        // plain int or unsigned, and the caller must pass that type.
        for (; *p == u'l' || *p == u'h'; ++p)
            if (*p == u'l') ++longs;
        switch (*p) {
        case u'd':
        case u'i': {
            long long v = longs >= 2 ? va_arg(args, long long) : va_arg(args, int);
            const bool neg = v < 0;
            // Negating in unsigned arithmetic keeps the most negative value defined, whose
            // magnitude does not fit the signed type.
            AppendNumber(out, neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), 10,
                         false, neg, width, zeroPad, leftAlign);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v = longs >= 2 ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
            AppendNumber(out, v, *p == u'u' ? 10 : 16, *p == u'X', false, width, zeroPad, leftAlign);
            break;
        }
        case u'c': out += static_cast<char16_t>(va_arg(args, int)); break;
        case u's': {
            const char16_t* s = va_arg(args, const char16_t*);
            std::u16string text = s != nullptr ? std::u16string(s) : std::u16string(u"(null)");
            const std::size_t fill = width > static_cast<int>(text.size()) ? width - text.size() : 0;
            if (!leftAlign) out.append(fill, u' ');
            out += text;
            if (leftAlign) out.append(fill, u' ');
            break;
        }
        // The format ended inside a conversion. Stepping back lets the loop's own increment land
        // on the terminator again instead of running past it.
        case 0: --p; break;
        // An unknown conversion is copied out as a percent sign and its letter; its flags and
        // width are dropped and no argument is consumed.
        default:
            out += u'%';
            out += *p;
            break;
        }
        // Stops early once the limit is passed. Literal characters skip this test through
        // continue, so the cut after the loop is what enforces the limit.
        if (out.size() > maxUnits) break;
    }
    if (out.size() > maxUnits) out.resize(maxUnits);
    return out;
}

std::u16string FormatText(std::size_t maxUnits, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string s = FormatTextV(maxUnits, format, args);
    va_end(args);
    return s;
}

std::u16string FromUtf8(const char* text)
{
    std::u16string out;
    Discaro::Text::DecodeUtf8(text != nullptr ? text : "", out);
    return out;
}

} // namespace Orbisant

namespace Orbisant {
std::string ToUtf8(const std::u16string& text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}
} // namespace Orbisant
