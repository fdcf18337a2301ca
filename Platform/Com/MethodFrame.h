#pragma once
// The frame of a component method: nothing may leave a method through the
// component boundary as an exception, and every failure is reported once.
// A server's own failures derive from MethodFailure and know how to report
// themselves and what the method answers; anything else is unexpected and
// goes to the method's own handler, which reports it in the method's words
// and gives the result.
#include <exception>

#include "Base/WinTypes.h"

namespace Discaro::Com {

class MethodFailure {
public:
    virtual ~MethodFailure() = default;
    // What the method answers.
    virtual HRESULT Result() const noexcept = 0;
    // Files the failure's report; nothing when it was filed where it happened.
    virtual void Report() const { }
};

// A failure whose report was filed where it happened: the method answers hr.
class ReportedFailure : public MethodFailure {
public:
    explicit ReportedFailure(HRESULT hr) noexcept : m_hr(hr) { }
    HRESULT Result() const noexcept override { return m_hr; }

private:
    HRESULT m_hr;
};

// body() gives the method's result. unexpected(what) reports an exception
// that is no MethodFailure (what: its text, null when it has none) and
// gives the result; should it throw in turn, the method answers E_FAIL.
template <class Body, class Unexpected>
HRESULT MethodFrame(Body&& body, Unexpected&& unexpected) noexcept
{
    try {
        return body();
    } catch (const MethodFailure& failure) {
        try {
            failure.Report();
        } catch (...) {
            // A report that cannot be filed changes nothing for the caller.
        }
        return failure.Result();
    } catch (const std::exception& e) {
        try {
            return unexpected(e.what());
        } catch (...) {
            return E_FAIL;
        }
    } catch (...) {
        try {
            return unexpected(static_cast<const char*>(nullptr));
        } catch (...) {
            return E_FAIL;
        }
    }
}

} // namespace Discaro::Com
