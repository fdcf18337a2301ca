#include "CollationInternal.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <string>
#include <vector>

namespace Varnis {

namespace {

// The locale of one thread: character classes and case from C.UTF-8 (all
// of Unicode), collation from the environment. Remade when the environment
// names another locale.
class ThreadCollation {
public:
    ~ThreadCollation() { release(); }

    locale_t Get()
    {
        std::string key;
        for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* value = std::getenv(name);
            key += value ? value : "";
            key += '\n';
        }
        if (m_locale != nullptr && key == m_key) return m_locale;
        release();
        m_key = key;
        locale_t base = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (base == nullptr) return nullptr;
        // A locale the machine has not got leaves C.UTF-8's code-point order.
        locale_t user = newlocale(LC_COLLATE_MASK, "", base);
        m_locale = user != nullptr ? user : base;
        return m_locale;
    }

private:
    void release()
    {
        if (m_locale != nullptr) freelocale(m_locale);
        m_locale = nullptr;
    }

    std::string m_key;
    locale_t m_locale = nullptr;
};

thread_local ThreadCollation t_collation;

// UTF-16 to code points; a lone surrogate (an undecodable byte of a file
// name) stands for itself.
std::wstring codePoints(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// A run of letters and digits, or one other character.
struct Token {
    bool word;
    std::wstring text;
};

std::vector<Token> tokens(const std::u16string& text, locale_t locale)
{
    std::vector<Token> out;
    for (wchar_t c : codePoints(text)) {
        const bool word = locale != nullptr ? iswalnum_l(static_cast<wint_t>(c), locale) != 0 : iswalnum(c) != 0;
        const wchar_t folded = locale != nullptr ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale))
                                                 : static_cast<wchar_t>(towlower(c));
        if (word && !out.empty() && out.back().word) {
            out.back().text.push_back(folded);
        } else {
            out.push_back({word, std::wstring(1, folded)});
        }
    }
    return out;
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int CompareFileNamesNoCase(const std::u16string& a, const std::u16string& b)
{
    locale_t locale = t_collation.Get();
    const std::vector<Token> left = tokens(a, locale);
    const std::vector<Token> right = tokens(b, locale);
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Token& x = left[i];
        const Token& y = right[i];
        if (x.word != y.word) return x.word ? 1 : -1;
        int order;
        if (!x.word) {
            order = x.text.compare(y.text);
        } else {
            order = locale != nullptr ? wcscoll_l(x.text.c_str(), y.text.c_str(), locale)
                                      : wcscmp(x.text.c_str(), y.text.c_str());
        }
        if (order != 0) return sign(order);
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

} // namespace Varnis
