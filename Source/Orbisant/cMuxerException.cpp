/*
 * Carries a failure as either a string-table code or a formatted text, turns it into a UTF-8
 * message on demand and files it through ReportError. The flag that WithText sets decides which
 * form what() and Report() use. CFieldSearchFailure stands apart with one fixed message.
 */
#include "cMuxerException.h"

#include <cstdarg>

namespace Orbisant {

namespace {
constexpr std::size_t MAX_TEXT = 1023;
constexpr HRESULT FIRST_REPORT_RESULT = 0x00100002;
} // namespace

CMuxerException::CMuxerException(std::uint32_t code) : m_code(code)
{ }

CMuxerException CMuxerException::WithText(const char16_t* format, ...)
{
    CMuxerException e;
    va_list args;
    va_start(args, format);
    e.m_text = FormatTextV(MAX_TEXT, format, args);
    va_end(args);
    e.m_hasText = true;
    return e;
}

CMuxerException::~CMuxerException() = default;

const char* CMuxerException::what() const noexcept
{
    // An empty m_what means the message is not built yet; once built it is kept in the exception.
    // The catch is needed because an exception leaving a noexcept function would end the program.
    if (m_what.empty()) {
        try {
            auto* self = const_cast<CMuxerException*>(this);
            if (m_hasText) {
                self->m_what = ToUtf8(m_text);
            } else {
                // A code without a string still gives a message, for example "CMuxerException
                // 133".
                auto text = LoadModuleString(m_code);
                self->m_what = text ? ToUtf8(*text) : "CMuxerException " + std::to_string(m_code);
            }
        } catch (...) {
            return "CMuxerException";
        }
    }
    return m_what.c_str();
}

void CMuxerException::Report() const
{
    // Either form is filed twice, first with FIRST_REPORT_RESULT and then with m_hr.
    if (m_hasText) {
        ReportError(2, 32, ReportText::Of(m_text), u"cMuxerException", 71, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                    FIRST_REPORT_RESULT);
        ReportError(1, -1, ReportText::Of(m_text), u"cMuxerException", 72, CLSID_NULL, IID_IDVDMuxer, nullptr, 0, m_hr);
    } else {
        ReportError(4, 32, ReportText::Id(m_code), u"cMuxerException", 76, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                    FIRST_REPORT_RESULT);
        ReportError(1, -1, ReportText::Id(m_code), u"cMuxerException", 77, CLSID_NULL, IID_IDVDMuxer, nullptr, 0, m_hr);
    }
}

CFieldSearchFailure::~CFieldSearchFailure() = default;
const char* CFieldSearchFailure::what() const noexcept
{
    return "field search by id reached a leaf";
}

} // namespace Orbisant
