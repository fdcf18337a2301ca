#pragma once
// UTF-16 text value that crosses every package boundary. Positions and sizes
// count 16-bit units; the "multibyte" form is UTF-8 (the system code page
// here), with unpaired surrogates U+DC80..U+DCFF carrying undecodable bytes.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LString {
public:
    static const std::uint32_t STRING_NOT_FOUND; // all 32 bits set

    LString();
    LString(const char16_t* text);
    LString(const LString& other);
    LString(const std::u16string& text);
    ~LString();
    LString& operator=(const LString& other);

    bool IsEmpty() const;
    int GetLength() const;
    const char16_t* GetString() const;
    const char16_t* GetUnicodeString() const;

    void Erase();
    void SetString(const char16_t* text);
    void SetString(const LString& text);
    void SetString(std::u16string&& text);
    void Append(const char16_t* text);
    void Append(const LString& text);
    void AppendCharactor(char16_t unit);
    void Insert(std::uint32_t position, const char16_t* text);
    // printf-style: %s takes a const char16_t*, %hs a narrow UTF-8 text; the
    // result is cut at 1023 units.
    void Format(const char16_t* format, ...);

    std::uint32_t Find(const LString& pattern, std::uint32_t start) const;
    std::uint32_t Rfind(const LString& pattern, std::uint32_t start) const;
    LString SubString(std::uint32_t position, std::uint32_t count) const;

    bool operator==(const LString& other) const;
    bool operator==(const char16_t* other) const;
    bool operator!=(const LString& other) const;
    bool operator!=(const char16_t* other) const;
    bool operator>(const LString& other) const;
    bool operator>(const char16_t* other) const;
    int CompareWithNoCase(const LString& other);
    int CompareShellStringNoCase(const LString& other) const;

    const char* GetMBCSString() const;
    std::uint32_t GetMBCSByteSize() const;
    void SetMBCSString(const char* text);

    // Convenience for the Linux side: the value as a std::u16string.
    const std::u16string& str() const { return m_text; }

private:
    std::u16string m_text;
    mutable std::string m_mbcs;
};

class UTILITY_API LStringArray {
public:
    LStringArray();
    ~LStringArray();
    LStringArray(const LStringArray& other);
    LStringArray& operator=(const LStringArray& other);

    void AddString(const char16_t* text);
    void AddString(const LString& text);
    std::uint32_t GetCount() const;
    const LString& GetString(std::uint32_t index) const;
    void Clear();

private:
    std::vector<LString>* m_items;
};

// UTF-8 <-> UTF-16 with surrogate escape of undecodable bytes, shared by the
// file-name and multibyte conversions.
UTILITY_API std::u16string Utf8ToUtf16(const std::string& text);
UTILITY_API std::string Utf16ToUtf8(const std::u16string& text);

// The formatter of LString::Format for callers that hold a va_list (the log
// functions); the result is not cut.
UTILITY_API std::u16string FormatTextV(const char16_t* format, va_list args);

} // namespace Varnis
