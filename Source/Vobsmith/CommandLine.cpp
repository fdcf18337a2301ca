/*
 * Splits text into items by command-line quoting rules and offers small helpers that trim,
 * unquote, compare and read numbers. The splitter treats the first item apart from the others and
 * walks the rest once, from left to right. The functions share no state and return new strings or
 * plain values, so their results do not depend on the life of the text passed in.
 */
#include "CommandLine.h"

namespace Vobsmith {

namespace {

// Line ends are not separators; a caller that splits a line read from a file has to trim them
// first.
bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view text)
{
    std::vector<std::u16string> items;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (n == 0) return items;

    // The first item: no escapes.
    std::u16string first;
    // A leading blank ends the first item at once and makes it empty, so " a b" gives "", "a" and
    // "b".
    if (text[0] == u'"') {
        i = 1;
        while (i < n && text[i] != u'"') first += text[i++];
        // The next item may follow the closing quote without a blank: "a"b gives a and b.
        if (i < n) ++i;
    } else {
        while (i < n && !IsSeparator(text[i])) first += text[i++];
    }
    items.push_back(first);

    while (true) {
        while (i < n && IsSeparator(text[i])) ++i;
        if (i >= n) break;
        std::u16string item;
        bool quoted = false;
        while (i < n) {
            const char16_t c = text[i];
            if (!quoted && IsSeparator(c)) break;
            if (c == u'\\') {
                std::size_t slashes = 0;
                while (i < n && text[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote. With two,
                // one backslash is added and the quote stays unread, so the next turn of the loop
                // opens or closes the group with it.
                if (i < n && text[i] == u'"') {
                    item.append(slashes / 2, u'\\');
                    if (slashes % 2 == 1) {
                        item += u'"';
                        ++i;
                    }
                } else {
                    item.append(slashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < n && text[i + 1] == u'"') {
                    item += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            item += c;
            ++i;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::u16string UnquoteSpaces(std::u16string_view text)
{
    // The length check keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return std::u16string(text.substr(1, text.size() - 2));
    return std::u16string(text);
}

std::u16string TrimChars(std::u16string_view text, std::u16string_view chars)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && chars.find(text[b]) != std::u16string_view::npos) ++b;
    while (e > b && chars.find(text[e - 1]) != std::u16string_view::npos) --e;
    return std::u16string(text.substr(b, e - b));
}

std::int32_t DecimalOrZero(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Unsigned arithmetic lets too many digits wrap around without undefined behaviour: 4294967297
    // gives 1.
    std::uint32_t v = 0;
    bool any = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        v = v * 10 + static_cast<std::uint32_t>(text[i] - u'0');
        any = true;
        ++i;
    }
    if (!any) return 0;
    return static_cast<std::int32_t>(negative ? 0u - v : v);
}

bool EndsWith(std::u16string_view text, std::u16string_view tail)
{
    // The length is compared first because substr would throw on a start that wrapped below zero.
    // Case counts.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace Vobsmith
