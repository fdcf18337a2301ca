#pragma once
// The failure of every operation of the field model and the multiplexer: a
// string-table code of this module (101..163) or a formatted text, and the
// HRESULT the failing COM method returns. Report() files it through the
// module's report routine.
#include <cstdint>
#include <exception>
#include <string>

#include "Com/MethodFrame.h"
#include "OrbisantReport.h"

namespace Orbisant {

class ORBISANT_API CMuxerException : public std::exception, public Discaro::Com::MethodFailure {
public:
    explicit CMuxerException(std::uint32_t code);
    // The text is formatted into at most 1023 characters.
    static CMuxerException WithText(const char16_t* format, ...);

    ~CMuxerException() override;
    const char* what() const noexcept override;

    HRESULT GetHResult() const { return m_hr; }
    std::uint32_t GetCode() const { return m_code; }
    bool HasText() const { return m_hasText; }
    const std::u16string& GetText() const { return m_text; }

    HRESULT Result() const noexcept override { return m_hr; }
    void Report() const override;

private:
    CMuxerException() = default;
    HRESULT m_hr = E_FAIL;
    std::uint32_t m_code = 0;
    bool m_hasText = false;
    std::u16string m_text;
    std::string m_what;
};

// A search by a collection id that meets a leaf. Not a CMuxerException: the
// COM method reports it as its own unhandled exception.
class ORBISANT_API CFieldSearchFailure : public std::exception {
public:
    ~CFieldSearchFailure() override;
    const char* what() const noexcept override;
};

// The codes the model raises.
namespace Err {
inline constexpr std::uint32_t Undefined = 101, IndexOutOfRange = 102, ArraySizesDiffer = 105,
                               ByteIndexOutOfRange = 106, ByteCount = 107, ReAllocating = 108, CreateFile = 109,
                               WriteFile = 111, HintOutOfBounds = 115, HexOdd = 116, CannotSetFirst = 117,
                               NamedFieldNotFound = 118, NextBeyondEnd = 119, InvalidPosition = 120,
                               SwitchDefault = 123, WriteSize = 124, NeverCalled = 125, HexLength = 126, NotHex = 127,
                               ArrayLengthOnField = 128, NoHint = 131, OutOfRange = 133, UnresolvedLength = 134,
                               ScrMaximum = 135, NoMemory = 136, RepeatedArray = 137, InvalidTvSystem = 160;
} // namespace Err

} // namespace Orbisant
