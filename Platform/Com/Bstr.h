#pragma once
// BSTR: a UTF-16 text preceded by its length in bytes (32 bits) and followed
// by a terminator; the pointer names the first character. A null BSTR is the
// empty text everywhere a BSTR is read.
#include <string>
#include <string_view>

#include "Base/WinTypes.h"
#include "Com/ComExport.h"

typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;

extern "C" {
// Null text gives a null BSTR.
COM_API BSTR SysAllocString(const OLECHAR* text);
// length units copied from text (zeros when text is null) and a terminator.
COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// length bytes (an odd count allowed); the text is terminated by two zero bytes.
COM_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *target with a copy of text; FALSE (target unchanged) on failure.
COM_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
COM_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
COM_API void SysFreeString(BSTR text);
COM_API UINT SysStringLen(BSTR text);
COM_API UINT SysStringByteLen(BSTR text);
}

namespace Discaro::Com {

inline std::u16string_view BstrView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
COM_API BSTR AllocBstr(std::u16string_view text);

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : m_text(AllocBstr(text)) { }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : m_text(o.m_text) { o.m_text = nullptr; }
    Bstr& operator=(Bstr&& o) noexcept
    {
        if (this != &o) {
            SysFreeString(m_text);
            m_text = o.m_text;
            o.m_text = nullptr;
        }
        return *this;
    }
    ~Bstr() { SysFreeString(m_text); }

    BSTR Get() const { return m_text; }
    std::u16string_view View() const { return BstrView(m_text); }
    UINT Length() const { return SysStringLen(m_text); }
    BSTR* Out()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    BSTR Detach()
    {
        BSTR t = m_text;
        m_text = nullptr;
        return t;
    }
    void Attach(BSTR text)
    {
        SysFreeString(m_text);
        m_text = text;
    }

private:
    BSTR m_text = nullptr;
};

} // namespace Discaro::Com
