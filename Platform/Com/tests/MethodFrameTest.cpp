// The method frame: a server's own failure reports itself and gives its
// result, anything else goes to the method's handler, and nothing escapes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Com/MethodFrame.h"

using Discaro::Com::MethodFailure;
using Discaro::Com::MethodFrame;
using Discaro::Com::ReportedFailure;

namespace {

// Counts into an int owned by the test, because the exception object is gone by the time the
// outcome is checked. The referenced int must outlive the throw; Framed passes the reports member
// of its own Outcome.
class CountedFailure : public MethodFailure {
public:
    CountedFailure(HRESULT hr, int& reports, bool reportThrows) : m_hr(hr), m_reports(reports), m_throws(reportThrows)
    { }
    HRESULT Result() const noexcept override { return m_hr; }
    void Report() const override
    {
        // Counted before the throw, so a report that fails still shows as attempted.
        ++m_reports;
        if (m_throws) throw std::runtime_error("report lost");
    }

private:
    HRESULT m_hr;
    int& m_reports;
    bool m_throws;
};

struct Outcome {
    HRESULT hr;
    int reports;
    int unexpected;
    std::string what;
};

template <class Body>
Outcome Framed(Body body, bool handlerThrows = false)
{
    Outcome o{S_OK, 0, 0, "<none>"};
    o.hr = MethodFrame([&] { return body(o.reports); },
                       [&](const char* what) {
                           ++o.unexpected;
                           o.what = what ? what : "<null>";
                           // Thrown after the count and the text are stored, so a failing handler
                           // can still be seen to have run once.
                           if (handlerThrows) throw 1;
                           return static_cast<HRESULT>(0x80004321);
                       });
    return o;
}

} // namespace

TEST(MethodFrame, EveryKindOfEndBecomesAResult)
{
    const Outcome done = Framed([](int&) { return S_FALSE; });
    EXPECT_EQ(S_FALSE, done.hr);
    EXPECT_EQ(0, done.unexpected);

    const Outcome own = Framed([](int& reports) -> HRESULT { throw CountedFailure(E_INVALIDARG, reports, false); });
    EXPECT_EQ(E_INVALIDARG, own.hr);
    EXPECT_EQ(1, own.reports);
    EXPECT_EQ(0, own.unexpected);

    // Losing the report must not change the outcome: the failure's own E_POINTER comes back, and
    // the runtime_error from Report does not reach the handler as an unexpected error.
    const Outcome lostReport = Framed([](int& reports) -> HRESULT { throw CountedFailure(E_POINTER, reports, true); });
    EXPECT_EQ(E_POINTER, lostReport.hr);
    EXPECT_EQ(0, lostReport.unexpected);

    // Unlike CountedFailure this one carries nothing but its result, which passes through with the
    // handler left uncalled.
    const Outcome filed = Framed([](int&) -> HRESULT { throw ReportedFailure(static_cast<HRESULT>(0x8004FFE0)); });
    EXPECT_EQ(static_cast<HRESULT>(0x8004FFE0), filed.hr);
    EXPECT_EQ(0, filed.unexpected);

    const Outcome standard = Framed([](int&) -> HRESULT { throw std::out_of_range("index 9"); });
    EXPECT_EQ(static_cast<HRESULT>(0x80004321), standard.hr);
    EXPECT_EQ(1, standard.unexpected);
    EXPECT_EQ("index 9", standard.what);

    // An int has no what(), so the handler is given a null pointer and must cope with it.
    const Outcome other = Framed([](int&) -> HRESULT { throw 42; });
    EXPECT_EQ(static_cast<HRESULT>(0x80004321), other.hr);
    EXPECT_EQ("<null>", other.what);
}

TEST(MethodFrame, AHandlerThatThrowsStillEndsInAFailure)
{
    // The handler throws before it can return 0x80004321, so the frame has to supply a result
    // itself, E_FAIL.
    const Outcome o = Framed([](int&) -> HRESULT { throw std::bad_alloc(); }, true);
    EXPECT_EQ(E_FAIL, o.hr);
    EXPECT_EQ(1, o.unexpected);
}
