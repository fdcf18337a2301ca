#pragma once
// The one error type of the prepacker. Every analysis step, index record and
// query raises it; only the COM methods and the prepack worker catch it, turn
// it into an HRESULT and file reports (the text never crosses the component
// boundary itself).
#include <cstdint>
#include <exception>
#include <string>

#include "Base/WinTypes.h"
#include "Com/MethodFrame.h"

namespace MirelStager {

// Texts the callers compare against; spelt once.
inline constexpr const char* kUndefinedError = "Program Error - UnDeFined error";
inline constexpr const char* kFileNotFound = "File Error - Could not Find File";
inline constexpr const char* kCouldNotOpenFile = "File Error - Could not Open File";
inline constexpr const char* kUnsupportedFormat = "Unsuported Error - Unsuported File Format";
inline constexpr const char* kUnrecognisedFormat = "File Error - Unrecognised File Format";
inline constexpr const char* kInvalidShc = "File Error - Invalid SHC";

class CPrePackException : public std::exception, public Discaro::Com::MethodFailure {
public:
    // A text error; the text is cut at 1023 characters like every report text.
    CPrePackException(HRESULT result, std::string text);
    explicit CPrePackException(std::string text) : CPrePackException(E_FAIL, std::move(text)) { }
    // A string-table error without text.
    CPrePackException(HRESULT result, std::uint32_t code);
    ~CPrePackException() override;

    const char* what() const noexcept override;
    HRESULT GetResult() const { return result_; }
    std::uint32_t GetCode() const { return code_; }
    bool HasText() const { return hasText_; }
    const std::string& GetText() const { return text_; }

    HRESULT Result() const noexcept override { return result_; }
    // Files the error's two reports (a trace, then the error) through the
    // installed report sink.
    void Report() const override;

private:
    HRESULT result_;
    std::uint32_t code_ = 0;
    bool hasText_ = false;
    std::string text_;
};

// The English text of a string-table error (the component server's string
// table carries the same texts for its reports), or null.
const char* StringTableText(std::uint32_t code);

// printf-style raising, E_FAIL unless a result is given.
[[noreturn]] void ThrowPrepack(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowPrepackResult(HRESULT result, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "Program Error - UnDeFined error": a failed internal precondition or a value
// that the DVD rules refuse.
[[noreturn]] void ThrowUndefined();
// A failed allocation while an index grows: E_OUTOFMEMORY, never an exit.
[[noreturn]] void ThrowOutOfMemory();

} // namespace MirelStager
